// Opens and saves that take a while: the progress dialog, cancelling an
// open, closing the window during one, and big texts loaded piece by piece.
#include <QApplication>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>

#include "app/Unit1.h"
#include "app/long_work.h"
#include "app/text_bridge.h"
#include "app_test_support.h"
#include "core/names.h"
#include "platform/posix/syscalls_posix.h"
#include "platform/streams.h"
#include "scripted_dialogs.h"

using namespace quorvent;
using namespace quorvent::app;
using namespace quorvent::app::testing;
using testbed::Volume;

namespace {

// Each stream read or listed waits this long: a volume that answers slowly.
std::atomic<int> g_delayMs{0};
ssize_t SlowGetxattr(const char* path, const char* name, void* value, std::size_t size) {
    if (g_delayMs > 0) ::usleep(static_cast<useconds_t>(g_delayMs) * 1000);
    return platform::posix::RealSyscalls().getxattr(path, name, value, size);
}
int SlowFsync(int fd) {
    if (g_delayMs > 0) ::usleep(static_cast<useconds_t>(g_delayMs) * 1000);
    return platform::posix::RealSyscalls().fsync(fd);
}

// What a visible progress dialog showed, seen from a timer while the work
// runs; the timer may also act on it.
struct Seen {
    bool shown = false;
    QString title;
    QString label;
    QString cancelText;
    bool windowVisible = false;
};

QProgressDialog* VisibleProgress() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QProgressDialog*>(w); dialog && dialog->isVisible()) return dialog;
    return nullptr;
}

// Records what the progress dialog showed when it came up, then runs act on
// it. No time limit: the dialog stays up as long as the work.
class Watch {
public:
    Watch(const TForm1* form, std::function<void(QProgressDialog*)> act)
        : answer_(
              [this, form, act = std::move(act)](QProgressDialog* dialog) {
                  seen.shown = true;
                  seen.title = dialog->windowTitle();
                  if (auto* label = dialog->findChild<QLabel*>()) seen.label = label->text();
                  if (auto* button = dialog->findChild<QPushButton*>()) seen.cancelText = button->text();
                  seen.windowVisible = form->isVisible();
                  if (act) act(dialog);
              },
              WhenShown<QProgressDialog>::kNoLimit) {}
    Seen seen;

private:
    WhenShown<QProgressDialog> answer_;
};

std::map<std::string, std::string> AllStreams(const std::string& path) {
    std::map<std::string, std::string> out;
    if (auto main = ReadBytes(path)) out[""] = *main;
    if (auto names = platform::ListNamedStreams(path))
        for (const core::StreamEntry& e : *names) out[e.name] = ReadBytes(path, e.name).value_or("<unreadable>");
    return out;
}

}  // namespace

class tst_LongWork : public QObject {
    Q_OBJECT
private slots:
    void slowOpen_data();
    void slowOpen();
    void slowSave();
    void bigTextInPieces_data();
    void bigTextInPieces();
};

void tst_LongWork::slowOpen_data() {
    QTest::addColumn<bool>("commandLine");
    QTest::addColumn<QString>("action");
    QTest::newRow("command line, to the end") << true << "";
    QTest::newRow("command line, cancel") << true << "cancel";
    QTest::newRow("open command, cancel") << false << "cancel";
    QTest::newRow("open command, Esc") << false << "esc";
    QTest::newRow("open command, close the window") << false << "close";
}

// An open slow enough to outlast the dialog's delay shows the dialog over
// the window. Cancelled, or with the window closed meanwhile, it leaves the
// new document and touches nothing on disk; a close then goes on.
void tst_LongWork::slowOpen() {
    QFETCH(bool, commandLine);
    QFETCH(QString, action);
    QUORVENT_FOLDER(folder, Volume::Ext4);
    Streams streams;
    for (int i = 0; i < 30; ++i) streams.push_back({":s" + std::to_string(100 + i), std::string(20, 'a' + i % 26)});
    const std::string path = MakeFile(folder, "slow.txt", "main text", streams);
    QVERIFY(!path.empty());
    const auto before = AllStreams(path);
    struct stat statBefore {};
    QCOMPARE(::stat(path.c_str(), &statBefore), 0);

    ScriptedDialogs dialogs;
    platform::posix::SyscallsOverride faults;
    faults->getxattr = SlowGetxattr;
    g_delayMs = 30;

    std::unique_ptr<TForm1> form;
    std::function<void(QProgressDialog*)> act;
    if (action == "cancel")
        act = [](QProgressDialog* d) { QTest::mouseClick(d->findChild<QPushButton*>(), Qt::LeftButton); };
    else if (action == "esc")
        act = [](QProgressDialog* d) { QTest::keyClick(d, Qt::Key_Escape); };
    else if (action == "close")
        act = [&form](QProgressDialog*) { form->close(); };

    if (commandLine) {
        form = std::make_unique<TForm1>(path, TForm1::Start::WhenShown);
        // The window comes first, the pages after it.
        QCOMPARE(form->pageCount(), 0);
        Watch watch(form.get(), act);
        form->show();
        QTRY_VERIFY_WITH_TIMEOUT(form->pageCount() > 0 && !LongWork::Current() && !VisibleProgress(), 20000);
        QVERIFY(watch.seen.shown);
        QVERIFY(watch.seen.windowVisible);
        QCOMPARE(watch.seen.title, QStringLiteral("開く"));
        QVERIFY2(watch.seen.label.contains(QStringLiteral("「slow.txt」を開いています")), qPrintable(watch.seen.label));
        QCOMPARE(watch.seen.cancelText, QStringLiteral("キャンセル"));
    } else {
        form = std::make_unique<TForm1>(std::nullopt);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        Watch watch(form.get(), act);
        dialogs.fileAnswers = {QString::fromStdString(path)};
        form->Open1->trigger();
        QVERIFY(watch.seen.shown);
    }
    g_delayMs = 0;
    QVERIFY(!VisibleProgress());
    QVERIFY(dialogs.messages.empty());

    if (action.isEmpty()) {
        QCOMPARE(form->pageCount(), 31);
        QCOMPARE(form->fileName(), path);
        QCOMPARE(form->page(30)->toPlainText(), QString(20, QLatin1Char('a' + 29 % 26)));
        QVERIFY(!form->IsModified());
    } else {
        QCOMPARE(Captions(*form), std::vector<std::string>{"NoName"});
        QCOMPARE(form->fileName(), std::string());
        QCOMPARE(form->windowTitle(), QStringLiteral("Quorvent"));
        QVERIFY(!form->IsModified());
    }
    if (action == "close")
        QTRY_VERIFY(!form->isVisible());
    else
        QVERIFY(form->isVisible());
    QCOMPARE(AllStreams(path), before);
    struct stat statAfter {};
    QCOMPARE(::stat(path.c_str(), &statAfter), 0);
    QCOMPARE(statAfter.st_mtim.tv_sec, statBefore.st_mtim.tv_sec);
    QCOMPARE(statAfter.st_mtim.tv_nsec, statBefore.st_mtim.tv_nsec);
}

// A slow save shows the dialog too, without a way to stop it halfway; the
// save ends as it would have.
void tst_LongWork::slowSave() {
    QUORVENT_FOLDER(folder, Volume::Ext4);
    const std::string path = MakeFile(folder, "save.txt", "main", {{":a", "a"}, {":b", "b"}});
    QVERIFY(!path.empty());
    ScriptedDialogs dialogs;
    TForm1 form(path);
    form.show();
    for (int i = 0; i < 3; ++i) {
        form.page(i)->setPlainText(QStringLiteral("new %1").arg(i));
        form.page(i)->setModified(true);
    }
    platform::posix::SyscallsOverride faults;
    faults->fsync = SlowFsync;
    g_delayMs = 400;
    Watch watch(&form, [](QProgressDialog* d) { QTest::keyClick(d, Qt::Key_Escape); });
    QVERIFY(form.SaveDocument());
    g_delayMs = 0;
    QVERIFY(watch.seen.shown);
    QCOMPARE(watch.seen.title, QStringLiteral("保存"));
    QVERIFY2(watch.seen.label.contains(QStringLiteral("「save.txt」を保存しています")), qPrintable(watch.seen.label));
    QCOMPARE(watch.seen.cancelText, QString());
    QVERIFY(!VisibleProgress());
    QVERIFY(!form.IsModified());
    QCOMPARE(ReadBytes(path), std::optional<std::string>("new 0"));
    QCOMPARE(ReadBytes(path, ":b"), std::optional<std::string>("new 2"));
    QVERIFY(dialogs.messages.empty());
}

void tst_LongWork::bigTextInPieces_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("shown");
    const int piece = 1 << 20;  // characters an editor takes at a time
    QByteArray lines;
    QString linesShown;
    for (int i = 0; lines.size() < 5 * piece / 2; ++i) {
        const QByteArray line = QByteArray::number(i) + " 行 line" + (i % 3 ? "\n" : "\r\n");
        lines += line;
        linesShown += QString::fromUtf8(line).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    }
    QTest::newRow("lines") << lines << linesShown;
    // One line whose CR LF falls on the first piece's end.
    const QByteArray crlf = QByteArray(piece - 1, 'a') + "\r\n" + QByteArray(10, 'b');
    QTest::newRow("CR LF across a piece's end")
        << crlf << QString(piece - 1, QLatin1Char('a')) + "\n" + QString(10, QLatin1Char('b'));
    // One line of surrogate pairs, the first piece ending inside one.
    const QByteArray pairs = "x" + QByteArray("\xF0\x9F\x98\x80").repeated(piece);
    QTest::newRow("surrogate pair across a piece's end") << pairs << QString::fromUtf8(pairs);
}

// A text larger than what goes into the editor at once comes out exactly as
// a single piece would: no break added or lost, no character split, nothing
// to undo, the cursor at the start, not modified; and saved unchanged.
void tst_LongWork::bigTextInPieces() {
    QFETCH(QByteArray, stored);
    QFETCH(QString, shown);
    QUORVENT_FOLDER(folder, Volume::Ext4);
    const std::string path = MakeFile(folder, "big.txt", stored.toStdString());
    QVERIFY(!path.empty());
    ScriptedDialogs dialogs;
    TForm1 form(path);
    TMemo* page = form.page(0);
    QCOMPARE(page->lines(), shown.count(QLatin1Char('\n')) + 1);
    QVERIFY(PageText(page) == shown);
    QVERIFY(page->documentBytes() == stored.toStdString());
    QVERIFY(!page->isModified());
    QVERIFY(!page->isUndoAvailable());
    QCOMPARE(page->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS), 0);
    page->setModified(true);
    QVERIFY(form.SaveDocument());
    QVERIFY(ReadBytes(path) == stored.toStdString());
    QVERIFY(dialogs.messages.empty());
}

QTEST_MAIN(tst_LongWork)
#include "tst_long_work.moc"
