// Filesystem UUIDs: the mount table names the source of the device, udev's
// /dev/disk/by-uuid names its UUID, and libblkid (loaded when there, so the
// program needs no more than the system has) reads it from the superblock
// where udev does not run or the source is an image file.
#include "platform/posix/volume_id_posix.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <tuple>

#include "core/fingerprint.h"
#include "platform/posix/syscalls_posix.h"

namespace quorvent::platform::posix {
namespace {

// The mount table escapes spaces, tabs, newlines and backslashes as \ooo.
std::string Unescape(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        const auto octal = [&](std::size_t k) { return k < field.size() && field[k] >= '0' && field[k] <= '7'; };
        if (field[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
            out.push_back(
                static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

struct Mount {
    std::string id;      // the mount table's own number of the mount
    std::string source;  // what the device is mounted from ("/dev/sdb1", an image's path)
};

// The mount of the device, or nothing known of it.
Mount MountOf(dev_t dev) {
    std::ifstream table("/proc/self/mountinfo");
    const std::string wanted = std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
    for (std::string line; std::getline(table, line);) {
        // Only the one line of the device is taken apart: a table of many
        // mounts is looked through at every open and save.
        const std::size_t first = line.find(' ');
        const std::size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
        if (second == std::string::npos || line.compare(second + 1, wanted.size(), wanted) != 0 ||
            (line.size() > second + 1 + wanted.size() && line[second + 1 + wanted.size()] != ' ')) {
            continue;
        }
        std::istringstream fields(line);
        std::string id, parent, devices;
        if (!(fields >> id >> parent >> devices)) continue;
        // Optional fields end at a lone "-"; the type and the source follow.
        for (std::string field; fields >> field;) {
            if (field != "-") continue;
            std::string type, source;
            if (fields >> type >> source) return {id, Unescape(source)};
            break;
        }
    }
    return {};
}

std::string FromUdev(dev_t dev, const std::string& source) {
    dev_t device = dev;
    struct stat info {};
    if (!source.empty() && ActiveSyscalls().stat(source.c_str(), &info) == 0 && S_ISBLK(info.st_mode))
        device = info.st_rdev;
    const char* const folder = "/dev/disk/by-uuid";
    struct CloseDir {
        void operator()(DIR* d) const { (void)closedir(d); }  // only read from: nothing to lose
    };
    std::unique_ptr<DIR, CloseDir> dir(opendir(folder));
    if (!dir) return {};
    while (const dirent* entry = readdir(dir.get())) {
        if (entry->d_name[0] == '.') continue;
        const std::string link = std::string(folder) + "/" + entry->d_name;
        if (ActiveSyscalls().stat(link.c_str(), &info) == 0 && S_ISBLK(info.st_mode) && info.st_rdev == device)
            return entry->d_name;
    }
    return {};
}

// The few calls of libblkid's probing interface this needs.
struct Blkid {
    using Probe = void*;
    Probe (*newProbe)(const char*) = nullptr;
    int (*safeProbe)(Probe) = nullptr;
    int (*lookup)(Probe, const char*, const char**, std::size_t*) = nullptr;
    void (*freeProbe)(Probe) = nullptr;

    bool loaded() const { return newProbe && safeProbe && lookup && freeProbe; }
};

const Blkid& TheBlkid() {
    static const Blkid blkid = [] {
        Blkid b;
        // Kept loaded for the process: a library is not unloaded under its callers.
        void* library = dlopen("libblkid.so.1", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return b;
        b.newProbe = reinterpret_cast<Blkid::Probe (*)(const char*)>(dlsym(library, "blkid_new_probe_from_filename"));
        b.safeProbe = reinterpret_cast<int (*)(Blkid::Probe)>(dlsym(library, "blkid_do_safeprobe"));
        b.lookup = reinterpret_cast<int (*)(Blkid::Probe, const char*, const char**, std::size_t*)>(
            dlsym(library, "blkid_probe_lookup_value"));
        b.freeProbe = reinterpret_cast<void (*)(Blkid::Probe)>(dlsym(library, "blkid_free_probe"));
        return b;
    }();
    return blkid;
}

std::string FromSuperblock(const std::string& source) {
    const Blkid& blkid = TheBlkid();
    if (!blkid.loaded() || source.empty() || source[0] != '/') return {};
    // Only a block device or an image file: never a pipe or a terminal
    // named in the mount table.
    struct stat info {};
    if (ActiveSyscalls().stat(source.c_str(), &info) != 0 || !(S_ISBLK(info.st_mode) || S_ISREG(info.st_mode)))
        return {};
    Blkid::Probe probe = blkid.newProbe(source.c_str());
    if (probe == nullptr) return {};
    std::string uuid;
    const char* value = nullptr;
    std::size_t length = 0;
    if (blkid.safeProbe(probe) == 0 && blkid.lookup(probe, "UUID", &value, &length) == 0 && value != nullptr) {
        uuid.assign(value, ::strnlen(value, length));
    }
    blkid.freeProbe(probe);
    return uuid;
}

}  // namespace

std::string FilesystemUuid(dev_t dev) {
    const Mount mount = MountOf(dev);
    // Looked for once per mount: a save or an open asks for every stream.
    // The source's own identity and time are part of the key, so that an
    // image made anew under the same name is asked again.
    struct stat source {};
    if (!mount.source.empty() && ActiveSyscalls().stat(mount.source.c_str(), &source) != 0) source = {};
    using Key = std::tuple<dev_t, std::string, std::string, ino_t, long long, long long>;
    const Key key{dev, mount.id, mount.source, source.st_ino, source.st_mtim.tv_sec, source.st_mtim.tv_nsec};
    static std::mutex lock;
    static std::map<Key, std::string> known;
    {
        const std::lock_guard<std::mutex> held(lock);
        if (auto found = known.find(key); found != known.end()) return found->second;
    }
    std::string uuid = FromUdev(dev, mount.source);
    if (uuid.empty()) uuid = FromSuperblock(mount.source);
    const std::lock_guard<std::mutex> held(lock);
    known.emplace(key, uuid);
    return uuid;
}

FileIdentity LastingIdentity(const struct stat& info) {
    const std::string uuid = FilesystemUuid(info.st_dev);
    if (uuid.empty()) return FileIdentity{static_cast<std::uint64_t>(info.st_dev), info.st_ino, false};
    return FileIdentity{core::Checksum64(uuid), info.st_ino, true};
}

}  // namespace quorvent::platform::posix
