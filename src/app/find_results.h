// The panel that lists the hits of a search across every page, and shows
// a hit's page with the hit selected when one is activated.
#pragma once

#include <QDockWidget>
#include <optional>
#include <vector>

#include "app/stream_search.h"

class QLabel;
class QMainWindow;
class QTreeView;

namespace quorvent::app {

class PageControl;
class HitTable;

class FindResults : public QDockWidget {
    Q_OBJECT
public:
    // A hidden panel along the bottom of the window.
    static FindResults* Install(QMainWindow* window, PageControl* pages);

    // A search's hits, ready to list: pageNames[i] is what the list shows
    // for page i, looked up for the pages hit only.
    struct Found {
        QString error;  // the query cannot be searched
        StreamHits hits;
        std::vector<QString> pageNames;
        int pagesHit = 0;
    };
    // Searches every page, up to the hits ready to list; shows nothing.
    Found find(const SearchQuery& query) const;
    // Searches every page and lists the hits; the panel shows. Returns the
    // number of hits listed.
    std::size_t search(const SearchQuery& query);

    // One row per hit: page, line, text.
    QTreeView* list() const { return list_; }
    QString summary() const;
    const std::vector<StreamHit>& hits() const { return hits_; }
    // Shows the hit's page with the hit selected and the focus in it.
    void activate(std::size_t index);
    // F3 and Shift+F3 after a search of every page (the window asks only
    // while the find bar is in that mode), while the list shows the hits of
    // the query the bar holds: the hit after (before) the one shown last, or the one
    // the list is on when it has not been shown; the first after the last.
    // False, with nothing done, when the list is hidden, empty or of
    // another query: the page on view is searched then.
    bool step(const SearchQuery& query, bool backward);

    // More hits than this are not listed.
    static constexpr std::size_t kMostHits = 10000;

private:
    FindResults(QWidget* parent, PageControl* pages);

    PageControl* pages_;
    QLabel* summary_;
    std::vector<StreamHit> hits_;
    SearchQuery query_;
    // The hit activated last; none since the search.
    std::optional<std::size_t> shown_;
    QTreeView* list_;
    HitTable* table_;
};

}  // namespace quorvent::app
