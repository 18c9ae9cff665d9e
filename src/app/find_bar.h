// The find bar under the pages: finding in the page on view, replacing,
// and the query of a search across every page.
#pragma once

#include <QFrame>
#include <QPointer>
#include <QString>
#include <optional>

#include "app/stream_search.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QMainWindow;
class QPushButton;
class QTimer;
class QWidget;

namespace quorvent::app {

class PageControl;
class TMemo;

class FindBar : public QFrame {
    Q_OBJECT
public:
    enum class Mode { Find, Replace, Streams };

    // Puts a hidden bar under the window's central widget.
    static FindBar* Install(QMainWindow* window, PageControl* pages);

    // Shows the bar for a mode, with the selected text of the page (on one
    // line) as the text to find, and puts the keyboard focus in it.
    void open(Mode mode);
    Mode mode() const { return mode_; }
    SearchQuery query() const;

    // From the page's selection on; false when nothing was found.
    bool findNext(bool backward);
    void replaceOne();
    void replaceAll();

    // What the last command had to say: a wrap, nothing found, a refusal.
    QString message() const;

    QLineEdit* findField() const { return find_; }
    QLineEdit* replaceField() const { return replace_; }
    QCheckBox* matchCaseBox() const { return matchCase_; }
    QCheckBox* wholeWordBox() const { return wholeWord_; }
    QCheckBox* regexBox() const { return regex_; }

signals:
    // Enter in the streams mode, or its button.
    void streamSearchRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    FindBar(QWidget* parent, PageControl* pages);
    void Close();
    void Say(const QString& text, bool problem = false);
    TMemo* Page() const;
    std::optional<Searcher> Ready();
    bool Writable(TMemo* editor);
    void Select(TMemo* editor, core::Match match);
    void ScheduleHighlight();
    void Highlight();
    void ClearHighlight();

    PageControl* pages_;
    Mode mode_ = Mode::Find;
    QLabel* title_;
    QLineEdit* find_;
    QCheckBox* matchCase_;
    QCheckBox* wholeWord_;
    QCheckBox* regex_;
    QPushButton* next_;
    QPushButton* previous_;
    QPushButton* streams_;
    QWidget* replaceRow_;
    QLineEdit* replace_;
    QPushButton* replaceOne_;
    QPushButton* replaceAll_;
    QLabel* message_;
    QTimer* highlight_;
    QPointer<TMemo> highlighted_;
    QPointer<TMemo> watched_;
};

// The page's selection in text bytes, and a match in the page's view (the
// hex view shows each byte as two digits).
core::Match SelectionBytes(const TMemo& editor);
core::Match ViewRange(const TMemo& editor, core::Match match);

}  // namespace quorvent::app
