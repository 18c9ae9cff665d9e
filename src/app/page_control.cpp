#include "app/page_control.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "app/page_editor.h"

namespace quorvent::app {

PageControl::PageControl(Document& document, QWidget* parent)
    : QWidget(parent),
      document_(document),
      bar_(new TabStrip(this)),
      area_(new QWidget(this)),
      listButton_(new QToolButton(this)) {
    // The strip takes the focus from the keyboard, the pages' area does not.
    setFocusPolicy(Qt::NoFocus);
    setFocusProxy(bar_);
    // The strip keeps its room while a batch hides it, so the page on view
    // is not resized twice.
    QSizePolicy policy = bar_->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    bar_->setSizePolicy(policy);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* strip = new QHBoxLayout;
    strip->setContentsMargins(0, 0, 0, 0);
    strip->setSpacing(0);
    strip->addWidget(bar_, 1);
    strip->addWidget(listButton_);
    layout->addLayout(strip);
    layout->addWidget(area_, 1);
    listButton_->setObjectName(QStringLiteral("PageListButton"));
    listButton_->setText(QStringLiteral("一覧"));
    listButton_->setToolTip(QStringLiteral("すべてのストリームの一覧 (Ctrl+E)"));
    listButton_->setAutoRaise(true);
    listButton_->setFocusPolicy(Qt::NoFocus);
    listButton_->hide();
    connect(listButton_, &QToolButton::clicked, this, &PageControl::listRequested);
    connect(this, &PageControl::pagesChanged, this, [this] { ShowListButton(); });
    area_->installEventFilter(this);
    bar_->installEventFilter(this);
    connect(bar_, &TabStrip::currentChanged, this, [this](int index) { ShowPage(index); });
    connect(&document_, &Document::stateChanged, this, [this](int index) { MarkLater(index); });
    connect(&document_, &Document::pageSaved, this, [this](int index) { MarkLater(index); });
    connect(&document_, &Document::rebased, this, [this](int index) { MarkLater(index); });
}

// The editors are freed with the window after its document has gone: what
// they report no longer goes there.
PageControl::~PageControl() {
    for (TMemo* editor : editors_)
        if (editor) disconnect(editor, nullptr, this, nullptr);
}

// An index out of range gives null, which covers the -1 that currentWidget passes on when there is
// no page. For a pending page the editor maker must have been set before.
TMemo* PageControl::widget(int index) const {
    if (index < 0 || index >= count()) return nullptr;
    // Making the editor changes what the page holds, not what it is.
    return const_cast<PageControl*>(this)->Make(index);
}

TMemo* PageControl::madeWidget(int index) const {
    if (index < 0 || index >= count()) return nullptr;
    return editors_[static_cast<std::size_t>(index)];
}

int PageControl::currentIndex() const { return bar_->currentIndex(); }

void PageControl::setCurrentIndex(int index) { bar_->setCurrentIndex(index); }

int PageControl::addTab(TMemo* page, const QString& text) {
    Adopt(page);
    document_.addPage(*page);
    const int index = AddPage(page, text);
    MarkLater(index);
    return index;
}

int PageControl::addTab(std::unique_ptr<PendingPage> pending, const QString& text) {
    document_.addPage(std::move(pending));
    return AddPage(nullptr, text);
}

void PageControl::reserve(int pages) {
    if (pages <= count()) return;
    editors_.reserve(static_cast<std::size_t>(pages));
    document_.reservePages(pages);
}

void PageControl::notePagesChanged() {
    if (pagesQueued_) return;
    pagesQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        pagesQueued_ = false;
        emit pagesChanged();
    });
}

int PageControl::AddPage(TMemo* editor, const QString& text) {
    editors_.push_back(editor);
    notePagesChanged();
    // The strip makes the first tab current, and with it the page on view.
    return bar_->addTab(text);
}

void PageControl::Adopt(TMemo* editor) {
    // Hidden before it has a parent, so it never shows in passing.
    editor->hide();
    editor->setParent(area_);
    // The connections hold the editor and not its index, since removing an earlier page shifts the
    // indexes; mark looks the index up each time.
    connect(editor, &TMemo::textChanged, this, [this, editor] { mark(editor); });
    connect(editor, &TMemo::modificationChanged, this, [this, editor] { mark(editor); });
}

TMemo* PageControl::Make(int index) {
    TMemo*& made = editors_[static_cast<std::size_t>(index)];
    if (made) return made;
    TMemo* editor = maker_(*document_.pending(index));
    made = editor;
    document_.attachView(index, *editor);
    Adopt(editor);
    MarkLater(index);
    return editor;
}

void PageControl::removeTab(int index) {
    if (index < 0 || index >= count()) return;
    TMemo* page = editors_[static_cast<std::size_t>(index)];
    if (page) disconnect(page, nullptr, this, nullptr);
    editors_.erase(editors_.begin() + index);
    document_.removePage(index);
    notePagesChanged();
    if (shown_ == index) {
        shown_ = -1;
        if (page) page->hide();
    } else if (shown_ > index) {
        --shown_;
    }
    if (page) page->setParent(nullptr);
    // The strip picks the next current tab and reports it, which shows the
    // page; with no page left, nothing is shown.
    bar_->removeTab(index);
    if (shown_ < 0 && count() > 0) ShowPage(bar_->currentIndex());
}

QString PageControl::tabText(int index) const { return bar_->tabText(index); }

void PageControl::setTabText(int index, const QString& text) { bar_->setTabText(index, text); }

QString PageControl::tabToolTip(int index) const { return bar_->tabToolTip(index); }

void PageControl::setTabToolTip(int index, const QString& tip) { bar_->setTabToolTip(index, tip); }

int PageControl::indexOf(const QWidget* page) const {
    if (!page) return -1;
    const auto found = std::find(editors_.begin(), editors_.end(), page);
    return found == editors_.end() ? -1 : static_cast<int>(found - editors_.begin());
}

void PageControl::ShowPage(int index) {
    if (index < 0 || index >= count() || index == shown_) return;
    TMemo* next = Make(index);
    TMemo* previous = shown_ >= 0 ? editors_[static_cast<std::size_t>(shown_)] : nullptr;
    // The keyboard focus on the page that goes moves to the page that
    // comes; on the strip it stays there.
    QWidget* focus = window()->focusWidget();
    const bool focusOnPage = focus && previous && (previous == focus || previous->isAncestorOf(focus));
    setUpdatesEnabled(false);
    if (previous) {
        if (focusOnPage) previous->clearFocus();
        previous->hide();
    }
    shown_ = index;
    next->setGeometry(area_->rect());
    next->raise();
    next->show();
    if (focusOnPage) next->setFocus(Qt::OtherFocusReason);
    setUpdatesEnabled(true);
}

// The tabs overflow when the strip needs more room than it has.
void PageControl::ShowListButton() {
    bool overflow = false;
    // A hidden strip (in a batch) is laid out when shown again, and looked at then.
    if (!bar_->isVisible()) return;
    overflow = count() > 1 && bar_->overflows();
    if (overflow != listButton_->isVisible()) listButton_->setVisible(overflow);
}

bool PageControl::eventFilter(QObject* watched, QEvent* event) {
    if (watched == bar_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) ShowListButton();
    if (watched == area_ && event->type() == QEvent::Resize && shown_ >= 0)
        editors_[static_cast<std::size_t>(shown_)]->setGeometry(area_->rect());
    return QWidget::eventFilter(watched, event);
}

void PageControl::keyPressEvent(QKeyEvent* event) {
    // As a tab widget: Ctrl+Tab and Ctrl+Shift+Tab go round the pages.
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    if (ctrl && (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) && count() > 1) {
        const bool back = event->key() == Qt::Key_Backtab || (event->modifiers() & Qt::ShiftModifier);
        const int n = count();
        // Adding n - 1 steps back without a negative remainder. With 3 pages, back from 0 is (0 +
        // 2) % 3 = 2, and forward from 2 is (2 + 1) % 3 = 0.
        setCurrentIndex((currentIndex() + (back ? n - 1 : 1)) % n);
        return;
    }
    event->ignore();
}

void PageControl::mark(const TMemo* page) {
    const int index = indexOf(page);
    document_.markPage(index);
    // Typing on a page already marked changes nothing of its tab.
    if (index >= 0 && !tabMarked(index))
        ShowMark(index);
    else
        MarkLater(index);
}

bool PageControl::tabMarked(int index) const { return bar_->marked(index); }

void PageControl::MarkLater(int index) {
    if (index < 0 || index >= count()) return;
    marksDue_.push_back(document_.pageId(index));
    if (marksQueued_) return;
    marksQueued_ = true;
    QTimer::singleShot(0, this, [this] { updateMarks(); });
}

void PageControl::updateMarks() {
    marksQueued_ = false;
    std::vector<PageId> due;
    due.swap(marksDue_);
    for (PageId id : due) ShowMark(document_.indexOf(id));
}

void PageControl::ShowMark(int index) {
    if (index < 0 || index >= count()) return;
    const bool modified = document_.pageModified(index);
    if (modified == tabMarked(index)) return;
    bar_->setMarked(index, modified);
    emit markChanged(index);
}

TabStripBatch::TabStripBatch(const PageControl& control) : bar_(control.tabBar()) {
    if (!bar_->isVisible()) return;
    hidden_ = true;
    hadFocus_ = bar_->window()->focusWidget() == bar_;
    if (hadFocus_) bar_->clearFocus();
    bar_->hide();
}

TabStripBatch::~TabStripBatch() {
    if (!hidden_) return;
    bar_->show();
    if (hadFocus_) bar_->setFocus(Qt::OtherFocusReason);
}

}  // namespace quorvent::app
