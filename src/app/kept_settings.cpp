#include "app/kept_settings.h"

#include <QCoreApplication>
#include <QSettings>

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

QStringList RecentFiles(QSettings& settings) {
    QStringList list = settings.value(RecentKey).toStringList();
    // A file edited by hand may hold doubles, empties or more than are shown.
    QStringList clean;
    for (const QString& path : list)
        if (!path.isEmpty() && !clean.contains(path) && clean.size() < RecentFilesKept) clean.append(path);
    return clean;
}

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

}  // namespace quorvent::app
