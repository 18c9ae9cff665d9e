// The window at start-up and the opening of a file with its named streams.
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/Unit1.h"
#include "app/change_bar.h"
#include "app/text_bridge.h"
#include "app_test_support.h"
#include "core/names.h"
#include "platform/posix/syscalls_posix.h"
#include "platform/streams.h"
#include "scripted_dialogs.h"
#include "support/reserved_names.h"

using namespace quorvent;
using namespace quorvent::app;
using namespace quorvent::app::testing;
using testbed::Volume;

namespace {
using testhelp::kFirstReserved;
using testhelp::kThirdReserved;

// The path whose open the injected fault refuses.
std::string g_refusedPath;
// The hook holds no state of its own, so the path to refuse comes from g_refusedPath. The match is
// exact: with "/t/locked.txt:b" set, "/t/locked.txt" still opens. EACCES has to be in errno before
// the return, as a failing open reports its reason there. While g_refusedPath is empty, any
// ordinary path goes through to the real call.
int RefusingOpen(const char* path, int flags, mode_t mode) {
    if (g_refusedPath == path) {
        errno = EACCES;
        return -1;
    }
    return platform::posix::RealSyscalls().open(path, flags, mode);
}

// The value of user.b is refused with EIO for g_refusedPath.
ssize_t FailingGetxattr(const char* path, const char* name, void* value, std::size_t size) {
    if (size > 0 && g_refusedPath == path && std::strcmp(name, "user.b") == 0) {
        errno = EIO;
        return -1;
    }
    return platform::posix::RealSyscalls().getxattr(path, name, value, size);
}

// A save of text over path whose process dies right before the cut, as a
// crash would stop it: the new bytes over the old, the journal left behind.
bool SaveCutShortByACrash(const std::string& path, const std::string& text) {
    // fork copies unwritten stdio buffers into the child. Emptying them first leaves the child no
    // pending test output that could appear a second time.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The hook is set in the child's copy of memory, so the parent keeps a working ftruncate.
        // Status 77 differs from the 0 and 1 of the next line, which tells a death at the cut from
        // a save that ran to its end. _exit skips exit handlers and destructors, so nothing tidies
        // up after the save, just as in a crash.
        platform::posix::ActiveSyscalls().ftruncate = [](int, off_t) -> int { ::_exit(77); };
        ::_exit(platform::WriteStream(path, "", text).ok() ? 0 : 1);
    }
    // True only if the child ended by itself with 77. A save that never called ftruncate ends with
    // 0 or 1 and gives false, so text must be shorter than the file for a cut to be needed.
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 77;
}
}  // namespace

class tst_Open : public QObject {
    Q_OBJECT
private slots:
    void newDocument();
    void captions_data();
    void captions();
    void opensStreamsSorted_data();
    void opensStreamsSorted();
    void reservedStreamsLastAndReadOnly();
    void loadRule();
    void anUnreadableStreamOpensReadOnly_data();
    void anUnreadableStreamOpensReadOnly();
    void commandLine_data();
    void commandLine();
    void openingNothingLeavesNoPages();
    void tabTextIsData();
    void errorReportFullStop_data();
    void errorReportFullStop();
    void tabStripHasFocusAtStart();
    void largeStreamOnNtfs();
    void interruptedSaveIsSettledAtOpen();
};

void tst_Open::newDocument() {
    TForm1 form(std::nullopt, TestSettings());
    QCOMPARE(form.pageCount(), 1);
    QCOMPARE(form.page(0)->caption(), std::string("NoName"));
    QCOMPARE(form.PageControl1->tabText(0), QStringLiteral("NoName"));
    QCOMPARE(form.windowTitle(), QStringLiteral("Quorvent"));
    QCOMPARE(form.activePage(), form.page(0));
    QVERIFY(!form.page(0)->isReadOnly());
    QVERIFY(!form.IsModified());
    QVERIFY(form.fileName().empty());
    // The window definition: every menu item with its caption and shortcut.
    QCOMPARE(form.Save1->text(), QStringLiteral("上書き保存(&S)"));
    QCOMPARE(form.Save1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
    QCOMPARE(form.SaveAs1->shortcut(), QKeySequence(Qt::Key_F12));
    QCOMPARE(form.mn_PrevStream1->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F6));
    // The recent files' submenu sits above the separator before 終了.
    QCOMPARE(form.File1->actions().size(), 8);
    QCOMPARE(form.File1->actions().at(4), form.FindFilesWithStreams1);
    QCOMPARE(form.File1->actions().at(5), form.Recent1->menuAction());
    QCOMPARE(form.Recent1->title(), QStringLiteral("最近使ったファイル(&R)"));
    QVERIFY(form.File1->actions().at(6)->isSeparator());
    // The Edit menu's own items, Redo after Undo, then the finding commands
    // after a separator.
    QCOMPARE(form.Edit1->actions().size(), 16);
    QCOMPARE(form.Edit1->actions().at(1), form.Redo1);
    QCOMPARE(form.Redo1->text(), QStringLiteral("やり直し(&R)"));
    QCOMPARE(form.Redo1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Y));
    QCOMPARE(form.Edit1->actions().at(7), form.mn_SelectAll1);
    QVERIFY(form.Edit1->actions().at(8)->isSeparator());
    // The Stream menu: adding and deleting, the page's own commands (as in a
    // tab's menu), the list, the next and previous page.
    QCOMPARE(form.mn_Stream0->actions(),
             (QList<QAction*>{form.mn_StreamAdd1, form.mn_StreamAddFile1, form.mn_StreamDel1, form.mn_StreamRename1,
                              form.mn_StreamImport1, form.mn_StreamExport1, form.N9, form.mn_StreamShowInList1,
                              form.mn_StreamFind1, form.N2, form.mn_NextStream1, form.mn_PrevStream1}));
    // The menu bar ends with Help, which holds the About box.
    QStringList bar;
    for (QAction* menu : form.MainMenu1->actions()) bar << menu->text();
    QCOMPARE(bar, (QStringList{"ファイル(&F)", "編集(&E)", "ストリーム(&S)", "表示(&V)", "ヘルプ(&H)"}));
    QCOMPARE(form.Help1->actions(), QList<QAction*>{form.About1});
    QCOMPARE(form.About1->text(), QStringLiteral("バージョン情報(&A)..."));
    // The client area below the menu bar: the page control and the status bar.
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.centralWidget()->width(), 511);
    QCOMPARE(form.centralWidget()->height() + form.StatusBar1->height(), 331);
    QCOMPARE(form.StatusBar1->height(), 19);
    QVERIFY(form.StatusBar1->isSizeGripEnabled());
}

// The caption is whatever follows the last slash, so "/d/x:y.txt" gives "x:y.txt" with its colon
// kept. An empty path gives the program's name alone as title, without the dash, and an empty
// caption.
void tst_Open::captions_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("mainCaption");
    QTest::newRow("empty") << ""
                           << "Quorvent"
                           << "";
    QTest::newRow("absolute") << "/data/notes/a.txt"
                              << "/data/notes/a.txt - Quorvent"
                              << "a.txt";
    QTest::newRow("bare") << "a.txt"
                          << "a.txt - Quorvent"
                          << "a.txt";
    QTest::newRow("colon is part of a POSIX name") << "/d/x:y.txt"
                                                   << "/d/x:y.txt - Quorvent"
                                                   << "x:y.txt";
    QTest::newRow("marker-like text") << "/d/[*].txt"
                                      << "/d/[*].txt - Quorvent"
                                      << "[*].txt";
}

void tst_Open::captions() {
    QFETCH(QString, path);
    QFETCH(QString, title);
    QFETCH(QString, mainCaption);
    TForm1 form(std::nullopt, TestSettings());
    form.SetFileName(path.toStdString());
    QCOMPARE(form.fileName(), path.toStdString());
    QCOMPARE(form.windowTitle().replace(QStringLiteral("[*][*]"), QStringLiteral("[*]")), title);
    QCOMPARE(QString::fromStdString(form.page(0)->caption()), mainCaption);
}

void tst_Open::opensStreamsSorted_data() {
    VolumeRows({Volume::Ext4, Volume::NtfsWindows, Volume::NtfsXattr, Volume::Tmpfs});
}

void tst_Open::opensStreamsSorted() {
    QFETCH(Volume, volume);
    QUORVENT_FOLDER(folder, volume);
    const std::string path = MakeFile(folder, "doc.txt", "main\n", {{":b", "bee"}, {":A", "ay\nay"}, {":c", "see"}});
    QVERIFY(!path.empty());
    TForm1 form(path, TestSettings());
    QCOMPARE(Captions(form), (std::vector<std::string>{"doc.txt", ":A", ":b", ":c"}));
    QCOMPARE(form.windowTitle(), QString::fromStdString(path + " - Quorvent"));
    QCOMPARE(form.page(0)->toPlainText(), QStringLiteral("main\n"));
    QCOMPARE(form.page(1)->toPlainText(), QStringLiteral("ay\nay"));
    QCOMPARE(form.page(3)->toPlainText(), QStringLiteral("see"));
    QCOMPARE(form.activePage(), form.page(0));
    QVERIFY(!form.IsModified());
    for (int i = 0; i < form.pageCount(); ++i) QVERIFY(!form.page(i)->isReadOnly());
}

void tst_Open::reservedStreamsLastAndReadOnly() {
    QUORVENT_FOLDER(folder, Volume::Ext4);
    const std::string path = MakeFile(folder, "r.txt", "x",
                                      {{kFirstReserved, "first"}, {":z", "z"}, {kThirdReserved, "third"}, {":a", "a"}});
    QVERIFY(!path.empty());
    TForm1 form(path, TestSettings());
    QCOMPARE(Captions(form), (std::vector<std::string>{"r.txt", ":a", ":z", kThirdReserved, kFirstReserved}));
    for (int i = 3; i <= 4; ++i) {
        TMemo* page = form.page(i);
        QVERIFY(page->isReadOnly());
        QCOMPARE(page->palette().color(QPalette::Base), page->palette().color(QPalette::Button));
        QVERIFY(form.PageControl1->tabText(i).startsWith(QLatin1Char(':')));
        QVERIFY(!form.PageControl1->tabText(i).contains(QChar(5)));
        QVERIFY(form.PageControl1->tabToolTip(i).contains(QStringLiteral("予約")));
    }
    QCOMPARE(form.page(3)->toPlainText(), QStringLiteral("third"));
    QVERIFY(form.page(1)->palette().color(QPalette::Base) != form.page(1)->palette().color(QPalette::Button));
}

void tst_Open::loadRule() {
    QUORVENT_FOLDER(folder, Volume::Ext4);
    const std::string data("\0\1\2\3\0\0\xff\x10", 8);
    const std::string path = MakeFile(folder, "lines.txt", "a\nb\rc\r\nd",
                                      {{":zero", std::string("before\0after", 12)}, {":empty", ""}, {":data", data}});
    QVERIFY(!path.empty());
    TForm1 form(path, TestSettings());
    QCOMPARE(form.pageCount(), 4);
    // Every line keeps its own break.
    QCOMPARE(form.page(0)->toPlainText(), QStringLiteral("a\nb\rc\r\nd"));
    QCOMPARE(form.page(0)->lines(), 4);
    // Bytes that are mostly no text: a read-only hex view of every byte, in
    // a font of one width; the bytes themselves stay in the page.
    QVERIFY(form.page(1)->hexView());
    QVERIFY(form.page(1)->documentBytes() == data);
    QVERIFY(form.page(1)->isReadOnly());
    // One width measured on the glyphs the editor draws, not the font's
    // flag: some fonts of one width (Noto Sans Mono) do not set it.
    const auto advance = [&form](const char* glyph) {
        return form.page(1)->SendScintilla(QsciScintillaBase::SCI_TEXTWIDTH, 0UL, glyph);
    };
    QVERIFY(advance("0") > 0);
    for (const char* glyph : {"1", "f", "F", "i", "W", "m", ".", " ", "|"}) QCOMPARE(advance(glyph), advance("0"));
    QCOMPARE(form.page(2)->caption(), std::string(":empty"));
    QCOMPARE(form.page(2)->toPlainText(), QString());
    // A zero byte in text is one byte of the page like any other.
    QVERIFY(!form.page(3)->hexView());
    QVERIFY(form.page(3)->documentBytes() == std::string_view("before\0after", 12));
    for (int i : {0, 2, 3}) {
        QVERIFY(!form.page(i)->isReadOnly());
        QVERIFY(form.PageControl1->tabToolTip(i).isEmpty());
    }
    QVERIFY(!form.IsModified());
}

void tst_Open::anUnreadableStreamOpensReadOnly_data() {
    QTest::addColumn<Volume>("volume");
    VolumeRow(Volume::NtfsWindows, QStringLiteral("stream file refused"));
    VolumeRow(Volume::Ext4, QStringLiteral("attribute's value unreadable"));
}

// A stream that cannot be read shows as what it is: a read-only page that
// says why, the streams after it opened as usual, never a page that would
// write nothing over it; a copy of the document carries it exactly or is
// refused, and the change bar does not take it for a new stream.
void tst_Open::anUnreadableStreamOpensReadOnly() {
    QFETCH(Volume, volume);
    QUORVENT_FOLDER(folder, volume);
    QUORVENT_FOLDER(other, Volume::Ext4);
    const std::string path = MakeFile(folder, "locked.txt", "text", {{":a", "a"}, {":b", "b"}, {":c", "c"}});
    QVERIFY(!path.empty());
    QTest::qWait(50);
    ScriptedDialogs dialogs;
    platform::posix::SyscallsOverride faults;
    if (volume == Volume::NtfsWindows) {
        // The stream path of :b on this volume is a file of its own.
        g_refusedPath = path + ":b";
        faults->open = RefusingOpen;
    } else {
        g_refusedPath = path;
        faults->getxattr = FailingGetxattr;
    }
    auto form = std::make_unique<TForm1>(path, TestSettings());
    QCOMPARE(dialogs.messages.size(), size_t(1));
    const MessageRequest& report = dialogs.messages[0].request;
    QCOMPARE(report.kind, MessageKind::Error);
    QCOMPARE(report.title, QStringLiteral("Quorvent"));
    const QString reason = QString::fromLocal8Bit(std::strerror(volume == Volume::NtfsWindows ? EACCES : EIO));
    QCOMPARE(report.text, QStringLiteral("ファイル %1:b は開けません。 %2 ").arg(QString::fromStdString(path), reason));
    QCOMPARE(Captions(*form), (std::vector<std::string>{"locked.txt", ":a", ":b", ":c"}));
    QCOMPARE(form->page(1)->toPlainText(), QStringLiteral("a"));
    QCOMPARE(form->page(3)->toPlainText(), QStringLiteral("c"));
    QCOMPARE(form->page(2)->toPlainText(), QString());
    QVERIFY(form->page(2)->isReadOnly());
    QVERIFY(!form->page(3)->isReadOnly());
    QVERIFY2(form->PageControl1->tabToolTip(2).contains(reason), qPrintable(form->PageControl1->tabToolTip(2)));
    QVERIFY(!form->IsModified());
    QCOMPARE(form->fileName(), path);

    // Still unreadable: a copy is refused before anything is written.
    const std::string copy = other + "/copy.txt";
    QVERIFY(!form->SaveDocumentTo(copy));
    QCOMPARE(dialogs.messages.size(), size_t(2));
    QCOMPARE(dialogs.messages[1].request.kind, MessageKind::Warning);
    QVERIFY(dialogs.messages[1].request.text.contains(QStringLiteral(":b")));
    QVERIFY(dialogs.messages[1].request.details.contains(reason));
    QVERIFY(!platform::StreamExists(copy, std::string()));
    QCOMPARE(form->fileName(), path);

    // Its own file is saved without it: an edit elsewhere writes only that page.
    TypeAt(form->page(1), 1, QStringLiteral("!"));
    QVERIFY(form->SaveDocument());
    QCOMPARE(ReadBytes(path, ":a"), std::optional<std::string>("a!"));

    // Readable again: the copy carries every stream byte for byte.
    g_refusedPath.clear();
    form->ChangeBar1->survey();
    QVERIFY2(form->ChangeBar1->isHidden(), qPrintable(form->ChangeBar1->textLabel()->text()));
    QVERIFY(form->SaveDocumentTo(copy));
    QCOMPARE(ReadBytes(copy), std::optional<std::string>("text"));
    QCOMPARE(ReadBytes(copy, ":a"), std::optional<std::string>("a!"));
    QCOMPARE(ReadBytes(copy, ":b"), std::optional<std::string>("b"));
    QCOMPARE(ReadBytes(copy, ":c"), std::optional<std::string>("c"));

    // Read whole again after another program wrote it, it is a page as any
    // other: its text, editable, saved with the rest.
    QVERIFY(platform::WriteStream(copy, ":b", std::string_view("bb")).ok());
    form->ChangeBar1->survey();
    QVERIFY(!form->ChangeBar1->isHidden());
    form->ChangeBar1->reloadButton()->click();
    QCOMPARE(form->page(2)->documentBytes(), std::string_view("bb"));
    QVERIFY(!form->page(2)->isReadOnly());
    QVERIFY(form->PageControl1->tabToolTip(2).isEmpty());
    TypeAt(form->page(2), 2, QStringLiteral("!"));
    QVERIFY(form->SaveDocument());
    QCOMPARE(ReadBytes(copy, ":b"), std::optional<std::string>("bb!"));
}

void tst_Open::commandLine_data() {
    QTest::addColumn<QString>("argument");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<bool>("told");  // a message says why nothing opened
    // A null QString stands for no argument at all and differs from an empty one; commandLine()
    // tests for it with isNull().
    QTest::newRow("none") << QString() << false << false;
    // A missing file is passed over in silence and leaves a new document, whereas a folder, here
    // "." inside the test folder, also brings a message.
    QTest::newRow("missing file") << "missing.txt" << false << false;
    QTest::newRow("folder") << "." << false << true;
    QTest::newRow("file") << "file.txt" << true << false;
}

void tst_Open::commandLine() {
    QFETCH(QString, argument);
    QFETCH(bool, opens);
    QFETCH(bool, told);
    QUORVENT_FOLDER(folder, Volume::Ext4);
    QVERIFY(!MakeFile(folder, "file.txt", "hello").empty());
    std::optional<std::string> first;
    if (!argument.isNull()) first = folder + "/" + argument.toStdString();
    ScriptedDialogs dialogs;
    TForm1 form(first, TestSettings());
    QCOMPARE(dialogs.messages.size(), size_t(told ? 1 : 0));
    if (told) QVERIFY(dialogs.messages[0].request.text.contains(QStringLiteral("フォルダー")));
    QCOMPARE(form.pageCount(), 1);
    if (opens) {
        QCOMPARE(form.fileName(), *first);
        QCOMPARE(form.page(0)->toPlainText(), QStringLiteral("hello"));
    } else {
        QVERIFY(form.fileName().empty());
        QCOMPARE(form.page(0)->caption(), std::string("NoName"));
    }
}

void tst_Open::openingNothingLeavesNoPages() {
    QUORVENT_FOLDER(folder, Volume::Ext4);
    const std::string path = MakeFile(folder, "a.txt", "a", {{":s", "s"}});
    TForm1 form(path, TestSettings());
    QVERIFY(!form.OpenDocument(folder + "/nothing-here"));
    QCOMPARE(form.pageCount(), 0);
    QCOMPARE(form.fileName(), path);
    QVERIFY(!form.OpenDocument(folder));
    QCOMPARE(form.pageCount(), 0);
}

void tst_Open::tabTextIsData() {
    QUORVENT_FOLDER(folder, Volume::Ext4);
    const std::string path = MakeFile(folder, "amp.txt", "", {{":R&D", "r"}, {":&&", "x"}});
    TForm1 form(path, TestSettings());
    QCOMPARE(Captions(form), (std::vector<std::string>{"amp.txt", ":&&", ":R&D"}));
    QCOMPARE(form.PageControl1->tabText(1), QStringLiteral(":&&&&"));
    QCOMPARE(form.PageControl1->tabText(2), QStringLiteral(":R&&D"));
    QVERIFY(form.StreamPageExists(":r&d"));
    QCOMPARE(form.page(2)->toPlainText(), QStringLiteral("r"));
}

// The last character decides: a letter, a digit or a Japanese character gets an ASCII full stop,
// while a full stop, a space, other punctuation or an empty message is left as it is. The space
// row is why the report of an unreadable file, which ends in a space, gets no stop.
void tst_Open::errorReportFullStop_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << "Disk error"
                            << "Disk error.";
    QTest::newRow("digit") << "code 5"
                           << "code 5.";
    QTest::newRow("full stop") << "Done."
                               << "Done.";
    QTest::newRow("space") << "ファイル a は開けません。 x "
                           << "ファイル a は開けません。 x ";
    QTest::newRow("exclamation") << "Stop!"
                                 << "Stop!";
    QTest::newRow("parenthesis") << "(x)"
                                 << "(x)";
    QTest::newRow("double-byte") << "制限を越えました"
                                 << "制限を越えました.";
    QTest::newRow("empty") << ""
                           << "";
}

void tst_Open::errorReportFullStop() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(ErrorReportText(message), shown);
}

void tst_Open::tabStripHasFocusAtStart() {
    TForm1 form(std::nullopt, TestSettings());
    form.show();
    QApplication::setActiveWindow(&form);
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form.PageControl1->tabBar()));
    // Typed text reaches no editor until Tab moves into it.
    QTest::keyClicks(QApplication::focusWidget(), "abc");
    QCOMPARE(form.page(0)->toPlainText(), QString());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form.page(0)));
    QTest::keyClicks(form.page(0), "abc");
    QCOMPARE(form.page(0)->toPlainText(), QStringLiteral("abc"));
}

void tst_Open::largeStreamOnNtfs() {
    QUORVENT_FOLDER(folder, Volume::NtfsWindows);
    std::string big;
    for (int i = 0; big.size() < 200 * 1024; ++i) big += "line " + std::to_string(i) + "\r\n";
    const std::string path = MakeFile(folder, "big.txt", "m", {{":big", big}});
    QVERIFY(!path.empty());
    TForm1 form(path, TestSettings());
    QCOMPARE(form.pageCount(), 2);
    QVERIFY(form.page(1)->documentBytes() == big);
}

QTEST_MAIN(tst_Open)
void tst_Open::interruptedSaveIsSettledAtOpen() {
    QUORVENT_FOLDER(folder, Volume::Ext4);
    const std::string oldText = std::string(9000, 'o') + "\r\n";
    const std::string path = MakeFile(folder, "torn.txt", oldText);
    QVERIFY(!path.empty());

    // Cut short: the old text is back before the page shows it, and one
    // message in the program's voice says so.
    QVERIFY(SaveCutShortByACrash(path, "new"));
    QVERIFY(ReadBytes(path) != oldText);
    {
        ScriptedDialogs dialogs;
        TForm1 form(path, TestSettings());
        QCOMPARE(dialogs.messages.size(), size_t(1));
        const MessageRequest& told = dialogs.messages[0].request;
        QCOMPARE(told.kind, MessageKind::Information);
        QCOMPARE(told.title, QStringLiteral("情報"));
        QVERIFY2(told.text.contains(QStringLiteral("保存前の内容に戻しました")), qPrintable(told.text));
        QVERIFY2(told.text.contains(QString::fromStdString(path)), qPrintable(told.text));
        QCOMPARE(ReadBytes(path), std::optional<std::string>(oldText));
        QVERIFY(form.page(0)->documentBytes() == oldText);
        QVERIFY(!form.IsModified());
    }
    {
        ScriptedDialogs dialogs;
        TForm1 again(path, TestSettings());
        QCOMPARE(dialogs.messages.size(), size_t(0));
    }

    // Cut short, then written by another program: nothing is rolled back,
    // and the message says where the earlier text is.
    QVERIFY(SaveCutShortByACrash(path, "new"));
    {
        std::FILE* other = std::fopen(path.c_str(), "ab");
        QVERIFY(other != nullptr);
        std::fputs("appended elsewhere", other);
        std::fclose(other);
    }
    const std::optional<std::string> theirs = ReadBytes(path);
    ScriptedDialogs dialogs;
    TForm1 form(path, TestSettings());
    QCOMPARE(dialogs.messages.size(), size_t(1));
    const MessageRequest& told = dialogs.messages[0].request;
    QCOMPARE(told.kind, MessageKind::Warning);
    QCOMPARE(ReadBytes(path), theirs);
    const qsizetype at = told.text.indexOf(QStringLiteral("保存前の内容: "));
    QVERIFY2(at >= 0, qPrintable(told.text));
    const QString journal = told.text.mid(at + 8).section(QLatin1Char('\n'), 0, 0);
    QVERIFY2(journal.startsWith(QString::fromLocal8Bit(qgetenv("XDG_STATE_HOME")) + "/quorvent/"), qPrintable(journal));
    QVERIFY(QFile::exists(journal));
    QVERIFY(QFile::remove(journal));
}

#include "tst_open.moc"
