// The View menu's character codes: the code the page on view is read in,
// reopening it in another code from its stream's bytes, and converting its
// text to another code (or line break) for its next save.
#pragma once

#include <QObject>
#include <functional>
#include <optional>
#include <string>

#include "core/text_code.h"
#include "platform/result.h"

class QAction;
class QMenu;
class QWidget;

namespace quorvent::app {

class TMemo;

// What the menu asks of the window.
struct CodeMenuHost {
    QWidget* window = nullptr;
    // The page on view and its place, or nullptr / -1.
    std::function<TMemo*()> activePage;
    std::function<int()> activeIndex;
    // The bytes the page's stream holds on disk now.
    std::function<platform::ErrorOr<std::string>(int index)> readStream;
    // The page's stream was read again (reserved streams stay read-only).
    std::function<void(int index, const QString& readOnlyReason)> reloaded;
    std::function<bool(int index)> unreadable;
    // The status bar's code field: a click on it offers the same choices.
    QWidget* codeField = nullptr;
};

class CodeMenu : public QObject {
    Q_OBJECT
public:
    // Adds its submenus to menu, before `before`.
    CodeMenu(QMenu& menu, QAction* before, CodeMenuHost host);

    QMenu* reopenMenu() const { return reopen_; }
    QMenu* convertMenu() const { return convert_; }
    QMenu* lineBreakMenu() const { return lineBreak_; }
    // What a click on the status bar's code field opens.
    QMenu* fieldMenu() const { return field_; }

    // The page at index read again from its stream's bytes in code, asking
    // first when it has unsaved edits. False when it was not.
    bool reopen(int index, const core::TextCode& code);
    // The page on view's text written in code from its next save; refused, with the
    // place of the first character the code cannot hold, before anything
    // changes.
    bool convert(const core::TextCode& code);
    // The page on view's line breaks all made LF (or CR LF), one undo step;
    // Return types that break from then on.
    void convertLineBreaks(bool lf);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Fill(QMenu* menu, bool reopening);
    void Say(const QString& text);

    CodeMenuHost host_;
    QMenu* reopen_;
    QMenu* convert_;
    QMenu* lineBreak_;
    QMenu* field_;
};

}  // namespace quorvent::app
