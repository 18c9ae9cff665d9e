// The streams as the user's own things: rename (on disk and in the page, and
// a kill between its two steps), import and export byte for byte, the
// download mark's bar and its removal, the stream list's filter, sort and
// Enter, a tab's own menu.
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTabBar>
#include <QTableView>
#include <QTest>

#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <algorithm>

#include "app/Unit1.h"
#include "app/change_bar.h"
#include "app/dialogs.h"
#include "app/download_mark.h"
#include "app/stream_finder.h"
#include "app/stream_list.h"
#include "app/stream_rename.h"
#include "app/tab_menu.h"
#include "app/text_bridge.h"
#include "app_test_support.h"
#include "platform/stream_walk.h"
#include "platform/streams.h"
#include "scripted_dialogs.h"
#include "support/reserved_names.h"

using namespace quorvent;
using namespace quorvent::app;
using namespace quorvent::app::testing;
using testbed::Volume;

namespace {

// Also records what each name field started with.
class NameDialogs : public ScriptedDialogs {
public:
    QStringList initials;
    std::optional<QString> inputWith(QWidget* parent, const QString& caption, const QString& prompt,
                                     std::size_t maxBytes, const QString& initial) override {
        initials << initial;
        return input(parent, caption, prompt, maxBytes);
    }
};

Streams DiskStreams(const std::string& path) {
    Streams out;
    platform::ErrorOr<std::vector<core::StreamEntry>> names = platform::ListNamedStreams(path);
    if (!names) return {{"<unlistable>", names.error().text}};
    for (const core::StreamEntry& entry : *names)
        out.emplace_back(entry.name, ReadBytes(path, entry.name).value_or("<unreadable>"));
    std::sort(out.begin(), out.end());
    return out;
}

long CursorOf(TMemo* editor) { return editor->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS); }

// Bytes no conversion would keep: zero bytes, lone CR, bytes that are no
// UTF-8, a BOM in the middle.
// Longer than the change bar's wait before it looks.
constexpr int kSettle = 400;

const std::string kOddBytes = std::string("a\0b\r\nc\rd\xff\xfe\xef\xbb\xbf\x80z", 15);

}  // namespace

class tst_StreamTools : public QObject {
    Q_OBJECT
private slots:
    void renameKeepsThePage_data();
    void renameKeepsThePage();
    void renameRefusals();
    void killBetweenTheSteps_data();
    void killBetweenTheSteps();
    void importAndExportExactly_data();
    void importAndExportExactly();
    void importOverTheVolumesBound();
    void downloadMark_data();
    void downloadMark();
    void listFilterSortEnter();
    void tabMenu();
    void folderWalk_data();
    void folderWalk();
    void screenshots();
};

void tst_StreamTools::renameKeepsThePage_data() {
    VolumeRows({Volume::Ext4, Volume::Tmpfs, Volume::NtfsWindows, Volume::NtfsXattr});
}

// The stream is renamed on disk at once with its bytes on disk; the page
// keeps what was typed, its undo and its place, and the next save writes
// the typing under the new name.
void tst_StreamTools::renameKeepsThePage() {
    QFETCH(Volume, volume);
    QUORVENT_FOLDER(folder, volume);
    const std::string path = MakeFile(folder, "r.txt", "main", {{":a", "alpha"}, {":b", "beta"}});
    QVERIFY(!path.empty());
    TForm1 form(path, TestSettings());
    QCOMPARE(Captions(form), (std::vector<std::string>{"r.txt", ":a", ":b"}));
    form.PageControl1->setCurrentIndex(1);
    TMemo* page = form.page(1);
    TypeAt(page, 5, QStringLiteral("!"));
    page->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, 3);
    QVERIFY(form.IsModified());

    NameDialogs script;
    script.inputAnswers = {QStringLiteral("c")};
    form.mn_Stream0Click();
    QVERIFY(form.mn_StreamRename1->isEnabled());
    form.mn_StreamRename1Click();
    QCOMPARE(script.initials, QStringList{QStringLiteral("a")});
    QVERIFY(script.messages.empty());

    QCOMPARE(Captions(form), (std::vector<std::string>{"r.txt", ":c", ":b"}));
    QCOMPARE(form.page(1), page);
    QCOMPARE(PageText(page), QStringLiteral("alpha!"));
    QCOMPARE(CursorOf(page), 3L);
    QVERIFY(page->isModified());
    // On disk the bytes that were there: the typing waits for the save.
    QCOMPARE(DiskStreams(path), (Streams{{":b", "beta"}, {":c", "alpha"}}));
    page->undo();
    QCOMPARE(PageText(page), QStringLiteral("alpha"));
    page->redo();
    QVERIFY(form.SaveDocument());
    QCOMPARE(DiskStreams(path), (Streams{{":b", "beta"}, {":c", "alpha!"}}));
    QVERIFY(!form.IsModified());
    // Nothing of it counts as another program's change.
    QTest::qWait(kSettle);
    QVERIFY(!form.ChangeBar1->isVisible());

    // A page never saved is renamed in the page alone; the save makes it.
    script.inputAnswers = {QStringLiteral("d")};
    form.mn_StreamAdd1Click();
    script.inputAnswers = {QStringLiteral("e")};
    form.mn_StreamRename1Click();
    QCOMPARE(Captions(form), (std::vector<std::string>{"r.txt", ":c", ":b", ":e"}));
    QVERIFY(!platform::StreamExists(path, ":d") && !platform::StreamExists(path, ":e"));
    QVERIFY(form.SaveDocument());
    QCOMPARE(DiskStreams(path), (Streams{{":b", "beta"}, {":c", "alpha!"}, {":e", ""}}));
}

// Each refusal says why, and the field comes back with what was typed.
void tst_StreamTools::renameRefusals() {
    QUORVENT_FOLDER(folder, Volume::Ext4);
    // The reserved name as no page of the file has it.
    const std::string path = MakeFile(folder, "r.txt", "main", {{":a", "alpha"}, {":Notes", "n"}});
    QVERIFY(!path.empty());
    TForm1 form(path, TestSettings());
    const int a = form.PageControl1->document().pageOfStream(":a");
    QCOMPARE(TabText(form.page(a)->caption()), QStringLiteral(":a"));
    const QString reserved = ToQString(testhelp::kThirdReserved.substr(1));

    NameDialogs script;
    script.inputAnswers = {QStringLiteral("notes"), QStringLiteral("x/y"), reserved, QStringLiteral("A"),
                           QStringLiteral(":Fresh")};
    form.RunTabCommand(TabCommand::Rename, a);
    QCOMPARE(script.initials, (QStringList{QStringLiteral("a"), QStringLiteral("notes"), QStringLiteral("x/y"),
                                           reserved, QStringLiteral("A")}));
    const QStringList texts = script.texts();
    QCOMPARE(texts.size(), 4);
    QVERIFY2(texts[0].contains(QStringLiteral("「notes」")) && texts[0].contains(QStringLiteral(":Notes")),
             qPrintable(texts[0]));
    QVERIFY2(texts[1].contains(QStringLiteral("使えません")), qPrintable(texts[1]));
    QVERIFY2(texts[2].contains(QStringLiteral("予約")), qPrintable(texts[2]));
    QVERIFY2(texts[3].contains(QStringLiteral("大文字と小文字")), qPrintable(texts[3]));
    QCOMPARE(TabText(form.page(a)->caption()), QStringLiteral(":Fresh"));
    QCOMPARE(ReadBytes(path, ":Fresh"), std::optional<std::string>("alpha"));
    QVERIFY(!platform::StreamExists(path, ":a"));

    // A stream another program made under the name since the open is not
    // written over.
    QVERIFY(platform::WriteStream(path, ":later", "theirs"));
    script.initials.clear();
    script.inputAnswers = {QStringLiteral("later")};
    form.RunTabCommand(TabCommand::Rename, a);
    QCOMPARE(script.texts().size(), 5);
    QVERIFY2(script.texts().last().contains(QStringLiteral("すでにあります")), qPrintable(script.texts().last()));
    QCOMPARE(ReadBytes(path, ":later"), std::optional<std::string>("theirs"));
    QCOMPARE(ReadBytes(path, ":Fresh"), std::optional<std::string>("alpha"));
}

void tst_StreamTools::killBetweenTheSteps_data() {
    QTest::addColumn<Volume>("volume");
    QTest::addColumn<int>("step");  // 0: at the start, 1: between the two, 2: never
    QTest::addColumn<QStringList>("left");
    for (Volume v : {Volume::Ext4, Volume::Tmpfs, Volume::NtfsWindows, Volume::NtfsXattr}) {
        VolumeRow(v, QStringLiteral("before")) << 0 << QStringList{QStringLiteral(":old")};
        VolumeRow(v, QStringLiteral("between")) << 1 << QStringList{QStringLiteral(":new"), QStringLiteral(":old")};
        VolumeRow(v, QStringLiteral("done")) << 2 << QStringList{QStringLiteral(":new")};
    }
}

// A child renames and is killed with SIGKILL at a step: the stream is under
// one name or both, never neither, and each name holds all its bytes.
void tst_StreamTools::killBetweenTheSteps() {
    QFETCH(Volume, volume);
    QFETCH(int, step);
    QFETCH(QStringList, left);
    QUORVENT_FOLDER(folder, volume);
    // As big as each volume's streams take.
    std::string bytes(200000, 'x');
    if (volume == Volume::Tmpfs) bytes.resize(60000);
    // ext4 holds all of a file's attributes in one block: both names at once
    // must fit in it.
    if (volume == Volume::Ext4) bytes.resize(1500);
    if (volume == Volume::NtfsXattr) bytes.resize(3000);
    bytes[0] = '\0';
    const std::string path = MakeFile(folder, "k.txt", "main", {{":old", bytes}});
    QVERIFY(!path.empty());
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        if (step == 0) ::raise(SIGKILL);
        const platform::Status done = RenameOnDisk(platform::SystemStreamStore(), path, ":old", ":new", [step] {
            if (step == 1) ::raise(SIGKILL);
        });
        if (done) ::raise(SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY2(WIFSIGNALED(status), "the rename failed in the child");
    QStringList names;
    for (const auto& [name, held] : DiskStreams(path)) {
        names << QString::fromStdString(name);
        QVERIFY2(held == bytes, name.c_str());
    }
    QCOMPARE(names, left);
}

void tst_StreamTools::importAndExportExactly_data() {
    VolumeRows({Volume::Ext4, Volume::Tmpfs, Volume::NtfsWindows, Volume::NtfsXattr});
}

// A file's bytes into a page as one undo step, a page's bytes out to a
// file, neither converted; into a new stream, saved as they are.
void tst_StreamTools::importAndExportExactly() {
    QFETCH(Volume, volume);
    QUORVENT_FOLDER(folder, volume);
    const std::string path = MakeFile(folder, "t.txt", "main", {{":a", "before"}});
    const std::string source = MakeFile(folder, "in.bin", kOddBytes);
    QVERIFY(!path.empty() && !source.empty());
    TForm1 form(path, TestSettings());
    ScriptedDialogs script;

    script.fileAnswers = {ToQString(source)};
    form.RunTabCommand(TabCommand::Import, 1);
    QCOMPARE(script.fileDialogsShown, std::vector<QString>{QStringLiteral("ImportDialog1")});
    QVERIFY(script.messages.empty());
    TMemo* page = form.page(1);
    QCOMPARE(page->streamBytes(), kOddBytes);
    QVERIFY(page->isModified());
    page->undo();
    QCOMPARE(page->streamBytes(), std::string("before"));
    page->redo();
    QCOMPARE(page->streamBytes(), kOddBytes);

    const std::string out = folder + "/out.bin";
    script.fileAnswers = {ToQString(out)};
    form.RunTabCommand(TabCommand::Export, 1);
    QCOMPARE(ReadBytes(out), std::optional<std::string>(kOddBytes));
    // The main page too, and over a file that is there.
    form.RunTabCommand(TabCommand::Export, 0);
    QCOMPARE(script.fileDialogsShown.size(), std::size_t(3));
    QCOMPARE(ReadBytes(out), std::optional<std::string>(kOddBytes));  // cancelled
    script.fileAnswers = {ToQString(out)};
    form.RunTabCommand(TabCommand::Export, 0);
    QCOMPARE(ReadBytes(out), std::optional<std::string>("main"));
    // Never over the open file itself.
    script.fileAnswers = {ToQString(path)};
    form.RunTabCommand(TabCommand::Export, 1);
    QCOMPARE(script.messages.size(), std::size_t(1));
    QCOMPARE(ReadBytes(path), std::optional<std::string>("main"));

    script.fileAnswers = {ToQString(source)};
    script.inputAnswers = {QStringLiteral("added")};
    form.mn_StreamAddFile1Click();
    QCOMPARE(Captions(form), (std::vector<std::string>{"t.txt", ":a", ":added"}));
    QVERIFY(form.SaveDocument());
    QCOMPARE(DiskStreams(path), (Streams{{":a", kOddBytes}, {":added", kOddBytes}}));
}

// ext4 keeps a file's attributes in one block: a file past that is refused
// before the page changes, with the bound named.
void tst_StreamTools::importOverTheVolumesBound() {
    QUORVENT_FOLDER(folder, Volume::Ext4);
    const std::string path = MakeFile(folder, "b.txt", "main", {{":a", "small"}});
    const std::string source = MakeFile(folder, "big.bin", std::string(70000, 'b'));
    QVERIFY(!path.empty() && !source.empty());
    const std::optional<std::uint64_t> limit = platform::NamedStreamSizeLimit(path, ":a");
    QVERIFY(limit && *limit < 65536);
    // The bound is the volume's: it takes the bound, and refuses a byte more.
    const auto bound = static_cast<std::size_t>(*limit);
    QVERIFY(!platform::WriteStream(path, ":a", std::string(bound + 1, 'p')));
    QVERIFY(platform::WriteStream(path, ":a", std::string(bound, 'p')));
    QVERIFY(platform::WriteStream(path, ":a", "small"));
    TForm1 form(path, TestSettings());
    ScriptedDialogs script;
    script.fileAnswers = {ToQString(source)};
    form.RunTabCommand(TabCommand::Import, 1);
    QCOMPARE(script.messages.size(), std::size_t(1));
    const QString text = script.messages[0].request.text;
    QVERIFY2(text.contains(QLocale::system().toString(static_cast<qulonglong>(*limit))), qPrintable(text));
    QCOMPARE(form.page(1)->streamBytes(), std::string("small"));
    QVERIFY(!form.IsModified());
}

void tst_StreamTools::downloadMark_data() {
    QTest::addColumn<Volume>("volume");
    QTest::addColumn<QString>("stream");
    QTest::addColumn<QString>("bytes");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("left");  // named streams after the removal
    const QString zone = QStringLiteral(
        "[ZoneTransfer]\r\nZoneId=3\r\nReferrerUrl=https://example.org/page\r\nHostUrl=https://example.org/a.zip\r\n");
    for (Volume v : {Volume::Ext4, Volume::NtfsWindows}) {
        VolumeRow(v, QStringLiteral("zone"))
            << QStringLiteral(":Zone.Identifier") << zone
            << QStringList{QStringLiteral("インターネット (3)"), QStringLiteral("取得元: https://example.org/a.zip"),
                           QStringLiteral("参照元のページ: https://example.org/page")}
            << QStringList{QStringLiteral(":xdg.origin.url"), QStringLiteral(":xdg.referrer.url"),
                           QStringLiteral(":z")};
    }
    VolumeRow(Volume::Ext4, QStringLiteral("xdg"))
        << QStringLiteral(":xdg.origin.url") << QStringLiteral("https://example.org/b.iso")
        << QStringList{QStringLiteral("取得元: https://example.org/b.iso")}
        << QStringList{QStringLiteral(":Zone.Identifier"), QStringLiteral(":z")};
}

// The mark's page says what it is above its text; ブロックの解除 asks with
// words that say what it does and, on Yes, deletes the mark alone.
void tst_StreamTools::downloadMark() {
    QFETCH(Volume, volume);
    QFETCH(QString, stream);
    QFETCH(QString, bytes);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, left);
    QUORVENT_FOLDER(folder, volume);
    const std::string zone = "[ZoneTransfer]\r\nZoneId=3\r\n";
    const std::string path =
        MakeFile(folder, "dl.zip", "PK",
                 {{":Zone.Identifier", stream == ":Zone.Identifier" ? bytes.toStdString() : zone},
                  {":xdg.origin.url", stream == ":xdg.origin.url" ? bytes.toStdString() : "https://example.org/"},
                  {":xdg.referrer.url", "https://example.org/r"},
                  {":z", "other"}});
    QVERIFY(!path.empty());
    TForm1 form(path, TestSettings());
    form.show();
    const int index = form.PageControl1->document().pageOfStream(stream.toStdString());
    QVERIFY(index > 0);
    QVERIFY(!form.DownloadMarkBar1->isVisible());
    form.PageControl1->setCurrentIndex(index);
    QVERIFY(form.DownloadMarkBar1->isVisible());
    const QString explained = form.DownloadMarkBar1->text()->text();
    for (const QString& part : shown) QVERIFY2(explained.contains(part), qPrintable(explained));
    form.PageControl1->setCurrentIndex(form.PageControl1->document().pageOfStream(":z"));
    QVERIFY(!form.DownloadMarkBar1->isVisible());
    form.PageControl1->setCurrentIndex(index);

    ScriptedDialogs script;
    script.messageAnswers = {ButtonNo, ButtonYes};
    form.DownloadMarkBar1->unblockButton()->click();
    QCOMPARE(script.messages.size(), std::size_t(1));
    const MessageRequest& asked = script.messages[0].request;
    QCOMPARE(asked.kind, MessageKind::Confirmation);
    QVERIFY2(asked.text.contains(QStringLiteral("「dl.zip」")), qPrintable(asked.text));
    QVERIFY2(asked.text.contains(QStringLiteral("元に戻す事が出来ません")), qPrintable(asked.text));
    if (stream == ":Zone.Identifier") QVERIFY2(asked.text.contains(QStringLiteral("警告")), qPrintable(asked.text));
    QCOMPARE(DiskStreams(path).size(), std::size_t(4));
    form.DownloadMarkBar1->unblockButton()->click();
    QStringList names;
    for (const auto& entry : DiskStreams(path)) names << QString::fromStdString(entry.first);
    QCOMPARE(names, left);
    QCOMPARE(form.pageCount(), 1 + static_cast<int>(left.size()));
}

// Thousands of rows narrowed as the filter is typed, sorted by size as
// numbers, Enter showing the row's page with the focus on it.
void tst_StreamTools::listFilterSortEnter() {
    QUORVENT_FOLDER(folder, Volume::Tmpfs);
    Streams streams;
    for (int i = 0; i < 2000; ++i)
        streams.emplace_back(":s" + std::to_string(i), std::string(static_cast<std::size_t>(i % 97), 'x'));
    streams.emplace_back(":needle", std::string(1000, 'n'));
    streams.emplace_back(":prog", std::string("MZ\x90\0", 4));
    streams.emplace_back(":bin", std::string("a\0b", 3));
    const std::string path = MakeFile(folder, "l.txt", "main", streams);
    QVERIFY(!path.empty());
    TForm1 form(path, TestSettings());
    QVERIFY(Activate(form));
    QVERIFY(!form.StreamList1->isVisible());
    Press(QKeySequence(Qt::CTRL | Qt::Key_E));
    QVERIFY(form.StreamList1->isVisible());
    QCOMPARE(Focus(), form.StreamList1->filterField());
    QSortFilterProxyModel* rows = form.StreamList1->sorted();
    QCOMPARE(rows->rowCount(), 2004);

    // The kinds and a modified page's state.
    StreamListModel* model = form.StreamList1->model();
    auto kindOf = [&](const std::string& name) {
        const int page = form.PageControl1->document().pageOfStream(name);
        return model->data(model->index(model->rowOf(page), StreamListModel::Kind), Qt::DisplayRole).toString();
    };
    QCOMPARE(kindOf(":prog"), QStringLiteral("プログラム"));
    QCOMPARE(kindOf(":bin"), QStringLiteral("データ"));
    QCOMPARE(kindOf(":s5"), QStringLiteral("テキスト"));

    TypeKeys(form.StreamList1->filterField(), QStringLiteral("NEED"));
    QCOMPARE(rows->rowCount(), 1);
    TypeKeys(form.StreamList1->filterField(), QStringLiteral("x"));
    QCOMPARE(rows->rowCount(), 0);
    QTest::keyClick(form.StreamList1->filterField(), Qt::Key_Backspace);
    QCOMPARE(rows->rowCount(), 1);
    Press(QKeySequence(Qt::Key_Return));
    const int needle = form.PageControl1->document().pageOfStream(":needle");
    QCOMPARE(form.PageControl1->currentIndex(), needle);
    QCOMPARE(Focus(), form.page(needle));

    // Typing marks the page in the list without a refresh of every row.
    TypeKeys(form.page(needle), QStringLiteral("y"));
    form.PageControl1->updateMarks();
    const QModelIndex state = model->index(model->rowOf(needle), StreamListModel::State);
    QCOMPARE(model->data(state, Qt::DisplayRole).toString(), QStringLiteral("変更あり"));

    // Sorted by size, largest first: numbers, not texts ("1,000" > "96").
    form.StreamList1->filterField()->clear();
    form.StreamList1->view()->sortByColumn(StreamListModel::Size, Qt::DescendingOrder);
    QCOMPARE(rows->data(rows->index(0, StreamListModel::Name)).toString(), QStringLiteral(":needle"));
    QCOMPARE(rows->data(rows->index(1, StreamListModel::Size), StreamListModel::SortRole).toLongLong(), 96LL);
    form.StreamList1->view()->sortByColumn(StreamListModel::Name, Qt::AscendingOrder);
    QCOMPARE(rows->data(rows->index(0, StreamListModel::Name)).toString(), QStringLiteral(":bin"));

    // A page deleted leaves the list at the next turn of the event loop.
    ScriptedDialogs script;
    script.messageAnswers = {ButtonYes};
    form.RunTabCommand(TabCommand::Delete, needle);
    QTRY_COMPARE(rows->rowCount(), 2003);
    // Show in list clears a filter that hides the page.
    TypeKeys(form.StreamList1->filterField(), QStringLiteral("s1"));
    const int prog = form.PageControl1->document().pageOfStream(":prog");
    form.RunTabCommand(TabCommand::ShowInList, prog);
    QVERIFY(form.StreamList1->filterField()->text().isEmpty());
    QCOMPARE(form.StreamList1->selectedPage(), prog);
}

// The tab's menu: its items, which of them each page takes, and the
// context-menu key opening it for the current tab.
void tst_StreamTools::tabMenu() {
    QUORVENT_FOLDER(folder, Volume::Ext4);
    const std::string path = MakeFile(folder, "m.txt", "main", {{":a", "alpha"}, {testhelp::kThirdReserved, "r"}});
    QVERIFY(!path.empty());
    TForm1 form(path, TestSettings());
    QVERIFY(Activate(form));
    auto* menus = form.PageControl1->findChild<TabMenu*>();
    QVERIFY(menus);
    struct Case {
        int page;
        std::vector<bool> enabled;  // show, rename, delete, import, export
    };
    for (const Case& c : {Case{0, {true, false, false, true, true}}, Case{1, {true, true, true, true, true}},
                          Case{2, {true, false, false, false, true}}}) {
        std::unique_ptr<QMenu> menu(menus->menuFor(c.page));
        std::vector<QAction*> items;
        for (QAction* a : menu->actions())
            if (!a->isSeparator()) items.push_back(a);
        QCOMPARE(items.size(), std::size_t(5));
        QCOMPARE(items[1]->text(), QStringLiteral("名前の変更(&M)..."));
        for (std::size_t i = 0; i < items.size(); ++i)
            QVERIFY2(items[i]->isEnabled() == c.enabled[i], qPrintable(items[i]->text()));
    }
    // The same items in the Stream menu, each with its access key.
    for (QAction* item : {form.mn_StreamRename1, form.mn_StreamImport1, form.mn_StreamExport1,
                          form.mn_StreamShowInList1, form.mn_StreamAddFile1, form.mn_StreamFind1})
        QVERIFY2(item->text().contains(QLatin1Char('&')), qPrintable(item->text()));

    form.PageControl1->setCurrentIndex(1);
    form.PageControl1->tabBar()->setFocus();
    QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(1, 1),
                          form.PageControl1->tabBar()->mapToGlobal(QPoint(1, 1)));
    QCoreApplication::sendEvent(form.PageControl1->tabBar(), &key);
    QMenu* shown = nullptr;
    QTRY_VERIFY((shown = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr);
    NameDialogs script;
    script.inputAnswers = {QStringLiteral("b")};
    // Its rename renames the tab it was opened for.
    QAction* rename = shown->actions().at(2);
    QCOMPARE(rename->text(), QStringLiteral("名前の変更(&M)..."));
    rename->trigger();
    shown->close();
    QCOMPARE(TabText(form.page(1)->caption()), QStringLiteral(":b"));
}

void tst_StreamTools::folderWalk_data() { VolumeRows({Volume::Tmpfs, Volume::NtfsWindows, Volume::NtfsXattr}); }

// The files of a tree that carry named streams, found in the background and
// listed with their streams; Enter opens one; a walk cancelled stops there.
void tst_StreamTools::folderWalk() {
    QFETCH(Volume, volume);
    QUORVENT_FOLDER(folder, volume);
    const std::string root = folder + "/tree";
    QVERIFY(QDir().mkpath(ToQString(root + "/sub/deeper")));
    QVERIFY(!MakeFile(root, "a.txt", "a", {{":x", "1"}, {":y", "22"}}).empty());
    QVERIFY(!MakeFile(root, "plain.txt", "p").empty());
    const std::string b = MakeFile(root + "/sub", "b.txt", "b", {{":z", "333"}});
    QVERIFY(!b.empty());
    QVERIFY(!MakeFile(root + "/sub/deeper", "c.txt", "c").empty());
    if (volume == Volume::Tmpfs) QCOMPARE(::symlink("a.txt", (root + "/link").c_str()), 0);

    TForm1 form(std::nullopt, TestSettings());
    ScriptedDialogs script;
    script.fileAnswers = {ToQString(root)};
    form.FindFilesWithStreams1Click();
    QCOMPARE(script.fileDialogsShown, std::vector<QString>{QStringLiteral("FolderDialog1")});
    StreamFinder* finder = form.StreamFinder1;
    QVERIFY(finder);
    QSignalSpy ended(finder, &StreamFinder::finished);
    QVERIFY(ended.wait(10000));
    QCOMPARE(ended.at(0).at(0).toBool(), false);
    FoundFiles* found = finder->results();
    QStringList rows;
    for (int i = 0; i < found->rowCount(); ++i) {
        QStringList cells;
        for (int c = 0; c < FoundFiles::ColumnCount; ++c) cells << found->index(i, c).data().toString();
        rows << cells.join(QLatin1Char('|'));
    }
    rows.sort();
    QCOMPARE(rows, (QStringList{QStringLiteral("a.txt|2|:x :y|3"), QStringLiteral("sub/b.txt|1|:z|3")}));
    QVERIFY2(finder->progressText()->text().contains(QStringLiteral("4 ファイル")),
             qPrintable(finder->progressText()->text()));
    QVERIFY2(finder->progressText()->text().contains(QStringLiteral("完了")),
             qPrintable(finder->progressText()->text()));

    int row = found->file(0).path == b ? 0 : 1;
    finder->view()->setFocus();
    finder->view()->selectRow(row);
    QTest::keyClick(finder->view(), Qt::Key_Return);
    QCOMPARE(form.fileName(), b);
    QCOMPARE(Captions(form), (std::vector<std::string>{"b.txt", ":z"}));

    // Cancelled at the first file found: the walk stops there.
    std::atomic<bool> cancel{false};
    int seen = 0;
    const bool whole = platform::WalkForStreams(
        root, cancel,
        [&](platform::FileWithStreams) {
            ++seen;
            cancel = true;
        },
        [](const platform::WalkProgress&) {});
    QVERIFY(!whole);
    QCOMPARE(seen, 1);
}

// The pictures of the README, made when QUORVENT_SCREENSHOTS names a folder.
void tst_StreamTools::screenshots() {
    const QString out = qEnvironmentVariable("QUORVENT_SCREENSHOTS");
    if (out.isEmpty()) QSKIP("QUORVENT_SCREENSHOTS names no folder");
    QUORVENT_FOLDER(folder, Volume::Tmpfs);
    Streams streams = {{":Zone.Identifier",
                        "[ZoneTransfer]\r\nZoneId=3\r\nReferrerUrl=https://example.org/downloads\r\n"
                        "HostUrl=https://example.org/files/report.zip\r\n"},
                       {":tool.exe", std::string("MZ\x90\0\3\0\0\0", 8)},
                       {":picture", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)}};
    for (int i = 1; i <= 40; ++i)
        streams.emplace_back(":note" + std::to_string(i), std::string(static_cast<std::size_t>(i * 37), 'n'));
    const std::string path = MakeFile(folder, "report.zip", "PK\3\4", streams);
    QVERIFY(!path.empty());
    TForm1 form(path, TestSettings());
    form.resize(900, 520);
    QVERIFY(Activate(form));
    TypeKeys(form.page(3), QStringLiteral("edited "));
    Press(QKeySequence(Qt::CTRL | Qt::Key_E));
    TypeKeys(form.StreamList1->filterField(), QStringLiteral("e"));
    form.StreamList1->view()->sortByColumn(StreamListModel::Kind, Qt::DescendingOrder);
    QTest::qWait(200);
    QVERIFY(form.grab().save(out + QStringLiteral("/stream-list.png")));

    form.StreamList1->hide();
    const int zone = form.PageControl1->document().pageOfStream(":Zone.Identifier");
    form.PageControl1->setCurrentIndex(zone);
    QTest::qWait(200);
    QVERIFY(form.grab().save(out + QStringLiteral("/download-mark.png")));

    // The tab's menu drawn where it pops up, over the window.
    auto* menus = form.PageControl1->findChild<TabMenu*>();
    std::unique_ptr<QMenu> menu(menus->menuFor(zone));
    const QRect tab = form.PageControl1->tabBar()->tabRect(zone);
    const QPoint at = form.PageControl1->tabBar()->mapTo(&form, tab.bottomLeft() + QPoint(tab.width() / 2, -4));
    menu->popup(form.mapToGlobal(at));
    QTest::qWait(200);
    QPixmap shot = form.grab();
    QPainter painter(&shot);
    const QPixmap drawn = menu->grab();
    painter.drawPixmap(QPoint(std::min(at.x(), shot.width() - drawn.width() - 4), at.y()), drawn);
    painter.end();
    menu->close();
    QVERIFY(shot.save(out + QStringLiteral("/tab-menu.png")));

    const std::string root = folder + "/projects";
    for (const char* sub : {"/notes", "/photos", "/downloads"}) QVERIFY(QDir().mkpath(ToQString(root + sub)));
    QVERIFY(!MakeFile(root + "/notes", "plan.txt", "p", {{":todo", "buy milk"}, {":summary", "short"}}).empty());
    QVERIFY(!MakeFile(root + "/notes", "plain.txt", "p").empty());
    QVERIFY(!MakeFile(root + "/photos", "cat.jpg", "j", {{":xdg.origin.url", "https://example.org/cat.jpg"}}).empty());
    QVERIFY(!MakeFile(root + "/downloads", "setup.zip", "z",
                      {{":Zone.Identifier", "[ZoneTransfer]\r\nZoneId=3\r\n"}, {":hidden.exe", "MZ"}})
                 .empty());
    ScriptedDialogs script;
    script.fileAnswers = {ToQString(root)};
    form.FindFilesWithStreams1Click();
    QSignalSpy ended(form.StreamFinder1, &StreamFinder::finished);
    QVERIFY(ended.wait(10000));
    QTest::qWait(200);
    QVERIFY(form.StreamFinder1->grab().save(out + QStringLiteral("/stream-finder.png")));
}

QTEST_MAIN(tst_StreamTools)
#include "tst_stream_tools.moc"
