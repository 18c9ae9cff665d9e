// ヘルプ > バージョン情報: what the program is, its version and its licences.
#pragma once

#include <QString>

class QWidget;

namespace quorvent::app {

// The box's text: name, version, the program's licence and those of the
// editor component and of Qt, with the versions running.
QString AboutText(const QString& version);

// Shows the box for the version built (through the dialog seam) over parent.
void ShowAbout(QWidget* parent);

}  // namespace quorvent::app
