// Files with named streams on real volumes, and a window under test.
#pragma once

#include <QMetaType>
#include <QString>
#include <QTest>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/Unit1.h"
#include "support/testbed.h"

namespace quorvent::app::testing {

using Streams = std::vector<std::pair<std::string, std::string>>;  // name, bytes

// How a window under test works. The tests look at a document right after
// the call that opened or saved it, on a machine that may be slow
// (sanitizers, parallel builds): every open and save is over when its call
// returns, as a small one is for the user. The edit log is off. Tests of
// long work and of the log change what they are about.
WindowSettings TestSettings();

// Writes a file with its content and named streams through the platform
// layer; fails the test (QVERIFY-style, returns empty) when it cannot.
std::string MakeFile(const std::string& folder, const std::string& name, const std::string& content,
                     const Streams& streams = {});

// The bytes of a stream ("" = the main stream), or nothing when unreadable.
std::optional<std::string> ReadBytes(const std::string& file, const std::string& stream = {});

// A fresh folder on the volume, or an empty string after QSKIP/QFAIL has
// been arranged through the returned reason (see QUORVENT_FOLDER).
testbed::Lookup Folder(testbed::Volume volume);

// The texts of the pages' tabs and the pages' captions, in order.
std::vector<std::string> Captions(const TForm1& form);

// A data table of one column "volume", a row per volume named after it.
void VolumeRows(std::initializer_list<testbed::Volume> volumes);

// A row of a table whose first column is "volume", named after the volume
// and what, with the volume in it; the caller adds the other columns' data.
QTestData& VolumeRow(testbed::Volume volume, const QString& what);

// Edits a page as typing and pasting do: text replaces the whole text, or
// goes in at a byte offset, each "\n" becoming the line break that Return
// types on that page. Undoable, and sets the page's modified flag itself.
void Type(TMemo* editor, const QString& text);
void TypeAt(TMemo* editor, int offset, const QString& text);

// Typed key by key; a character no key of the test's keyboard has comes as
// a key event with its text alone, as an input method's commit would
// (keyClicks takes Latin-1 only).
void TypeKeys(QWidget* widget, const QString& text);

// A page's text with the line breaks it types shown as "\n", every other
// byte as it is.
QString PageText(const TMemo* editor);

// Shows the window and makes it the active one, as a click on it would.
bool Activate(QWidget& window);
// A key as the user presses it: to whatever has the keyboard focus.
void Press(const QKeySequence& key);
QWidget* Focus();

// Drags local files over a widget and drops them there, as the system's
// drag and drop delivers them; false when the drag was not taken.
bool DropFiles(QWidget* target, const std::vector<std::string>& paths);

}  // namespace quorvent::app::testing

Q_DECLARE_METATYPE(quorvent::testbed::Volume)

// Puts a fresh folder on the volume into var, or skips (fails in CI) the test.
#define QUORVENT_FOLDER(var, volume)                                                                                 \
    const ::quorvent::testbed::Lookup var##_lookup = ::quorvent::app::testing::Folder(volume);                       \
    if (var##_lookup.path.empty()) {                                                                                 \
        if (::quorvent::testbed::MissingIsFailure()) QFAIL(qPrintable(QString::fromStdString(var##_lookup.reason))); \
        QSKIP(qPrintable(QString::fromStdString(var##_lookup.reason)));                                              \
    }                                                                                                                \
    const std::string var = var##_lookup.path
