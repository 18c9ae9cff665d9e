// The hourglass for the whole application while an operation runs.
#pragma once

#include <QApplication>

namespace quorvent::app {

// Set for the lifetime of the object, so every way out of the operation,
// an exception included, puts the cursor back.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace quorvent::app
