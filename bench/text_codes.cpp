// The character code cases, below the window: finding the code of 1,000
// small streams against the UTF-8 check an open makes without it, and the
// text of 100 MiB of Shift_JIS, round trip checked, against the same text
// in UTF-8.
#include <cstdio>
#include <string>
#include <vector>

#include "bench.h"
#include "core/text.h"
#include "platform/text_codes.h"
#include "waiting.h"

namespace quorvent::bench {

namespace {

const core::CodePage kUtf8(core::CodePage::kUtf8);
const core::CodePage kSjis(932);

// 今日は良い天気です。 and a line break, in each code.
const std::string kLineUtf8 =
    "\xE4\xBB\x8A\xE6\x97\xA5\xE3\x81\xAF\xE8\x89\xAF\xE3\x81\x84\xE5\xA4\xA9\xE6\xB0\x97\xE3\x81\xA7\xE3\x81\x99"
    "\xE3\x80\x82\r\n";
const std::string kLineSjis = "\x8D\xA1\x93\xFA\x82\xCD\x97\xC7\x82\xA2\x93\x56\x8B\x43\x82\xC5\x82\xB7\x81\x42\r\n";

std::string Repeated(const std::string& line, std::size_t size) {
    std::string out;
    out.reserve(size + line.size());
    while (out.size() < size) out += line;
    return out;
}

// A thousand streams of about 1 KiB, half UTF-8 and half Shift_JIS: the
// first are kept by the session's code, the others go to the detector.
std::vector<std::string> SmallStreams() {
    std::vector<std::string> streams;
    for (int i = 0; i < 1000; ++i) streams.push_back(Repeated(i % 2 == 0 ? kLineUtf8 : kLineSjis, 1024));
    return streams;
}

int Detect(bool ours, int iterations) {
    const std::vector<std::string> streams = SmallStreams();
    std::size_t kept = 0;
    for (int i = 0; i < iterations; ++i) {
        const Clock::time_point t0 = Clock::now();
        for (const std::string& bytes : streams) {
            if (ours) {
                kept += platform::DecodeText(bytes, platform::DetectTextCode(bytes, kUtf8)).utf8.size();
            } else {
                kept += core::IsValidUtf8(bytes) ? bytes.size() : 0;
            }
        }
        std::printf("ns %lld\n", Since(t0));
    }
    return kept == 0 ? 1 : 0;
}

int Decode(bool ours, int iterations) {
    // As many lines on both sides: 100 MiB of them in Shift_JIS.
    const std::size_t lines = (std::size_t{100} << 20) / kLineSjis.size();
    const std::string bytes = Repeated(ours ? kLineSjis : kLineUtf8, lines * (ours ? kLineSjis : kLineUtf8).size());
    const core::TextCode code{ours ? kSjis : kUtf8};
    for (int i = 0; i < iterations; ++i) {
        const Clock::time_point t0 = Clock::now();
        const platform::DecodedText text = platform::DecodeText(bytes, code);
        std::printf("ns %lld\n", Since(t0));
        if (text.refusal || text.utf8.empty()) return 1;
    }
    return 0;
}

}  // namespace

bool IsTextCodeCase(const std::string& caseId) { return caseId.rfind("codes-", 0) == 0; }

int RunTextCodeChild(const std::string& caseId, bool ours, int iterations) {
    return caseId == "codes-detect-1000" ? Detect(ours, iterations) : Decode(ours, iterations);
}

}  // namespace quorvent::bench
