#include "app/tab_menu.h"

#include <QContextMenuEvent>

#include "app/document.h"
#include "app/page_control.h"
#include "core/names.h"

namespace quorvent::app {

bool TabCommandEnabled(const Document& document, int index, TabCommand command) {
    if (index < 0 || index >= document.pageCount()) return false;
    const bool reserved = index > 0 && core::IsReservedStreamName(document.streamName(index));
    switch (command) {
    case TabCommand::ShowInList:
        return true;
    case TabCommand::Rename:
        return index > 0 && !reserved && !document.pageUnreadable(index);
    case TabCommand::Delete:
        return index > 0 && !reserved;
    case TabCommand::Import:
        return document.readOnlyReason(index).isEmpty();
    case TabCommand::Export:
        return !document.pageUnreadable(index);
    }
    return false;
}

QString TabCommandText(TabCommand command) {
    switch (command) {
    case TabCommand::ShowInList:
        return QStringLiteral("一覧に表示(&L)");
    case TabCommand::Rename:
        return QStringLiteral("名前の変更(&M)...");
    case TabCommand::Delete:
        return QStringLiteral("削除(&D)...");
    case TabCommand::Import:
        return QStringLiteral("ファイルから読み込み(&I)...");
    case TabCommand::Export:
        return QStringLiteral("ファイルへ書き出し(&E)...");
    }
    return {};
}

TabMenu* TabMenu::Install(PageControl* pages, Run run) { return new TabMenu(pages, std::move(run)); }

TabMenu::TabMenu(PageControl* pages, Run run) : QObject(pages), pages_(pages), run_(std::move(run)) {
    pages_->tabBar()->installEventFilter(this);
}

QMenu* TabMenu::menuFor(int index) {
    auto* menu = new QMenu(pages_->tabBar());
    menu->setObjectName(QStringLiteral("TabMenu1"));
    const Document& document = pages_->document();
    const PageId id = document.pageId(index);
    for (TabCommand command :
         {TabCommand::ShowInList, TabCommand::Rename, TabCommand::Delete, TabCommand::Import, TabCommand::Export}) {
        if (command == TabCommand::Rename || command == TabCommand::Import) menu->addSeparator();
        QAction* item = menu->addAction(TabCommandText(command));
        item->setEnabled(TabCommandEnabled(document, index, command));
        // The page is found by its identity when the item runs: the menu
        // may outlive pages that go before it.
        connect(item, &QAction::triggered, this, [this, command, id] {
            const int at = pages_->document().indexOf(id);
            if (at >= 0) run_(command, at);
        });
    }
    return menu;
}

bool TabMenu::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ContextMenu || watched != pages_->tabBar())
        return QObject::eventFilter(watched, event);
    auto* asked = static_cast<QContextMenuEvent*>(event);
    TabStrip* bar = pages_->tabBar();
    // From the keyboard the menu is the current tab's, under that tab.
    const bool keyboard = asked->reason() == QContextMenuEvent::Keyboard;
    const int index = keyboard ? bar->currentIndex() : bar->tabAt(asked->pos());
    if (index < 0) return true;
    QMenu* menu = menuFor(index);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QPoint at = keyboard ? bar->mapToGlobal(bar->tabRect(index).bottomLeft()) : asked->globalPos();
    menu->popup(at);
    return true;
}

}  // namespace quorvent::app
