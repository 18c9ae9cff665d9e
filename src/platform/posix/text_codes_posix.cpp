// The POSIX side of character codes: exact conversions through iconv and
// the detector through uchardet.
#include <iconv.h>
#include <uchardet.h>

#include <cerrno>
#include <map>
#include <memory>
#include <utility>

#include "platform/posix/iconv_posix.h"
#include "platform/text_codes.h"

namespace quorvent::platform {
namespace {

using posix::ScopedIconv;

// Opening a converter loads its module and closing the last one unloads it
// again, which costs more than converting a small stream: each thread keeps
// the ones it opened, put back in their initial state for every use.
iconv_t Converter(const core::CodePage& from, const core::CodePage& to) {
    thread_local std::map<std::pair<unsigned, unsigned>, std::unique_ptr<ScopedIconv>> open;
    std::unique_ptr<ScopedIconv>& slot = open[{from.id(), to.id()}];
    if (!slot) slot = std::make_unique<ScopedIconv>(to.iconvName(), from.iconvName());
    if (!slot->valid()) return reinterpret_cast<iconv_t>(-1);
    (void)iconv(slot->get(), nullptr, nullptr, nullptr, nullptr);  // a reset, which cannot fail
    return slot->get();
}

struct DetectorDeleter {
    void operator()(uchardet_t detector) const { uchardet_delete(detector); }
};
using ScopedDetector = std::unique_ptr<std::remove_pointer_t<uchardet_t>, DetectorDeleter>;

}  // namespace

ExactConversion ConvertExactly(std::string_view input, const core::CodePage& from, const core::CodePage& to) {
    ExactConversion result;
    const iconv_t converter = Converter(from, to);
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        result.stop = ExactConversion::Stop::NoConversion;
        return result;
    }
    std::string& out = result.out;
    out.resize(input.size() + input.size() / 2 + 16);
    std::size_t written = 0;
    char* in = const_cast<char*>(input.data());  // iconv's signature; it never writes there
    std::size_t inLeft = input.size();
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
        // EINVAL is a sequence cut by the end of the input; EILSEQ one the
        // source does not define or the target cannot hold.
        result.stop = code == EINVAL ? ExactConversion::Stop::Truncated : ExactConversion::Stop::Invalid;
        result.at = input.size() - inLeft;
        break;
    }
    out.resize(written);
    return result;
}

// Making a detector costs more than a small stream's statistics: each thread
// keeps one and resets it between streams.
std::optional<core::CodePage> GuessCodePage(std::string_view sample) {
    thread_local const ScopedDetector detector(uchardet_new());
    if (!detector) return std::nullopt;
    uchardet_reset(detector.get());
    if (uchardet_handle_data(detector.get(), sample.data(), sample.size()) != 0) return std::nullopt;
    uchardet_data_end(detector.get());
    const char* name = uchardet_get_charset(detector.get());
    if (name == nullptr || *name == '\0') return std::nullopt;
    return core::CodePage::fromKnownCodesetName(name);
}

}  // namespace quorvent::platform
