// The list of a search's hits across the pages.
#include "app/find_results.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>
#include <utility>

#include "app/find_bar.h"
#include "app/page_control.h"
#include "app/page_editor.h"
#include "app/text_bridge.h"
#include "app/wait_cursor.h"

namespace quorvent::app {

// The hits as the list shows them: no item is made per hit, a row's cells
// are worked out when the list draws them, so thousands of hits cost only
// the rows on view.
class HitTable : public QAbstractTableModel {
public:
    HitTable(QObject* parent, const std::vector<StreamHit>& hits) : QAbstractTableModel(parent), hits_(hits) {}

    // The hits are about to change, and have changed; pageNames[i] is what
    // the list shows for page i.
    void beginChange() { beginResetModel(); }
    void endChange(std::vector<QString> pageNames) {
        pageNames_ = std::move(pageNames);
        endResetModel();
    }

    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(hits_.size());
    }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 3; }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || static_cast<std::size_t>(index.row()) >= hits_.size()) return {};
        const StreamHit& hit = hits_[static_cast<std::size_t>(index.row())];
        if (role == Qt::TextAlignmentRole && index.column() == 1)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
        if (role != Qt::DisplayRole) return {};
        switch (index.column()) {
        case 0:
            return static_cast<std::size_t>(hit.page) < pageNames_.size()
                       ? pageNames_[static_cast<std::size_t>(hit.page)]
                       : QString();
        case 1:
            return hit.hex ? QStringLiteral("%1 (16進)").arg(hit.line) : QString::number(hit.line);
        default:
            return hit.text;
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
        switch (section) {
        case 0:
            return QStringLiteral("ページ");
        case 1:
            return QStringLiteral("行");
        default:
            return QStringLiteral("テキスト");
        }
    }

private:
    const std::vector<StreamHit>& hits_;
    std::vector<QString> pageNames_;
};

// The text column: each line is drawn once, cut off at the column's edge.
// The style's own drawing lays a text out to measure it, again to cut it
// with an ellipsis and once more to draw it, most of the first showing of
// a panel of hits.
class LineTextDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // A selected row is drawn whole by the style, as its other columns
        // are: some styles (Windows' own) draw their selection light and
        // its text in the text colour, not the palette's pair, which would
        // put white on light grey. A row or two, so no cost to speak of.
        if (option.state & QStyle::State_Selected) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem cell = option;
        initStyleOption(&cell, index);
        const QString text = std::exchange(cell.text, QString());
        const QWidget* widget = option.widget;
        const QStyle* style = widget ? widget->style() : QApplication::style();
        // Background, selection and focus, as the style draws them.
        style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        const QRect area =
            style->subElementRect(QStyle::SE_ItemViewItemText, &cell, widget).adjusted(margin, 0, -margin, 0);
        painter->save();
        painter->setFont(cell.font);
        painter->setPen(cell.palette.color(cell.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled,
                                           QPalette::Text));
        painter->setClipRect(area);
        painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        painter->restore();
    }
};

FindResults* FindResults::Install(QMainWindow* window, PageControl* pages) {
    auto* panel = new FindResults(window, pages);
    window->addDockWidget(Qt::BottomDockWidgetArea, panel);
    panel->hide();
    return panel;
}

FindResults::FindResults(QWidget* parent, PageControl* pages)
    : QDockWidget(QStringLiteral("検索結果"), parent),
      pages_(pages),
      summary_(new QLabel),
      list_(new QTreeView),
      table_(new HitTable(this, hits_)) {
    setObjectName(QStringLiteral("FindResults1"));
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
    list_->setObjectName(QStringLiteral("FindResultsList"));
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setAllColumnsShowFocus(true);
    list_->setModel(table_);
    list_->setItemDelegateForColumn(2, new LineTextDelegate(list_));
    list_->header()->setStretchLastSection(true);
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    layout->addWidget(summary_);
    layout->addWidget(list_, 1);
    setWidget(body);
    connect(list_, &QTreeView::activated, this,
            [this](const QModelIndex& index) { activate(static_cast<std::size_t>(index.row())); });
}

FindResults::Found FindResults::find(const SearchQuery& query) const {
    Found found;
    const Searcher searcher(query);
    if (!searcher.valid()) {
        found.error = searcher.error();
        return found;
    }
    {
        const WaitCursor wait;
        found.hits = SearchPages(*pages_, searcher, kMostHits);
    }
    // The names of the pages hit only: a document may have thousands.
    found.pageNames.resize(static_cast<std::size_t>(pages_->count()));
    int lastPage = -1;
    for (const StreamHit& hit : found.hits.hits) {
        if (hit.page == lastPage) continue;
        ++found.pagesHit;
        lastPage = hit.page;
        found.pageNames[static_cast<std::size_t>(hit.page)] =
            pages_->tabText(hit.page).replace(QStringLiteral("&&"), QStringLiteral("&"));
    }
    return found;
}

std::size_t FindResults::search(const SearchQuery& query) {
    Found found = find(query);
    table_->beginChange();
    hits_ = std::move(found.hits.hits);
    query_ = query;
    shown_.reset();
    table_->endChange(std::move(found.pageNames));
    if (!found.error.isEmpty()) {
        summary_->setText(found.error);
        show();
        return 0;
    }
    list_->resizeColumnToContents(0);
    list_->resizeColumnToContents(1);
    QString summary = QStringLiteral("「%1」: %2 ページで %3 件").arg(query.text).arg(found.pagesHit).arg(hits_.size());
    if (found.hits.truncated) summary += QStringLiteral(" (最初の %1 件だけを表示しています)").arg(kMostHits);
    if (hits_.empty()) summary = QStringLiteral("「%1」はどのストリームにも見つかりません").arg(query.text);
    summary_->setText(summary);
    show();
    raise();
    if (!hits_.empty()) list_->setCurrentIndex(table_->index(0, 0));
    return hits_.size();
}

QString FindResults::summary() const { return summary_->text(); }

void FindResults::activate(std::size_t index) {
    if (index >= hits_.size()) return;
    const StreamHit& hit = hits_[index];
    // Pages may have come and gone since the search: the page is the one
    // with the stream's name.
    int page = hit.page;
    const Document& document = pages_->document();
    if (page >= document.pageCount() || document.caption(page) != hit.caption) {
        page = document.findPage(hit.caption);
        if (page < 0) return;
    }
    shown_ = index;
    if (list_->currentIndex().row() != static_cast<int>(index))
        list_->setCurrentIndex(table_->index(static_cast<int>(index), 0));
    pages_->setCurrentIndex(page);
    TMemo* editor = pages_->widget(page);
    const std::size_t size = editor->byteLength();
    const core::Match match{std::min(hit.match.begin, size), std::min(hit.match.end, size)};
    const core::Match view = ViewRange(*editor, match);
    const long line =
        editor->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, static_cast<unsigned long>(view.begin));
    editor->SendScintilla(QsciScintillaBase::SCI_ENSUREVISIBLEENFORCEPOLICY, static_cast<unsigned long>(line));
    editor->SendScintilla(QsciScintillaBase::SCI_SETSEL, static_cast<unsigned long>(view.begin),
                          static_cast<long>(view.end));
    editor->SendScintilla(QsciScintillaBase::SCI_SCROLLRANGE, static_cast<unsigned long>(view.begin),
                          static_cast<long>(view.end));
    editor->setFocus(Qt::OtherFocusReason);
}

bool FindResults::step(const SearchQuery& query, bool backward) {
    if (isHidden() || hits_.empty() || query != query_) return false;
    const std::size_t count = hits_.size();
    const int row = list_->currentIndex().row();
    std::size_t next = row >= 0 ? static_cast<std::size_t>(row) : 0;
    if (shown_ && *shown_ == next) next = backward ? (next + count - 1) % count : (next + 1) % count;
    activate(next);
    return true;
}

}  // namespace quorvent::app
