// An iconv converter that is closed when it goes: the one handle both the
// system code page's conversions and the streams' own codes are made with.
#pragma once

#include <iconv.h>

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

}  // namespace quorvent::platform::posix
