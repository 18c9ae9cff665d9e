// Renaming a named stream: the rules a new name must pass (the ones adding
// uses, each refusal with its reason), the rename on disk (the stream under
// its new name first, the old one removed after) and the command that asks
// for the name and keeps the page's text, undo and place.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <string>

#include "platform/result.h"
#include "platform/stream_store.h"

namespace quorvent::app {

class Document;
class TForm1;

// A warning the user must answer (titled 警告, OK).
void Warn(QWidget* parent, const QString& text);

// Why page `index` cannot take `name` (a stream name with its colon), or
// empty when it can: the rules of adding (no other stream page of the name,
// ASCII case aside; no forbidden character; no reserved name), and no name
// that differs from the page's own in case alone. index -1: a new page.
QString RenameRefusal(const Document& document, int index, const std::string& name);

// Writes the bytes of `from` as `to`, reads them back and compares, and only
// then deletes `from`: a crash or a failure between the two leaves both,
// never neither. `to` must not exist yet (nothing is written over). Any
// failure before the delete leaves `from` as it was; betweenSteps runs after
// `to` is written and checked, before `from` goes (for tests).
platform::Status RenameOnDisk(platform::StreamStore& store, const std::string& file, const std::string& from,
                              const std::string& to, const std::function<void()>& betweenSteps = {});

// The command on page `index`: asks for the new name (the field starting
// with the page's name, or after a refusal with what was typed), refuses
// with the reason, then renames the stream on disk at once when it is
// there and the page in every case.
void RenameStreamPage(TForm1& form, Document& document, int index,
                      platform::StreamStore& store = platform::SystemStreamStore());

}  // namespace quorvent::app
