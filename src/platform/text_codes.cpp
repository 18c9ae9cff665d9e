// Which code a stream is in, and its text both ways with the check that
// nothing changes (portable: the backends give the conversions and the
// detector).
#include "platform/text_codes.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "core/text.h"
#include "platform/streams.h"

namespace quorvent::platform {
namespace {

using core::CodePage;
using Stop = ExactConversion::Stop;

const CodePage kUtf8(CodePage::kUtf8);
const CodePage kUtf16Le(core::kUtf16Le);
const CodePage kUtf16Be(core::kUtf16Be);

// The codes the detector may choose; whatever else it names (a Western or
// Chinese page, often its guess for a few bytes) is not taken.
constexpr std::array<unsigned, 4> kDetectable = {CodePage::kUtf8, 932, core::kEucJp, core::kIso2022Jp};

bool IsDetectable(const CodePage& cp) {
    return std::find(kDetectable.begin(), kDetectable.end(), cp.id()) != kDetectable.end();
}

// Valid in cp, a character cut by the end of the sample allowed.
bool SampleIsValidIn(std::string_view sample, bool cutShort, const CodePage& cp) {
    const ExactConversion converted = ConvertExactly(sample, cp, kUtf8);
    return converted.stop == Stop::Done || (cutShort && converted.stop == Stop::Truncated);
}

bool IsValidIn(std::string_view bytes, const CodePage& cp) {
    if (cp == kUtf8) return core::IsValidUtf8(bytes);
    return ConvertExactly(bytes, cp, kUtf8).stop == Stop::Done;
}

// JIS text is seven-bit and so valid in every code page; its escapes into
// the two-byte sets are what mark it.
bool HoldsJisEscape(std::string_view bytes) {
    return bytes.find("\x1B$B") != std::string_view::npos || bytes.find("\x1B$@") != std::string_view::npos;
}

// EUC-JP's bytes past ASCII are A1-FE and the two single shifts 8E and 8F;
// the system's conversion also passes the other C1 controls, which no
// Japanese text holds but Shift_JIS's lead bytes are made of.
bool HoldsC1Control(std::string_view bytes) {
    return std::any_of(bytes.begin(), bytes.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x80 && byte <= 0xA0 && byte != 0x8E && byte != 0x8F;
    });
}

bool HoldsNonAscii(std::string_view bytes) {
    return std::any_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// UTF-16 without a BOM shows itself by its zero bytes: the high halves of
// ASCII characters and line breaks, all on one side of each pair. Text with
// no character below U+0100 at all is not found this way.
std::optional<CodePage> Utf16ByZeroBytes(std::string_view bytes) {
    if (bytes.size() < 2 || bytes.size() % 2 != 0) return std::nullopt;
    std::size_t even = 0;
    std::size_t odd = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\0') ++(i % 2 == 0 ? even : odd);
    }
    if ((even == 0) == (odd == 0)) return std::nullopt;  // none, or on both sides
    // A few zero bytes in text that is valid UTF-8 are data in a text
    // ("before\0after" pairs up as CJK characters): UTF-16 that is valid
    // UTF-8 byte by byte is nearly all ASCII, with a zero in most pairs.
    if ((even + odd) * 4 < bytes.size() / 2 && core::IsValidUtf8(bytes)) return std::nullopt;
    const CodePage cp = odd != 0 ? kUtf16Le : kUtf16Be;
    const ExactConversion text = ConvertExactly(bytes, cp, kUtf8);
    if (text.stop != Stop::Done) return std::nullopt;
    // A zero code unit is no text; the zeros must be halves of characters.
    if (text.out.find('\0') != std::string::npos) return std::nullopt;
    return cp;
}

// The offset where two byte strings first differ (the shorter's length when
// one begins the other).
std::size_t FirstDifference(std::string_view a, std::string_view b) {
    const auto [ia, ib] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    return static_cast<std::size_t>(ia - a.begin());
}

// Why body (the bytes after the BOM) would come back as rewritten: the
// character at the first difference, found by converting the bytes before
// it (from the start, so a shift state is what it was there).
core::ReadRefusal RefusalOfDifference(std::string_view body, std::string_view rewritten, const CodePage& cp,
                                      std::size_t bomSize) {
    core::ReadRefusal refusal;
    const std::size_t differs = FirstDifference(body, rewritten);
    const ExactConversion before = ConvertExactly(body.substr(0, differs), cp, kUtf8);
    std::size_t start = differs;
    if (before.stop == Stop::Truncated) start = before.at;
    refusal.offset = bomSize + start;
    refusal.kind = core::ReadRefusal::Kind::ShiftSequences;
    if (start >= body.size()) return refusal;  // only the end differs: a shift left open
    const std::size_t textBefore = ConvertExactly(body.substr(0, start), cp, kUtf8).out.size();
    for (std::size_t length = 1; length <= 4 && start + length <= body.size(); ++length) {
        const ExactConversion upTo = ConvertExactly(body.substr(0, start + length), cp, kUtf8);
        if (upTo.stop != Stop::Done || upTo.out.size() == textBefore) continue;
        refusal.kind = core::ReadRefusal::Kind::TwoCodes;
        refusal.character = upTo.out.substr(textBefore);
        refusal.original = std::string(body.substr(start, length));
        refusal.rewritten = ConvertExactly(refusal.character, kUtf8, cp).out;
        // A difference in the escapes around equal characters is no
        // character with two codes.
        if (refusal.rewritten == refusal.original) {
            refusal = core::ReadRefusal{core::ReadRefusal::Kind::ShiftSequences, bomSize + start, {}, {}, {}};
        }
        break;
    }
    return refusal;
}

// A double-byte code page's characters in a table made once from the
// system's own conversion: each single byte and each lead-trail pair with
// its UTF-8 form, marked when converting it back gives the same bytes. A
// stream whose every character is so marked is read at the speed of a
// table; any other goes the conversion's way, which finds the reason.
class DoubleByteTable {
public:
    explicit DoubleByteTable(const CodePage& cp) : entries_(0x10000, 0) {
        for (unsigned byte = 0; byte < 0x100; ++byte) lead_[byte] = cp.isLeadByte(static_cast<unsigned char>(byte));
        for (unsigned code = 0; code < 0x10000; ++code) {
            const auto lead = static_cast<unsigned char>(code >> 8);
            const auto byte = static_cast<unsigned char>(code & 0xFF);
            if (code < 0x100 ? cp.isLeadByte(byte) : !cp.isLeadByte(lead)) continue;
            std::string bytes;
            if (code >= 0x100) bytes.push_back(static_cast<char>(lead));
            bytes.push_back(static_cast<char>(byte));
            const ExactConversion text = ConvertExactly(bytes, cp, kUtf8);
            if (text.stop != Stop::Done || text.out.empty() || text.out.size() > 3) continue;
            if (ConvertExactly(text.out, kUtf8, cp).out != bytes) continue;
            std::uint32_t entry = static_cast<std::uint32_t>(text.out.size()) << 24;
            for (std::size_t i = 0; i < text.out.size(); ++i)
                entry |= static_cast<std::uint32_t>(static_cast<unsigned char>(text.out[i])) << (16 - 8 * i);
            entries_[code] = entry;
        }
    }

    // The text, or nothing when some character is not marked.
    std::optional<std::string> decode(std::string_view bytes) const {
        // Two bytes of kanji or kana are three in UTF-8; only half-width
        // kana grow more, and make the text grow.
        std::string out;
        out.resize(bytes.size() + bytes.size() / 2 + 4);
        std::size_t written = 0;
        for (std::size_t i = 0; i < bytes.size();) {
            const auto byte = static_cast<unsigned char>(bytes[i]);
            unsigned code = byte;
            if (lead_[byte]) {
                if (i + 1 == bytes.size()) return std::nullopt;
                code = (code << 8) | static_cast<unsigned char>(bytes[i + 1]);
                i += 2;
            } else {
                i += 1;
            }
            const std::uint32_t entry = entries_[code];
            const std::size_t length = entry >> 24;
            if (length == 0) return std::nullopt;
            if (written + 3 > out.size()) out.resize(out.size() * 2);
            for (std::size_t k = 0; k < length; ++k) out[written++] = static_cast<char>((entry >> (16 - 8 * k)) & 0xFF);
        }
        out.resize(written);
        return out;
    }

    // Whether every character of bytes is marked.
    bool exact(std::string_view bytes) const {
        for (std::size_t i = 0; i < bytes.size();) {
            const auto byte = static_cast<unsigned char>(bytes[i]);
            unsigned code = byte;
            if (lead_[byte]) {
                if (i + 1 == bytes.size()) return false;
                code = (code << 8) | static_cast<unsigned char>(bytes[i + 1]);
                i += 2;
            } else {
                i += 1;
            }
            if ((entries_[code] >> 24) == 0) return false;
        }
        return true;
    }

    // The text of bytes whose every character is marked, handed on in
    // pieces of whole characters: a small buffer, warm in the cache, in
    // place of the whole text.
    bool decodeInPieces(std::string_view bytes, std::size_t pieceBytes,
                        const std::function<bool(std::string_view)>& sink) const {
        std::string out(pieceBytes + 4, '\0');
        std::size_t written = 0;
        for (std::size_t i = 0; i < bytes.size();) {
            const auto byte = static_cast<unsigned char>(bytes[i]);
            unsigned code = byte;
            if (lead_[byte]) {
                code = (code << 8) | static_cast<unsigned char>(bytes[i + 1]);
                i += 2;
            } else {
                i += 1;
            }
            const std::uint32_t entry = entries_[code];
            const std::size_t length = entry >> 24;
            for (std::size_t k = 0; k < length; ++k) out[written++] = static_cast<char>((entry >> (16 - 8 * k)) & 0xFF);
            if (written >= pieceBytes) {
                if (!sink(std::string_view(out.data(), written))) return false;
                written = 0;
            }
        }
        return written == 0 || sink(std::string_view(out.data(), written));
    }

    static const DoubleByteTable& of(const CodePage& cp) {
        static std::mutex mutex;
        static std::map<unsigned, std::unique_ptr<const DoubleByteTable>> tables;
        const std::lock_guard<std::mutex> lock(mutex);
        std::unique_ptr<const DoubleByteTable>& table = tables[cp.id()];
        if (!table) table = std::make_unique<const DoubleByteTable>(cp);
        return *table;
    }

private:
    std::array<bool, 0x100> lead_{};
    std::vector<std::uint32_t> entries_;  // length << 24 | the UTF-8 bytes
};

// GB18030's four-byte characters do not fit a table of pairs.
bool ReadsByTable(const CodePage& cp) { return cp.isDoubleByte() && cp.id() != 54936; }

}  // namespace

core::TextCode DetectTextCode(std::string_view bytes, const CodePage& system) {
    const core::Bom bom = core::BomOf(bytes);
    if (bom != core::Bom::None) return {core::CodePageOfBom(bom), bom};

    const bool holdsZero = bytes.find('\0') != std::string_view::npos;
    // Valid UTF-8 beyond ASCII is almost never an accident of another code,
    // while UTF-8's bytes are often valid pairs of code 932: on a system in
    // another code page it is looked for first.
    if (!holdsZero && system != kUtf8 && HoldsNonAscii(bytes) && core::IsValidUtf8(bytes)) return {kUtf8};
    if (!holdsZero && !HoldsJisEscape(bytes) && IsValidIn(bytes, system)) return {system};

    if (holdsZero) {
        if (const std::optional<CodePage> utf16 = Utf16ByZeroBytes(bytes)) return {*utf16};
        return {system};
    }
    const std::string_view sample = bytes.substr(0, kDetectionSampleBytes);
    const bool cutShort = sample.size() < bytes.size();
    // Of the two eight-bit Japanese codes, bytes valid in one and not the
    // other (nor in UTF-8, nor then in seven-bit JIS) leave the detector
    // nothing to choose; its statistics, the dearest step by far, are kept
    // for bytes that could be either. A few bytes are too little for them
    // anyway (it takes 日本 in Shift_JIS for Western text).
    const bool shiftJis = SampleIsValidIn(sample, cutShort, CodePage(932));
    const bool eucJp = !HoldsC1Control(sample) && SampleIsValidIn(sample, cutShort, CodePage(core::kEucJp));
    const bool onlyOne = shiftJis != eucJp && !SampleIsValidIn(sample, cutShort, kUtf8);
    if (onlyOne) return {CodePage(shiftJis ? 932 : core::kEucJp)};
    const std::optional<CodePage> guess = GuessCodePage(sample);
    if (guess && IsDetectable(*guess) && SampleIsValidIn(sample, cutShort, *guess)) return {*guess};
    if (shiftJis != eucJp) return {CodePage(shiftJis ? 932 : core::kEucJp)};
    return {system};
}

DecodedText DecodeText(std::string_view bytes, const core::TextCode& code) {
    DecodedText decoded;
    const std::string_view bom = core::BomBytes(code.bom);
    std::string_view body = bytes;
    if (!bom.empty() && bytes.starts_with(bom)) body.remove_prefix(bom.size());

    if (code.codePage == kUtf8) {
        decoded.utf8 = std::string(body);
        if (!core::IsValidUtf8(body)) {
            const ExactConversion check = ConvertExactly(body, kUtf8, kUtf8);
            decoded.refusal =
                core::ReadRefusal{check.stop == Stop::Truncated ? core::ReadRefusal::Kind::Truncated
                                                                : core::ReadRefusal::Kind::InvalidSequence,
                                  bom.size() + check.at,
                                  {},
                                  {},
                                  {}};
        }
        return decoded;
    }

    if (ReadsByTable(code.codePage)) {
        if (std::optional<std::string> text = DoubleByteTable::of(code.codePage).decode(body)) {
            decoded.utf8 = std::move(*text);
            return decoded;
        }
    }
    ExactConversion text = ConvertExactly(body, code.codePage, kUtf8);
    switch (text.stop) {
    case Stop::Done:
        break;
    case Stop::NoConversion:
        decoded.utf8 = CodePageToUtf8(body, code.codePage);
        decoded.refusal = core::ReadRefusal{core::ReadRefusal::Kind::NoConversion, 0, {}, {}, {}};
        return decoded;
    case Stop::Invalid:
    case Stop::Truncated:
        decoded.utf8 = CodePageToUtf8(body, code.codePage);
        decoded.refusal = core::ReadRefusal{text.stop == Stop::Truncated ? core::ReadRefusal::Kind::Truncated
                                                                         : core::ReadRefusal::Kind::InvalidSequence,
                                            bom.size() + text.at,
                                            {},
                                            {},
                                            {}};
        return decoded;
    }
    const ExactConversion back = ConvertExactly(text.out, kUtf8, code.codePage);
    if (back.stop != Stop::Done || back.out != body) {
        decoded.refusal = RefusalOfDifference(body, back.out, code.codePage, bom.size());
    }
    decoded.utf8 = std::move(text.out);
    return decoded;
}

std::optional<bool> DecodeInPieces(std::string_view bytes, const core::TextCode& code, std::size_t pieceBytes,
                                   const std::function<bool(std::string_view)>& sink) {
    if (code.bom != core::Bom::None || !ReadsByTable(code.codePage)) return std::nullopt;
    const DoubleByteTable& table = DoubleByteTable::of(code.codePage);
    if (!table.exact(bytes)) return std::nullopt;
    return table.decodeInPieces(bytes, std::max<std::size_t>(pieceBytes, 1), sink);
}

EncodedText EncodeText(std::string_view utf8, const core::TextCode& code) {
    EncodedText encoded;
    if (!core::IsValidUtf8(utf8)) {
        const ExactConversion check = ConvertExactly(utf8, kUtf8, kUtf8);
        const std::size_t at = check.stop == Stop::Done ? 0 : check.at;
        encoded.refusal = core::WriteRefusal{core::WriteRefusal::Kind::InvalidText, core::PlaceInUtf8(utf8, at),
                                             std::string(core::Utf8CharacterAt(utf8, at))};
        return encoded;
    }
    std::string bytes(core::BomBytes(code.bom));
    if (code.codePage == kUtf8) {
        bytes.append(utf8);
        encoded.bytes = std::move(bytes);
        return encoded;
    }
    ExactConversion body = ConvertExactly(utf8, kUtf8, code.codePage);
    if (body.stop == Stop::NoConversion) {
        encoded.refusal = core::WriteRefusal{core::WriteRefusal::Kind::NoConversion, {}, {}};
        return encoded;
    }
    if (body.stop != Stop::Done) {
        encoded.refusal = core::WriteRefusal{core::WriteRefusal::Kind::NoForm, core::PlaceInUtf8(utf8, body.at),
                                             std::string(core::Utf8CharacterAt(utf8, body.at))};
        return encoded;
    }
    const ExactConversion readBack = ConvertExactly(body.out, code.codePage, kUtf8);
    if (readBack.stop != Stop::Done || readBack.out != utf8) {
        encoded.readsBackAs =
            core::PlaceInUtf8(utf8, core::Utf8CharacterStart(utf8, FirstDifference(utf8, readBack.out)));
    }
    bytes.append(body.out);
    encoded.bytes = std::move(bytes);
    return encoded;
}

}  // namespace quorvent::platform
