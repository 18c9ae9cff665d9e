// An iconv converter that is closed when it goes: the one handle both the
// system code page's conversions and the streams' own codes are made with.
#pragma once

#include <iconv.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>

namespace quorvent::platform::posix {

class ScopedIconv {
public:
    ScopedIconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~ScopedIconv() {
        if (valid()) (void)iconv_close(cd_);  // nothing is left to lose at this point
    }
    ScopedIconv(const ScopedIconv&) = delete;
    ScopedIconv& operator=(const ScopedIconv&) = delete;

    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

// Where a conversion stopped: code 0 when all of the input went across and
// the shift state was closed; else EILSEQ (input the source does not define
// or the target cannot hold) or EINVAL (a sequence cut by the input's end),
// at that many bytes into the input.
struct IconvStop {
    int code = 0;
    std::size_t at = 0;
};

// Appends to out what converter makes of input, up to the first byte it
// cannot convert; at the end of the input the shift state is closed too.
inline IconvStop ConvertUntilStop(iconv_t converter, std::string_view input, std::string& out) {
    std::size_t written = out.size();
    out.resize(written + input.size() + input.size() / 2 + 16);
    char* in = const_cast<char*>(input.data());  // iconv's signature; it never writes there
    std::size_t inLeft = input.size();
    IconvStop stop;
    for (bool flushing = false;;) {
        char* outPtr = out.data() + written;
        std::size_t outLeft = out.size() - written;
        const std::size_t done = flushing ? iconv(converter, nullptr, nullptr, &outPtr, &outLeft)
                                          : iconv(converter, &in, &inLeft, &outPtr, &outLeft);
        const int code = errno;
        written = out.size() - outLeft;
        if (done != static_cast<std::size_t>(-1)) {
            if (flushing) break;
            flushing = true;  // a shift state ends with a sequence of its own
            continue;
        }
        if (code == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        stop.code = code;
        stop.at = input.size() - inLeft;
        break;
    }
    out.resize(written);
    return stop;
}

}  // namespace quorvent::platform::posix
