/*
 * Keeps the recent files list and a set of named values in the user's settings. The list functions
 * read, change and store the whole list on each call. The writer asks a callback for the current
 * values and stores those that differ from the last ones it saw. Moves, resizes and state changes
 * of the parent widget start a delay before that write, and flush writes at once. settle should
 * come before the first write, as it sets the values later ones are compared with.
 */
#include "app/kept_settings.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSettings>
#include <QTimer>
#include <QWidget>

#include "app/failure_log.h"
#include "app/text_bridge.h"

namespace quorvent::app {

namespace {

const QString RecentKey = QStringLiteral("recentFiles");

}  // namespace

std::unique_ptr<QSettings> KeptSettings() {
    // The program sets no organization; its name (the application's, which
    // the program block sets) stands for both, so the file has a folder of
    // its own.
    const QString name = QCoreApplication::applicationName();
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, name, name);
}

void SyncKeptSettings(QSettings& settings) {
    settings.sync();
    if (settings.status() != QSettings::NoError)
        LogFailure("QSettings::sync", FromQString(settings.fileName()), "the settings file could not be written");
}

QStringList RecentFiles(QSettings& settings) {
    QStringList list = settings.value(RecentKey).toStringList();
    // A file edited by hand may hold doubles, empties or more than are shown.
    QStringList clean;
    // The first of several equal paths stays, which keeps the most recent position.
    for (const QString& path : list)
        if (!path.isEmpty() && !clean.contains(path) && clean.size() < RecentFilesKept) clean.append(path);
    return clean;
}

// Removing before prepending moves a known path to the front: a, b, c with c becomes c, a, b.
QStringList WithRecent(QStringList list, const QString& path) {
    list.removeAll(path);
    list.prepend(path);
    while (list.size() > RecentFilesKept) list.removeLast();
    return list;
}

void AddRecentFile(QSettings& settings, const QString& path) {
    settings.setValue(RecentKey, WithRecent(RecentFiles(settings), path));
}

void RemoveRecentFile(QSettings& settings, const QString& path) {
    QStringList list = RecentFiles(settings);
    list.removeAll(path);
    settings.setValue(RecentKey, list);
}

KeptSettingsWriter::KeptSettingsWriter(QObject* parent, std::function<KeptValues()> values, int delayMs)
    : QObject(parent), values_(std::move(values)), timer_(new QTimer(this)) {
    timer_->setSingleShot(true);
    timer_->setInterval(delayMs);
    connect(timer_, &QTimer::timeout, this, [this] { Write(); });
    if (auto* widget = qobject_cast<QWidget*>(parent)) widget->installEventFilter(this);
}

void KeptSettingsWriter::settle() { written_ = values_(); }

// A running timer is not restarted, so a long drag still gets written after the delay instead of
// putting it off with each event.
void KeptSettingsWriter::schedule() {
    if (!timer_->isActive()) timer_->start();
}

void KeptSettingsWriter::flush() {
    timer_->stop();
    Write();
}

// Only observes: the event is passed on to the base class and not consumed.
bool KeptSettingsWriter::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowStateChange:
        schedule();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void KeptSettingsWriter::Write() {
    const KeptValues now = values_();
    const std::unique_ptr<QSettings> settings = KeptSettings();
    bool changed = false;
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        // A value is skipped only if it is unchanged and already stored, so a settled default
        // missing from the settings is still written.
        if (written_.value(it.key()) == it.value() && settings->contains(it.key())) continue;
        settings->setValue(it.key(), it.value());
        changed = true;
    }
    written_ = now;
    if (!changed) return;
    SyncKeptSettings(*settings);
    ++writes_;
}

}  // namespace quorvent::app
