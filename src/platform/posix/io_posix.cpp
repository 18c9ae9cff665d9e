// Errors from errno and whole reads and writes for the POSIX backend.
#include "platform/posix/io_posix.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/failure.h"
#include "platform/file_ops.h"

namespace quorvent::platform::posix {
namespace {

// strerror_r comes in a GNU flavour (returns the text) and an XSI one (fills
// the buffer and returns 0); these overloads accept either.
[[maybe_unused]] const char* PickErrorText(int result, const char* buffer) {
    return result == 0 ? buffer : "Unknown error";
}
[[maybe_unused]] const char* PickErrorText(const char* text, const char*) { return text; }

}  // namespace

Error MakeError(int code, const char* call, const std::string& file, const std::string& stream) {
    char buffer[256] = {};
    const char* text = PickErrorText(strerror_r(code, buffer, sizeof buffer), buffer);
    return Error{code, call, file + stream, text};
}

Error LastError(const char* call, const std::string& file, const std::string& stream) {
    const int code = errno;  // before anything else can touch it
    return MakeError(code, call, file, stream);
}

bool PwriteAll(int fd, std::string_view bytes, off_t offset, std::size_t& done) {
    done = 0;
    while (done < bytes.size()) {
        const std::size_t count = std::min(bytes.size() - done, kIoChunk);
        const ssize_t put = ActiveSyscalls().pwrite(fd, bytes.data() + done, count, offset + static_cast<off_t>(done));
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (put == 0) {
            errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

ssize_t PreadFull(int fd, char* buffer, std::size_t count, off_t offset) {
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = ActiveSyscalls().pread(fd, buffer + got, count - got, offset + static_cast<off_t>(got));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

}  // namespace quorvent::platform::posix

namespace quorvent::platform {

FailureKind KindOf(const Error& error) {
    if (error.kind == Error::Kind::NoJournal) return FailureKind::NoJournal;
    const bool attribute = error.call == "setxattr";
    switch (error.code) {
    case ENOSPC:
        // ext4 answers a value that does not fit the inode's attribute
        // space the same way as a full volume.
        return attribute ? FailureKind::ValueTooLarge : FailureKind::VolumeFull;
    case EDQUOT:
        return FailureKind::VolumeFull;
    case E2BIG:
    case ERANGE:
        return attribute ? FailureKind::ValueTooLarge : FailureKind::Other;
    case EROFS:
        return FailureKind::ReadOnlyVolume;
    case EPERM:
        return FailureKind::ReadOnlyFile;  // an immutable or append-only file, even for root
    case EACCES:
        return FailureKind::NoPermission;
    case ENOENT:
    case ENOTDIR:
    case ESTALE:
        return FailureKind::Gone;
    case ENXIO:
    case ENODEV:
    case ENOTCONN:
    case ESHUTDOWN:
        return FailureKind::VolumeGone;
    default:
        return FailureKind::Other;
    }
}

}  // namespace quorvent::platform
