// iconv for the backend: converters opened once a thread, and the one
// conversion loop under the code page's replacing conversions and the
// streams' exact ones.
#pragma once

#include <iconv.h>

#include <cerrno>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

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

inline const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// Opening a converter loads its module and closing the last one unloads it
// again, which costs more than converting a small stream: each thread keeps
// the ones it opened, put back in their initial state for every use.
// kNoConverter when iconv knows no such conversion.
inline iconv_t SharedConverter(const char* to, const char* from) {
    thread_local std::map<std::pair<std::string, std::string>, std::unique_ptr<ScopedIconv>> open;
    std::unique_ptr<ScopedIconv>& slot = open[{to, from}];
    if (!slot) slot = std::make_unique<ScopedIconv>(to, from);
    if (!slot->valid()) return kNoConverter;
    (void)iconv(slot->get(), nullptr, nullptr, nullptr, nullptr);  // a reset, which cannot fail
    return slot->get();
}

// Where a conversion stopped: code 0 when all of the input went across and
// the shift state was closed; else EILSEQ (input the source does not define
// or the target cannot hold) or EINVAL (a sequence cut by the input's end),
// at that many bytes into the input.
struct IconvStop {
    int code = 0;
    std::size_t at = 0;
};

// Converts input into out from `written` on, up to the first byte it cannot
// convert; at the end of the input the shift state is closed too. out's size
// is the room, doubled when it runs short; written grows by what was made.
// Called again after a stop, it goes on where it was: no room is made anew.
inline IconvStop ConvertUntilStop(iconv_t converter, std::string_view input, std::string& out, std::size_t& written) {
    if (out.size() < written + 16) out.resize(written + 16);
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
    return stop;
}

}  // namespace quorvent::platform::posix
