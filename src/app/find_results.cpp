// The list of a search's hits across the pages.
#include "app/find_results.h"

#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/find_bar.h"
#include "app/page_control.h"
#include "app/page_editor.h"
#include "app/text_bridge.h"
#include "app/wait_cursor.h"

namespace quorvent::app {

FindResults* FindResults::Install(QMainWindow* window, PageControl* pages) {
    auto* panel = new FindResults(window, pages);
    window->addDockWidget(Qt::BottomDockWidgetArea, panel);
    panel->hide();
    return panel;
}

// The label and list start without a parent; the layout and setWidget hand them to the panel,
// which then owns them.
FindResults::FindResults(QWidget* parent, PageControl* pages)
    : QDockWidget(QStringLiteral("検索結果"), parent), pages_(pages), summary_(new QLabel), list_(new QTreeWidget) {
    setObjectName(QStringLiteral("FindResults1"));
    // Leaving out the floatable feature keeps the panel docked in the window: it can be moved
    // between dock areas or closed, but not torn off.
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
    list_->setObjectName(QStringLiteral("FindResultsList"));
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setAllColumnsShowFocus(true);
    list_->setHeaderLabels({QStringLiteral("ページ"), QStringLiteral("行"), QStringLiteral("テキスト")});
    list_->header()->setStretchLastSection(true);
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    layout->addWidget(summary_);
    layout->addWidget(list_, 1);
    setWidget(body);
    // A row's position is used as the index into hits_, so the list has to stay in the order
    // search() filled it. Sorting the rows would make a row open another row's hit.
    connect(list_, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem* item) { activate(static_cast<std::size_t>(list_->indexOfTopLevelItem(item))); });
}

// Old rows and hits go first, so a query that is not valid leaves both empty, shows the searcher's
// error as the summary and returns 0.
std::size_t FindResults::search(const SearchQuery& query) {
    list_->clear();
    hits_.clear();
    const Searcher searcher(query);
    if (!searcher.valid()) {
        summary_->setText(searcher.error());
        show();
        return 0;
    }
    StreamHits found;
    {
        // The inner block ends the wait cursor as soon as the pages are searched, before the rows
        // are built.
        const WaitCursor wait;
        found = SearchPages(*pages_, searcher, kMostHits);
    }
    hits_ = std::move(found.hits);
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(hits_.size()));
    int pagesHit = 0;
    // A page is counted when its index differs from the previous hit's, so hits on pages 0, 0, 2
    // count as two pages. This relies on a page's hits standing next to each other; -1 equals no
    // page index, so the first hit is counted.
    int lastPage = -1;
    for (const StreamHit& hit : hits_) {
        if (hit.page != lastPage) ++pagesHit;
        lastPage = hit.page;
        auto* item = new QTreeWidgetItem;
        // Tab text doubles an ampersand to keep it from marking a shortcut; a list cell shows it
        // as it is, so "a&&b" becomes "a&b".
        item->setText(0, pages_->tabText(hit.page).replace(QStringLiteral("&&"), QStringLiteral("&")));
        item->setText(1, hit.hex ? QStringLiteral("%1 (16進)").arg(hit.line) : QString::number(hit.line));
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        item->setText(2, hit.text);
        items << item;
    }
    list_->addTopLevelItems(items);
    list_->resizeColumnToContents(0);
    list_->resizeColumnToContents(1);
    QString summary = QStringLiteral("「%1」: %2 ページで %3 件").arg(query.text).arg(pagesHit).arg(hits_.size());
    if (found.truncated) summary += QStringLiteral(" (最初の %1 件だけを表示しています)").arg(kMostHits);
    if (hits_.empty()) summary = QStringLiteral("「%1」はどのストリームにも見つかりません").arg(query.text);
    summary_->setText(summary);
    show();
    raise();
    // Making the first row current does not activate it, so the page on view stays until the user
    // picks a hit.
    if (!hits_.empty()) list_->setCurrentItem(list_->topLevelItem(0));
    return hits_.size();
}

QString FindResults::summary() const { return summary_->text(); }

// An index past the end is ignored; that covers the -1 of a row not found, which turns into a huge
// value when cast.
void FindResults::activate(std::size_t index) {
    if (index >= hits_.size()) return;
    const StreamHit& hit = hits_[index];
    // Pages may have come and gone since the search: the page is the one
    // with the stream's name.
    int page = hit.page;
    if (page >= pages_->count() || pages_->caption(page) != hit.caption) {
        page = -1;
        for (int i = 0; i < pages_->count() && page < 0; ++i)
            if (pages_->caption(i) == hit.caption) page = i;
        if (page < 0) return;
    }
    pages_->setCurrentIndex(page);
    TMemo* editor = pages_->widget(page);
    // The page may have become shorter since the search. A match of 90 to 95 in a page now 92
    // bytes long becomes 90 to 92, and one wholly past the end becomes an empty selection at the
    // end.
    const std::size_t size = editor->documentBytes().size();
    const core::Match match{std::min(hit.match.begin, size), std::min(hit.match.end, size)};
    const core::Match view = ViewRange(*editor, match);
    // The line is unfolded before the selection is made, since a match inside a fold would
    // otherwise stay hidden.
    const long line =
        editor->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, static_cast<unsigned long>(view.begin));
    editor->SendScintilla(QsciScintillaBase::SCI_ENSUREVISIBLEENFORCEPOLICY, static_cast<unsigned long>(line));
    editor->SendScintilla(QsciScintillaBase::SCI_SETSEL, static_cast<unsigned long>(view.begin),
                          static_cast<long>(view.end));
    // The end is passed as the primary position, so it is the part kept in view when the match is
    // too large to show whole.
    editor->SendScintilla(QsciScintillaBase::SCI_SCROLLRANGE, static_cast<unsigned long>(view.begin),
                          static_cast<long>(view.end));
    editor->setFocus(Qt::OtherFocusReason);
}

}  // namespace quorvent::app
