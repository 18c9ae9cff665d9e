// A volume in memory under the saving protocol, with faults injected call by
// call: what the Windows backend's protocol is checked with here, and a
// stand-in for a disk that loses what was not synced when the power goes.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/fingerprint.h"
#include "platform/file_ops.h"

namespace quorvent::platform::memory {

// Every call of the file operations, by the name a POSIX backend gives it.
enum class Op { Open, Read, Write, SetLength, Reserve, Sync, Lock, Close, Rename, Remove, List, Identity, MakeFolder };

inline const char* CallName(Op op) {
    static const char* const kNames[] = {"open",  "read",   "write",  "ftruncate", "fallocate", "fsync", "flock",
                                         "close", "rename", "unlink", "opendir",   "stat",      "mkdir"};
    return kNames[static_cast<int>(op)];
}

// A fault's code that ends the process instead of failing the call.
inline constexpr int kKill = -1;

// The process stopped before a call; the exception stands for its end.
struct Killed {};

// How the bytes look to the next run after a kill.
enum class Ending {
    ProcessKilled,     // everything written is there, synced or not
    PowerCut,          // only what was synced is there
    JournalNotSynced,  // the worst mix: the stream's writes reached the disk, the journal's unsynced ones did not
};

struct Fault {
    Op op;
    std::string path;        // the path it strikes; empty: every path; ending in '/': every path in that folder
    std::uint64_t from = 0;  // writes: the offset from which they fail
    int code = EIO;          // a write with 0 takes nothing; kKill ends the process
    int strikes = 1;

    bool StrikesAt(Op o, const std::string& p) const {
        if (o != op || strikes == 0) return false;
        if (path.empty()) return true;
        return path.back() == '/' ? p.rfind(path, 0) == 0 : p == path;
    }
};

inline Error MakeError(int code, Op op, const std::string& path) {
    return Error{code, CallName(op), path, std::strerror(code)};
}

class MemoryFileOps final : public FileOps {
public:
    struct Node {
        std::string bytes;   // what a process sees
        std::string synced;  // what survives a power cut
        FileIdentity id;
        const void* lockHolder = nullptr;
    };

    static constexpr const char* kFolder = "/state/quorvent";

    std::vector<Fault> faults;
    int killAt = 0;  // the call, counting from 1, before which the process ends; 0: never
    int calls = 0;
    std::function<void(Op, const std::string&)> beforeCall;  // another window's doings, between two calls

    // A file or stream put there whole and on disk, as by another program.
    void put(const std::string& path, const std::string& bytes) {
        std::shared_ptr<Node>& node = nodes_[path];
        if (!node) node = NewNode();
        node->bytes = node->synced = bytes;
    }
    std::optional<std::string> get(const std::string& path) const {
        const auto found = nodes_.find(path);
        if (found == nodes_.end()) return std::nullopt;
        return found->second->bytes;
    }
    void erase(const std::string& path) { nodes_.erase(path); }
    bool exists(const std::string& path) const { return nodes_.count(path) != 0; }
    std::vector<std::string> journalFiles() const { return NamesIn(kFolder); }

    // The next run after a kill: no locks survive a process, and what the
    // disk keeps depends on how it ended.
    void restart(Ending ending) {
        killed_ = false;
        killAt = 0;
        calls = 0;
        faults.clear();
        for (auto& [path, node] : nodes_) {
            node->lockHolder = nullptr;
            const bool journal = path.rfind(std::string(kFolder) + "/", 0) == 0;
            if (ending == Ending::PowerCut || (ending == Ending::JournalNotSynced && journal))
                node->bytes = node->synced;
        }
    }

    // Every call counts, and may strike: the kill, or a fault on its path.
    // A write may be cut short at the fault's offset (length then says how
    // much goes through before the next call fails).
    std::optional<Error> call(Op op, const std::string& path, std::uint64_t offset = 0, std::size_t* length = nullptr) {
        if (killed_ || (killAt != 0 && ++calls == killAt)) {
            killed_ = true;
            throw Killed{};
        }
        if (beforeCall) beforeCall(op, path);
        for (Fault& fault : faults) {
            if (!fault.StrikesAt(op, path)) continue;
            if (op == Op::Write && offset + *length <= fault.from) continue;
            if (op == Op::Write && offset < fault.from) {
                *length = static_cast<std::size_t>(fault.from - offset);
                continue;
            }
            --fault.strikes;
            if (fault.code == kKill) {
                killed_ = true;
                throw Killed{};
            }
            return MakeError(fault.code == 0 ? EIO : fault.code, op, path);
        }
        return std::nullopt;
    }

    ErrorOr<std::string> journalFolder(bool make) override {
        if (make) {
            if (auto failed = call(Op::MakeFolder, kFolder)) return *failed;
        }
        folderMade_ |= make;
        return std::string(kFolder);
    }
    std::string pathIn(const std::string& folder, const std::string& name) override { return folder + "/" + name; }
    ErrorOr<std::vector<std::string>> listFolder(const std::string& folder) override {
        if (auto failed = call(Op::List, folder)) return *failed;
        if (!folderMade_) return MakeError(ENOENT, Op::List, folder);
        return NamesIn(folder);
    }
    ErrorOr<OpenedStream> openStream(const std::string& file, const std::string& stream) override {
        auto opened = Open(file + stream, false);
        if (!opened) return opened.error();
        const FileIdentity id = nodes_.count(file) != 0 ? nodes_.at(file)->id : FileIdentity{};
        return OpenedStream{std::move(*opened), id, true};
    }
    ErrorOr<std::unique_ptr<OpenFile>> createStream(const std::string& file, const std::string& stream) override {
        if (auto failed = call(Op::Open, file + stream)) return *failed;
        put(file + stream, "");
        return Open(file + stream, true);
    }
    ErrorOr<std::unique_ptr<OpenFile>> createJournal(const std::string& path) override {
        if (auto failed = call(Op::Open, path)) return *failed;
        if (exists(path)) return MakeError(EEXIST, Op::Open, path);
        nodes_[path] = NewNode();
        return Open(path, true);
    }
    ErrorOr<std::unique_ptr<OpenFile>> openJournal(const std::string& path) override { return Open(path, false); }
    Status rename(const std::string& from, const std::string& to) override {
        if (auto failed = call(Op::Rename, from)) return *failed;
        const auto found = nodes_.find(from);
        if (found == nodes_.end()) return MakeError(ENOENT, Op::Rename, from);
        nodes_[to] = found->second;
        nodes_.erase(from);
        return {};
    }
    Status remove(const std::string& path) override {
        if (auto failed = call(Op::Remove, path)) return *failed;
        if (nodes_.erase(path) == 0) return MakeError(ENOENT, Op::Remove, path);
        return {};
    }
    ErrorOr<FileIdentity> identity(const std::string& file) override {
        if (auto failed = call(Op::Identity, file)) return *failed;
        if (!exists(file)) return MakeError(ENOENT, Op::Identity, file);
        return nodes_.at(file)->id;
    }
    std::string absolute(const std::string& file) override { return file; }
    std::uint64_t processId() override { return 1; }
    Error unexpectedBytes(bool write, const std::string& path) override {
        return MakeError(EIO, write ? Op::Write : Op::Read, path);
    }

private:
    class File final : public OpenFile {
    public:
        File(MemoryFileOps& ops, std::shared_ptr<Node> node, std::string path)
            : ops_(ops), node_(std::move(node)), path_(std::move(path)) {}
        ~File() override { Unlock(); }

        ErrorOr<std::size_t> readAt(std::uint64_t offset, char* buffer, std::size_t count) override {
            const std::lock_guard<std::recursive_mutex> lock(ops_.mutex_);
            if (auto failed = ops_.call(Op::Read, path_)) return *failed;
            const std::string& bytes = node_->bytes;
            if (offset >= bytes.size()) return std::size_t{0};
            return bytes.copy(buffer, count, static_cast<std::size_t>(offset));
        }
        // One call a block, as a kernel may, so that a kill can fall
        // between any two blocks.
        Status writeAt(std::uint64_t offset, std::string_view bytes) override {
            while (!bytes.empty()) {
                const std::lock_guard<std::recursive_mutex> lock(ops_.mutex_);
                std::size_t length = std::min(bytes.size(), core::kFingerprintBlock - offset % core::kFingerprintBlock);
                if (auto failed = ops_.call(Op::Write, path_, offset, &length)) return *failed;
                std::string& to = node_->bytes;
                if (to.size() < offset + length) to.resize(static_cast<std::size_t>(offset + length), '\0');
                to.replace(static_cast<std::size_t>(offset), length, bytes.substr(0, length));
                bytes.remove_prefix(length);
                offset += length;
            }
            return {};
        }
        Status setLength(std::uint64_t length) override {
            const std::lock_guard<std::recursive_mutex> lock(ops_.mutex_);
            if (auto failed = ops_.call(Op::SetLength, path_)) return *failed;
            node_->bytes.resize(static_cast<std::size_t>(length), '\0');
            return {};
        }
        ErrorOr<std::uint64_t> length() override {
            const std::lock_guard<std::recursive_mutex> lock(ops_.mutex_);
            return std::uint64_t{node_->bytes.size()};
        }
        Status reserve(std::uint64_t) override {
            if (auto failed = ops_.call(Op::Reserve, path_)) return *failed;
            return {};
        }
        Status sync() override {
            if (auto failed = ops_.call(Op::Sync, path_)) return *failed;
            node_->synced = node_->bytes;
            return {};
        }
        ErrorOr<bool> tryLock() override {
            if (auto failed = ops_.call(Op::Lock, path_)) return *failed;
            if (node_->lockHolder != nullptr && node_->lockHolder != this) return false;
            node_->lockHolder = this;
            return true;
        }
        Status close() override {
            Unlock();
            // A close that fails has closed all the same.
            if (auto failed = ops_.call(Op::Close, path_)) return *failed;
            return {};
        }

    private:
        void Unlock() {
            if (node_->lockHolder == this) node_->lockHolder = nullptr;
        }

        MemoryFileOps& ops_;
        std::shared_ptr<Node> node_;
        std::string path_;
    };

    ErrorOr<std::unique_ptr<OpenFile>> Open(const std::string& path, bool alreadyCounted) {
        if (!alreadyCounted) {
            if (auto failed = call(Op::Open, path)) return *failed;
        }
        const auto found = nodes_.find(path);
        if (found == nodes_.end()) return MakeError(ENOENT, Op::Open, path);
        return std::unique_ptr<OpenFile>(std::make_unique<File>(*this, found->second, path));
    }

    std::shared_ptr<Node> NewNode() {
        auto node = std::make_shared<Node>();
        node->id = FileIdentity{7, ++lastIndex_};
        return node;
    }

    std::vector<std::string> NamesIn(const std::string& folder) const {
        std::vector<std::string> names;
        const std::string prefix = folder + "/";
        for (const auto& [path, node] : nodes_) {
            if (path.rfind(prefix, 0) == 0 && path.find('/', prefix.size()) == std::string::npos) {
                names.push_back(path.substr(prefix.size()));
            }
        }
        return names;
    }

    // A save may read and write two chunks at once from two threads; each
    // call of an open file is made whole before the next.
    std::recursive_mutex mutex_;
    std::map<std::string, std::shared_ptr<Node>> nodes_;
    std::uint64_t lastIndex_ = 0;
    bool folderMade_ = false;
    bool killed_ = false;
};

}  // namespace quorvent::platform::memory
