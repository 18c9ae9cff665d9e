// The POSIX side of character codes: exact conversions through iconv and
// the detector through uchardet.
#include <iconv.h>
#include <uchardet.h>

#include <cerrno>
#include <memory>
#include <utility>

#include "platform/posix/iconv_posix.h"
#include "platform/text_codes.h"

namespace quorvent::platform {
namespace {

// Exact conversion stops at what it cannot convert and reports why and where, instead of putting
// in a replacement. ConvertExactly gets a shared iconv descriptor through Converter, which swaps
// the pair because the target's name goes first. GuessCodePage works apart from it, turning
// uchardet's charset name into a code page.
iconv_t Converter(const core::CodePage& from, const core::CodePage& to) {
    return posix::SharedConverter(to.iconvName(), from.iconvName());
}

struct DetectorDeleter {
    void operator()(uchardet_t detector) const { uchardet_delete(detector); }
};
using ScopedDetector = std::unique_ptr<std::remove_pointer_t<uchardet_t>, DetectorDeleter>;

}  // namespace

ExactConversion ConvertExactly(std::string_view input, const core::CodePage& from, const core::CodePage& to) {
    ExactConversion result;
    const iconv_t converter = Converter(from, to);
    if (converter == posix::kNoConverter) {
        result.stop = ExactConversion::Stop::NoConversion;
        return result;
    }
    // Room to start with: 100 bytes of input give 166, and an empty input still gets 16.
    result.out.resize(input.size() + input.size() / 2 + 16);
    std::size_t written = 0;
    const posix::IconvStop stop = posix::ConvertUntilStop(converter, input, result.out, written);
    result.out.resize(written);
    if (stop.code != 0) {
        // EINVAL is iconv's code for a sequence cut off by the end of the input; other codes count
        // as Invalid.
        result.stop = stop.code == EINVAL ? ExactConversion::Stop::Truncated : ExactConversion::Stop::Invalid;
        result.at = stop.at;
    }
    return result;
}

// Making a detector costs more than a small stream's statistics: each thread
// keeps one and resets it between streams.
std::optional<core::CodePage> GuessCodePage(std::string_view sample) {
    thread_local const ScopedDetector detector(uchardet_new());
    // A failed creation leaves this thread's detector null for good, so its later calls end here
    // too.
    if (!detector) return std::nullopt;
    uchardet_reset(detector.get());
    if (uchardet_handle_data(detector.get(), sample.data(), sample.size()) != 0) return std::nullopt;
    uchardet_data_end(detector.get());
    const char* name = uchardet_get_charset(detector.get());
    if (name == nullptr || *name == '\0') return std::nullopt;
    return core::CodePage::fromKnownCodesetName(name);
}

}  // namespace quorvent::platform
