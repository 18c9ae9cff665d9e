#include "app/kept_settings.h"

#include <QSettings>

#include "app/Unit1.h"

namespace quorvent::app {

namespace {

const QString RecentKey = QStringLiteral("recentFiles");

}  // namespace

std::unique_ptr<QSettings> KeptSettings() {
    // The program sets no organization; its name stands for both, so the
    // file has a folder of its own.
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, ApplicationTitle(),
                                       ApplicationTitle());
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
