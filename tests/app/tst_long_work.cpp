// Opens and saves that take a while: they go on beside the window, which
// stays busy meanwhile; the progress dialog, cancelling an open, input and
// closing the window during one, and big texts loaded piece by piece.
#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "app/Unit1.h"
#include "app/find_bar.h"
#include "app/status_line.h"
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
ssize_t SlowRead(int fd, void* buffer, std::size_t count) {
    if (g_delayMs > 0) ::usleep(static_cast<useconds_t>(g_delayMs) * 1000);
    return platform::posix::RealSyscalls().read(fd, buffer, count);
}
// Fails, but only after a while: a save that failed at once would be over
// before the window looked, and would not go aside.
int FailingFsync(int) {
    ::usleep(100 * 1000);
    errno = EIO;
    return -1;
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

// Every open and save here goes aside at once, as a big one does.
WindowSettings Aside(int dialogDelayMs = 1000) {
    WindowSettings settings = TestSettings();
    settings.work = {dialogDelayMs, 0, 0};
    return settings;
}

// Waits for the window's open or save to end, running the events as the
// application would.
bool WaitIdle(const TForm1& form) {
    return QTest::qWaitFor([&] { return !form.busy(); }, 120000);
}

}  // namespace

class tst_LongWork : public QObject {
    Q_OBJECT
private slots:
    void slowOpen_data();
    void slowOpen();
    void slowSave_data();
    void slowSave();
    void bigTextInPieces_data();
    void bigTextInPieces();
    void hugeOpen_data();
    void hugeOpen();
    void saveThenGoOn_data();
    void saveThenGoOn();
    void saveFromBothSidesOfTheGap();
    void manyStreams_data();
    void manyStreams();
};

void tst_LongWork::slowOpen_data() {
    QTest::addColumn<bool>("commandLine");
    QTest::addColumn<QString>("action");
    QTest::newRow("command line, to the end") << true << "";
    QTest::newRow("command line, cancel") << true << "cancel";
    QTest::newRow("open command, cancel") << false << "cancel";
    QTest::newRow("open command, Esc") << false << "esc";
    QTest::newRow("open command, close the window") << false << "close";
    QTest::newRow("open command, typing and commands meanwhile") << false << "input";
}

// An open slow enough to outlast the dialog's delay shows the dialog over
// the window. Cancelled, or with the window closed meanwhile, it leaves the
// new document and touches nothing on disk; a close then goes on. Keys typed
// and commands asked for meanwhile do nothing: the document is read whole.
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
    else if (action == "input")
        act = [&form](QProgressDialog*) {
            QVERIFY(form->busy());
            QTest::keyClicks(form->page(0), QStringLiteral("typed"));
            QTest::keyClick(form.get(), Qt::Key_N, Qt::ControlModifier);
            QTest::keyClick(form.get(), Qt::Key_S, Qt::ControlModifier);
        };

    if (commandLine) {
        form = std::make_unique<TForm1>(path, TForm1::Start::WhenShown, Aside());
        // The window comes first, the pages after it.
        QCOMPARE(form->pageCount(), 0);
        Watch watch(form.get(), act);
        form->show();
        QTRY_VERIFY_WITH_TIMEOUT(form->pageCount() > 0 && !form->busy() && !VisibleProgress(), 20000);
        QVERIFY(watch.seen.shown);
        QVERIFY(watch.seen.windowVisible);
        QCOMPARE(watch.seen.title, QStringLiteral("開く"));
        QVERIFY2(watch.seen.label.contains(QStringLiteral("「slow.txt」を開いています")), qPrintable(watch.seen.label));
        QCOMPARE(watch.seen.cancelText, QStringLiteral("キャンセル"));
    } else {
        form = std::make_unique<TForm1>(std::nullopt, Aside());
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        Watch watch(form.get(), act);
        dialogs.fileAnswers = {QString::fromStdString(path)};
        form->Open1->trigger();
        // The command returns with the window busy; the work goes on.
        QVERIFY(form->busy());
        QVERIFY(WaitIdle(*form));
        QVERIFY(watch.seen.shown);
    }
    g_delayMs = 0;
    QVERIFY(!VisibleProgress());
    QVERIFY(dialogs.messages.empty());

    if (action.isEmpty() || action == "input") {
        QCOMPARE(form->pageCount(), 31);
        QCOMPARE(form->page(0)->toPlainText(), QStringLiteral("main text"));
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

void tst_LongWork::slowSave_data() {
    QTest::addColumn<QString>("action");
    QTest::newRow("Esc") << "esc";
    QTest::newRow("close the window") << "close";
}

// A slow save shows the dialog too, without a way to stop it halfway; the
// save ends as it would have. The pages cannot be edited meanwhile, and a
// close asked for meanwhile comes once every page is on disk.
void tst_LongWork::slowSave() {
    QFETCH(QString, action);
    QUORVENT_FOLDER(folder, Volume::Ext4);
    const std::string path = MakeFile(folder, "save.txt", "main", {{":a", "a"}, {":b", "b"}});
    QVERIFY(!path.empty());
    ScriptedDialogs dialogs;
    TForm1 form(path, Aside());
    QVERIFY(WaitIdle(form));
    form.show();
    for (int i = 0; i < 3; ++i) {
        form.page(i)->setPlainText(QStringLiteral("new %1").arg(i));
        form.page(i)->setModified(true);
    }
    platform::posix::SyscallsOverride faults;
    faults->fsync = SlowFsync;
    g_delayMs = 400;
    Watch watch(&form, [&](QProgressDialog* d) {
        QTest::keyClicks(form.page(0), QStringLiteral("typed"));
        if (action == "close")
            form.close();
        else
            QTest::keyClick(d, Qt::Key_Escape);
    });
    QSignalSpy finished(&form, &TForm1::workFinished);
    form.Save1->trigger();
    QVERIFY(form.busy());
    QVERIFY(WaitIdle(form));
    g_delayMs = 0;
    QCOMPARE(finished.count(), 1);
    QVERIFY(watch.seen.shown);
    QCOMPARE(watch.seen.title, QStringLiteral("保存"));
    QVERIFY2(watch.seen.label.contains(QStringLiteral("「save.txt」を保存しています")), qPrintable(watch.seen.label));
    QCOMPARE(watch.seen.cancelText, QString());
    QVERIFY(!VisibleProgress());
    QVERIFY(!form.IsModified());
    QCOMPARE(form.page(0)->toPlainText(), QStringLiteral("new 0"));
    QVERIFY(!form.page(0)->isReadOnly());
    QCOMPARE(ReadBytes(path), std::optional<std::string>("new 0"));
    QCOMPARE(ReadBytes(path, ":b"), std::optional<std::string>("new 2"));
    QVERIFY(dialogs.messages.empty());
    if (action == "close")
        QTRY_VERIFY(!form.isVisible());
    else
        QVERIFY(form.isVisible());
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
    TForm1 form(path, Aside());
    QVERIFY(WaitIdle(form));
    TMemo* page = form.page(0);
    QCOMPARE(page->lines(), shown.count(QLatin1Char('\n')) + 1);
    QVERIFY(PageText(page) == shown);
    QVERIFY(page->documentBytes() == stored.toStdString());
    QVERIFY(!page->isModified());
    QVERIFY(!page->isUndoAvailable());
    QCOMPARE(page->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS), 0);
    page->setModified(true);
    form.SaveDocument();
    QVERIFY(WaitIdle(form));
    QVERIFY(!form.IsModified());
    QVERIFY(ReadBytes(path) == stored.toStdString());
    QVERIFY(dialogs.messages.empty());
}

void tst_LongWork::hugeOpen_data() {
    QTest::addColumn<bool>("cancel");
    QTest::newRow("to the end") << false;
    QTest::newRow("cancel") << true;
}

// A 100 MiB open: the window's thread keeps running its events throughout,
// repainting and answering accessibility queries, while the window is busy.
// Cancelled, it leaves the new document and touches nothing.
void tst_LongWork::hugeOpen() {
    QFETCH(bool, cancel);
    QUORVENT_FOLDER(folder, Volume::Ext4);
    std::string text;
    text.reserve(std::size_t{100} << 20);
    while (text.size() < (std::size_t{100} << 20))
        text += "一行の文字 line of text, 80 bytes or so ........................................\r\n";
    const std::string path = MakeFile(folder, "huge.txt", text);
    QVERIFY(!path.empty());
    struct stat statBefore {};
    QCOMPARE(::stat(path.c_str(), &statBefore), 0);
    ScriptedDialogs dialogs;
    TForm1 form(std::nullopt, Aside(0));
    QVERIFY(Activate(form));

    // A heartbeat on the window's thread, asking the window's accessible
    // tree as a screen reader would and asking for a repaint each time.
    int beatsWhileBusy = 0;
    int answersWhileBusy = 0;
    int paintsWhileBusy = 0;
    qint64 longestGap = 0;
    qint64 longestQuery = 0;
    QElapsedTimer sinceBeat;
    sinceBeat.start();
    QTimer heartbeat;
    heartbeat.setInterval(10);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, sinceBeat.restart());
        if (!form.busy()) return;
        ++beatsWhileBusy;
        QElapsedTimer query;
        query.start();
        if (QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&form)) {
            if (window->text(QAccessible::Name) == form.windowTitle() && window->childCount() > 0) ++answersWhileBusy;
        }
        longestQuery = std::max(longestQuery, query.elapsed());
        form.update();
    });
    // Any widget of the window painted while it is busy.
    struct PaintCount : QObject {
        int* count;
        const TForm1* form;
        PaintCount(int* c, const TForm1* f) : count(c), form(f) {}
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Paint && form->busy())
                if (auto* widget = qobject_cast<QWidget*>(watched); widget && widget->window() == form) ++*count;
            return QObject::eventFilter(watched, event);
        }
    } paints(&paintsWhileBusy, &form);
    qApp->installEventFilter(&paints);

    Watch watch(&form, [&](QProgressDialog* d) {
        if (cancel) QTest::mouseClick(d->findChild<QPushButton*>(), Qt::LeftButton);
    });
    // A volume a little slower than the page cache, so that the cancel
    // surely comes while the stream is read.
    platform::posix::SyscallsOverride faults;
    faults->read = SlowRead;
    g_delayMs = 10;
    heartbeat.start();
    QVERIFY(form.OpenDocument(path));
    QVERIFY(form.busy());
    QVERIFY(WaitIdle(form));
    heartbeat.stop();
    g_delayMs = 0;
    qInfo("beats while busy %d, longest gap %lld ms, longest accessibility query %lld ms, paints %d", beatsWhileBusy,
          longestGap, longestQuery, paintsWhileBusy);
    // A cancelled open is over within a few beats.
    QVERIFY(beatsWhileBusy >= 2);
    QCOMPARE(answersWhileBusy, beatsWhileBusy);
    QVERIFY(paintsWhileBusy > 0);
    QVERIFY(watch.seen.shown);
    QVERIFY(dialogs.messages.empty());
    if (cancel) {
        QCOMPARE(Captions(form), std::vector<std::string>{"NoName"});
        QCOMPARE(form.fileName(), std::string());
        QVERIFY(!form.IsModified());
    } else {
        QCOMPARE(form.fileName(), path);
        QVERIFY(form.page(0)->documentBytes() == text);
        QVERIFY(!form.IsModified());
        QVERIFY(form.page(0)->isEnabled());
    }
    QVERIFY(ReadBytes(path) == text);
    struct stat statAfter {};
    QCOMPARE(::stat(path.c_str(), &statAfter), 0);
    QCOMPARE(statAfter.st_mtim.tv_nsec, statBefore.st_mtim.tv_nsec);
    QCOMPARE(statAfter.st_mtim.tv_sec, statBefore.st_mtim.tv_sec);
}

void tst_LongWork::saveThenGoOn_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("saveFails");
    for (const char* command : {"new", "open", "drop", "close"})
        QTest::newRow(command) << QString::fromLatin1(command) << false;
    QTest::newRow("new, the save fails") << "new" << true;
    QTest::newRow("close, the save fails") << "close" << true;
}

// The commands that ask to save first (New, Open, a drop, the close) go on
// once a save that went aside is over, and only when it succeeded: a failed
// save leaves the document as it was, still modified.
void tst_LongWork::saveThenGoOn() {
    QFETCH(QString, command);
    QFETCH(bool, saveFails);
    QUORVENT_FOLDER(folder, Volume::Ext4);
    const std::string path = MakeFile(folder, "edited.txt", "old", {{":s", "stream"}});
    const std::string other = MakeFile(folder, "other.txt", "other text");
    QVERIFY(!path.empty() && !other.empty());
    ScriptedDialogs dialogs;
    TForm1 form(path, Aside());
    QVERIFY(WaitIdle(form));
    QVERIFY(Activate(form));
    form.page(0)->setPlainText(QStringLiteral("edited"));
    QVERIFY(form.IsModified());
    dialogs.messageAnswers = {ButtonYes};
    dialogs.fileAnswers = {QString::fromStdString(other)};
    std::optional<platform::posix::SyscallsOverride> faults;
    if (saveFails) {
        faults.emplace();
        (*faults)->fsync = FailingFsync;
    }
    if (command == "new")
        form.New1->trigger();
    else if (command == "open")
        form.Open1->trigger();
    else if (command == "drop")
        QVERIFY(DropFiles(form.PageControl1, {other}));
    else
        form.close();
    // The question was answered and the save goes on beside the window.
    QCOMPARE(dialogs.messages.size(), std::size_t{1});
    QVERIFY(form.busy());
    QVERIFY(WaitIdle(form));
    faults.reset();
    if (saveFails) {
        QCOMPARE(dialogs.messages.size(), std::size_t{2});
        QCOMPARE(dialogs.messages.back().request.text, QStringLiteral("保存に失敗しました."));
        QCOMPARE(form.fileName(), path);
        QVERIFY(form.IsModified());
        QCOMPARE(form.page(0)->toPlainText(), QStringLiteral("edited"));
        QVERIFY(form.isVisible());
        QCOMPARE(ReadBytes(path), std::optional<std::string>("old"));
        return;
    }
    QCOMPARE(ReadBytes(path), std::optional<std::string>("edited"));
    QCOMPARE(ReadBytes(path, ":s"), std::optional<std::string>("stream"));
    QCOMPARE(dialogs.messages.size(), std::size_t{1});
    if (command == "new") {
        QCOMPARE(Captions(form), std::vector<std::string>{"NoName"});
    } else if (command == "close") {
        QTRY_VERIFY(!form.isVisible());
    } else {
        QVERIFY(WaitIdle(form));
        QCOMPARE(form.fileName(), other);
        QCOMPARE(form.page(0)->toPlainText(), QStringLiteral("other text"));
    }
    QVERIFY(!form.IsModified());
}

// A page is written from where its editor holds the bytes, on either side
// of the gap the component keeps for insertions. The window goes on
// meanwhile: the status line looks at the line breaks, the find bar marks
// the lines on view as the page scrolls, the cursor moves. None of that
// may move the text under the writer (a debug build asserts that nothing
// asks for it whole), and the stream gets exactly the page's bytes.
void tst_LongWork::saveFromBothSidesOfTheGap() {
    QUORVENT_FOLDER(folder, Volume::Ext4);
    // Over the size whose line breaks are looked at in slices after a pause.
    std::string old;
    for (int i = 0; old.size() < (std::size_t{6} << 20); ++i) old += "line " + std::to_string(i) + "\r\n";
    const std::string path = MakeFile(folder, "gap.txt", old);
    QVERIFY(!path.empty());
    ScriptedDialogs dialogs;
    TForm1 form(path, Aside());
    QVERIFY(WaitIdle(form));
    QVERIFY(Activate(form));
    TMemo* page = form.page(0);
    // Typed between a CR and its LF, so that the gap parts them: the page's
    // breaks stay all CR LF only if a look at them reads across the gap.
    const std::size_t at = old.find("\r\nline 100000\r\n") + 1;
    const std::string typed = "\nline X\r";
    page->SendScintilla(QsciScintillaBase::SCI_INSERTTEXT, static_cast<unsigned long>(at), typed.c_str());
    const std::string expected = old.substr(0, at) + typed + old.substr(at);
    const long gap = page->SendScintilla(QsciScintillaBase::SCI_GETGAPPOSITION);
    QCOMPARE(gap, static_cast<long>(at + typed.size()));
    page->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, static_cast<unsigned long>(at));
    form.FindBar1->open(FindBar::Mode::Find);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("line"));

    platform::posix::SyscallsOverride faults;
    faults->fsync = SlowFsync;
    // Long enough for twenty looks with room to spare on a loaded machine.
    g_delayMs = 500;
    int looks = 0;
    bool held = false;
    std::vector<long> gaps;
    QTimer meanwhile;
    meanwhile.setInterval(40);
    connect(&meanwhile, &QTimer::timeout, &form, [&] {
        if (!form.busy()) return;
        held = held || page->bytesHeld();
        page->SendScintilla(QsciScintillaBase::SCI_LINESCROLL, 0UL, looks % 2 ? 3L : -3L);
        page->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, static_cast<unsigned long>(at - looks));
        // Later on, once the look begun by the typing is over, the whole
        // page is looked at at once.
        if (looks >= 16) form.StatusLine1->updateNow();
        gaps.push_back(page->SendScintilla(QsciScintillaBase::SCI_GETGAPPOSITION));
        ++looks;
    });
    meanwhile.start();
    form.Save1->trigger();
    QVERIFY(form.busy());
    QVERIFY(WaitIdle(form));
    g_delayMs = 0;
    meanwhile.stop();

    QVERIFY(dialogs.messages.empty());
    QVERIFY(held);
    QVERIFY2(looks >= 20, qPrintable(QString::number(looks)));
    QCOMPARE(gaps, std::vector<long>(gaps.size(), gap));
    QVERIFY(!page->bytesHeld());
    QVERIFY(!page->isReadOnly());
    QVERIFY(!form.IsModified());
    QVERIFY(ReadBytes(path) == expected);
    QCOMPARE(form.StatusLine1->lineBreakText(), QStringLiteral("CR LF"));
    // The lines on view were marked on both sides of the gap.
    const auto marked = [&](std::size_t place) {
        return page->SendScintilla(QsciScintillaBase::SCI_INDICATORALLONFOR, static_cast<unsigned long>(place)) != 0;
    };
    QVERIFY(marked(old.rfind("line", at)));
    QVERIFY(marked(expected.find("line", gap)));
    QCOMPARE(page->SendScintilla(QsciScintillaBase::SCI_GETGAPPOSITION), gap);
}

void tst_LongWork::manyStreams_data() {
    QTest::addColumn<bool>("cancel");
    QTest::newRow("to the end") << false;
    QTest::newRow("cancel") << true;
}

// Thousands of pages are made a slice at a time while their streams are
// read, whichever ends first: the document comes out whole and in order,
// or, cancelled, as a new one.
void tst_LongWork::manyStreams() {
    QFETCH(bool, cancel);
    QUORVENT_FOLDER(folder, Volume::Tmpfs);
    Streams streams;
    for (int i = 0; i < 1500; ++i) streams.push_back({":n" + std::to_string(10000 + i), "text " + std::to_string(i)});
    const std::string path = MakeFile(folder, "many.txt", "main", streams);
    QVERIFY(!path.empty());
    ScriptedDialogs dialogs;
    // Cancelled with the dialog up.
    TForm1 form(std::nullopt, Aside(cancel ? 0 : 1000));
    form.show();
    QVERIFY(form.OpenDocument(path));
    QVERIFY(form.busy());
    if (cancel) form.close();
    QVERIFY(WaitIdle(form));
    QVERIFY(dialogs.messages.empty());
    if (cancel) {
        QCOMPARE(Captions(form), std::vector<std::string>{"NoName"});
        QTRY_VERIFY(!form.isVisible());
        return;
    }
    QCOMPARE(form.pageCount(), 1501);
    const std::vector<std::string> captions = Captions(form);
    for (int i : {0, 1, 199, 200, 201, 777, 1499})
        QCOMPARE(captions[static_cast<std::size_t>(i) + 1], ":n" + std::to_string(10000 + i));
    QCOMPARE(form.page(1500)->toPlainText(), QStringLiteral("text 1499"));
    QCOMPARE(form.page(0)->toPlainText(), QStringLiteral("main"));
    QVERIFY(!form.IsModified());
    QVERIFY(form.PageControl1->tabBar()->isVisible());
}

QTEST_MAIN(tst_LongWork)
#include "tst_long_work.moc"
