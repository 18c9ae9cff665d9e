// Helpers shared by the window's tests.
#include "app_test_support.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include "platform/streams.h"

namespace quorvent::app::testing {

// The two limits are 600000 ms, ten minutes, so small work in a test stays well inside them even
// on a slow machine. Fields not set here keep what WindowSettings gives them.
WindowSettings TestSettings() {
    WindowSettings settings;
    settings.work.atOnceMs = 600000;
    settings.work.bigAtOnceMs = 600000;
    return settings;
}

std::string MakeFile(const std::string& folder, const std::string& name, const std::string& content,
                     const Streams& streams) {
    // The folder must not be empty: joined this way it would give a path at the root.
    // QUORVENT_FOLDER ends the test before that can happen.
    const std::string path = folder + "/" + name;
    platform::Status status = platform::WriteStream(path, std::string(), content);
    if (!status.ok()) {
        qWarning("cannot write %s: %s", path.c_str(), status.error().text.c_str());
        return {};
    }
    // A failure here leaves the file and the streams written so far on disk; the caller sees only
    // the empty path.
    for (const auto& [stream, bytes] : streams) {
        status = platform::WriteStream(path, stream, bytes);
        if (!status.ok()) {
            qWarning("cannot write %s%s: %s", path.c_str(), stream.c_str(), status.error().text.c_str());
            return {};
        }
    }
    return path;
}

std::optional<std::string> ReadBytes(const std::string& file, const std::string& stream) {
    platform::ErrorOr<std::string> bytes = platform::ReadStream(file, stream);
    if (!bytes) return std::nullopt;
    return *bytes;
}

namespace {

// Expects bare "\n" in text: on a page with Windows line ends "a\nb" becomes the four bytes a, CR,
// LF, b, while a "\r\n" passed in would end up as "\r\r\n".
QByteArray Typed(const TMemo* editor, QString text) {
    if (editor->eolMode() == QsciScintilla::EolWindows) text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return text.toUtf8();
}

}  // namespace

void Type(TMemo* editor, const QString& text) {
    const QByteArray bytes = Typed(editor, text);
    // An end of -1 means the end of the document, so the replacement below takes the place of the
    // whole text.
    editor->SendScintilla(QsciScintillaBase::SCI_SETSEL, 0, -1);
    editor->SendScintilla(QsciScintillaBase::SCI_REPLACESEL, 0UL, bytes.constData());
}

// The offset counts UTF-8 bytes with the page's real line ends: after "é" it is 2, and on a
// Windows page the b of "a\nb" is at 3.
void TypeAt(TMemo* editor, int offset, const QString& text) {
    const QByteArray bytes = Typed(editor, text);
    editor->SendScintilla(QsciScintillaBase::SCI_INSERTTEXT, static_cast<unsigned long>(offset), bytes.constData());
}

void TypeKeys(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() < 0x80)
            QTest::keyClicks(widget, QString(c));
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// Undoes what Typed does to line breaks, so a test can compare with the text it typed.
QString PageText(const TMemo* editor) {
    QString text = editor->toPlainText();
    if (editor->eolMode() == QsciScintilla::EolWindows) text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return text;
}

bool Activate(QWidget& window) {
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    // Activation arrives through the event loop, so this waits for it; false means it timed out.
    return QTest::qWaitForWindowActive(&window);
}

void Press(const QKeySequence& key) {
    // Only the first chord of a sequence is sent. Some widget must have the focus by now, so call
    // Activate first.
    const QKeyCombination combination = key[0];
    QTest::keyClick(QApplication::focusWidget(), combination.key(), combination.keyboardModifiers());
}

QWidget* Focus() { return QApplication::focusWidget(); }

testbed::Lookup Folder(testbed::Volume volume) { return testbed::Find(volume); }

std::vector<std::string> Captions(const TForm1& form) {
    std::vector<std::string> out;
    for (int i = 0; i < form.pageCount(); ++i) out.push_back(form.page(i)->caption());
    return out;
}

void VolumeRows(std::initializer_list<testbed::Volume> volumes) {
    QTest::addColumn<testbed::Volume>("volume");
    for (testbed::Volume volume : volumes) QTest::newRow(testbed::VolumeName(volume)) << volume;
}

QTestData& VolumeRow(testbed::Volume volume, const QString& what) {
    // Returns the row so that the caller can stream the remaining columns, in the order they were
    // added.
    return QTest::addRow("%s, %s", testbed::VolumeName(volume), qPrintable(what)) << volume;
}

bool DropFiles(QWidget* target, const std::vector<std::string>& paths) {
    QMimeData mime;
    QList<QUrl> urls;
    for (const std::string& path : paths) urls << QUrl::fromLocalFile(QString::fromStdString(path));
    mime.setUrls(urls);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    // Drag events start out ignored, so the target has to accept this one before a drop is sent.
    // The result says nothing of what the drop itself did.
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    return true;
}

}  // namespace quorvent::app::testing
