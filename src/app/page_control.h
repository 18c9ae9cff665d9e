// The window's page control: the view of the document's pages, a tab strip
// that can take thousands of new tabs in one layout over the pages'
// editors, each made when its page is first needed.
#pragma once

#include <QToolButton>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/document.h"
#include "app/page_content.h"
#include "app/tab_strip.h"

namespace quorvent::app {

class TMemo;

// The page control: a tab strip over a stack of editors, one shown. It is
// the document's view: the pages and what they hold are the document's,
// page i here showing page i there. Not a QTabWidget: that one puts every
// new page below all the others and lays itself out on each insert, which
// made opening thousands of streams grow with the square of their number.
// Here a new page goes on top of the hidden ones and nothing is laid out
// until the strip is shown again.
//
// A page may come in pending: its editor is made, by the maker the
// window gives, when the page is first shown or first asked for. Until
// then it cannot have been modified.
class PageControl : public QWidget {
    Q_OBJECT
public:
    PageControl(Document& document, QWidget* parent);
    ~PageControl() override;

    // Makes the editor of a page that has none yet.
    using EditorMaker = std::function<TMemo*(PendingPage& pending)>;
    void setEditorMaker(EditorMaker maker) { maker_ = std::move(maker); }

    // The pages this control shows.
    const Document& document() const { return document_; }

    int count() const { return static_cast<int>(editors_.size()); }
    // The page's editor, made now if it has none yet.
    TMemo* widget(int index) const;
    // The page's editor if it has one.
    TMemo* madeWidget(int index) const;
    int currentIndex() const;
    TMemo* currentWidget() const { return widget(currentIndex()); }
    void setCurrentIndex(int index);
    // Appends a page to the document and its tab; the first page of an
    // empty control becomes the current one, any later one leaves the
    // current one alone.
    int addTab(TMemo* page, const QString& text);
    int addTab(std::unique_ptr<PendingPage> pending, const QString& text);
    // Room for this many pages in all, before a known number are added.
    void reserve(int pages);
    // Takes the page out of the document (the caller frees its editor, if
    // made); the page after it, or the first one, becomes the current page.
    void removeTab(int index);
    QString tabText(int index) const;
    void setTabText(int index, const QString& text);
    QString tabToolTip(int index) const;
    void setTabToolTip(int index, const QString& tip);
    int indexOf(const QWidget* page) const;
    TabStrip* tabBar() const { return bar_; }
    // Whether the page's tab shows the mark of unsaved changes. The mark is
    // drawn beside the tab's text, which stays the stream's name.
    bool tabMarked(int index) const;
    // Brings every pending mark up to date now rather than at the next turn
    // of the event loop.
    void updateMarks();

    // The button beside the strip, shown while the tabs do not all fit it:
    // it asks for the list of every page (listRequested).
    QToolButton* listButton() const { return listButton_; }

    // Pages came, went or took another name: pagesChanged() follows once
    // the event loop is next idle, once however many changed.
    void notePagesChanged();

signals:
    // The page's tab took or lost its mark.
    void markChanged(int index);
    void pagesChanged();
    void listRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int AddPage(TMemo* editor, const QString& text);
    void Adopt(TMemo* editor);
    TMemo* Make(int index);
    void ShowPage(int index);
    void mark(const TMemo* page);
    // A page whose modified state may have changed has its mark looked at
    // once the event loop is next idle: a save of a thousand pages then
    // looks at each once and repaints the strip once.
    void MarkLater(int index);
    void ShowMark(int index);

    Document& document_;
    TabStrip* bar_;
    QWidget* area_;   // the pages' parent, below the strip
    int shown_ = -1;  // the page on view
    EditorMaker maker_;
    // One per page of the document, null until made.
    std::vector<TMemo*> editors_;
    std::vector<PageId> marksDue_;
    bool marksQueued_ = false;
    bool pagesQueued_ = false;
    QToolButton* listButton_;
    void ShowListButton();
};

// Adding or removing many pages: the strip is hidden meanwhile, so that
// nothing is painted in between and the page on view is not resized. Hiding a strip that holds the keyboard
// focus would pass the focus on to an editor, so the strip lets go of it
// first and takes it back afterwards: no other control ever sees it.
class TabStripBatch {
public:
    explicit TabStripBatch(const PageControl& control);
    ~TabStripBatch();
    TabStripBatch(const TabStripBatch&) = delete;
    TabStripBatch& operator=(const TabStripBatch&) = delete;

private:
    TabStrip* bar_;
    bool hidden_ = false;
    bool hadFocus_ = false;
};

}  // namespace quorvent::app
