// Gives a test a fresh folder on a test-bed volume, skipping when the volume
// is missing (failing in CI), plus small helpers that look at files directly.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

#include "support/testbed.h"

// Sets out to the folder, or leaves the calling function (SetUp or a test
// body) through a skip or a failure.
#define QUORVENT_NEED_VOLUME(out, volume)                                              \
    do {                                                                               \
        const ::quorvent::testbed::Lookup lookup_ = ::quorvent::testbed::Find(volume); \
        if (lookup_.path.empty()) {                                                    \
            if (::quorvent::testbed::MissingIsFailure()) FAIL() << lookup_.reason;     \
            GTEST_SKIP() << lookup_.reason;                                            \
        }                                                                              \
        (out) = lookup_.path;                                                          \
    } while (0)

namespace quorvent::testbed {

// Test names and failure messages show the volume's name, not its bytes.
inline void PrintTo(Volume v, std::ostream* os) { *os << VolumeName(v); }

}  // namespace quorvent::testbed

namespace quorvent::testhelp {

inline std::string SlurpFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool PutFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return static_cast<bool>(out.flush());
}

inline struct stat StatOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info;
}

}  // namespace quorvent::testhelp
