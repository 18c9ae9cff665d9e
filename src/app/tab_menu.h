// A tab's own menu, on a right click or the context-menu key over the tab
// strip: show the page in the stream list, rename, delete, import from a
// file, export to a file. The items act on the tab the menu is for, which
// need not be the current one; the window's Stream menu has the same items
// for the current page.
#pragma once

#include <QMenu>
#include <QObject>
#include <functional>

namespace quorvent::app {

class Document;
class PageControl;

enum class TabCommand { ShowInList, Rename, Delete, Import, Export };

// Whether the command can act on page `index`: the main page is neither
// renamed nor deleted, a reserved stream's page takes no command that
// changes it, a read-only page no import, a stream that could not be read
// is not exported.
bool TabCommandEnabled(const Document& document, int index, TabCommand command);

// The item's text with its access key.
QString TabCommandText(TabCommand command);

class TabMenu : public QObject {
    Q_OBJECT
public:
    using Run = std::function<void(TabCommand, int index)>;
    // Watches the pages' tab strip; run carries out a chosen command.
    static TabMenu* Install(PageControl* pages, Run run);

    // The menu for the tab of page `index`, as it would pop up (for tests
    // and the keyboard); the caller owns it.
    QMenu* menuFor(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TabMenu(PageControl* pages, Run run);

    PageControl* pages_;
    Run run_;
};

}  // namespace quorvent::app
