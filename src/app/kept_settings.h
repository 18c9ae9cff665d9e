// What stays between runs: the user's settings file, and the recent files
// kept in it.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class QSettings;

namespace quorvent::app {

// The settings file in the user's config folder (on Linux
// $XDG_CONFIG_HOME/Quorvent/Quorvent.conf).
std::unique_ptr<QSettings> KeptSettings();

// How many recent files the File menu lists.
inline constexpr int RecentFilesKept = 10;

// The recent files, the most recent first.
QStringList RecentFiles(QSettings& settings);
// path first, once, and at most RecentFilesKept in all.
QStringList WithRecent(QStringList list, const QString& path);
void AddRecentFile(QSettings& settings, const QString& path);
void RemoveRecentFile(QSettings& settings, const QString& path);

}  // namespace quorvent::app
