// The status bar's texts for the page on view: where the cursor is, the
// code page, the kind of line breaks, the size, and why the page cannot be
// edited when it cannot.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

#include "app/stream_size.h"
#include "core/search.h"

class QLabel;
class QStatusBar;
class QTimer;

namespace quorvent::app {

class PageControl;
class TMemo;
class ElidingLabel;

// Why a page cannot be edited; empty when it can.
QString PageReadOnlyReason(const PageControl& pages, int index);

class StatusLine : public QObject {
    Q_OBJECT
public:
    StatusLine(QStatusBar* bar, PageControl* pages);

    QString positionText() const;
    QString codePageText() const;
    QString lineBreakText() const;
    QString sizeText() const;
    QString readOnlyText() const;
    // As much of it as its field shows, "…" where it stops short.
    QString readOnlyShown() const;
    // Says when the page on view has changes not yet saved.
    QString modifiedText() const;

    // Brings every text up to date now rather than at the next turn of the
    // event loop.
    void updateNow();
    // Off, the texts stay as they are and nothing is done for them.
    void setActive(bool active);

private:
    void Follow();
    void Schedule(bool contentChanged);
    void Update();
    // The line breaks are looked at a slice at a time, one slice per turn
    // of the event loop, so that a key pressed meanwhile waits for one
    // slice at most, never for the whole of a big page.
    void StartSurvey();
    void SurveySlice();
    void SurveyAll();
    void StartCount();
    void EndCount();
    // The cursor's column on its line, in characters.
    long ColumnAt(TMemo& editor, long lineStart, long pos);
    void MarkColumnBehind(TMemo& editor, long lineStart, long pos, long column);

    PageControl* pages_;
    QLabel* modified_;
    QLabel* position_;
    QLabel* codePage_;
    QLabel* lineBreak_;
    QLabel* size_;
    ElidingLabel* readOnly_;
    QPointer<TMemo> followed_;
    // Keys come faster than the texts need to change: each burst of cursor
    // moves is shown once, when the event loop is next idle, and the line
    // breaks of a big page are looked at only once typing pauses.
    QTimer* update_;
    QTimer* survey_;
    QTimer* slice_;
    core::LineBreakSurvey surveying_;
    std::size_t surveyedTo_ = 0;
    core::LineBreakMix mix_ = core::LineBreakMix::None;
    // In a code page other than UTF-8, the page's size in its stream's
    // bytes is counted along with the line breaks.
    std::optional<StreamSizeCount> counting_;
    std::size_t streamSize_ = 0;
    bool active_ = true;
    // A place on the cursor's line whose column is known, a little behind
    // the cursor: moving and typing along a long line then count only the
    // characters between it and the cursor, never the whole line's. An edit
    // before it, or one not reported as an edit, forgets it.
    struct ColumnMark {
        long lineStart = -1;  // none
        long at = 0;
        long column = 0;
    };
    ColumnMark mark_;
    bool editKeepsMark_ = false;
};

}  // namespace quorvent::app
