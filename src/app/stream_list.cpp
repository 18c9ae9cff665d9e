/*
 * Shows the document's pages as a sortable, filterable table in a dock panel and turns a chosen
 * row back into a page number. The model holds a snapshot row for each page, and a proxy between
 * it and the view sorts and filters, so an index from the view goes through mapToSource before the
 * model is asked about it. When the set of pages changes, the rows are marked stale and rebuilt at
 * once if the panel is visible, otherwise when it is next shown. Rows remember a page's id, not
 * its number, which lets a row find its page after others have gone.
 */
#include "app/stream_list.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QTableView>
#include <QVBoxLayout>

#include "app/page_control.h"
#include "app/page_editor.h"
#include "app/text_bridge.h"
#include "core/stream_kind.h"

namespace quorvent::app {

StreamListModel::StreamListModel(const PageControl& pages, QObject* parent)
    : QAbstractTableModel(parent), pages_(pages) {}

int StreamListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int StreamListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

// The number is a core::StreamKind as Make stored it; a value outside the three cases gives an
// empty text.
QString StreamListModel::KindText(int kind) {
    switch (static_cast<core::StreamKind>(kind)) {
    case core::StreamKind::Text:
        return QStringLiteral("テキスト");
    case core::StreamKind::Data:
        return QStringLiteral("データ");
    case core::StreamKind::Code:
        return QStringLiteral("プログラム");
    }
    return {};
}

QVariant StreamListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case Name:
            return row.name;
        case Size:
            return QLocale::system().toString(row.size);
        case Kind:
            return KindText(row.kind);
        case State:
            return row.state;
        default:
            return {};
        }
    }
    // The proxy compares these values, not the shown texts. The size stays a number, so 9 comes
    // before 10000, and the kind sorts by its enum value.
    if (role == SortRole) {
        switch (index.column()) {
        case Name:
            return row.name;
        case Size:
            return row.size;
        case Kind:
            return row.kind;
        case State:
            return row.state;
        default:
            return {};
        }
    }
    // Only a state with a reason gets a tooltip: a page that is merely modified shows its state
    // but has no why.
    if (role == Qt::ToolTipRole && index.column() == State && !row.why.isEmpty()) return row.why;
    if (role == Qt::TextAlignmentRole && index.column() == Size)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant StreamListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case Name:
        return QStringLiteral("名前");
    case Size:
        return QStringLiteral("サイズ (バイト)");
    case Kind:
        return QStringLiteral("種類");
    case State:
        return QStringLiteral("状態");
    default:
        return {};
    }
}

// Takes the size and the first bytes from the pending page if there is one, else from the editor
// already made. It makes no editor itself; with neither at hand the size stays 0 and the kind is
// judged from no bytes.
StreamListModel::Row StreamListModel::Make(int index) const {
    const Document& document = pages_.document();
    Row row;
    row.id = document.pageId(index);
    row.name = TabText(document.caption(index));
    std::string_view first;
    // Owns the bytes that first may point into, so it has to live until KindOfStream has read
    // them.
    std::string copy;
    if (const PendingPage* pending = document.pending(index)) {
        row.size = static_cast<qint64>(pending->bytes.size());
        first = pending->bytes;
    } else if (const TMemo* editor = pages_.madeWidget(index)) {
        row.size = static_cast<qint64>(editor->byteLength());
        // The hex view's document is the dump: the text it stands for is
        // copied, for pages of a size a look at them can afford.
        constexpr std::size_t kCopiedAtMost = std::size_t{1} << 20;
        // A text view gives just its first kKindProbeBytes. A hex view of up to 1 MiB is copied
        // whole; a larger one is represented by a single zero byte, whose length is given because
        // a plain "\0" would make an empty view.
        if (!editor->hexView())
            first = editor->documentSpan(0, core::kKindProbeBytes, copy);
        else if (editor->byteLength() <= kCopiedAtMost)
            first = copy = editor->streamBytes();
        else
            first = std::string_view("\0", 1);
    }
    row.kind = static_cast<int>(core::KindOfStream(first));
    // States add up: a page both modified and off disk reads 変更あり、ディスク上になし. The reasons are
    // gathered apart, one to a line of the tooltip.
    QStringList states;
    QStringList why;
    if (document.pageModified(index)) states << QStringLiteral("変更あり");
    if (document.pageOffDisk(index)) {
        states << QStringLiteral("ディスク上になし");
        why << QStringLiteral("このページのストリームはディスク上にありません. 保存すると書き込まれます.");
    }
    if (const QString reason = document.readOnlyReason(index); !reason.isEmpty()) {
        states << QStringLiteral("読み取り専用");
        why << reason;
    }
    row.state = states.join(QStringLiteral("、"));
    row.why = why.join(QLatin1Char('\n'));
    return row;
}

void StreamListModel::refresh() {
    // The reset makes views drop their selection and current index, so a caller that wants to keep
    // them must note the page beforehand, as StreamList::Refresh does.
    beginResetModel();
    const int count = pages_.document().pageCount();
    rows_.clear();
    rows_.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) rows_.push_back(Make(i));
    endResetModel();
}

// Replaces one row and announces just that, so the view keeps its selection, which a reset would
// lose. A page that has no row yet is passed over.
void StreamListModel::refreshPage(int index) {
    const int row = rowOf(index);
    if (row < 0) return;
    rows_[static_cast<std::size_t>(row)] = Make(index);
    emit dataChanged(this->index(row, 0), this->index(row, ColumnCount - 1));
}

// Looks the row's id up in the document as it is now. With rows for pages A, B, C, D and B since
// removed, row 3 still means D, now page 2.
int StreamListModel::pageOf(int row) const {
    if (row < 0 || row >= rowCount()) return -1;
    return pages_.document().indexOf(rows_[static_cast<std::size_t>(row)].id);
}

int StreamListModel::rowOf(int page) const {
    const Document& document = pages_.document();
    if (page < 0 || page >= document.pageCount()) return -1;
    // Rows stay in page order between refreshes, so the row is at the
    // page's place unless pages went since.
    const PageId id = document.pageId(page);
    // In the same example page 2 is D but row 2 holds C, so the quick check fails and the scan
    // finds row 3.
    if (page < rowCount() && rows_[static_cast<std::size_t>(page)].id == id) return page;
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].id == id) return static_cast<int>(i);
    return -1;
}

StreamList* StreamList::Install(QMainWindow* window, PageControl* pages) {
    auto* panel = new StreamList(window, pages);
    window->addDockWidget(Qt::RightDockWidgetArea, panel);
    // Hidden with stale_ still true, so the rows are first built when the panel is shown.
    panel->hide();
    return panel;
}

StreamList::StreamList(QMainWindow* window, PageControl* pages)
    : QDockWidget(QStringLiteral("ストリーム一覧"), window),
      pages_(pages),
      model_(new StreamListModel(*pages, this)),
      proxy_(new QSortFilterProxyModel(this)),
      filter_(new QLineEdit),
      view_(new QTableView) {
    // QMainWindow saves and restores a dock's place by its object name, so a new name would not
    // match a layout saved under this one.
    setObjectName(QStringLiteral("StreamList1"));
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
    proxy_->setSourceModel(model_);
    proxy_->setSortRole(StreamListModel::SortRole);
    proxy_->setFilterKeyColumn(StreamListModel::Name);
    proxy_->setFilterCaseSensitivity(Qt::CaseInsensitive);
    proxy_->setSortCaseSensitivity(Qt::CaseInsensitive);
    filter_->setObjectName(QStringLiteral("StreamListFilter"));
    filter_->setPlaceholderText(QStringLiteral("名前で絞り込み"));
    filter_->setClearButtonEnabled(true);
    filter_->installEventFilter(this);
    view_->setObjectName(QStringLiteral("StreamListView"));
    view_->setModel(proxy_);
    view_->setSortingEnabled(true);
    // Column -1 makes the proxy keep the model's own order, so the list starts in page order until
    // a header is clicked.
    view_->sortByColumn(-1, Qt::AscendingOrder);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setWordWrap(false);
    view_->verticalHeader()->hide();
    // Rows of one height: the view then asks no row's size to lay out
    // thousands of them.
    view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view_->verticalHeader()->setDefaultSectionSize(view_->fontMetrics().height() + 4);
    view_->horizontalHeader()->setStretchLastSection(true);
    view_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    view_->setColumnWidth(StreamListModel::Name, 120);
    view_->setColumnWidth(StreamListModel::Size, 80);
    view_->setColumnWidth(StreamListModel::Kind, 70);
    view_->setMinimumWidth(380);
    view_->installEventFilter(this);
    auto* label = new QLabel(QStringLiteral("絞り込み(&I):"));
    label->setBuddy(filter_);
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(filter_, 1);
    layout->addLayout(row);
    layout->addWidget(view_, 1);
    setWidget(body);

    connect(filter_, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The text is matched literally anywhere in the name: a dot or an asterisk stands for
        // itself. The first row left is then selected, so Enter has something to take.
        proxy_->setFilterFixedString(text);
        SelectFirst();
    });
    connect(view_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) { Choose(index); });
    connect(pages_, &PageControl::pagesChanged, this, [this] {
        stale_ = true;
        if (isVisible()) Refresh();
    });
    connect(pages_, &PageControl::markChanged, this, [this](int index) {
        if (isVisible() && !stale_) model_->refreshPage(index);
    });
    connect(&pages_->document(), &Document::stateChanged, this, [this](int index) {
        if (isVisible() && !stale_) model_->refreshPage(index);
    });
}

void StreamList::showEvent(QShowEvent* event) {
    QDockWidget::showEvent(event);
    if (stale_) Refresh();
}

// Reads the selection as a page before the reset loses it, then seeks that page's new row. With
// nothing selected the current page is used, and if the filter hides the row the first one shown
// is taken.
void StreamList::Refresh() {
    const int page = selectedPage();
    model_->refresh();
    stale_ = false;
    const int row = model_->rowOf(page >= 0 ? page : pages_->currentIndex());
    const QModelIndex at = proxy_->mapFromSource(model_->index(row, 0));
    if (at.isValid())
        view_->selectRow(at.row());
    else
        SelectFirst();
}

void StreamList::showFiltered() {
    show();
    raise();
    filter_->setFocus(Qt::ShortcutFocusReason);
    filter_->selectAll();
}

void StreamList::showPage(int index) {
    show();
    raise();
    // While the window itself is hidden, show() brings no show event, so the rows may still be
    // stale here.
    if (stale_) Refresh();
    QModelIndex at = proxy_->mapFromSource(model_->index(model_->rowOf(index), 0));
    // An invalid index can mean that the filter hides the row. Clearing the field updates the
    // proxy at once through textChanged, so the place must be asked for again. A page without a
    // row fails both times.
    if (!at.isValid()) {
        filter_->clear();
        at = proxy_->mapFromSource(model_->index(model_->rowOf(index), 0));
    }
    if (!at.isValid()) return;
    view_->selectRow(at.row());
    view_->scrollTo(at);
    view_->setFocus(Qt::OtherFocusReason);
}

int StreamList::selectedPage() const {
    const QModelIndex current = view_->currentIndex();
    if (!current.isValid()) return -1;
    return model_->pageOf(proxy_->mapToSource(current).row());
}

void StreamList::SelectFirst() {
    if (proxy_->rowCount() == 0) return;
    view_->selectRow(0);
}

// Expects an index of the proxy, as the view gives it. A row whose page has gone sends no signal.
void StreamList::Choose(const QModelIndex& index) {
    if (!index.isValid()) return;
    const int page = model_->pageOf(proxy_->mapToSource(index).row());
    if (page >= 0) emit pageChosen(page);
}

// In the filter, Enter takes the selected row and the arrow keys move in the
// list, so a stream is found without leaving the field.
bool StreamList::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QDockWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (enter && (watched == filter_ || watched == view_)) {
        // With no current row the first one shown is taken; in an empty list that index is invalid
        // and Choose ignores it.
        Choose(view_->currentIndex().isValid() ? view_->currentIndex() : proxy_->index(0, 0));
        return true;
    }
    if (watched == filter_ && (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up ||
                               key->key() == Qt::Key_PageDown || key->key() == Qt::Key_PageUp)) {
        // The view gets a copy of the key while the focus stays in the filter. It passes this
        // event filter again as a key of view_, where no branch takes an arrow or page key, so the
        // table handles it.
        QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text());
        QCoreApplication::sendEvent(view_, &copy);
        return true;
    }
    // Escape in the list goes back to the filter and is not passed on to the dock.
    if (watched == view_ && key->key() == Qt::Key_Escape) {
        filter_->setFocus(Qt::OtherFocusReason);
        return true;
    }
    return QDockWidget::eventFilter(watched, event);
}

}  // namespace quorvent::app
