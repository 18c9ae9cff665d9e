/*
 * Lists the files under a folder that carry streams, in a table that fills while the search is
 * still running. A worker thread walks the folder and leaves its finds, its progress and its end
 * state in members guarded by a mutex. A timer on the dialog's own thread collects them, and only
 * there are the table model and the widgets touched. Each start first ends and joins the walk
 * before it, as does destruction. A double click or Return on a row asks for that file to be
 * opened.
 */
#include "app/stream_finder.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QStringList>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "app/text_bridge.h"

namespace quorvent::app {

int FoundFiles::rowCount(const QModelIndex& parent) const {
    // A flat table: a valid parent is a cell, and cells have no children, so it gets zero rows.
    return parent.isValid() ? 0 : static_cast<int>(files_.size());
}

int FoundFiles::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant FoundFiles::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const platform::FileWithStreams& file = files_[static_cast<std::size_t>(index.row())];
    if (role == Qt::TextAlignmentRole && (index.column() == Count || index.column() == Size))
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    switch (index.column()) {
    case Path:
        // Under the root "/data", "/data/a/b.txt" is shown as "a/b.txt", while the tooltip keeps
        // the full path. The size test makes sure that something is left after the root and its
        // separator.
        if (role == Qt::DisplayRole && !root_.empty() && file.path.size() > root_.size() + 1 &&
            file.path.compare(0, root_.size(), root_) == 0)
            return ToQString(std::string_view(file.path).substr(root_.size() + 1));
        return ToQString(file.path);
    case Count:
        // std::size_t may be unsigned long, a type QVariant has no constructor of its own for,
        // hence the cast.
        return static_cast<qulonglong>(file.streams.size());
    case Names: {
        QStringList names;
        for (const core::StreamEntry& entry : file.streams) names << TabText(entry.name);
        return names.join(QStringLiteral(" "));
    }
    case Size:
        return QLocale::system().toString(static_cast<qulonglong>(file.totalBytes));
    default:
        return {};
    }
}

QVariant FoundFiles::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case Path:
        return QStringLiteral("ファイル");
    case Count:
        return QStringLiteral("数");
    case Names:
        return QStringLiteral("ストリーム");
    case Size:
        return QStringLiteral("合計 (バイト)");
    default:
        return {};
    }
}

void FoundFiles::append(std::vector<platform::FileWithStreams> files) {
    if (files.empty()) return;
    // The last row is inclusive: 3 files added to 5 rows announce rows 5 to 7. An empty batch
    // returned above, since its last row would come before its first.
    beginInsertRows({}, rowCount(), rowCount() + static_cast<int>(files.size()) - 1);
    for (platform::FileWithStreams& file : files) files_.push_back(std::move(file));
    endInsertRows();
}

// The reset tells attached views to drop their indexes and selection, so no row of the former
// search is still referred to.
void FoundFiles::clear(const std::string& root) {
    beginResetModel();
    files_.clear();
    root_ = root;
    while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
    endResetModel();
}

// The table, the label and the buttons are made without a parent; adding them to the layouts hands
// them to the dialog, which then deletes them.
StreamFinder::StreamFinder(QWidget* parent)
    : QDialog(parent),
      model_(new FoundFiles(this)),
      view_(new QTableView),
      progress_(new QLabel),
      cancel_(new QPushButton(QStringLiteral("キャンセル"))),
      poll_(new QTimer(this)) {
    setObjectName(QStringLiteral("StreamFinder1"));
    setWindowTitle(QStringLiteral("ストリームのあるファイル"));
    view_->setObjectName(QStringLiteral("StreamFinderList"));
    view_->setModel(model_);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setWordWrap(false);
    view_->verticalHeader()->hide();
    view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view_->verticalHeader()->setDefaultSectionSize(view_->fontMetrics().height() + 4);
    view_->horizontalHeader()->setStretchLastSection(true);
    view_->setColumnWidth(FoundFiles::Path, 320);
    view_->setColumnWidth(FoundFiles::Count, 40);
    view_->setColumnWidth(FoundFiles::Names, 260);
    view_->installEventFilter(this);
    auto* close = new QPushButton(QStringLiteral("閉じる"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(progress_);
    layout->addWidget(view_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    resize(780, 420);
    connect(cancel_, &QPushButton::clicked, this, &StreamFinder::cancel);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    connect(view_, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { emit openRequested(ToQString(model_->file(index.row()).path)); });
    // Closed, it looks no further.
    connect(this, &QDialog::finished, this, &StreamFinder::cancel);
    poll_->setInterval(100);
    connect(poll_, &QTimer::timeout, this, &StreamFinder::Collect);
}

StreamFinder::~StreamFinder() { Stop(); }

// Blocks until the walk returns, so afterwards no other thread uses the members. With no thread
// started, or one already joined by Collect, there is nothing to wait for.
void StreamFinder::Stop() {
    cancelled_ = true;
    if (worker_.joinable()) worker_.join();
}

// Stop comes first for two reasons: the shared members can then be reset without the lock, and
// assigning to a std::thread that is still joinable would end the program.
void StreamFinder::start(const std::string& folder) {
    Stop();
    model_->clear(folder);
    pending_.clear();
    progressSeen_ = {};
    cancelled_ = false;
    done_ = false;
    completed_ = false;
    running_ = true;
    cancel_->setEnabled(true);
    progress_->setText(QStringLiteral("「%1」を調べています...").arg(ToQString(folder)));
    // The folder is captured by value because the thread can outlive the caller's string.
    worker_ = std::thread([this, folder] {
        const bool completed = platform::WalkForStreams(
            folder, cancelled_,
            [this](platform::FileWithStreams file) {
                const std::lock_guard<std::mutex> lock(mutex_);
                pending_.push_back(std::move(file));
            },
            [this](const platform::WalkProgress& progress) {
                const std::lock_guard<std::mutex> lock(mutex_);
                progressSeen_ = progress;
            });
        // Set only after the walk has returned, so whoever sees done_ under the lock also finds
        // the last files in pending_.
        const std::lock_guard<std::mutex> lock(mutex_);
        completed_ = completed;
        done_ = true;
    });
    poll_->start();
}

// Only raises the flag and does not wait. The timer keeps running, so files found up to then are
// still listed and Collect does the closing steps.
void StreamFinder::cancel() { cancelled_ = true; }

void StreamFinder::Collect() {
    std::vector<platform::FileWithStreams> files;
    platform::WalkProgress progress;
    bool done = false;
    bool completed = false;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // The swap empties pending_ in one step and keeps the lock short; the model and view work
        // below runs without it, so the worker is not held up.
        files.swap(pending_);
        progress = progressSeen_;
        done = done_;
        completed = completed_;
    }
    // The first row is selected only when the list stops being empty; later batches leave the
    // user's selection alone.
    const bool first = model_->rowCount() == 0;
    model_->append(std::move(files));
    if (first && model_->rowCount() > 0) view_->selectRow(0);
    QString text = QStringLiteral("%1 ファイル (%2 フォルダー) を調べ、ストリームのあるファイルが %3 個")
                       .arg(progress.files)
                       .arg(progress.folders)
                       .arg(model_->rowCount());
    if (progress.failures > 0) text += QStringLiteral("、調べられなかったもの %1 個").arg(progress.failures);
    if (!done) {
        progress_->setText(text + QStringLiteral(" (調べています...)"));
        return;
    }
    poll_->stop();
    // The worker sets done_ as its last act, so this wait is brief. The mutex must already be
    // released here, as it is by the block above.
    if (worker_.joinable()) worker_.join();
    running_ = false;
    cancel_->setEnabled(false);
    progress_->setText(text + (completed ? QStringLiteral(" (完了)") : QStringLiteral(" (キャンセルしました)")));
    emit finished(!completed);
}

bool StreamFinder::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && view_->currentIndex().isValid()) {
            emit openRequested(ToQString(model_->file(view_->currentIndex().row()).path));
            // The key is consumed here; passed on, Return could also press the dialog's default
            // button.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace quorvent::app
