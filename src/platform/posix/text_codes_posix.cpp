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
    const posix::IconvStop stop = posix::ConvertUntilStop(converter, input, result.out);
    if (stop.code != 0) {
        result.stop = stop.code == EINVAL ? ExactConversion::Stop::Truncated : ExactConversion::Stop::Invalid;
        result.at = stop.at;
    }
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
