// Searching a page's bytes with a query, and every page of the document.
#include "app/stream_search.h"

#include "app/page_control.h"
#include "app/page_editor.h"
#include "app/text_bridge.h"
#include "platform/streams.h"

namespace quorvent::app {

namespace {

// One character of UTF-8 text: its length in bytes and in UTF-16 units.
// A byte that starts no well-formed character stands alone, as U+FFFD.
struct Step {
    std::size_t bytes;
    int units;
    char32_t code;
};

// The caller must keep at below text.size(), since the lead byte is read unchecked; the bytes
// after it are checked against the end. E3 81 82 gives U+3042 in 3 bytes and 1 unit, F0 9F 98 80
// gives U+1F600 in 4 bytes and 2 units.
Step StepAt(std::string_view text, std::size_t at) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const auto cont = [&](std::size_t i) { return at + i < text.size() && (b(i) & 0xC0) == 0x80; };
    const unsigned char lead = b(0);
    if (lead < 0x80) return {1, 1, lead};
    if (lead >= 0xC2 && lead <= 0xDF && cont(1)) return {2, 1, char32_t((lead & 0x1F) << 6 | (b(1) & 0x3F))};
    if (lead >= 0xE0 && lead <= 0xEF && cont(1) && cont(2)) {
        const unsigned char second = b(1);
        // E0 followed by less than A0 is an overlong form, and ED followed by more than 9F is a
        // surrogate. Just the lead byte is consumed, so the next ones are judged on their own.
        if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F)) return {1, 1, 0xFFFD};
        return {3, 1, char32_t((lead & 0x0F) << 12 | (second & 0x3F) << 6 | (b(2) & 0x3F))};
    }
    if (lead >= 0xF0 && lead <= 0xF4 && cont(1) && cont(2) && cont(3)) {
        const unsigned char second = b(1);
        // F0 followed by less than 90 is overlong, and F4 followed by more than 8F lies beyond
        // U+10FFFF.
        if ((lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F)) return {1, 1, 0xFFFD};
        return {4, 2, char32_t((lead & 0x07) << 18 | (second & 0x3F) << 12 | (b(2) & 0x3F) << 6 | (b(3) & 0x3F))};
    }
    return {1, 1, 0xFFFD};
}

// The text as Qt's regular expressions read it, one unit per odd byte, so
// places map back to bytes exactly (QString::fromUtf8 may fold several odd
// bytes into one replacement character).
QString Decode(std::string_view text) {
    QString out;
    // No character takes more units than bytes, so the byte count is enough room.
    out.reserve(static_cast<qsizetype>(text.size()));
    for (std::size_t at = 0; at < text.size();) {
        const Step step = StepAt(text, at);
        if (step.units == 2) {
            const char32_t c[1] = {step.code};
            out += QString::fromUcs4(c, 1);
        } else {
            out += QChar(static_cast<char16_t>(step.code));
        }
        at += step.bytes;
    }
    return out;
}

// Walks text and its decoded form side by side, forward only.
class PlaceMap {
public:
    explicit PlaceMap(std::string_view text) : text_(text) {}
    // Places must be asked for in rising order, since a smaller one just returns the current spot.
    // Each call pays only for the distance since the last. In "aあb" unit 2 is byte 4.
    std::size_t byteOf(qsizetype unit) {
        while (unit_ < unit && byte_ < text_.size()) Advance();
        return byte_;
    }
    // A byte inside a character gives the unit after that character: in "aあb" byte 2 gives unit 2.
    qsizetype unitOf(std::size_t byte) {
        while (byte_ < byte && byte_ < text_.size()) Advance();
        return unit_;
    }

private:
    void Advance() {
        const Step step = StepAt(text_, byte_);
        byte_ += step.bytes;
        unit_ += step.units;
    }
    std::string_view text_;
    std::size_t byte_ = 0;
    qsizetype unit_ = 0;
};

bool IsAscii(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() >= 0x80) return false;
    return true;
}

}  // namespace

Searcher::Searcher(const SearchQuery& query) {
    if (query.text.isEmpty()) {
        error_ = QStringLiteral("検索する文字列を入力して下さい");
        return;
    }
    // The literal searcher works on the bytes without decoding them. Text beyond ASCII with case
    // ignored goes to the regular expression instead, which folds case by Unicode.
    if (!query.regex && (query.matchCase || IsAscii(query.text))) {
        literal_.emplace(query.text.toStdString(), query.matchCase, query.wholeWord);
        return;
    }
    QString pattern = query.regex ? query.text : QRegularExpression::escape(query.text);
    // Lookarounds are used because \b would demand a word character at the edge of a query such as
    // "+x". The group holds alternatives like a|b together and captures nothing, so the user's
    // group numbers stay as typed.
    if (query.wholeWord) pattern = QStringLiteral("(?<!\\w)(?:%1)(?!\\w)").arg(pattern);
    QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
    // Lets ^ and $ match at each line of a page, not just at its ends.
    if (query.regex) options |= QRegularExpression::MultilineOption;
    if (!query.matchCase) options |= QRegularExpression::CaseInsensitiveOption;
    regex_ = QRegularExpression(pattern, options);
    if (!regex_.isValid())
        error_ = QStringLiteral("正規表現が正しくありません: %1 (%2 文字目)")
                     .arg(regex_.errorString())
                     .arg(regex_.patternErrorOffset() + 1);
}

// Decodes the whole text even when starting later, so lookbehinds and ^ can see what stands before
// from. Matches come in rising order, which the forward-only maps need to turn units back into
// bytes.
void Searcher::ForEachRegex(
    std::string_view text, std::size_t from,
    const std::function<bool(const core::Match&, const QRegularExpressionMatch&)>& found) const {
    const QString decoded = Decode(text);
    PlaceMap start(text);
    PlaceMap begins(text);
    PlaceMap ends(text);
    auto matches = regex_.globalMatch(decoded, start.unitOf(from));
    while (matches.hasNext()) {
        const QRegularExpressionMatch m = matches.next();
        // An empty match, as x* gives between other letters, has nothing to select or replace and
        // is not reported.
        if (m.capturedLength() == 0) continue;
        const core::Match match{begins.byteOf(m.capturedStart()), ends.byteOf(m.capturedEnd())};
        if (!found(match, m)) return;
    }
}

std::optional<core::Match> Searcher::next(std::string_view text, std::size_t from) const {
    if (!valid()) return std::nullopt;
    if (literal_) return literal_->next(text, from);
    std::optional<core::Match> first;
    ForEachRegex(text, from, [&](const core::Match& m, const QRegularExpressionMatch&) {
        first = m;
        return false;
    });
    return first;
}

// A regular expression cannot run backward, so this walks from the start and keeps the last match
// that begins before the limit. Its end may lie past the limit. For "aa" in "aaaaa" before 3, the
// matches are 0-2 and 2-4, and 2-4 is returned.
std::optional<core::Match> Searcher::previous(std::string_view text, std::size_t before) const {
    if (!valid()) return std::nullopt;
    if (literal_) return literal_->previous(text, before);
    std::optional<core::Match> last;
    ForEachRegex(text, 0, [&](const core::Match& m, const QRegularExpressionMatch&) {
        if (m.begin >= before) return false;
        last = m;
        return true;
    });
    return last;
}

void Searcher::forEach(std::string_view text, const std::function<bool(const core::Match&)>& found) const {
    if (!valid()) return;
    if (literal_) {
        // Going on from the end of each match keeps matches from overlapping.
        for (auto m = literal_->next(text, 0); m; m = literal_->next(text, m->end))
            if (!found(*m)) return;
        return;
    }
    ForEachRegex(text, 0, [&](const core::Match& m, const QRegularExpressionMatch&) { return found(m); });
}

// True when the first match found from range.begin is the range itself: 2-5 fails if the match
// there is 2-4. An empty range, or one past the end of the text, is refused.
bool Searcher::matchesExactly(std::string_view text, core::Match range) const {
    if (!valid() || range.end <= range.begin || range.end > text.size()) return false;
    if (literal_) {
        const std::optional<core::Match> m = literal_->next(text, range.begin);
        return m && *m == range;
    }
    bool exact = false;
    ForEachRegex(text, range.begin, [&](const core::Match& m, const QRegularExpressionMatch&) {
        exact = m == range;
        return false;
    });
    return exact;
}

// A match carries no captured groups, so the regular expression runs again from its start to get
// them. It must therefore be a match of this searcher in the same text. A literal search inserts
// the replacement as typed, backslashes included.
std::string Searcher::replacement(std::string_view text, core::Match match, const QString& replacement) const {
    if (literal_ || !regex_.isValid()) return replacement.toStdString();
    QRegularExpressionMatch found;
    ForEachRegex(text, match.begin, [&](const core::Match&, const QRegularExpressionMatch& m) {
        found = m;
        return false;
    });
    return Expand(found, replacement).toStdString();
}

// Collects everything in one pass, where calling replacement for each match would decode the text
// every time. The places refer to the text before any replacement, so whoever applies them must
// allow for changes in length.
std::vector<std::pair<core::Match, std::string>> Searcher::replacements(std::string_view text,
                                                                        const QString& replacement) const {
    std::vector<std::pair<core::Match, std::string>> out;
    if (!valid()) return out;
    if (literal_) {
        const std::string bytes = replacement.toStdString();
        forEach(text, [&](const core::Match& m) {
            out.emplace_back(m, bytes);
            return true;
        });
        return out;
    }
    ForEachRegex(text, 0, [&](const core::Match& m, const QRegularExpressionMatch& found) {
        out.emplace_back(m, Expand(found, replacement).toStdString());
        return true;
    });
    return out;
}

// A backslash takes exactly one digit, so \12 is group 1 followed by "2", and \0 is the whole
// match. A group that took no part gives nothing. A backslash before another character yields that
// character, and one at the very end stays.
QString Searcher::Expand(const QRegularExpressionMatch& found, const QString& replacement) {
    QString out;
    for (qsizetype i = 0; i < replacement.size(); ++i) {
        const QChar c = replacement[i];
        if (c != QLatin1Char('\\') || i + 1 == replacement.size()) {
            out += c;
            continue;
        }
        const QChar e = replacement[++i];
        if (e.isDigit())
            out += found.captured(e.digitValue());
        else if (e == QLatin1Char('n'))
            out += QLatin1Char('\n');
        else if (e == QLatin1Char('r'))
            out += QLatin1Char('\r');
        else if (e == QLatin1Char('t'))
            out += QLatin1Char('\t');
        else
            out += e;
    }
    return out;
}

namespace {

// The stretch of a hit's line the panel shows: long lines are cut around
// the hit.
constexpr std::size_t kShownAround = 120;

QString LineText(std::string_view text, const core::Match& match) {
    core::Match line = core::LineAround(text, match.begin);
    // Cuts count bytes from the start of the hit, 120 before and 240 after: a hit at 500 in a line
    // from 0 to 1000 shows 380 to 740.
    if (match.begin - line.begin > kShownAround) line.begin = match.begin - kShownAround;
    if (line.end - match.begin > 2 * kShownAround) line.end = match.begin + 2 * kShownAround;
    // A cut may land inside a character: its bytes show as marks.
    return QString::fromUtf8(text.data() + line.begin, static_cast<qsizetype>(line.end - line.begin))
        .replace(QLatin1Char('\t'), QLatin1Char(' '));
}

// What a page's hits go into. The search calls back with one reference to
// it, which the callback holds in place: no allocation per page.
struct PageHits {
    // The references and the view are borrowed, so what they refer to must outlive the search of
    // this page.
    StreamHits& out;
    std::size_t limit;
    int page;
    PageId pageId;
    const std::string& stream;
    const std::string& caption;
    std::string_view text;
    bool hex;
    // A shown page's editor knows its lines already; counting them
    // through a big page would cost more than the search.
    const TMemo* lineIndex;
    core::LineCounter lines;

    // Lines are counted from 0 here; add turns them into the shown number by adding 1.
    std::size_t lineOf(std::size_t at) {
        if (!lineIndex) return lines.lineOf(at);
        return static_cast<std::size_t>(
            lineIndex->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, static_cast<unsigned long>(at)));
    }

    bool add(const core::Match& m) {
        // Tested before adding, so truncated is set only when a further hit turns up: with a limit
        // of 2, exactly two hits are not marked as cut.
        if (out.hits.size() >= limit) {
            out.truncated = true;
            return false;
        }
        StreamHit hit;
        hit.page = page;
        hit.pageId = pageId;
        hit.stream = stream;
        hit.caption = caption;
        hit.match = m;
        hit.hex = hex;
        if (hex) {
            // Counts rows of 16 bytes from 1: a hit at 35 is on row 3.
            hit.line = m.begin / 16 + 1;
            hit.text = QString::fromLatin1(core::HexDumpLine(text, m.begin));
        } else {
            hit.line = lineOf(m.begin) + 1;
            hit.text = LineText(text, m);
        }
        out.hits.push_back(std::move(hit));
        return true;
    }
};

}  // namespace

// The limit holds for all pages together, and the first hit beyond it ends the whole search. Pages
// without an editor are searched in their pending bytes, so no editor is made for them.
StreamHits SearchPages(const PageControl& pages, const Searcher& searcher, std::size_t limit) {
    StreamHits out;
    for (int i = 0; i < pages.count() && !out.truncated; ++i) {
        // Declared ahead of the view because text may point into it until the page has been
        // searched.
        std::string converted;
        std::string_view text;
        bool hex = false;
        const TMemo* editor = pages.madeWidget(i);
        if (editor) {
            text = editor->documentBytes();
            hex = editor->hexView();
        } else if (const PendingPage* pending = pages.document().pending(i)) {
            // Until it has an editor a page holds its stream's own bytes; the
            // editor will hold their UTF-8 form, where the hits must be.
            if (TMemo::HoldsStreamBytes()) {
                text = pending->bytes;
            } else {
                converted = platform::CodePageToUtf8(pending->bytes, CodePage());
                text = converted;
            }
            hex = pending->hexView;
        }
        // Hex pages number their hits by offset and need no line index. When the editor does the
        // counting, the LineCounter gets an empty text.
        const TMemo* lineIndex = hex ? nullptr : editor;
        const core::LineCounter lines(lineIndex ? std::string_view() : text);
        const Document& document = pages.document();
        PageHits page{out, limit,     i,    document.pageId(i), document.streamName(i), document.caption(i), text,
                      hex, lineIndex, lines};
        searcher.forEach(text, [&page](const core::Match& m) { return page.add(m); });
    }
    return out;
}

}  // namespace quorvent::app
