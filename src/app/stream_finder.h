// ファイル > ストリームのあるファイルを探す: a folder walked in the background
// for the files that carry named streams, with its progress and キャンセル;
// each file listed with the number of its streams, their names and their
// total size, Enter or a double click opening it.
#pragma once

#include <QAbstractTableModel>
#include <QDialog>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/stream_walk.h"

class QLabel;
class QPushButton;
class QTableView;
class QTimer;

namespace quorvent::app {

class FoundFiles : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Path, Count, Names, Size, ColumnCount };
    using QAbstractTableModel::QAbstractTableModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void append(std::vector<platform::FileWithStreams> files);
    // The files show below this folder; their tooltips give the whole path.
    void clear(const std::string& root = {});
    const platform::FileWithStreams& file(int row) const { return files_[static_cast<std::size_t>(row)]; }

private:
    std::vector<platform::FileWithStreams> files_;
    std::string root_;
};

class StreamFinder : public QDialog {
    Q_OBJECT
public:
    explicit StreamFinder(QWidget* parent);
    ~StreamFinder() override;

    // Walks the folder (a walk still going is cancelled first).
    void start(const std::string& folder);
    void cancel();
    bool running() const { return running_; }

    FoundFiles* results() const { return model_; }
    QTableView* view() const { return view_; }
    QLabel* progressText() const { return progress_; }

signals:
    // A file chosen to be opened.
    void openRequested(const QString& path);
    // The walk ended, cancelled or not.
    void finished(bool cancelled);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Collect();
    void Stop();

    FoundFiles* model_;
    QTableView* view_;
    QLabel* progress_;
    QPushButton* cancel_;
    QTimer* poll_;
    std::thread worker_;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> done_{false};
    bool running_ = false;
    std::mutex mutex_;
    std::vector<platform::FileWithStreams> pending_;
    platform::WalkProgress progressSeen_;
    bool completed_ = false;
};

}  // namespace quorvent::app
