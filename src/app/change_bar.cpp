// The bar that tells of outside changes to the open file.
#include "app/change_bar.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/foreign_changes.h"
#include "app/page_control.h"
#include "app/text_bridge.h"
#include "platform/stamp.h"
#include "platform/streams.h"

namespace quorvent::app {

ChangeBar* ChangeBar::Install(QMainWindow* window, const PageControl* pages, DiskStamps* stamps,
                              std::function<std::string()> fileName) {
    // Taken out first: setting another central widget would delete it.
    QWidget* central = window->takeCentralWidget();
    auto* holder = new QWidget(window);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new ChangeBar(holder, pages, stamps, std::move(fileName));
    layout->addWidget(bar);
    if (central) layout->addWidget(central, 1);
    window->setCentralWidget(holder);
    return bar;
}

ChangeBar::ChangeBar(QWidget* parent, const PageControl* pages, DiskStamps* stamps,
                     std::function<std::string()> fileName)
    : QFrame(parent),
      pages_(pages),
      stamps_(stamps),
      fileName_(std::move(fileName)),
      text_(new QLabel(this)),
      reload_(new QPushButton(QStringLiteral("再読み込み(&R)"), this)),
      close_(new QPushButton(QStringLiteral("閉じる"), this)) {
    setObjectName(QStringLiteral("ChangeBar1"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::ToolTipBase));
    palette.setColor(QPalette::WindowText, palette.color(QPalette::ToolTipText));
    setPalette(palette);
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The bar must never take the keyboard from the page being typed in.
    reload_->setFocusPolicy(Qt::NoFocus);
    close_->setFocusPolicy(Qt::NoFocus);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 3, 6, 3);
    layout->addWidget(text_, 1);
    layout->addWidget(reload_);
    layout->addWidget(close_);
    hide();

    settle_.setSingleShot(true);
    connect(&settle_, &QTimer::timeout, this, [this] { survey(); });
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, [this] { Changed(); });
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { Changed(); });
    connect(reload_, &QPushButton::clicked, this, [this] { emit reloadRequested(); });
    connect(close_, &QPushButton::clicked, this, [this] {
        dismissed_ = text_->text();
        hide();
    });
}

void ChangeBar::Changed() { settle_.start(kSettleMs); }

void ChangeBar::rewatch() { Changed(); }

// The file, the folder that holds it (a file renamed over it, or deleted and
// made again, is a new file the file's own watch does not see), and where
// streams are paths of their own, each stream page's path.
void ChangeBar::Watch(const std::string& file) {
    QStringList wanted;
    if (!file.empty()) {
        const QString path = ToQString(file);
        if (QFileInfo(path).isFile()) wanted << path;
        const QString folder = QFileInfo(path).absolutePath();
        if (QFileInfo(folder).isDir()) wanted << folder;
        if (platform::StreamsHaveOwnPaths(file)) {
            for (int i = 1; i < pages_->count(); ++i) {
                const QString stream = ToQString(file + pages_->document().caption(i));
                if (QFileInfo(stream).isFile()) wanted << stream;
            }
        }
    }
    QStringList gone;
    for (const QString& watched : watcher_.files() + watcher_.directories())
        if (!wanted.contains(watched)) gone << watched;
    if (!gone.isEmpty()) watcher_.removePaths(gone);
    QStringList fresh;
    for (const QString& path : wanted)
        if (!watcher_.files().contains(path) && !watcher_.directories().contains(path)) fresh << path;
    // A volume that cannot be watched is left to the check before each save.
    if (!fresh.isEmpty()) (void)watcher_.addPaths(fresh);
}

void ChangeBar::survey() {
    if (held_) {
        settle_.start(kSettleMs);
        return;
    }
    const std::string file = fileName_();
    Watch(file);
    if (file.empty()) {
        hide();
        return;
    }
    const std::vector<ForeignChange> changes = FindForeignChanges(*stamps_, file, PagesOf(pages_->document(), false));
    const std::vector<std::string> fresh = NewStreams(file, pages_->document(), stamps_->store());
    if (!changes.empty()) emit changesFound(changes);
    if (changes.empty() && fresh.empty()) {
        dismissed_.clear();
        hide();
        return;
    }
    const QString text = ChangeBarText(file, changes, fresh);
    if (text == dismissed_) return;
    text_->setText(text);
    reload_->setEnabled(platform::StreamExists(file, std::string()));
    show();
}

}  // namespace quorvent::app
