// The benchmark's data: files with many named streams and big main streams.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "bench.h"

namespace quorvent::bench {
namespace {

// Builds every file and folder the benchmark cases read, and maps each case id to its path.
// PrepareData asks CaseFile where a case's data lives and writes it there, so the two agree on
// paths. The bytes come from Lines, which depends only on its arguments, so a repeated run makes
// the same content. Helpers report through a returned string: empty means success, anything else
// is a message, and the first one ends the whole preparation.
constexpr std::size_t kStreamBytes = 1024;
constexpr std::size_t kMiB = std::size_t{1} << 20;

// Reads errno, so it has to be called before any other system call can change it.
std::string Failure(const char* call, const std::string& path) {
    return std::string(call) + " " + path + ": " + std::strerror(errno);
}

// Text of exactly size bytes: lines of lineLength printable characters
// ending in CR LF, varied by the variant number so no two streams are alike.
std::string Lines(std::size_t size, std::size_t lineLength, unsigned variant) {
    std::string text;
    text.reserve(size);
    // Unsigned arithmetic wraps, which the generator relies on. The added 1 gives variant 0 a
    // nonzero start.
    unsigned state = variant * 2654435761u + 1;
    while (text.size() < size) {
        // Both loops test the size, so the text may stop inside a line. With 1024 bytes and 78
        // characters a line, twelve full lines take 960 bytes and the last 64 characters have no
        // line end.
        for (std::size_t i = 0; i < lineLength && text.size() < size; ++i) {
            state = state * 1103515245u + 12345u;
            // Mostly letters, now and then a space: a plausible text line.
            const unsigned pick = (state >> 16) % 32;
            // Picks 0 to 25 become letters and 26 to 31 spaces, so about 6 characters in 32 are
            // spaces. The pick comes from the high bits because the low bits of such a generator
            // repeat after few steps.
            text += pick < 26 ? static_cast<char>('a' + pick) : ' ';
        }
        if (text.size() < size) text += '\r';
        if (text.size() < size) text += '\n';
    }
    return text;
}

std::string WriteWhole(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return Failure("open", path);
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A write may take only part of the bytes, so each pass goes on from what is done.
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put <= 0) {
            if (put < 0 && errno == EINTR) continue;
            // The message is made before the close, which could overwrite errno.
            const std::string error = Failure("write", path);
            (void)::close(fd);
            return error;
        }
        done += static_cast<std::size_t>(put);
    }
    // Some file systems report a failed write only at close, so its result counts too.
    if (::close(fd) != 0) return Failure("close", path);
    return {};
}

// Stream names are created out of order, so that the opening's sort has
// something to do.
std::string StreamName(std::size_t i, std::size_t count) {
    char name[32];
    // 7919 is prime, so the names are all different unless count is a multiple of it. With count
    // 1000 they run s00000, s00919, s00838. The zero padding makes byte order match number order.
    std::snprintf(name, sizeof name, "s%05zu", (i * 7919) % count);
    return name;
}

// A file left by an earlier run keeps its streams through O_TRUNC.
std::string Remove(const std::string& path) {
    // On a first run there is nothing to remove, so a missing file is fine.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return Failure("unlink", path);
    return {};
}

std::string MakeAttributeFile(const std::string& path, std::size_t count) {
    if (std::string error = Remove(path); !error.empty()) return error;
    if (std::string error = WriteWhole(path, Lines(kStreamBytes, 78, 0)); !error.empty()) return error;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string attribute = "user." + StreamName(i, count);
        // Variant 0 is the main text's, so the streams start at 1.
        const std::string value = Lines(kStreamBytes, 78, static_cast<unsigned>(i + 1));
        if (::setxattr(path.c_str(), attribute.c_str(), value.data(), value.size(), 0) != 0)
            return Failure("setxattr", path + " " + attribute);
    }
    return {};
}

std::string MakeStreamPathFile(const std::string& path, std::size_t count) {
    if (std::string error = Remove(path); !error.empty()) return error;
    if (std::string error = WriteWhole(path, Lines(kStreamBytes, 78, 0)); !error.empty()) return error;
    for (std::size_t i = 0; i < count; ++i) {
        // The colon reaches a named stream only where the file system reads paths that way;
        // elsewhere this would make separate files beside the main one.
        const std::string stream = path + ":" + StreamName(i, count);
        if (std::string error = WriteWhole(stream, Lines(kStreamBytes, 78, static_cast<unsigned>(i + 1)));
            !error.empty())
            return error;
    }
    return {};
}

}  // namespace

// 100 folders of 1,000 empty files; every tenth file with three user.
// attributes of 20 bytes.
std::string MakeWalkTree(const std::string& root) {
    // Folders left by an earlier run are kept and their files truncated. Only the last part of
    // root is made, so its parent must exist.
    if (::mkdir(root.c_str(), 0755) != 0 && errno != EEXIST) return "mkdir " + root + ": " + std::strerror(errno);
    const std::string value(20, 'v');
    for (std::size_t i = 0; i < kWalkFiles; ++i) {
        const std::string folder = root + "/d" + std::to_string(i / 1000);
        // The folder is made at its first file: f1000 brings d1, which then holds f1000 to f1999.
        if (i % 1000 == 0 && ::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
            return "mkdir " + folder + ": " + std::strerror(errno);
        const std::string path = folder + "/f" + std::to_string(i);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return "open " + path + ": " + std::strerror(errno);
        if (::close(fd) != 0) return "close " + path + ": " + std::strerror(errno);
        if (i % 10 != 0) continue;
        for (const char* name : {"user.a", "user.b", "user.c"})
            if (::setxattr(path.c_str(), name, value.data(), value.size(), 0) != 0)
                return "setxattr " + path + ": " + std::strerror(errno);
    }
    return {};
}

// Several ids may share one file, so a change to its content reaches all of them. A new path also
// needs an entry in PrepareData, and an unknown id gives an empty path.
std::string CaseFile(const DataPaths& paths, const std::string& caseId) {
    if (caseId == "open-1000") return paths.tmpfs + "/streams-1000.txt";
    if (caseId == "open-5000" || caseId == "names-5000" || caseId == "list-filter-5000")
        return paths.tmpfs + "/streams-5000.txt";
    if (caseId == "open-ntfs-100") return paths.ntfs + "/streams-100.txt";
    if (caseId == "walk-100k") return paths.tmpfs + "/walk";
    if (caseId == "open-main-100M" || caseId == "open-main-100M-bare") return paths.local + "/main-100M.txt";
    if (caseId == "open-main-10M") return paths.local + "/main-10M.txt";
    if (caseId == "open-line-1M") return paths.local + "/line-1M.txt";
    if (caseId == "save-1000") return paths.tmpfs + "/save-1000.txt";
    if (caseId == "save-10") return paths.tmpfs + "/save-10.txt";
    if (caseId == "save-main-100M" || caseId == "save-checked-100M") return paths.local + "/save-main-100M.txt";
    // The find cases search the open cases' files.
    if (caseId == "find-1000" || caseId == "find-1000-search") return CaseFile(paths, "open-1000");
    if (caseId == "find-100M" || caseId == "cursor-100M") return CaseFile(paths, "open-main-100M");
    // So do the edit log's: neither writes the file.
    if (caseId == "type-100M" || caseId == "type-mid-100M" || caseId == "restore-100M")
        return CaseFile(paths, "open-main-100M");
    if (caseId == "type-10M") return CaseFile(paths, "open-main-10M");
    return {};
}

std::string PrepareData(const DataPaths& p) {
    const struct {
        std::string (*make)(const std::string&, std::size_t);
        std::string file;
        std::size_t count;
    } streamFiles[] = {
        {MakeAttributeFile, CaseFile(p, "open-1000"), 1000},     {MakeAttributeFile, CaseFile(p, "open-5000"), 5000},
        {MakeAttributeFile, CaseFile(p, "save-1000"), 1000},     {MakeAttributeFile, CaseFile(p, "save-10"), 10},
        {MakeStreamPathFile, CaseFile(p, "open-ntfs-100"), 100},
    };
    for (const auto& f : streamFiles)
        if (std::string error = f.make(f.file, f.count); !error.empty()) return error;
    if (std::string error = MakeWalkTree(CaseFile(p, "walk-100k")); !error.empty()) return error;
    // The text is built whole in memory and freed when this statement ends, so the two 100 MiB
    // texts are never held together.
    if (std::string error = WriteWhole(CaseFile(p, "open-main-100M"), Lines(100 * kMiB, 80, 7)); !error.empty())
        return error;
    // Same size, line length and variant as the open case's file, so the bytes are equal, but at a
    // path of its own.
    if (std::string error = WriteWhole(CaseFile(p, "save-main-100M"), Lines(100 * kMiB, 80, 7)); !error.empty())
        return error;
    if (std::string error = WriteWhole(CaseFile(p, "open-main-10M"), Lines(10 * kMiB, 80, 8)); !error.empty())
        return error;
    // The line length equals the size, so the text fills up before a line end is due: one line of
    // 1,048,576 characters with no CR LF.
    if (std::string error = WriteWhole(CaseFile(p, "open-line-1M"), Lines(kMiB, kMiB, 9)); !error.empty()) return error;
    return {};
}

}  // namespace quorvent::bench
