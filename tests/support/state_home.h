// The user's state folder (journals, edit logs) pointed at a fresh folder for one test.
#pragma once

#include <dirent.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace quorvent::testbed {

class StateHome {
public:
    explicit StateHome(const std::string& home) : folder_(home + "/quorvent") {
        if (const char* old = std::getenv("XDG_STATE_HOME")) old_ = old;
        ::setenv("XDG_STATE_HOME", home.c_str(), 1);
    }
    ~StateHome() {
        if (old_)
            ::setenv("XDG_STATE_HOME", old_->c_str(), 1);
        else
            ::unsetenv("XDG_STATE_HOME");
    }
    StateHome(const StateHome&) = delete;
    StateHome& operator=(const StateHome&) = delete;

    // The edit logs in the program's folder there.
    std::vector<std::string> logs() const {
        std::vector<std::string> out;
        if (DIR* dir = ::opendir(folder_.c_str())) {
            while (const dirent* e = ::readdir(dir)) {
                const std::string name = e->d_name;
                if (name.size() > 8 && name.substr(name.size() - 8) == ".editlog") out.push_back(folder_ + "/" + name);
            }
            ::closedir(dir);
        }
        return out;
    }
    const std::string& folder() const { return folder_; }

private:
    std::string folder_;
    std::optional<std::string> old_;
};

}  // namespace quorvent::testbed
