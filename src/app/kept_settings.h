// What stays between runs: the user's settings file, and the recent files
// kept in it.
#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>

class QSettings;
class QTimer;

namespace quorvent::app {

// The settings file in the user's config folder (on Linux
// $XDG_CONFIG_HOME/Quorvent/Quorvent.conf).
std::unique_ptr<QSettings> KeptSettings();
// Writes the file out now. Settings that cannot be written cost the user
// only what they were: the failure is logged, not asked about.
void SyncKeptSettings(QSettings& settings);

// How many recent files the File menu lists.
inline constexpr int RecentFilesKept = 10;

// The recent files, the most recent first.
QStringList RecentFiles(QSettings& settings);
// path first, once, and at most RecentFilesKept in all.
QStringList WithRecent(QStringList list, const QString& path);
void AddRecentFile(QSettings& settings, const QString& path);
void RemoveRecentFile(QSettings& settings, const QString& path);

// A window's kept settings by key.
using KeptValues = QMap<QString, QVariant>;

// Writes what a window keeps a moment after it changes, so a crash loses
// at most that moment's choices and a burst of changes (zoom held down, a
// window dragged) is one write. Only the values that differ from those last
// written or read are written; typing changes none of them.
class KeptSettingsWriter : public QObject {
    Q_OBJECT
public:
    // values gives the window's settings as they are now. The parent, when
    // a widget, is watched for moves, resizes and state changes.
    KeptSettingsWriter(QObject* parent, std::function<KeptValues()> values, int delayMs = 1000);

    // The values as they are now are those in the file (just read).
    void settle();
    // A value changed: written once the delay has passed.
    void schedule();
    // What waits is written at once (the window closes).
    void flush();
    // How many times the file was written.
    int writes() const { return writes_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Write();

    std::function<KeptValues()> values_;
    KeptValues written_;
    QTimer* timer_;
    int writes_ = 0;
};

}  // namespace quorvent::app
