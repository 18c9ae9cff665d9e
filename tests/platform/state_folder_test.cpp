// The state folder is the user's alone: a folder open to others is
// tightened and the user told once; a link in its place or another user's
// folder is never used, and saves that need a journal are refused then;
// files planted in it (links, pipes, another user's) are neither read nor
// removed.
#include "platform/state_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/edit_log.h"
#include "platform/edit_log_file.h"
#include "platform/failure.h"
#include "platform/journal.h"
#include "platform/streams.h"
#include "support/state_home.h"
#include "volume_folder.h"

namespace quorvent::platform {
namespace {

using testbed::StateHome;
using testbed::Volume;
using testhelp::SlurpFile;

// A uid nobody on the test machine has, for files "another user" made.
constexpr uid_t kOtherUser = 4242;

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

mode_t ModeOf(const std::string& path) { return testhelp::StatOf(path).st_mode & 07777; }

class StateFolderOnExt4 : public testing::Test {
protected:
    void SetUp() override {
        QUORVENT_NEED_VOLUME(folder_, Volume::Ext4);
        {
            // What earlier tests left untold goes first.
            const StateHome untold(folder_ + "/untold");
            (void)CheckStateFolder();
        }
        state_.emplace(folder_ + "/state");
    }

    std::string folder_;
    std::optional<StateHome> state_;
};

// A second account on the machine, made with useradd for the test and
// removed after it; none when the tools or the rights are missing.
class OtherAccount {
public:
    // Named after the process, so that test runs side by side do not
    // remove each other's.
    OtherAccount() : name_("quorvent-" + std::to_string(::getpid())) {
        if (::getpwnam(name_.c_str()) == nullptr) {
            made_ = std::system(("useradd -r -M -s /usr/sbin/nologin " + name_ + " >/dev/null 2>&1").c_str()) == 0;
        }
        if (const passwd* entry = ::getpwnam(name_.c_str())) {
            uid_ = entry->pw_uid;
            gid_ = entry->pw_gid;
        }
    }
    ~OtherAccount() {
        if (made_) (void)std::system(("userdel " + name_ + " >/dev/null 2>&1").c_str());
    }
    OtherAccount(const OtherAccount&) = delete;
    OtherAccount& operator=(const OtherAccount&) = delete;

    bool there() const { return uid_ != 0; }
    // Makes path new as that account: 0 when it could, else the errno.
    int create(const std::string& path, const std::string& bytes) const {
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (::setgid(gid_) != 0 || ::setuid(uid_) != 0) ::_exit(200);
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
            if (fd < 0) ::_exit(errno);
            const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
            ::_exit(::close(fd) == 0 && written ? 0 : 201);
        }
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    }

private:
    std::string name_;
    bool made_ = false;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
};

// A state folder open to all lets a second account plant an edit log.
// Once checked, the folder is the user's alone: what was planted is not
// read, and nothing more can be.
TEST_F(StateFolderOnExt4, ASecondAccountCannotPlantOnceTheFolderIsChecked) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to add an account";
    const OtherAccount other;
    if (!other.there()) GTEST_SKIP() << "no second account could be made (useradd)";
    ASSERT_EQ(::chmod(folder_.c_str(), 0755), 0);  // the test's own folder, made private
    ASSERT_EQ(::mkdir((folder_ + "/state").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(state_->folder().c_str(), 0700), 0);
    ASSERT_EQ(::chmod(state_->folder().c_str(), 0777), 0);
    std::string log(core::kEditLogMagic);
    const std::string planted = state_->folder() + "/planted-1-1" + core::kEditLogSuffix;
    const int before = other.create(planted, log);
    if (before == EACCES) GTEST_SKIP() << "the second account cannot reach the test's folder";
    ASSERT_EQ(before, 0);

    const std::optional<StateFolderNotice> notice = CheckStateFolder();
    ASSERT_TRUE(notice.has_value());
    EXPECT_EQ(notice->kind, StateFolderNotice::Kind::Tightened);
    EXPECT_EQ(other.create(state_->folder() + "/second-1-1" + core::kEditLogSuffix, log), EACCES);

    auto found = FindEditLogs(SystemFileOps(), "planted-");
    ASSERT_TRUE(found.ok());
    ASSERT_EQ(found->size(), 1u);
    EXPECT_TRUE((*found)[0].error.has_value());
    EXPECT_TRUE((*found)[0].bytes.empty());
    EXPECT_EQ(Names(state_->folder()), std::vector<std::string>{"planted-1-1.editlog"});
}

TEST_F(StateFolderOnExt4, MadePrivateWithEachParentItMakes) {
    ::umask(0);  // the modes are the program's, not the umask's
    const std::optional<StateFolderNotice> notice = CheckStateFolder();
    ::umask(022);
    EXPECT_FALSE(notice.has_value());
    EXPECT_EQ(ModeOf(folder_ + "/state"), 0700u);
    EXPECT_EQ(ModeOf(state_->folder()), 0700u);
}

TEST_F(StateFolderOnExt4, AFolderOpenToOthersIsTightenedAndTheUserToldOnce) {
    ASSERT_EQ(::mkdir((folder_ + "/state").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(state_->folder().c_str(), 0700), 0);
    ASSERT_EQ(::chmod(state_->folder().c_str(), 0777), 0);

    const std::optional<StateFolderNotice> notice = CheckStateFolder();
    ASSERT_TRUE(notice.has_value());
    EXPECT_EQ(notice->kind, StateFolderNotice::Kind::Tightened);
    EXPECT_EQ(notice->folder, state_->folder());
    EXPECT_EQ(notice->oldMode, 0777u);
    EXPECT_EQ(ModeOf(state_->folder()), 0700u);
    EXPECT_FALSE(CheckStateFolder().has_value());

    // Loosened again while the program runs: the next journal tightens it.
    ASSERT_EQ(::chmod(state_->folder().c_str(), 0750), 0);
    const std::string file = folder_ + "/doc.txt";
    ASSERT_TRUE(testhelp::PutFile(file, "old"));
    ASSERT_TRUE(WriteStream(file, "", "new").ok());
    EXPECT_EQ(ModeOf(state_->folder()), 0700u);
    EXPECT_EQ(SlurpFile(file), "new");
}

// A link in the folder's place, another user's folder, a file: none is used.
struct Refusal {
    const char* what;
    void (*plant)(const std::string& folder, const std::string& elsewhere);
    StateFolderNotice::Reason reason;
};

void PlantLink(const std::string& folder, const std::string& elsewhere) {
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
    ASSERT_EQ(::symlink(elsewhere.c_str(), folder.c_str()), 0);
}
void PlantOthersFolder(const std::string& folder, const std::string&) {
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::chown(folder.c_str(), kOtherUser, kOtherUser), 0);
}
void PlantFile(const std::string& folder, const std::string&) { ASSERT_TRUE(testhelp::PutFile(folder, "")); }

class RefusedFolder : public StateFolderOnExt4, public testing::WithParamInterface<Refusal> {};

TEST_P(RefusedFolder, IsNotUsedTheUserIsToldOnceAndSavesThatNeedAJournalAreRefused) {
    const std::string elsewhere = folder_ + "/elsewhere";
    ASSERT_EQ(::mkdir((folder_ + "/state").c_str(), 0700), 0);
    GetParam().plant(state_->folder(), elsewhere);
    const std::string seen = std::filesystem::exists(elsewhere) ? elsewhere : state_->folder();
    const auto untouched = [&] {
        if (std::filesystem::is_directory(seen)) {
            EXPECT_EQ(Names(seen), std::vector<std::string>{});
            EXPECT_EQ(ModeOf(seen), 0700u);
        } else {
            EXPECT_EQ(SlurpFile(seen), "");
        }
    };

    const std::optional<StateFolderNotice> notice = CheckStateFolder();
    ASSERT_TRUE(notice.has_value());
    EXPECT_EQ(notice->kind, StateFolderNotice::Kind::Refused);
    EXPECT_EQ(notice->reason, GetParam().reason);
    EXPECT_EQ(notice->folder, state_->folder());
    EXPECT_FALSE(notice->error.text.empty());

    const std::string file = folder_ + "/doc.txt";
    ASSERT_TRUE(testhelp::PutFile(file, "old bytes"));
    const Status saved = WriteStream(file, "", "new bytes");
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(KindOf(saved.error()), FailureKind::NoJournal);
    EXPECT_EQ(SlurpFile(file), "old bytes");
    EXPECT_FALSE(EditLogFile::Create(SystemFileOps(), "ab-cd-").ok());
    EXPECT_FALSE(FindEditLogs(SystemFileOps(), "").ok());
    EXPECT_TRUE(RecoverInterruptedSaves(file).empty());
    // A stream that needs no journal is still written.
    EXPECT_TRUE(WriteStream(folder_ + "/new.txt", "", "fresh").ok());
    untouched();
    // Told once, however many saves meet it.
    EXPECT_FALSE(CheckStateFolder().has_value());
}

INSTANTIATE_TEST_SUITE_P(Planted, RefusedFolder,
                         testing::Values(Refusal{"Link", PlantLink, StateFolderNotice::Reason::Link},
                                         Refusal{"OthersFolder", PlantOthersFolder,
                                                 StateFolderNotice::Reason::NotOwned},
                                         Refusal{"File", PlantFile, StateFolderNotice::Reason::NotAFolder}),
                         [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.what); });

// Files in the folder that the program did not make: a link to a file only
// the user may read, a link to /dev/zero, a pipe, another user's log. None
// is read, none removed, and each is reported with its path.
TEST_F(StateFolderOnExt4, PlantedLogsAreNeitherReadNorRemoved) {
    ASSERT_FALSE(CheckStateFolder().has_value());
    const std::string dir = state_->folder();
    const std::string secret = folder_ + "/secret";
    ASSERT_TRUE(testhelp::PutFile(secret, "QVEDLOG1 only the user may read this"));
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    ASSERT_EQ(::symlink(secret.c_str(), (dir + "/ab-cd-1-1.editlog").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/zero", (dir + "/ab-cd-1-2.editlog").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir + "/ab-cd-1-3.editlog").c_str(), 0600), 0);
    ASSERT_TRUE(testhelp::PutFile(dir + "/ab-cd-1-4.editlog", "QVEDLOG1 planted"));
    ASSERT_EQ(::chown((dir + "/ab-cd-1-4.editlog").c_str(), kOtherUser, kOtherUser), 0);

    auto found = FindEditLogs(SystemFileOps(), "ab-cd-");
    ASSERT_TRUE(found.ok());
    ASSERT_EQ(found->size(), 4u);
    for (FoundEditLog& log : *found) {
        EXPECT_TRUE(log.bytes.empty()) << log.path;
        EXPECT_TRUE(log.error.has_value()) << log.path;
        EXPECT_FALSE(log.held) << log.path;
        EXPECT_FALSE(RemoveEditLog(SystemFileOps(), log).ok()) << log.path;
    }
    EXPECT_EQ(Names(dir).size(), 4u);
    EXPECT_EQ(SlurpFile(secret), "QVEDLOG1 only the user may read this");
}

}  // namespace
}  // namespace quorvent::platform
