// The find bar: its fields, its commands on the page on view and the
// highlighting of what it finds.
#include "app/find_bar.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdint>

#include "app/page_control.h"
#include "app/page_editor.h"
#include "app/status_line.h"

namespace quorvent::app {

namespace {

// A container indicator of the component's, drawn under the text.
constexpr int kMatchIndicator = 8;
// The visible lines plus this many on either side are highlighted, so a
// big page costs no more than a small one.
constexpr long kHighlightSlack = 20;

// Carries integer arguments only. Messages that pass a pointer to bytes, such as
// SCI_REPLACETARGET, call SendScintilla directly.
long Send(TMemo* editor, unsigned int message, unsigned long w = 0, long l = 0) {
    return editor->SendScintilla(message, w, l);
}

}  // namespace

// Outside the hex view Scintilla's positions are already text bytes and go back as they are. In
// the hex view they are offsets in the dump and are mapped back to the bytes shown there.
core::Match SelectionBytes(const TMemo& editor) {
    // Send takes a non-const editor. The two messages sent through it only read the selection, so
    // the page stays as it was.
    auto& e = const_cast<TMemo&>(editor);
    const auto start = static_cast<std::size_t>(Send(&e, QsciScintillaBase::SCI_GETSELECTIONSTART));
    const auto end = static_cast<std::size_t>(Send(&e, QsciScintillaBase::SCI_GETSELECTIONEND));
    if (!editor.hexView()) return {start, end};
    const std::size_t size = editor.byteLength();
    // With both digits of byte 5 selected, end - 1 is the place of its second digit, so the result
    // is {5, 6}. A bare caret has end == start and gives an empty range at its byte.
    const std::size_t first = core::ByteAtHexDumpOffset(start, size);
    // A selection of a byte's two digits is that byte.
    const std::size_t last = end > start ? core::ByteAtHexDumpOffset(end - 1, size) + 1 : first;
    // The + 1 above can step past the last byte, so the end is held to the page's size.
    return {first, std::min(last, size)};
}

// The end is worked out from the last byte of the match, not from the byte after it, so that it
// stops right behind that byte's digits: {3, 5} runs from the first digit of byte 3 to two places
// past the start of byte 4. The early return for an empty match also keeps match.end - 1 from
// wrapping round at 0.
core::Match ViewRange(const TMemo& editor, core::Match match) {
    if (!editor.hexView() || match.end <= match.begin) return match;
    return {core::HexDumpOffset(match.begin), core::HexDumpOffset(match.end - 1) + 2};
}

FindBar* FindBar::Install(QMainWindow* window, PageControl* pages) {
    // Taken out first: setting another central widget would delete it.
    QWidget* central = window->takeCentralWidget();
    auto* holder = new QWidget(window);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The stretch of 1 gives the old central widget all the spare height; the bar keeps the height
    // it asks for.
    if (central) layout->addWidget(central, 1);
    auto* bar = new FindBar(holder, pages);
    layout->addWidget(bar);
    window->setCentralWidget(holder);
    bar->hide();
    return bar;
}

// Members are initialised in the order the header declares them, so replaceRow_ has to stay
// declared above replace_, replaceOne_ and replaceAll_, which take it as their parent. Every
// widget and the timer have a parent under the bar and are deleted with it.
FindBar::FindBar(QWidget* parent, PageControl* pages)
    : QFrame(parent),
      pages_(pages),
      title_(new QLabel(this)),
      find_(new QLineEdit(this)),
      matchCase_(new QCheckBox(QStringLiteral("大文字と小文字を区別(&C)"), this)),
      wholeWord_(new QCheckBox(QStringLiteral("単語単位(&W)"), this)),
      regex_(new QCheckBox(QStringLiteral("正規表現(&X)"), this)),
      next_(new QPushButton(QStringLiteral("次へ"), this)),
      previous_(new QPushButton(QStringLiteral("前へ"), this)),
      streams_(new QPushButton(QStringLiteral("全ストリーム(&L)"), this)),
      replaceRow_(new QWidget(this)),
      replace_(new QLineEdit(replaceRow_)),
      replaceOne_(new QPushButton(QStringLiteral("置換(&R)"), replaceRow_)),
      replaceAll_(new QPushButton(QStringLiteral("すべて置換(&A)"), replaceRow_)),
      message_(new QLabel(this)),
      highlight_(new QTimer(this)) {
    setObjectName(QStringLiteral("FindBar1"));
    setFrameShape(QFrame::StyledPanel);
    find_->setObjectName(QStringLiteral("FindText"));
    replace_->setObjectName(QStringLiteral("ReplaceText"));
    find_->setClearButtonEnabled(true);
    find_->setPlaceholderText(QStringLiteral("検索する文字列"));
    replace_->setPlaceholderText(QStringLiteral("置換後の文字列"));
    message_->setObjectName(QStringLiteral("FindMessage"));
    auto* close = new QPushButton(QStringLiteral("閉じる"), this);
    // The buttons are for the mouse; the keyboard has Enter, F3 and Esc,
    // and Tab goes between the fields and the options.
    for (QPushButton* button : {next_, previous_, streams_, replaceOne_, replaceAll_, close}) {
        // A click leaves the focus where it was, so keyPressEvent can still tell from replace_'s
        // focus which command Enter stands for.
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoDefault(false);
    }

    // The field and its commands on top, the replacement under them, the
    // options with what the last command had to say at the bottom: the bar
    // fits the window's first width.
    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(title_);
    top->addWidget(find_, 1);
    top->addWidget(next_);
    top->addWidget(previous_);
    top->addWidget(streams_);
    top->addWidget(close);
    auto* second = new QHBoxLayout(replaceRow_);
    second->setContentsMargins(0, 0, 0, 0);
    auto* replaceTitle = new QLabel(QStringLiteral("置換後:"), replaceRow_);
    second->addWidget(replaceTitle);
    second->addWidget(replace_, 1);
    second->addWidget(replaceOne_);
    second->addWidget(replaceAll_);
    auto* options = new QHBoxLayout;
    options->setContentsMargins(0, 0, 0, 0);
    options->addWidget(matchCase_);
    options->addWidget(wholeWord_);
    options->addWidget(regex_);
    options->addWidget(message_, 1);
    options->addStretch();
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(4, 2, 4, 2);
    rows->setSpacing(2);
    rows->addLayout(top);
    rows->addWidget(replaceRow_);
    rows->addLayout(options);
    find_->setMinimumWidth(120);
    for (QPushButton* button : {next_, previous_, close})
        button->setMaximumWidth(button->fontMetrics().horizontalAdvance(button->text()) + 24);
    // Both row titles get the same width, so the two fields start at the same place. open() does
    // it again, because the text of title_ changes with the mode.
    replaceTitle->setMinimumWidth(title_->sizeHint().width());

    connect(next_, &QPushButton::clicked, this, [this] { findNext(false); });
    connect(previous_, &QPushButton::clicked, this, [this] { findNext(true); });
    connect(streams_, &QPushButton::clicked, this, [this] { emit streamSearchRequested(); });
    connect(replaceOne_, &QPushButton::clicked, this, [this] { replaceOne(); });
    connect(replaceAll_, &QPushButton::clicked, this, [this] { replaceAll(); });
    connect(close, &QPushButton::clicked, this, [this] { Close(); });

    highlight_->setSingleShot(true);
    // With no delay the timer fires once control is back in the event loop, so several changes
    // made in one go cost a single Highlight().
    highlight_->setInterval(0);
    connect(highlight_, &QTimer::timeout, this, [this] { Highlight(); });
    // What the bar said was about the query and the page as they were: a
    // new query, another page or an edit of the page (typing, undo) makes
    // it stale.
    connect(find_, &QLineEdit::textChanged, this, [this] {
        Say(QString());
        ScheduleHighlight();
    });
    for (QCheckBox* box : {matchCase_, wholeWord_, regex_})
        connect(box, &QCheckBox::toggled, this, [this] {
            Say(QString());
            ScheduleHighlight();
        });
    // The marks on the page left behind are removed too: highlighted_ still points to it when the
    // timer fires, and Highlight() clears before it looks at the new page.
    connect(pages_->tabBar(), &QTabBar::currentChanged, this, [this] {
        Say(QString());
        ScheduleHighlight();
    });
}

// The text to find is replaced only by a selection within one line; with no selection, or one over
// several lines, the text from before stays.
void FindBar::open(Mode mode) {
    mode_ = mode;
    title_->setText(mode == Mode::Streams ? QStringLiteral("全ストリーム:") : QStringLiteral("検索:"));
    replaceRow_->setVisible(mode == Mode::Replace);
    // Finds the title of the replacement row, which is the only label in it and has no member of
    // its own.
    if (auto* label = replaceRow_->findChild<QLabel*>()) label->setMinimumWidth(title_->sizeHint().width());
    // The hex view is left out because its selection is text of the dump, not of the page.
    if (TMemo* editor = Page(); editor && !editor->hexView()) {
        const QString selected = editor->selectedText();
        if (!selected.isEmpty() && !selected.contains(QLatin1Char('\n')) && !selected.contains(QLatin1Char('\r')))
            find_->setText(selected);
    }
    // Needed besides the textChanged handler, which does not run when the field's text stays the
    // same.
    Say(QString());
    show();
    find_->setFocus(Qt::ShortcutFocusReason);
    find_->selectAll();
    ScheduleHighlight();
}

// The text to find is kept, so findNext() can go on with it while the bar is hidden. A highlight
// still waiting in the timer draws nothing, since Highlight() stops at a hidden bar.
void FindBar::Close() {
    ClearHighlight();
    hide();
    // Back to the page the search was for.
    if (TMemo* editor = Page()) editor->setFocus(Qt::OtherFocusReason);
}

SearchQuery FindBar::query() const {
    return {find_->text(), matchCase_->isChecked(), wholeWord_->isChecked(), regex_->isChecked()};
}

QString FindBar::message() const { return message_->text(); }

// The label keeps its palette between calls, so the colour is set each time; otherwise an ordinary
// message after a problem would stay red. An empty text hides the label.
void FindBar::Say(const QString& text, bool problem) {
    message_->setText(text);
    message_->setVisible(!text.isEmpty());
    QPalette palette = message_->palette();
    palette.setColor(QPalette::WindowText,
                     problem ? QColor(0xb0, 0x00, 0x20) : this->palette().color(QPalette::WindowText));
    message_->setPalette(palette);
}

// Null while there are no pages; callers have to check.
TMemo* FindBar::Page() const { return pages_->count() > 0 ? pages_->currentWidget() : nullptr; }

// Builds the searcher anew from the fields on each command. For a query that cannot be used, such
// as a broken regular expression, it shows the error and returns nothing, so the caller just
// stops.
std::optional<Searcher> FindBar::Ready() {
    Searcher searcher(query());
    if (!searcher.valid()) {
        Say(searcher.error(), true);
        return std::nullopt;
    }
    return searcher;
}

// Takes the match in text bytes and converts it for the hex view. The line is made visible first,
// since it may be folded away. SCI_SETSEL puts the caret at the end of the match, and
// SCI_SCROLLRANGE then brings the whole range into view.
void FindBar::Select(TMemo* editor, core::Match match) {
    const core::Match view = ViewRange(*editor, match);
    const long line = Send(editor, QsciScintillaBase::SCI_LINEFROMPOSITION, static_cast<unsigned long>(view.begin));
    Send(editor, QsciScintillaBase::SCI_ENSUREVISIBLEENFORCEPOLICY, static_cast<unsigned long>(line));
    Send(editor, QsciScintillaBase::SCI_SETSEL, static_cast<unsigned long>(view.begin), static_cast<long>(view.end));
    Send(editor, QsciScintillaBase::SCI_SCROLLRANGE, static_cast<unsigned long>(view.begin),
         static_cast<long>(view.end));
}

// Forward, the search starts at the end of the selection, backward at its beginning, so the match
// selected last is not found again at once: with {10, 13} selected, next starts at 13 and previous
// at 10.
bool FindBar::findNext(bool backward) {
    if (isHidden()) {
        // F3 with nothing to find asks for it; with a word from before, it
        // finds that again and leaves the focus on the page.
        if (find_->text().isEmpty()) {
            open(Mode::Find);
            return false;
        }
        show();
    }
    TMemo* editor = Page();
    const std::optional<Searcher> searcher = Ready();
    if (!editor || !searcher) return false;
    const std::string_view text = editor->documentBytes();
    const core::Match selection = SelectionBytes(*editor);
    std::optional<core::Match> found =
        backward ? searcher->previous(text, selection.begin) : searcher->next(text, selection.end);
    QString said;
    if (!found) {
        // The second try takes the whole page from its far end, so it can come back to the
        // selected match. If the only match is {10, 13} and it is selected, nothing follows 13,
        // the search from 0 finds {10, 13} again, and the wrap is reported.
        found = backward ? searcher->previous(text, text.size()) : searcher->next(text, 0);
        if (found)
            said = backward ? QStringLiteral("先頭を越えたので、末尾から検索しました")
                            : QStringLiteral("末尾を越えたので、先頭から検索しました");
    }
    if (!found) {
        Say(QStringLiteral("「%1」は見つかりません").arg(find_->text()), true);
        return false;
    }
    Select(editor, *found);
    // An empty text here clears what an earlier command said.
    Say(said);
    ScheduleHighlight();
    return true;
}

// Asks both for the reason the page as a whole may not change and for the editor's own read-only
// state; either one refuses. With no page it refuses without a message.
bool FindBar::Writable(TMemo* editor) {
    if (!editor) return false;
    const QString reason = PageReadOnlyReason(*pages_, pages_->indexOf(editor));
    if (reason.isEmpty() && !editor->isReadOnly()) return true;
    Say(QStringLiteral("このページは置換できません: ") + reason, true);
    return false;
}

// Replaces only when the selection is a match already, then goes to the next match in either case.
// So the first call may only find, and the next one replaces what was found.
void FindBar::replaceOne() {
    // Has to come before Ready(), because open() may put the page's selection into the field the
    // query is read from.
    if (isHidden() || mode_ != Mode::Replace) open(Mode::Replace);
    TMemo* editor = Page();
    if (!Writable(editor)) return;
    const std::optional<Searcher> searcher = Ready();
    if (!searcher) return;
    const core::Match selection = SelectionBytes(*editor);
    const std::string_view text = editor->documentBytes();
    if (searcher->matchesExactly(text, selection)) {
        // Built as a string of its own before the page changes, because text is only a view of the
        // page's bytes and must not be used after the replacement.
        const std::string bytes = searcher->replacement(text, selection, replace_->text());
        Send(editor, QsciScintillaBase::SCI_SETTARGETRANGE, static_cast<unsigned long>(selection.begin),
             static_cast<long>(selection.end));
        editor->SendScintilla(QsciScintillaBase::SCI_REPLACETARGET, static_cast<std::uintptr_t>(bytes.size()),
                              bytes.data());
        // Reported now, so the word said after it is not taken for stale.
        editor->reportEdit();
        // The search goes on behind the new text, so it is not searched at once. Replacing "a" at
        // {4, 5} with "aa" puts the caret at 6, and findNext() starts there.
        const auto after = static_cast<unsigned long>(selection.begin + bytes.size());
        Send(editor, QsciScintillaBase::SCI_SETSEL, after, static_cast<long>(after));
    }
    findNext(false);
}

void FindBar::replaceAll() {
    if (isHidden() || mode_ != Mode::Replace) open(Mode::Replace);
    TMemo* editor = Page();
    if (!Writable(editor)) return;
    const std::optional<Searcher> searcher = Ready();
    if (!searcher) return;
    // The whole plan is made from the unchanged text, so text that a replacement brings in is not
    // replaced again.
    const auto plan = searcher->replacements(editor->documentBytes(), replace_->text());
    if (plan.empty()) {
        Say(QStringLiteral("「%1」は見つかりません").arg(find_->text()), true);
        return;
    }
    // From the last match back, so the places still to come do not move;
    // the whole of it is one step of undo.
    Send(editor, QsciScintillaBase::SCI_BEGINUNDOACTION);
    // Example: {2, 5} and {9, 12} each become one byte. Doing 9 first leaves 2 where it is; the
    // other way round, the second match would have moved to 7 and the wrong bytes would go.
    for (auto it = plan.rbegin(); it != plan.rend(); ++it) {
        Send(editor, QsciScintillaBase::SCI_SETTARGETRANGE, static_cast<unsigned long>(it->first.begin),
             static_cast<long>(it->first.end));
        editor->SendScintilla(QsciScintillaBase::SCI_REPLACETARGET, static_cast<std::uintptr_t>(it->second.size()),
                              it->second.data());
    }
    // Has to match SCI_BEGINUNDOACTION above, so nothing may return between the two; an open group
    // would take in later edits as well.
    Send(editor, QsciScintillaBase::SCI_ENDUNDOACTION);
    // Reported now, so the count said after it is not taken for stale.
    editor->reportEdit();
    Say(QStringLiteral("%1 件置換しました").arg(plan.size()));
    ScheduleHighlight();
}

// Receives the keys that the focused field leaves unhandled. Shift+Enter searches backward, except
// in the streams mode or while the replacement field has the focus.
void FindBar::keyPressEvent(QKeyEvent* event) {
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    switch (event->key()) {
    case Qt::Key_Escape:
        Close();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (mode_ == Mode::Streams)
            emit streamSearchRequested();
        else if (replace_->hasFocus())
            replaceOne();
        else
            findNext(shift);
        return;
    default:
        QFrame::keyPressEvent(event);
    }
}

void FindBar::ScheduleHighlight() {
    if (!highlight_->isActive()) highlight_->start();
}

// highlighted_ is a QPointer and turns null when its page is deleted, so a page closed in the
// meantime is skipped.
void FindBar::ClearHighlight() {
    if (highlighted_) {
        // SCI_INDICATORCLEARRANGE works on the current indicator, so this one is chosen first;
        // otherwise another indicator's marks could go.
        highlighted_->SendScintilla(QsciScintillaBase::SCI_SETINDICATORCURRENT, kMatchIndicator);
        highlighted_->SendScintilla(QsciScintillaBase::SCI_INDICATORCLEARRANGE, 0UL,
                                    static_cast<long>(highlighted_->byteLength()));
    }
    highlighted_ = nullptr;
}

// Runs from the timer. It removes the old marks, moves its connections to the page on view, then
// marks the matches in and around the visible lines. The connections are moved even when the bar
// is hidden or the field is empty, as that happens before the early return.
void FindBar::Highlight() {
    ClearHighlight();
    TMemo* editor = Page();
    if (editor != watched_) {
        // Without this the page left behind would go on clearing messages and asking for
        // highlights that concern another page.
        if (watched_) disconnect(watched_, nullptr, this, nullptr);
        watched_ = editor;
        // Scrolling and editing show other lines, which get their marks.
        // (Not on every content update: marking the matches is one.)
        if (editor) {
            connect(editor, &QsciScintillaBase::SCN_UPDATEUI, this, [this](int updated) {
                if (updated & QsciScintillaBase::SC_UPDATE_V_SCROLL) ScheduleHighlight();
            });
            connect(editor, &QsciScintilla::textChanged, this, [this] { ScheduleHighlight(); });
            connect(editor, &TMemo::edited, this, [this] { Say(QString()); });
        }
    }
    if (isHidden() || !editor || find_->text().isEmpty()) return;
    const Searcher searcher(query());
    // No message here: a regular expression is often incomplete while it is being typed. The error
    // is shown when a command calls Ready().
    if (!searcher.valid()) return;
    // Scintilla counts the first visible line in display lines, which wrapping and folding set
    // apart from the document's lines, so it is converted before use.
    const long firstShown = Send(editor, QsciScintillaBase::SCI_DOCLINEFROMVISIBLE,
                                 static_cast<unsigned long>(Send(editor, QsciScintillaBase::SCI_GETFIRSTVISIBLELINE)));
    const long shown = Send(editor, QsciScintillaBase::SCI_LINESONSCREEN);
    const long lastShown =
        Send(editor, QsciScintillaBase::SCI_DOCLINEFROMVISIBLE,
             static_cast<unsigned long>(Send(editor, QsciScintillaBase::SCI_GETFIRSTVISIBLELINE) + shown));
    const long lines = Send(editor, QsciScintillaBase::SCI_GETLINECOUNT);
    const long firstLine = std::max(0L, firstShown - kHighlightSlack);
    const long lastLine = std::min(lines, lastShown + kHighlightSlack + 1);
    core::Match viewRange{
        static_cast<std::size_t>(
            Send(editor, QsciScintillaBase::SCI_POSITIONFROMLINE, static_cast<unsigned long>(firstLine))),
        static_cast<std::size_t>(lastLine >= lines ? static_cast<long>(editor->byteLength())
                                                   : Send(editor, QsciScintillaBase::SCI_POSITIONFROMLINE,
                                                          static_cast<unsigned long>(lastLine)))};
    // Only the lines on view are read, and nothing of the text moves for
    // them (a page being written is highlighted as it is).
    const std::size_t size = editor->byteLength();
    core::Match range = viewRange;
    if (editor->hexView()) {
        // The offsets in the dump are turned back into text bytes, since the search runs on the
        // page's bytes and not on the digits. The added 16 can pass the end of the page, which the
        // next step cuts off.
        range = {core::ByteAtHexDumpOffset(viewRange.begin, size), core::ByteAtHexDumpOffset(viewRange.end, size) + 16};
    }
    range.end = std::min(range.end, size);
    if (range.begin >= range.end) return;
    editor->SendScintilla(QsciScintillaBase::SCI_INDICSETSTYLE, kMatchIndicator, QsciScintillaBase::INDIC_ROUNDBOX);
    editor->SendScintilla(QsciScintillaBase::SCI_INDICSETFORE, kMatchIndicator, 0x00c0ff);  // BGR: amber
    editor->SendScintilla(QsciScintillaBase::SCI_INDICSETALPHA, kMatchIndicator, 110);
    editor->SendScintilla(QsciScintillaBase::SCI_INDICSETUNDER, kMatchIndicator, 1);
    // SCI_INDICATORFILLRANGE below fills with the current indicator, so it has to be chosen before
    // the loop.
    editor->SendScintilla(QsciScintillaBase::SCI_SETINDICATORCURRENT, kMatchIndicator);
    // Declared outside the call so that it lives as long as part, which may point into it.
    std::string copy;
    const std::string_view part = editor->documentSpan(range.begin, range.end - range.begin, copy);
    // Matches are counted from the start of part, so range.begin is added back: with a range from
    // 1000, {4, 7} is {1004, 1007} in the page.
    searcher.forEach(part, [&](const core::Match& m) {
        const core::Match view = ViewRange(*editor, {range.begin + m.begin, range.begin + m.end});
        // This message takes a start and a length, unlike SCI_SETSEL, which takes two positions.
        editor->SendScintilla(QsciScintillaBase::SCI_INDICATORFILLRANGE, static_cast<unsigned long>(view.begin),
                              static_cast<long>(view.end - view.begin));
        return true;
    });
    // Remembered so that the next ClearHighlight() finds this page even when another is on view by
    // then.
    highlighted_ = editor;
}

}  // namespace quorvent::app
