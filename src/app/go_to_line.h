// The go-to-line command's dialog and its checks.
#pragma once

class QWidget;

namespace quorvent::app {

class TMemo;

// Asks for a line of the page (1 to its line count) until one is given or
// the dialog is cancelled, refusing other entries with a message, and
// puts the cursor at the start of that line. False when cancelled.
bool GoToLine(QWidget* parent, TMemo* editor);

}  // namespace quorvent::app
