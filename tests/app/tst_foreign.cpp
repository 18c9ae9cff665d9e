// Changes another program makes to the open file: the question before a save
// writes over them, the bar that tells of them while the window is open, and
// a folder given to open.
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>

#include "app/Unit1.h"
#include "app/change_bar.h"
#include "app/dialogs.h"
#include "app/text_bridge.h"
#include "app_test_support.h"
#include "platform/posix/syscalls_posix.h"
#include "platform/streams.h"
#include "scripted_dialogs.h"

using namespace quorvent;
using namespace quorvent::app;
using namespace quorvent::app::testing;
using testbed::Volume;

namespace {

const QString kQuestionStart =
    QStringLiteral("読み込んだ後で、次のページのストリームが他のプログラムによって変更されています.");

using StreamMap = std::map<std::string, std::string>;  // "" = main

StreamMap AllStreams(const std::string& path) {
    StreamMap out;
    if (auto main = ReadBytes(path)) out[""] = *main;
    if (auto names = platform::ListNamedStreams(path))
        for (const core::StreamEntry& e : *names) out[e.name] = ReadBytes(path, e.name).value_or("<unreadable>");
    return out;
}

QString Describe(const StreamMap& streams) {
    QStringList out;
    for (const auto& [name, bytes] : streams)
        out << QString::fromStdString("[" + name + "]=") +
                   QString::fromLatin1(QByteArray::fromStdString(bytes).toHex());
    return out.join(QLatin1Char(' '));
}

#define COMPARE_STREAMS(actual, expected)                                                             \
    do {                                                                                              \
        const StreamMap actual_ = (actual);                                                           \
        const StreamMap expected_ = (expected);                                                       \
        QVERIFY2(actual_ == expected_, qPrintable(Describe(actual_) + " != " + Describe(expected_))); \
    } while (0)

// What another program does to the file while the window has it open.
enum class Outside { AppendMain, ChangeA, ChangeASameSize, DeleteA, CreateC, RenameOver, Touch, RewriteSame };

bool DoOutside(Outside what, const std::string& folder, const std::string& path) {
    switch (what) {
    case Outside::AppendMain:
        return platform::WriteStream(path, {}, *ReadBytes(path) + "other\n").ok();
    case Outside::ChangeA:
        return platform::WriteStream(path, ":a", "CHANGED").ok();
    case Outside::ChangeASameSize:
        return platform::WriteStream(path, ":a", "ALPHA").ok();
    case Outside::DeleteA:
        return platform::DeleteNamedStream(path, ":a").ok();
    case Outside::CreateC:
        return platform::WriteStream(path, ":c", "theirs").ok();
    case Outside::RenameOver: {
        const std::string other = MakeFile(folder, "other.txt", "replaced\n", {{":a", "other-a"}});
        return !other.empty() && std::rename(other.c_str(), path.c_str()) == 0;
    }
    case Outside::Touch:
        return utimensat(AT_FDCWD, path.c_str(), nullptr, 0) == 0;
    case Outside::RewriteSame:
        return platform::WriteStream(path, {}, *ReadBytes(path)).ok();
    }
    return false;
}

const std::string kMain = "line one\nline two\n";

// A file with a main stream and two named ones, old enough that the stamps
// taken at the opening can vouch for it where the volume's clock allows.
std::string MakeDocument(const std::string& folder) {
    const std::string path = MakeFile(folder, "doc.txt", kMain, {{":a", "alpha"}, {":b", "beta"}});
    QTest::qWait(50);
    return path;
}

int PageOf(const TForm1& form, const std::string& stream) {
    if (stream.empty()) return 0;
    for (int i = 1; i < form.pageCount(); ++i)
        if (form.page(i)->caption() == stream) return i;
    return -1;
}

bool IsOverwriteQuestion(const AskedMessage& m) {
    return m.request.kind == MessageKind::Confirmation && m.request.title == QStringLiteral("確認") &&
           m.request.text.startsWith(kQuestionStart) && m.request.buttons == (ButtonOverwrite | ButtonCancel) &&
           m.request.defaultButton == ButtonCancel;
}

bool BarShown(const TForm1& form) { return !form.ChangeBar1->isHidden(); }

// Reads of a stream's bytes (not size queries) while a check runs.
int g_valueReads = 0;
ssize_t CountingGetxattr(const char* path, const char* name, void* value, std::size_t size) {
    if (size > 0) ++g_valueReads;
    return platform::posix::RealSyscalls().getxattr(path, name, value, size);
}

// Each stream read waits this long: a volume that answers slowly.
std::atomic<int> g_delayMs{0};
ssize_t SlowGetxattr(const char* path, const char* name, void* value, std::size_t size) {
    if (g_delayMs > 0) ::usleep(static_cast<useconds_t>(g_delayMs) * 1000);
    return platform::posix::RealSyscalls().getxattr(path, name, value, size);
}

}  // namespace

Q_DECLARE_METATYPE(Outside)

class tst_Foreign : public QObject {
    Q_OBJECT
private slots:
    void overwriteQuestionBox();
    void outsideChangeBeforeSave_data();
    void outsideChangeBeforeSave();
    void twoWindows_data();
    void twoWindows();
    void barShowsAndReloads_data();
    void barShowsAndReloads();
    void reloadAsksFirstWithEdits();
    void stampsFoundInAnyPageOrder();
    void reloadOfReplacedFileKeepsPage_data();
    void reloadOfReplacedFileKeepsPage();
    void pagesOffDiskAreSaved_data();
    void pagesOffDiskAreSaved();
    void folderIsNoDocument();
};

void tst_Foreign::overwriteQuestionBox() {
    MessageRequest request{MessageKind::Confirmation, QStringLiteral("確認"), kQuestionStart,
                           ButtonOverwrite | ButtonCancel};
    request.defaultButton = ButtonCancel;
    std::unique_ptr<QMessageBox> box(BuildMessageBox(nullptr, request));
    QCOMPARE(box->buttons().size(), 2);
    QCOMPARE(box->defaultButton()->text(), QStringLiteral("キャンセル"));
    QCOMPARE(box->escapeButton()->text(), QStringLiteral("キャンセル"));
    QAbstractButton* overwrite = box->button(QMessageBox::Save);
    QVERIFY(overwrite != nullptr);
    QCOMPARE(overwrite->text(), QStringLiteral("上書き(&O)"));
    QCOMPARE(ToMessageButton(box->standardButton(overwrite)), ButtonOverwrite);
    // Enter answers キャンセル.
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    QTest::keyClick(box.get(), Qt::Key_Return);
    QCOMPARE(ToMessageButton(box->standardButton(box->clickedButton())), ButtonCancel);
}

void tst_Foreign::outsideChangeBeforeSave_data() {
    QTest::addColumn<Volume>("volume");
    QTest::addColumn<Outside>("outside");
    QTest::addColumn<QString>("edited");  // the page typed into; ":c" is added by the window first
    QTest::addColumn<bool>("asks");
    for (Volume volume : {Volume::Ext4, Volume::NtfsWindows}) {
        VolumeRow(volume, "main appended") << Outside::AppendMain << "" << true;
        VolumeRow(volume, "attribute changed") << Outside::ChangeA << ":a" << true;
        VolumeRow(volume, "attribute changed, same size") << Outside::ChangeASameSize << ":a" << true;
        VolumeRow(volume, "attribute changed, other page edited") << Outside::ChangeA << ":b" << false;
        VolumeRow(volume, "attribute deleted") << Outside::DeleteA << ":a" << true;
        VolumeRow(volume, "attribute added") << Outside::CreateC << ":c" << true;
        VolumeRow(volume, "file replaced by a rename") << Outside::RenameOver << "" << true;
        VolumeRow(volume, "touched, same bytes") << Outside::Touch << "" << false;
        VolumeRow(volume, "rewritten with the same bytes") << Outside::RewriteSame << ":a" << false;
    }
}

void tst_Foreign::outsideChangeBeforeSave() {
    QFETCH(Volume, volume);
    QFETCH(Outside, outside);
    QFETCH(QString, edited);
    QFETCH(bool, asks);
    const std::string stream = edited.toStdString();
    for (MessageButton answer : {ButtonCancel, ButtonOverwrite}) {
        QUORVENT_FOLDER(folder, volume);
        const std::string path = MakeDocument(folder);
        QVERIFY(!path.empty());
        TForm1 form(path, TestSettings());
        QCOMPARE(form.pageCount(), 3);
        if (stream == ":c") form.AddStreamPage(":c");
        const int index = PageOf(form, stream);
        QVERIFY(index >= 0);
        const std::string before = stream == ":c" ? std::string() : *ReadBytes(path, stream);
        QTest::keyClicks(form.page(index), "X");
        QVERIFY(form.IsModified());

        QVERIFY(DoOutside(outside, folder, path));
        const StreamMap theirs = AllStreams(path);
        StreamMap ours = theirs;
        ours[stream] = "X" + before;
        // Another file at the path holds none of the document's streams:
        // every page is written over it.
        if (outside == Outside::RenameOver) ours = {{"", "X" + before}, {":a", "alpha"}, {":b", "beta"}};

        ScriptedDialogs dialogs;
        dialogs.messageAnswers = {answer};
        const bool saved = form.SaveDocument();
        if (!asks) {
            QVERIFY2(dialogs.messages.empty(), qPrintable(dialogs.texts().join("|")));
            QVERIFY(saved);
            COMPARE_STREAMS(AllStreams(path), ours);
            break;  // nothing was asked, so the answer does not matter
        }
        QCOMPARE(dialogs.messages.size(), size_t(1));
        QVERIFY(IsOverwriteQuestion(dialogs.messages[0]));
        // The question names the page, and no page that was not changed.
        QVERIFY(dialogs.messages[0].request.text.contains(TabText(form.PageControl1->document().caption(index))));
        if (answer == ButtonCancel) {
            QVERIFY(!saved);
            QVERIFY(form.page(index)->isModified());
            COMPARE_STREAMS(AllStreams(path), theirs);
        } else {
            QVERIFY(saved);
            QVERIFY(!form.IsModified());
            COMPARE_STREAMS(AllStreams(path), ours);
            // Once written over, the page's stream is ours again: no question.
            QTest::keyClicks(form.page(index), "Y");
            QVERIFY(form.SaveDocument());
            QVERIFY2(dialogs.messages.size() == 1, qPrintable(dialogs.texts().join("|")));
            QCOMPARE(*ReadBytes(path, stream), "XY" + before);
        }
    }
}

void tst_Foreign::twoWindows_data() { VolumeRows({Volume::Ext4, Volume::NtfsWindows}); }

void tst_Foreign::twoWindows() {
    QFETCH(Volume, volume);
    QUORVENT_FOLDER(folder, volume);
    const std::string path = MakeDocument(folder);
    QVERIFY(!path.empty());
    TForm1 first(path, TestSettings());
    TForm1 second(path, TestSettings());
    QTest::keyClicks(first.page(1), "first ");
    QTest::keyClicks(second.page(1), "second ");
    ScriptedDialogs dialogs;
    QVERIFY(first.SaveDocument());
    QVERIFY(dialogs.messages.empty());
    QCOMPARE(*ReadBytes(path, ":a"), std::string("first alpha"));

    dialogs.messageAnswers = {ButtonCancel};
    QVERIFY(!second.SaveDocument());
    QCOMPARE(dialogs.messages.size(), size_t(1));
    QVERIFY(IsOverwriteQuestion(dialogs.messages[0]));
    QCOMPARE(*ReadBytes(path, ":a"), std::string("first alpha"));

    dialogs.messageAnswers = {ButtonOverwrite};
    QVERIFY(second.SaveDocument());
    QCOMPARE(*ReadBytes(path, ":a"), std::string("second alpha"));
    QCOMPARE(*ReadBytes(path), kMain);
}

void tst_Foreign::barShowsAndReloads_data() {
    QTest::addColumn<Volume>("volume");
    QTest::addColumn<Outside>("outside");
    for (Volume volume : {Volume::Ext4, Volume::NtfsWindows}) {
        VolumeRow(volume, "main appended") << Outside::AppendMain;
        VolumeRow(volume, "attribute changed") << Outside::ChangeA;
        VolumeRow(volume, "attribute deleted") << Outside::DeleteA;
        VolumeRow(volume, "attribute added") << Outside::CreateC;
        VolumeRow(volume, "file replaced by a rename") << Outside::RenameOver;
    }
}

void tst_Foreign::barShowsAndReloads() {
    QFETCH(Volume, volume);
    QFETCH(Outside, outside);
    QUORVENT_FOLDER(folder, volume);
    const std::string path = MakeDocument(folder);
    QVERIFY(!path.empty());
    ScriptedDialogs dialogs;
    TForm1 form(path, TestSettings());
    // The window's own save is no outside change.
    QTest::keyClicks(form.page(2), "b");
    QVERIFY(form.SaveDocument());
    QTest::qWait(ChangeBar::kSettleMs * 3);
    QVERIFY(!BarShown(form));

    QVERIFY(DoOutside(outside, folder, path));
    QTRY_VERIFY_WITH_TIMEOUT(BarShown(form), 2000);
    QVERIFY(form.ChangeBar1->textLabel()->text().contains(QString::fromStdString(path)));
    QVERIFY(form.ChangeBar1->reloadButton()->isEnabled());

    form.ChangeBar1->reloadButton()->click();
    QVERIFY2(dialogs.messages.empty(), qPrintable(dialogs.texts().join("|")));
    QVERIFY(!BarShown(form));
    QVERIFY(!form.IsModified());
    // Every page shows what its stream holds now, and only streams there are.
    const StreamMap disk = AllStreams(path);
    QCOMPARE(form.pageCount(), int(disk.size()));
    for (const auto& [stream, bytes] : disk) {
        const int index = PageOf(form, stream);
        QVERIFY2(index >= 0, stream.c_str());
        QCOMPARE(form.page(index)->toPlainText(), QString::fromStdString(bytes));
    }
    // And what the window saves next is checked against the reloaded bytes.
    QTest::keyClicks(form.page(0), "Z");
    QVERIFY(form.SaveDocument());
    QVERIFY(dialogs.messages.empty());
    QCOMPARE(*ReadBytes(path), "Z" + disk.at(""));
}

void tst_Foreign::pagesOffDiskAreSaved_data() {
    QTest::addColumn<Volume>("volume");
    QTest::addColumn<bool>("replaced");  // by a rename of a file without streams; otherwise deleted
    for (Volume volume : {Volume::Ext4, Volume::NtfsWindows, Volume::NtfsXattr}) {
        VolumeRow(volume, QStringLiteral("replaced")) << true;
        VolumeRow(volume, QStringLiteral("deleted")) << false;
    }
}

// The file replaced or deleted behind the window's back takes the streams
// with it: the pages that are no longer on disk are unsaved, closing asks,
// and a save after 上書き puts every one of them back.
void tst_Foreign::pagesOffDiskAreSaved() {
    QFETCH(Volume, volume);
    QFETCH(bool, replaced);
    QUORVENT_FOLDER(folder, volume);
    const std::string path = MakeDocument(folder);
    QVERIFY(!path.empty());
    ScriptedDialogs dialogs;
    TForm1 form(path, TestSettings());
    QVERIFY(!form.IsModified());
    if (replaced) {
        const std::string other = MakeFile(folder, "new.txt", "theirs\n");
        QVERIFY(!other.empty());
        QCOMPARE(std::rename(other.c_str(), path.c_str()), 0);
    } else {
        QCOMPARE(::unlink(path.c_str()), 0);
    }
    // Nothing typed, yet closing now would lose the streams: it asks.
    dialogs.messageAnswers = {ButtonCancel};
    QVERIFY(!form.FormCloseQuery());
    QCOMPARE(dialogs.messages.size(), size_t(1));
    QCOMPARE(dialogs.messages[0].request.text, QStringLiteral("ファイルが変更されています.上書き保存しますか？"));
    QVERIFY(form.IsModified());
    for (int i : {1, 2}) QVERIFY(form.PageControl1->tabToolTip(i).contains(QStringLiteral("ディスク上にありません")));

    TypeAt(form.page(0), 0, QStringLiteral("mine "));
    dialogs.messages.clear();
    dialogs.messageAnswers = {ButtonOverwrite};
    // A page never shown goes to disk from the bytes it holds: the save
    // makes no editor for it.
    const bool unshown = form.PageControl1->madeWidget(2) == nullptr;
    const bool saved = form.SaveDocument();
    QCOMPARE(form.PageControl1->madeWidget(2) == nullptr, unshown);
    QVERIFY2(saved, qPrintable(dialogs.texts().join("|") + "|" + dialogs.messages.back().request.details));
    QCOMPARE(dialogs.messages.size(), size_t(1));
    QVERIFY(IsOverwriteQuestion(dialogs.messages[0]));
    // Every page was named in the question, and every page is on disk now.
    for (const char* page : {"doc.txt", ":a", ":b"})
        QVERIFY2(dialogs.messages[0].request.text.contains(QString::fromUtf8(page)), page);
    COMPARE_STREAMS(AllStreams(path), (StreamMap{{"", "mine " + kMain}, {":a", "alpha"}, {":b", "beta"}}));
    QVERIFY(!form.IsModified());
    for (int i : {1, 2}) QVERIFY(form.PageControl1->tabToolTip(i).isEmpty());
    QTest::qWait(ChangeBar::kSettleMs * 3);
    QVERIFY2(!BarShown(form), qPrintable(form.ChangeBar1->textLabel()->text()));
}

void tst_Foreign::reloadAsksFirstWithEdits() {
    QUORVENT_FOLDER(folder, Volume::Ext4);
    const std::string path = MakeDocument(folder);
    QVERIFY(!path.empty());
    TForm1 form(path, TestSettings());
    QTest::keyClicks(form.page(1), "mine ");
    QVERIFY(DoOutside(Outside::ChangeA, folder, path));
    QTRY_VERIFY_WITH_TIMEOUT(BarShown(form), 2000);

    ScriptedDialogs dialogs;  // unanswered: いいえ, the default
    form.ChangeBar1->reloadButton()->click();
    QCOMPARE(dialogs.messages.size(), size_t(1));
    const MessageRequest& asked = dialogs.messages[0].request;
    QCOMPARE(asked.buttons, ButtonYes | ButtonNo);
    QCOMPARE(asked.defaultButton, ButtonNo);
    QVERIFY(asked.text.contains(QStringLiteral(":a")));
    QCOMPARE(form.page(1)->toPlainText(), QStringLiteral("mine alpha"));
    QVERIFY(form.page(1)->isModified());
    QVERIFY(BarShown(form));

    dialogs.messageAnswers = {ButtonYes};
    form.ChangeBar1->reloadButton()->click();
    QCOMPARE(form.page(1)->toPlainText(), QStringLiteral("CHANGED"));
    QVERIFY(!form.IsModified());
    QVERIFY(!BarShown(form));

    // 閉じる hides the bar until something else changes.
    QVERIFY(DoOutside(Outside::ChangeASameSize, folder, path));
    QTRY_VERIFY_WITH_TIMEOUT(BarShown(form), 2000);
    form.ChangeBar1->closeButton()->click();
    QVERIFY(!BarShown(form));
    QVERIFY(platform::WriteStream(path, ":b", "other").ok());
    QTRY_VERIFY_WITH_TIMEOUT(BarShown(form), 2000);
}

// The stamps taken at the opening are looked up by stream name, whatever
// order the pages have (here not the names' byte order): each unchanged
// stream passes the check on its own stamp (the sizes differ, so another
// stream's would not do), unread.
void tst_Foreign::stampsFoundInAnyPageOrder() {
    QUORVENT_FOLDER(folder, Volume::Ext4);
    const std::string path = MakeFile(
        folder, "doc.txt", kMain,
        {{":Zeta", "z"}, {":alpha", "aa"}, {":Beta", "bbb"}, {":gamma", "gggg"}, {":b", "bbbbb"}, {":B", "BBBBBB"}});
    QVERIFY(!path.empty());
    QTest::qWait(50);
    TForm1 form(path, TestSettings());
    QCOMPARE(form.pageCount(), 7);
    QVERIFY(form.page(1)->caption() != ":B");  // the names' byte order would put it first
    QTest::qWait(ChangeBar::kSettleMs * 3);
    QVERIFY(!BarShown(form));

    platform::posix::SyscallsOverride calls;
    calls->getxattr = CountingGetxattr;
    g_valueReads = 0;
    form.ChangeBar1->survey();
    QVERIFY(!BarShown(form));
    QCOMPARE(g_valueReads, 0);
}

void tst_Foreign::reloadOfReplacedFileKeepsPage_data() {
    QTest::addColumn<Volume>("volume");
    QTest::addColumn<int>("streams");
    QTest::addColumn<int>("delayMs");
    // Read inside the call; read while the window goes on; and so many
    // streams that their pages are made a slice at a time.
    VolumeRow(Volume::Ext4, "three streams") << 3 << 0;
    VolumeRow(Volume::Ext4, "30 streams, slow volume") << 30 << 10;
    VolumeRow(Volume::Tmpfs, "300 streams, slow volume") << 300 << 1;
}

void tst_Foreign::reloadOfReplacedFileKeepsPage() {
    QFETCH(Volume, volume);
    QFETCH(int, streams);
    QFETCH(int, delayMs);
    QUORVENT_FOLDER(folder, volume);
    auto make = [&](const std::string& name, const std::string& tag) {
        Streams named;
        for (int i = 0; i < streams; ++i) named.push_back({":s" + std::to_string(1000 + i), tag + std::to_string(i)});
        return MakeFile(folder, name, "main", named);
    };
    const std::string path = make("doc.txt", "old");
    QVERIFY(!path.empty());
    ScriptedDialogs dialogs;
    // A slow volume's reading goes on beside the window, as it does for users.
    WindowSettings settings = TestSettings();
    if (delayMs > 0) settings.work = {1000, 0, 0};
    TForm1 form(path, settings);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTRY_VERIFY(!form.busy());
    QCOMPARE(form.pageCount(), streams + 1);
    form.PageControl1->setCurrentIndex(2);

    const std::string other = make("other.txt", "new");
    QVERIFY(!other.empty());
    QCOMPARE(std::rename(other.c_str(), path.c_str()), 0);
    QTRY_VERIFY_WITH_TIMEOUT(BarShown(form), 2000);
    platform::posix::SyscallsOverride slow;
    g_delayMs = delayMs;
    slow->getxattr = SlowGetxattr;
    struct DelayOff {
        ~DelayOff() { g_delayMs = 0; }
    } delayOff;
    form.ChangeBar1->reloadButton()->click();
    const bool aside = form.busy();
    QTRY_VERIFY_WITH_TIMEOUT(!form.busy(), 20000);
    QCOMPARE(aside, delayMs > 0);
    QVERIFY2(dialogs.messages.empty(), qPrintable(dialogs.texts().join("|")));
    QCOMPARE(form.pageCount(), streams + 1);
    QCOMPARE(form.PageControl1->currentIndex(), 2);
    QCOMPARE(form.page(2)->toPlainText(), QStringLiteral("new1"));
    QVERIFY(!BarShown(form));
}

void tst_Foreign::folderIsNoDocument() {
    QUORVENT_FOLDER(folder, Volume::Ext4);
    const std::string path = MakeDocument(folder);
    QVERIFY(!path.empty());
    TForm1 form(path, TestSettings());
    ScriptedDialogs dialogs;
    QVERIFY(DropFiles(&form, {folder}));
    QCOMPARE(dialogs.messages.size(), size_t(1));
    QCOMPARE(dialogs.messages[0].request.kind, MessageKind::Information);
    QVERIFY(dialogs.messages[0].request.text.contains(QStringLiteral("フォルダー")));
    QCOMPARE(form.fileName(), path);
    QCOMPARE(form.pageCount(), 3);
}

QTEST_MAIN(tst_Foreign)
#include "tst_foreign.moc"
