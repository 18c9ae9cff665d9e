// The bar above the pages that says, without a modal box, that another
// program changed the open file or its streams, with 再読み込み and 閉じる.
#pragma once

#include <QFileSystemWatcher>
#include <QFrame>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "app/foreign_changes.h"

class QLabel;
class QMainWindow;
class QPushButton;

namespace quorvent::app {

class DiskStamps;
class PageControl;

class ChangeBar : public QFrame {
    Q_OBJECT
public:
    // Puts a hidden bar above the window's central widget, watching the
    // document that pages, stamps and fileName describe.
    static ChangeBar* Install(QMainWindow* window, const PageControl* pages, DiskStamps* stamps,
                              std::function<std::string()> fileName);

    // Watches the document's file afresh (after it was opened, saved or
    // reloaded, or a new one started) and looks at it again shortly.
    void rewatch();
    // Looks at the file now: shows the bar when another program changed it,
    // hides it when nothing differs any more.
    void survey();

    // While an open or a save runs, what the file shows is the window's own
    // doing: the bar looks again once it is over.
    void setHeld(bool held) { held_ = held; }

    QLabel* textLabel() const { return text_; }
    QPushButton* reloadButton() const { return reload_; }
    QPushButton* closeButton() const { return close_; }

    // How long the bar waits for a burst of changes to end.
    static constexpr int kSettleMs = 150;

signals:
    void reloadRequested();
    // What a look at the file found, whether the bar shows it or not.
    void changesFound(const std::vector<quorvent::app::ForeignChange>& changes);

private:
    ChangeBar(QWidget* parent, const PageControl* pages, DiskStamps* stamps, std::function<std::string()> fileName);
    void Changed();
    void Watch(const std::string& file);

    const PageControl* pages_;
    DiskStamps* stamps_;
    std::function<std::string()> fileName_;
    QLabel* text_;
    QPushButton* reload_;
    QPushButton* close_;
    QFileSystemWatcher watcher_;
    QTimer settle_;
    // What the user closed the bar on; the same again does not bring it back.
    QString dismissed_;
    bool held_ = false;
};

}  // namespace quorvent::app
