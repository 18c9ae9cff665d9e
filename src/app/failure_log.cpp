/*
 * Writes a failure as a single qWarning line, as in "open notes.txt: denied"; the exception
 * overload passes its text on without converting it.
 */
#include "app/failure_log.h"

#include <QtGlobal>

#include "app/text_bridge.h"

namespace quorvent::app {

void LogFailure(const platform::Error& error) {
    qWarning("%s %s: %s", error.call.c_str(), qUtf8Printable(ToQString(error.path)),
             qUtf8Printable(ToQString(error.text)));
}

void LogFailure(const char* what, const std::string& path, const char* text) {
    qWarning("%s %s: %s", what, qUtf8Printable(ToQString(path)), text);
}

}  // namespace quorvent::app
