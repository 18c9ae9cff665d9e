// The search behind every find command: one query over a page's bytes
// (literal or a regular expression), and over every page of the document.
#pragma once

#include <QRegularExpression>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/search.h"

namespace quorvent::app {

class PageControl;

struct SearchQuery {
    QString text;
    bool matchCase = false;
    bool wholeWord = false;
    bool regex = false;
    friend bool operator==(const SearchQuery&, const SearchQuery&) = default;
};

// A query made ready for searching the UTF-8 bytes of a page's document.
// Plain words go through the byte search; regular expressions, and words
// whose case folds beyond ASCII, through Qt's regular expressions over the
// decoded text, whose places are then mapped back to bytes.
class Searcher {
public:
    explicit Searcher(const SearchQuery& query);

    // Empty text, or a regular expression that does not compile.
    bool valid() const { return error_.isEmpty(); }
    const QString& error() const { return error_; }

    // The first match that begins at or after from; the last one that
    // begins before before. Empty matches are never reported.
    std::optional<core::Match> next(std::string_view text, std::size_t from) const;
    std::optional<core::Match> previous(std::string_view text, std::size_t before) const;
    // Every match in order, while found returns true.
    void forEach(std::string_view text, const std::function<bool(const core::Match&)>& found) const;
    // Whether a match found in text spans exactly [begin, end).
    bool matchesExactly(std::string_view text, core::Match range) const;

    // The bytes that replace a match: the replacement as typed, or for a
    // regular expression with \0-\9 put in for its groups and \n, \r, \t,
    // \\ for their characters.
    std::string replacement(std::string_view text, core::Match match, const QString& replacement) const;
    // Every match with the bytes that replace it, in one pass.
    std::vector<std::pair<core::Match, std::string>> replacements(std::string_view text,
                                                                  const QString& replacement) const;

private:
    static QString Expand(const QRegularExpressionMatch& match, const QString& replacement);
    void ForEachRegex(std::string_view text, std::size_t from,
                      const std::function<bool(const core::Match&, const QRegularExpressionMatch&)>& found) const;

    std::optional<core::LiteralFinder> literal_;
    QRegularExpression regex_;
    QString error_;
};

// One hit of a search across the document's pages.
struct StreamHit {
    int page = 0;
    std::string caption;   // the page's stream name, to find it again
    core::Match match;     // in the page's text bytes
    std::size_t line = 0;  // 1-based: the text's line, or a hex page's dump line
    bool hex = false;
    QString text;  // the line, or a hex page's dump line
};

struct StreamHits {
    std::vector<StreamHit> hits;
    bool truncated = false;  // more hits than the limit
};

// Searches every page, shown or not: an editor's document, the bytes a
// page without an editor holds, a hex page's bytes.
StreamHits SearchPages(const PageControl& pages, const Searcher& searcher, std::size_t limit);

}  // namespace quorvent::app
