// Keeping the status bar's texts in step with the page on view.
#include "app/status_line.h"

#include <QLabel>
#include <QPainter>
#include <QStatusBar>
#include <QTabBar>
#include <QTimer>
#include <algorithm>

#include "app/page_control.h"
#include "app/page_editor.h"
#include "app/text_bridge.h"

namespace quorvent::app {

namespace {

// Pages bigger than this have their line breaks looked at after a pause in
// typing instead of at once: the look reads the whole text.
constexpr long kSurveyAtOnceBytes = 4L << 20;
constexpr int kSurveyPauseMs = 400;
// About a tenth of a millisecond of looking.
constexpr std::size_t kSurveySliceBytes = 1 << 20;
// How far behind the cursor the column mark goes: edits this close to the
// cursor (typing, Backspace) keep it.
constexpr long kColumnMarkBehind = 4096;

void Place(QStatusBar* bar, QLabel* label, const char* name) {
    label->setObjectName(QLatin1String(name));
    label->setContentsMargins(4, 0, 4, 0);
    bar->addPermanentWidget(label);
}

// The bar is the label's parent and deletes it. Permanent widgets stay visible while the bar shows
// a temporary message, and they stand in the order of the calls.
QLabel* AddLabel(QStatusBar* bar, const char* name) {
    auto* label = new QLabel(bar);
    label->setObjectName(QLatin1String(name));
    label->setContentsMargins(4, 0, 4, 0);
    bar->addPermanentWidget(label);
    return label;
}

// Each move of the cursor sets the texts again; a label left as it was costs
// nothing, and one whose size stays the same does not lay the bar out again.
void SetText(QLabel* label, const QString& text) {
    if (label->text() != text) label->setText(text);
}

void SetToolTip(QLabel* label, const QString& tip) {
    if (label->toolTip() != tip) label->setToolTip(tip);
}

// A label of fixed size, as wide as the widest text it has shown: a new text
// that fits changes the label alone, with no layout of the bar around it.
void SetTextWithin(QLabel* label, const QString& text) {
    if (label->text() == text) return;
    label->setText(text);
    const QSize hint = label->sizeHint();
    if (hint.width() > label->minimumWidth() || hint.height() != label->minimumHeight())
        label->setFixedSize(std::max(hint.width(), label->minimumWidth()), hint.height());
}

}  // namespace

// The one field whose text can be long (why the page is read-only): it
// takes the room the others leave and ends in "…" where that is too little,
// never cut inside a character or a word the way a clipped label is. The
// whole text is in its tooltip.
class ElidingLabel : public QLabel {
public:
    explicit ElidingLabel(QWidget* parent) : QLabel(parent) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    QString shownText() const {
        const QString all = text();
        const QString elided = fontMetrics().elidedText(all, Qt::ElideRight, contentsRect().width());
        if (elided == all || !elided.endsWith(QChar(0x2026))) return elided;
        // No blank left hanging before the "…".
        return elided.chopped(1).trimmed() + QChar(0x2026);
    }
    QSize minimumSizeHint() const override {
        // Room for what the text is about, at the least.
        const QString least = text().left(kLeastShown) + QChar(0x2026);
        QSize hint = QLabel::minimumSizeHint();
        const QMargins m = contentsMargins();
        hint.setWidth(std::min(hint.width(), fontMetrics().horizontalAdvance(least) + m.left() + m.right()));
        return hint;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
    }

private:
    static constexpr int kLeastShown = 6;  // 「読み取り専用」
};

namespace {

// Puts a comma before each group of three digits, working from the right so that the places still
// to come do not shift. For 1234567 the commas go in at 4 and then at 1, giving 1,234,567; three
// digits or fewer start at 0 or below and get none.
QString Grouped(qulonglong n) {
    QString digits = QString::number(n);
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, QLatin1Char(','));
    return digits;
}

}  // namespace

QString PageReadOnlyReason(const PageControl& pages, int index) {
    const TMemo* editor = pages.madeWidget(index);
    const PendingPage* pending = pages.document().pending(index);
    if ((editor && editor->hexView()) || (!editor && pending && pending->hexView))
        return QStringLiteral("16進表示では編集できません。表示メニューの「16進表示」を外すと編集できます。");
    const bool readOnly = editor ? editor->isReadOnly() : pending && pending->readOnly;
    if (!readOnly) return QString();
    QString reason = pages.document().readOnlyReason(index);
    if (reason.isEmpty()) reason = QStringLiteral("読み取り専用です。");
    return reason;
}

StatusLine::StatusLine(QStatusBar* bar, PageControl* pages)
    : QObject(bar),
      pages_(pages),
      modified_(AddLabel(bar, "StatusModified")),
      position_(AddLabel(bar, "StatusPosition")),
      codePage_(AddLabel(bar, "StatusCodePage")),
      lineBreak_(AddLabel(bar, "StatusLineBreak")),
      size_(AddLabel(bar, "StatusSize")),
      readOnly_(new ElidingLabel(bar)),
      update_(new QTimer(this)),
      survey_(new QTimer(this)),
      slice_(new QTimer(this)) {
    // Room for the place in most texts from the start, so that moving
    // through them never widens it.
    Place(bar, readOnly_, "StatusReadOnly");
    SetTextWithin(position_, QStringLiteral("行 99999, 列 9999"));
    position_->clear();
    update_->setSingleShot(true);
    update_->setInterval(0);
    survey_->setSingleShot(true);
    slice_->setSingleShot(true);
    slice_->setInterval(0);
    connect(update_, &QTimer::timeout, this, [this] { Update(); });
    connect(survey_, &QTimer::timeout, this, [this] { StartSurvey(); });
    connect(slice_, &QTimer::timeout, this, [this] { SurveySlice(); });
    modified_->hide();
    connect(pages_->tabBar(), &QTabBar::currentChanged, this, [this] { Follow(); });
    connect(pages_, &PageControl::markChanged, this, [this](int index) {
        if (index == pages_->currentIndex()) Schedule(false);
    });
    Follow();
}

void StatusLine::Follow() {
    TMemo* editor = pages_->count() > 0 ? pages_->currentWidget() : nullptr;
    if (editor != followed_) {
        if (followed_) disconnect(followed_, nullptr, this, nullptr);
        followed_ = editor;
        if (editor) {
            connect(editor, &QsciScintillaBase::SCN_UPDATEUI, this,
                    [this](int updated) { Schedule(updated & QsciScintillaBase::SC_UPDATE_CONTENT); });
            // The editor is half gone by now: nothing of it may be asked.
            connect(editor, &QObject::destroyed, this, [this] {
                followed_ = nullptr;
                mark_ = {};
                Schedule(true);
            });
            connect(editor, &TMemo::readOnlyChanged, this, [this] { Schedule(false); });
            connect(editor, &TMemo::documentLoaded, this, [this] {
                mark_ = {};
                Schedule(true);
            });
            // An edit is reported as such and then as a change; a change
            // with no edit before it (a replay of many edits at once) may
            // have touched anything.
            connect(editor, &TMemo::edited, this, [this](const PageEdit& edit) {
                editKeepsMark_ = mark_.lineStart >= 0 && edit.position >= static_cast<std::size_t>(mark_.at);
                if (!editKeepsMark_) mark_ = {};
            });
            connect(editor, &TMemo::textChanged, this, [this] {
                if (!editKeepsMark_) mark_ = {};
                editKeepsMark_ = false;
            });
        }
        mark_ = {};
    }
    Schedule(true);
}

void StatusLine::setActive(bool active) {
    active_ = active;
    if (!active) {
        update_->stop();
        survey_->stop();
        slice_->stop();
    } else {
        Schedule(true);
    }
}

void StatusLine::Schedule(bool contentChanged) {
    if (!active_) return;
    if (contentChanged) {
        // What was looked at so far may no longer be there.
        slice_->stop();
        const std::size_t length = followed_ ? followed_->byteLength() : 0;
        survey_->start(length > static_cast<std::size_t>(kSurveyAtOnceBytes) ? kSurveyPauseMs : 0);
    }
    if (!update_->isActive()) update_->start();
}

void StatusLine::updateNow() {
    // The page on view may have changed without the strip saying so (the
    // first page of a new document).
    if (pages_->count() > 0 && pages_->currentWidget() != followed_) Follow();
    pages_->updateMarks();
    survey_->stop();
    update_->stop();
    SurveyAll();
    Update();
}

void StatusLine::StartSurvey() {
    surveying_ = core::LineBreakSurvey();
    surveyedTo_ = 0;
    StartCount();
    SurveySlice();
}

void StatusLine::StartCount() {
    if (TMemo::HoldsStreamBytes())
        counting_.reset();
    else
        counting_.emplace(CodePage());
}

void StatusLine::EndCount() {
    if (counting_) streamSize_ = counting_->result();
}

void StatusLine::SurveySlice() {
    // A slice stops short at the component's gap and the next one goes on
    // from there: nothing of the text moves for them, so a page being
    // written meanwhile is looked at as it is.
    const std::string_view slice =
        followed_ ? followed_->documentRange(surveyedTo_, kSurveySliceBytes) : std::string_view();
    surveying_.add(slice);
    if (counting_) counting_->add(slice);
    surveyedTo_ += slice.size();
    // Mixed breaks stay mixed; a size is known only at the end.
    if (!slice.empty() && surveyedTo_ < followed_->byteLength() &&
        (counting_ || surveying_.result() != core::LineBreakMix::Mixed)) {
        slice_->start();
        return;
    }
    mix_ = surveying_.result();
    EndCount();
    Update();
}

void StatusLine::SurveyAll() {
    slice_->stop();
    surveying_ = core::LineBreakSurvey();
    surveyedTo_ = 0;
    StartCount();
    if (followed_)
        for (const std::string_view piece : followed_->documentPieces()) {
            surveying_.add(piece);
            if (counting_) counting_->add(piece);
        }
    mix_ = surveying_.result();
    EndCount();
}

long StatusLine::ColumnAt(TMemo& editor, long lineStart, long pos) {
    const auto count = [&editor](long from, long to) {
        return editor.SendScintilla(QsciScintillaBase::SCI_COUNTCHARACTERS, from, to);
    };
    long column = 0;
    if (mark_.lineStart != lineStart)
        column = count(lineStart, pos);
    else if (pos >= mark_.at)
        column = mark_.column + count(mark_.at, pos);
    else if (pos - lineStart <= mark_.at - pos)
        column = count(lineStart, pos);
    else
        column = mark_.column - count(pos, mark_.at);
    MarkColumnBehind(editor, lineStart, pos, column);
    return column;
}

void StatusLine::MarkColumnBehind(TMemo& editor, long lineStart, long pos, long column) {
    if (pos - lineStart <= kColumnMarkBehind) {
        mark_ = {lineStart, lineStart, 0};
        return;
    }
    if (mark_.lineStart == lineStart && mark_.at <= pos && pos - mark_.at <= kColumnMarkBehind) return;
    const auto byteAt = [&editor](long at) {
        return static_cast<unsigned char>(editor.SendScintilla(QsciScintillaBase::SCI_GETCHARAT, at));
    };
    // The start of the character the place falls in.
    long at = editor.SendScintilla(QsciScintillaBase::SCI_POSITIONBEFORE, pos - kColumnMarkBehind + 1);
    for (int tries = 0; tries < 4 && at > lineStart; ++tries) {
        // Bytes typed after the mark cannot join the character before it
        // when that character is ASCII or already whole; only then do the
        // counts on either side of it stay apart.
        int back = 1;
        while (back < 4 && at - back > lineStart && (byteAt(at - back) & 0xC0) == 0x80) ++back;
        const unsigned char lead = byteAt(at - back);
        const int length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        if (length == back) {
            mark_ = {lineStart, at, column - editor.SendScintilla(QsciScintillaBase::SCI_COUNTCHARACTERS, at, pos)};
            return;
        }
        at = editor.SendScintilla(QsciScintillaBase::SCI_POSITIONBEFORE, at);
    }
    mark_ = {lineStart, lineStart, 0};
}

void StatusLine::Update() {
    TMemo* editor = followed_;
    if (!editor) {
        for (QLabel* label : {modified_, position_, codePage_, lineBreak_, size_, static_cast<QLabel*>(readOnly_)})
            SetText(label, QString());
        modified_->hide();
        return;
    }
    const long pos = editor->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
    std::size_t bytes = 0;
    if (editor->hexView()) {
        mark_ = {};
        bytes = editor->byteLength();
        const std::size_t at = core::ByteAtHexDumpOffset(static_cast<std::size_t>(pos), bytes);
        SetTextWithin(position_, QStringLiteral("オフセット %1").arg(at, 8, 16, QLatin1Char('0')));
    } else {
        // An edit not yet reported may have been made before the column mark.
        editor->reportEdit();
        bytes = editor->byteLength();
        const long line = editor->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, pos);
        const long start = editor->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, line);
        const long column = ColumnAt(*editor, start, pos);
        SetTextWithin(position_, QStringLiteral("行 %1, 列 %2").arg(line + 1).arg(column + 1));
    }
    SetText(codePage_, QString::fromLatin1(CodePage().iconvName()));
    switch (mix_) {
    case core::LineBreakMix::Lf:
        SetText(lineBreak_, QStringLiteral("LF"));
        break;
    case core::LineBreakMix::CrLf:
        SetText(lineBreak_, QStringLiteral("CR LF"));
        break;
    case core::LineBreakMix::Cr:
        SetText(lineBreak_, QStringLiteral("CR"));
        break;
    case core::LineBreakMix::Mixed:
        SetText(lineBreak_, QStringLiteral("混在"));
        break;
    case core::LineBreakMix::None:
        // What Return types on the page.
        SetText(lineBreak_,
                editor->lineBreak() == core::LineBreak::Lf ? QStringLiteral("LF") : QStringLiteral("CR LF"));
        break;
    }
    SetToolTip(lineBreak_,
               mix_ == core::LineBreakMix::Mixed ? QStringLiteral("LF と CR LF などが混在しています") : QString());
    // What the stream holds, not the page's UTF-8 form of it.
    if (!TMemo::HoldsStreamBytes()) bytes = streamSize_;
    SetTextWithin(size_, QStringLiteral("%1 バイト").arg(Grouped(bytes)));
    // The page followed is nearly always the one on view, whose place is
    // known without looking through thousands of pages.
    const int index =
        pages_->madeWidget(pages_->currentIndex()) == editor ? pages_->currentIndex() : pages_->indexOf(editor);
    const QString reason = PageReadOnlyReason(*pages_, index);
    // The first sentence in the bar, the whole reason in its tooltip.
    const qsizetype stop = reason.indexOf(QChar(0x3002));
    SetText(readOnly_,
            reason.isEmpty() ? QString() : QStringLiteral("読み取り専用: ") + (stop < 0 ? reason : reason.left(stop)));
    SetToolTip(readOnly_, reason);
    if (readOnly_->isHidden() == !reason.isEmpty()) readOnly_->setVisible(!reason.isEmpty());
    // The tab's mark says it already, kept up to date for every page; the
    // bar only repeats it for the page on view.
    const bool modified = pages_->tabMarked(index);
    SetText(modified_, modified ? QStringLiteral("未保存") : QString());
    if (modified_->isHidden() == modified) modified_->setVisible(modified);
}

QString StatusLine::positionText() const { return position_->text(); }
QString StatusLine::codePageText() const { return codePage_->text(); }
QString StatusLine::lineBreakText() const { return lineBreak_->text(); }
QString StatusLine::sizeText() const { return size_->text(); }
QString StatusLine::readOnlyText() const { return readOnly_->text(); }
QString StatusLine::readOnlyShown() const { return readOnly_->shownText(); }
QString StatusLine::modifiedText() const { return modified_->text(); }

}  // namespace quorvent::app
