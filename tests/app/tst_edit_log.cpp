// What is typed outlives the process: keys typed into the real window reach
// the edit log, come back on 復元 after a crash (a window abandoned as a
// crash leaves it, and a child process killed with SIGKILL after a pause or
// while it types on, or ended with SIGTERM), never over bytes changed since,
// and the log goes with the edits; typing that cannot be kept is told.
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSessionManager>
#include <QTest>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/Unit1.h"
#include "app/change_bar.h"
#include "app/edit_log.h"
#include "app/find_bar.h"
#include "app_test_support.h"
#include "core/edit_log.h"
#include "core/fingerprint.h"
#include "platform/edit_log_file.h"
#include "platform/file_ops.h"
#include "platform/streams.h"
#include "scripted_dialogs.h"
#include "support/state_home.h"
#include "typing_script.h"

using namespace quorvent;
using namespace quorvent::app;
using namespace quorvent::app::testing;
using testbed::Volume;

namespace {

using testbed::StateHome;

// Explicit copy into a std::string, so the result outlives the editor; TypeAndCrash relies on
// this, as its form is gone when it returns. Line endings are part of the bytes compared.
std::string Text(const TMemo* editor) { return std::string(editor->documentBytes()); }

// Every window here logs, as the program's do.
WindowSettings LogOn() {
    WindowSettings settings = TestSettings();
    settings.editLog.enabled = true;
    return settings;
}

// Types into two pages with keys and leaves the window as a crash would once
// the log has had its pause: nothing more reaches the disk, nothing is removed.
struct Typed {
    // Bytes of page 0, and below them those of page 1, as they stood in the editors after the last
    // key.
    std::string main;
    std::string stream;
};

Typed TypeAndCrash(const std::string& path) {
    ScriptedDialogs dialogs;
    auto form = std::make_unique<TForm1>(path, LogOn());
    form->show();
    QTest::keyClicks(form->page(0), QStringLiteral("hello "));
    QTest::keyClicks(form->page(1), QStringLiteral("worlds"));
    QTest::keyClick(form->page(1), Qt::Key_Backspace);
    QTest::keyClick(form->page(1), Qt::Key_Return);
    const Typed typed{Text(form->page(0)), Text(form->page(1))};
    QTest::qWait(EditLog::kPauseMs + 500);
    form->editLog()->abandon();
    return typed;
}

// The child window of edit_log_child.cpp, its state folder under home.
void StartChild(QProcess& child, const std::string& home, const QStringList& arguments) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_STATE_HOME"), QString::fromStdString(home));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.start(QStringLiteral(QUORVENT_EDIT_LOG_CHILD), arguments);
}

long long MonotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The "key N NS" lines the continuous child has written so far, added to keys.
void ReadKeys(QProcess& child, std::vector<std::pair<std::size_t, long long>>& keys) {
    while (child.canReadLine()) {
        const QList<QByteArray> words = child.readLine().trimmed().split(' ');
        if (words.size() == 3 && words[0] == "key") keys.emplace_back(words[1].toULongLong(), words[2].toLongLong());
    }
}

// A log of the file's pages as a window that died would have left it.
std::string LogStart(const std::string& path, std::vector<core::EditLogPage> pages) {
    platform::FileOps& ops = platform::SystemFileOps();
    auto id = ops.identity(path);
    if (!id) return {};
    std::string bytes;
    core::AppendLogStart(bytes, {ops.absolute(path), id->volume, id->index, std::move(pages)});
    return bytes;
}

bool LeaveLog(const std::string& path, const std::string& bytes) {
    platform::FileOps& ops = platform::SystemFileOps();
    auto log = platform::EditLogFile::Create(ops, platform::EditLogPrefix(ops.absolute(path)));
    return log.ok() && log->append(bytes).ok() && log->sync().ok();
}

// Logs on a short pause, so that a test of what the log meets waits less.
WindowSettings QuickLog() {
    WindowSettings settings = LogOn();
    settings.editLog.pauseMs = 300;
    return settings;
}

// A tmpfs of a test's own, small enough to fill, mounted at folder/vol.
class SmallVolume {
public:
    explicit SmallVolume(const std::string& folder) : mount_(folder + "/vol"), filler_(mount_ + "/filler") {
        mounted_ = ::mkdir(mount_.c_str(), 0755) == 0 &&
                   ::mount("quorvent-small", mount_.c_str(), "tmpfs", 0, "size=1m,mode=0755") == 0;
    }
    ~SmallVolume() {
        if (mounted_) (void)unmount();
        (void)::rmdir(mount_.c_str());
    }
    SmallVolume(const SmallVolume&) = delete;
    SmallVolume& operator=(const SmallVolume&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& path() const { return mount_; }
    // Writes until the volume has no room left: true once a write met ENOSPC.
    bool fill() {
        const int fd = ::open(filler_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        const std::string chunk(64 * 1024, 'x');
        bool full = false;
        for (int i = 0; i < 1000 && !full; ++i) full = ::write(fd, chunk.data(), chunk.size()) < 0 && errno == ENOSPC;
        return ::close(fd) == 0 && full;
    }
    bool free() { return ::unlink(filler_.c_str()) == 0; }
    bool unmount() {
        mounted_ = ::umount2(mount_.c_str(), MNT_DETACH) != 0;
        return !mounted_;
    }

private:
    std::string mount_;
    std::string filler_;
    bool mounted_ = false;
};

bool Shown(const QLabel* bar) { return bar != nullptr && bar->isVisible(); }

std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> out;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(dir))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.emplace_back(e->d_name);
        ::closedir(dir);
    }
    return out;
}

// Returns the first top-level TForm1 that is not the given one, or null. The order of
// topLevelWidgets() is not fixed, so the answer is definite only while at most one other window
// exists. Ownership stays as it was; a caller that wants the window deleted must take the pointer
// over.
TForm1* OtherWindow(const TForm1* than) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* form = qobject_cast<TForm1*>(w); form && form != than) return form;
    return nullptr;
}

}  // namespace

class tst_EditLog : public QObject {
    Q_OBJECT

private slots:
    void typedKeysComeBackAfterACrash_data() { VolumeRows({Volume::Ext4, Volume::NtfsWindows, Volume::NtfsXattr}); }
    void typedKeysComeBackAfterACrash() {
        QFETCH(Volume, volume);
        QUORVENT_FOLDER(folder, volume);
        QUORVENT_FOLDER(home, Volume::Ext4);
        const StateHome state(home);
        const std::string path = MakeFile(folder, "doc.txt", "main text\r\n", {{":a", "alpha\r\n"}});
        const Typed typed = TypeAndCrash(path);
        QCOMPARE(state.logs().size(), 1u);
        QCOMPARE(ReadBytes(path), std::optional<std::string>("main text\r\n"));

        ScriptedDialogs dialogs;
        dialogs.messageAnswers = {ButtonRestore};
        TForm1 form(path, LogOn());
        QTRY_COMPARE(dialogs.messages.size(), 1u);
        QVERIFY(dialogs.messages[0].request.text.contains(QStringLiteral("復元しますか")));
        QCOMPARE(Text(form.page(0)), typed.main);
        QCOMPARE(Text(form.page(1)), typed.stream);
        QVERIFY(form.page(0)->isModified());
        QVERIFY(form.page(1)->isModified());
        // Nothing is written until the user saves; the window's own log
        // took the place of the one restored.
        QCOMPARE(ReadBytes(path), std::optional<std::string>("main text\r\n"));
        QCOMPARE(ReadBytes(path, ":a"), std::optional<std::string>("alpha\r\n"));
        QCOMPARE(state.logs().size(), 1u);
        QCOMPARE(state.logs()[0], form.editLog()->path());

        // That log holds the restored edits: a second crash gives them back too.
        form.editLog()->sync();
        form.editLog()->abandon();
        ScriptedDialogs again;
        again.messageAnswers = {ButtonRestore};
        TForm1 next(path, LogOn());
        QTRY_COMPARE(again.messages.size(), 1u);
        QCOMPARE(Text(next.page(0)), typed.main);
        QCOMPARE(Text(next.page(1)), typed.stream);
    }

    // Pages in other codes than the session's: the log keeps what was typed
    // over their text, and the restored pages are saved in their own codes.
    void typedOverOtherCodesComesBack() {
        QUORVENT_FOLDER(folder, Volume::Ext4);
        QUORVENT_FOLDER(home, Volume::Ext4);
        const StateHome state(home);
        const std::string utf16("\xff\xfe\x9e\x8a\r\x00\n\x00", 8);  // 語, UTF-16 LE with its BOM
        const std::string sjis = "\x93\xfa\x96\x7b\r\n";             // 日本 in Shift_JIS
        const std::string path = MakeFile(folder, "codes.txt", utf16, {{":a", sjis}});
        {
            ScriptedDialogs dialogs;
            auto form = std::make_unique<TForm1>(path, LogOn());
            form->show();
            TypeKeys(form->page(0), QStringLiteral("漢"));
            TypeKeys(form->page(1), QStringLiteral("字"));
            QTest::qWait(EditLog::kPauseMs + 500);
            form->editLog()->abandon();
        }
        ScriptedDialogs dialogs;
        dialogs.messageAnswers = {ButtonRestore};
        TForm1 form(path, LogOn());
        QTRY_COMPARE(dialogs.messages.size(), 1u);
        QVERIFY(form.SaveDocument());
        QCOMPARE(ReadBytes(path), std::optional<std::string>(std::string("\xff\xfe\x22\x6f\x9e\x8a\r\x00\n\x00", 10)));
        QCOMPARE(ReadBytes(path, ":a"), std::optional<std::string>("\x8e\x9a\x93\xfa\x96\x7b\r\n"));
    }

    // A real process: killed once the log had its pause, or asked to end
    // by SIGTERM right after the keys, before any pause.
    void aKilledProcessLosesNothing_data() {
        QTest::addColumn<Volume>("volume");
        QTest::addColumn<QString>("wait");
        QTest::addColumn<int>("signal");
        for (Volume v : {Volume::Ext4, Volume::NtfsWindows}) {
            VolumeRow(v, QStringLiteral("SIGKILL after the pause")) << QStringLiteral("synced") << int(SIGKILL);
            VolumeRow(v, QStringLiteral("SIGTERM while typing")) << QStringLiteral("typed") << int(SIGTERM);
        }
    }
    void aKilledProcessLosesNothing() {
        QFETCH(Volume, volume);
        QFETCH(QString, wait);
        QFETCH(int, signal);
        QUORVENT_FOLDER(folder, volume);
        QUORVENT_FOLDER(home, Volume::Ext4);
        const StateHome state(home);
        const std::string path = MakeFile(folder, "doc.txt", "main\n", {{":a", "alpha"}});

        QProcess child;
        StartChild(child, home,
                   {QString::fromStdString(path), wait, QStringLiteral("typed-"), QStringLiteral("more-")});
        QVERIFY(child.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(child.canReadLine() || child.state() == QProcess::NotRunning, 20000);
        QCOMPARE(child.readLine().trimmed(), wait.toUtf8());
        QCOMPARE(::kill(static_cast<pid_t>(child.processId()), signal), 0);
        QVERIFY(child.waitForFinished(10000));
        if (signal == SIGTERM) {
            QCOMPARE(child.exitStatus(), QProcess::NormalExit);
            QCOMPARE(child.exitCode(), 128 + SIGTERM);
        } else {
            QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        }
        QCOMPARE(state.logs().size(), 1u);

        ScriptedDialogs dialogs;
        dialogs.messageAnswers = {ButtonRestore};
        TForm1 form(path, LogOn());
        QTRY_COMPARE(dialogs.messages.size(), 1u);
        QCOMPARE(Text(form.page(0)), std::string("typed-main\n"));
        QCOMPARE(Text(form.page(1)), std::string("more-alpha"));
        QCOMPARE(ReadBytes(path), std::optional<std::string>("main\n"));
    }

    // Typing that never pauses, killed by SIGKILL: what was typed up to the
    // longest interval before the kill comes back, in both pages, and
    // nothing that was not typed. Killed after one and a half intervals,
    // only the first periodic write can have saved what is owed; after two
    // and a half, the second must have come too. The shorter figures keep
    // the rows short; one row has the program's own.
    void continuousTypingLosesAtMostTheLastInterval_data() {
        QTest::addColumn<Volume>("volume");
        QTest::addColumn<int>("pauseMs");
        QTest::addColumn<int>("longestMs");
        QTest::addColumn<int>("killAfterMs");
        VolumeRow(Volume::Ext4, QStringLiteral("2.4 s, killed after 1.5 of them")) << 400 << 2400 << 3600;
        VolumeRow(Volume::NtfsWindows, QStringLiteral("2.4 s, killed after 2.5 of them")) << 400 << 2400 << 6000;
        VolumeRow(Volume::Ext4, QStringLiteral("15 s, killed after 15.5 s")) << 0 << 0 << 15500;
    }
    void continuousTypingLosesAtMostTheLastInterval() {
        QFETCH(Volume, volume);
        QFETCH(int, pauseMs);
        QFETCH(int, longestMs);
        QFETCH(int, killAfterMs);
        QUORVENT_FOLDER(folder, volume);
        QUORVENT_FOLDER(home, Volume::Ext4);
        const StateHome state(home);
        const std::string main = "main\n";
        const std::string stream = "alpha";
        const std::string path = MakeFile(folder, "doc.txt", main, {{":a", stream}});

        QProcess child;
        QStringList arguments = {QString::fromStdString(path), QStringLiteral("continuous"), QStringLiteral("25")};
        if (pauseMs > 0) arguments << QString::number(pauseMs) << QString::number(longestMs);
        StartChild(child, home, arguments);
        QVERIFY(child.waitForStarted());
        std::vector<std::pair<std::size_t, long long>> keys;
        const long long limitNs = (killAfterMs + 20000) * 1000000LL;
        const long long startedNs = MonotonicNs();
        while (keys.empty() || keys.back().second - keys.front().second < killAfterMs * 1000000LL) {
            QVERIFY2(child.state() == QProcess::Running, "the child ended while typing");
            QVERIFY2(MonotonicNs() - startedNs < limitNs, "the child does not type");
            child.waitForReadyRead(100);
            ReadKeys(child, keys);
        }
        const long long killedNs = MonotonicNs();
        QCOMPARE(::kill(static_cast<pid_t>(child.processId()), SIGKILL), 0);
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        ReadKeys(child, keys);
        QCOMPARE(state.logs().size(), 1u);

        const long long intervalNs = (longestMs > 0 ? longestMs : EditLog::kLongestMs) * 1000000LL;
        std::size_t owed = 0;
        for (const auto& [n, at] : keys)
            if (at <= killedNs - intervalNs) owed = n;
        QVERIFY2(owed > 0, "the kill came before one interval of typing");

        ScriptedDialogs dialogs;
        dialogs.messageAnswers = {ButtonRestore};
        TForm1 form(path, LogOn());
        QTRY_COMPARE(dialogs.messages.size(), 1u);
        const std::string restoredMain = Text(form.page(0));
        const std::string restoredStream = Text(form.page(1));
        // The texts of one moment of the typing, no later than the kill.
        std::optional<std::size_t> restored;
        for (std::size_t n = 0; n <= keys.back().first && !restored; ++n)
            if (restoredMain == testing::TypedInto(0, n) + main && restoredStream == testing::TypedInto(1, n) + stream)
                restored = n;
        QVERIFY2(restored, restoredMain.c_str());
        QVERIFY2(
            *restored >= owed,
            qPrintable(QStringLiteral("%1 keys of %2 back, %3 owed").arg(*restored).arg(keys.back().first).arg(owed)));
        QCOMPARE(ReadBytes(path), std::optional<std::string>(main));
        QCOMPARE(ReadBytes(path, ":a"), std::optional<std::string>(stream));
    }

    void bytesChangedSinceComeBackAsNewPages() {
        QUORVENT_FOLDER(folder, Volume::Ext4);
        QUORVENT_FOLDER(home, Volume::Ext4);
        const StateHome state(home);
        const std::string path = MakeFile(folder, "doc.txt", "main text\r\n", {{":a", "alpha\r\n"}});
        const Typed typed = TypeAndCrash(path);
        QVERIFY(platform::WriteStream(path, ":a", "CHANGED").ok());

        ScriptedDialogs dialogs;
        dialogs.messageAnswers = {ButtonRestore};
        TForm1 form(path, LogOn());
        QTRY_COMPARE(dialogs.messages.size(), 1u);
        QVERIFY(dialogs.messages[0].request.text.contains(QStringLiteral("変更されて")));
        // Nothing replayed over the changed bytes, nothing written.
        QCOMPARE(Text(form.page(1)), std::string("CHANGED"));
        QVERIFY(!form.IsModified());
        QCOMPARE(ReadBytes(path, ":a"), std::optional<std::string>("CHANGED"));
        // The text, rebuilt from the log's own copy, in a new document.
        std::unique_ptr<TForm1> restored(OtherWindow(&form));
        QVERIFY(restored);
        QCOMPARE(restored->fileName(), std::string());
        QCOMPARE(restored->pageCount(), 2);
        QCOMPARE(Text(restored->page(0)), typed.main);
        QCOMPARE(restored->page(1)->caption(), std::string(":a"));
        QCOMPARE(Text(restored->page(1)), typed.stream);
        QVERIFY(restored->IsModified());

        // The new document's log holds its text: it comes back at the next start.
        restored->editLog()->sync();
        restored->editLog()->abandon();
        restored.reset();
        ScriptedDialogs again;
        again.messageAnswers = {ButtonRestore};
        TForm1 next(std::nullopt, LogOn());
        QCOMPARE(again.messages.size(), 1u);
        QCOMPARE(next.pageCount(), 2);
        QCOMPARE(Text(next.page(0)), typed.main);
        QCOMPARE(Text(next.page(1)), typed.stream);
        next.editLog()->discard();
    }

    // A log belongs to the path it names: another file that took over the
    // number of the file it was typed into is not offered it; the path's
    // next file is, in place where its bytes are the log's base.
    void aLogGoesWithItsPathNotWithAnInode() {
        QUORVENT_FOLDER(folder, Volume::Ext4);
        QUORVENT_FOLDER(home, Volume::Ext4);
        const StateHome state(home);
        const std::string x = MakeFile(folder, "x.txt", "main text\r\n", {{":a", "alpha\r\n"}});
        const Typed typed = TypeAndCrash(x);
        // Another file with x's number: x's inode moved to another path
        // and given other bytes, as a new file that got the freed number
        // would be (which a volume does at its own choosing).
        const std::string y = folder + "/y.txt";
        QCOMPARE(::rename(x.c_str(), y.c_str()), 0);
        QVERIFY(platform::WriteStream(y, "", "another file\r\n").ok());
        {
            ScriptedDialogs dialogs;
            TForm1 form(y, LogOn());
            QTest::qWait(300);
            QCOMPARE(dialogs.messages.size(), 0u);
            QCOMPARE(Text(form.page(0)), std::string("another file\r\n"));
            QVERIFY(!form.IsModified());
        }
        QCOMPARE(::unlink(y.c_str()), 0);
        QCOMPARE(state.logs().size(), 1u);

        // x.txt made anew, with the bytes it had: its log comes back in place.
        const std::string again = MakeFile(folder, "x.txt", "main text\r\n", {{":a", "alpha\r\n"}});
        ScriptedDialogs dialogs;
        dialogs.messageAnswers = {ButtonRestore};
        TForm1 form(again, LogOn());
        QTRY_COMPARE(dialogs.messages.size(), 1u);
        QVERIFY(!dialogs.messages[0].request.text.contains(QStringLiteral("変更されて")));
        QCOMPARE(Text(form.page(0)), typed.main);
        QCOMPARE(Text(form.page(1)), typed.stream);
        QVERIFY(form.IsModified());
        QCOMPARE(ReadBytes(again), std::optional<std::string>("main text\r\n"));
        form.editLog()->discard();
    }

    void aNoNameDocumentComesBackAtStart() {
        QUORVENT_FOLDER(home, Volume::Ext4);
        const StateHome state(home);
        {
            auto form = std::make_unique<TForm1>(std::nullopt, LogOn());
            form->show();
            QTest::keyClicks(form->page(0), QStringLiteral("draft"));
            QTest::qWait(EditLog::kPauseMs + 500);
            form->editLog()->abandon();
        }
        QCOMPARE(state.logs().size(), 1u);
        ScriptedDialogs dialogs;
        dialogs.messageAnswers = {ButtonRestore};
        TForm1 form(std::nullopt, LogOn());
        QCOMPARE(dialogs.messages.size(), 1u);
        QVERIFY(dialogs.messages[0].request.text.contains(QStringLiteral("NoName")));
        QCOMPARE(Text(form.page(0)), std::string("draft"));
        QVERIFY(form.IsModified());
        QCOMPARE(form.fileName(), std::string());
        QVERIFY(OtherWindow(&form) == nullptr);
    }

    // 後で keeps the log for the next time, 破棄 removes it.
    void laterKeepsAndDiscardRemoves() {
        QUORVENT_FOLDER(folder, Volume::Ext4);
        QUORVENT_FOLDER(home, Volume::Ext4);
        const StateHome state(home);
        const std::string path = MakeFile(folder, "doc.txt", "main\n", {{":a", "alpha"}});
        TypeAndCrash(path);
        {
            ScriptedDialogs dialogs;
            dialogs.messageAnswers = {ButtonLater};
            TForm1 form(path, LogOn());
            QTRY_COMPARE(dialogs.messages.size(), 1u);
            QVERIFY(!form.IsModified());
        }
        QCOMPARE(state.logs().size(), 1u);
        ScriptedDialogs dialogs;
        dialogs.messageAnswers = {ButtonDiscard};
        TForm1 form(path, LogOn());
        QTRY_COMPARE(dialogs.messages.size(), 1u);
        QVERIFY(!form.IsModified());
        QVERIFY(state.logs().empty());
    }

    // The log goes with the edits: a clean close, No at the save question,
    // a save of every page. A window that goes without closing keeps it.
    void theLogGoesWithTheEdits_data() {
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("kept");
        QTest::newRow("close, No") << QStringLiteral("close") << false;
        QTest::newRow("New, No") << QStringLiteral("new") << false;
        QTest::newRow("save") << QStringLiteral("save") << false;
        QTest::newRow("undone, close") << QStringLiteral("undo") << false;
        QTest::newRow("gone unclosed") << QStringLiteral("destroy") << true;
    }
    void theLogGoesWithTheEdits() {
        QFETCH(QString, end);
        QFETCH(bool, kept);
        QUORVENT_FOLDER(folder, Volume::Ext4);
        QUORVENT_FOLDER(home, Volume::Ext4);
        const StateHome state(home);
        const std::string path = MakeFile(folder, "doc.txt", "main\n", {{":a", "alpha"}});
        ScriptedDialogs dialogs;
        dialogs.messageAnswers = {ButtonNo};
        auto form = std::make_unique<TForm1>(path, LogOn());
        form->show();
        QTest::keyClicks(form->page(0), QStringLiteral("x"));
        QTest::keyClicks(form->page(1), QStringLiteral("y"));
        form->editLog()->sync();
        QCOMPARE(state.logs().size(), 1u);
        if (end == "close") QVERIFY(form->close());
        if (end == "new") form->New1Click();
        if (end == "save") QVERIFY(form->SaveDocument());
        if (end == "undo") {
            form->page(0)->undo();
            form->page(1)->undo();
            QVERIFY(form->close());
        }
        if (end == "destroy") form.reset();
        QCOMPARE(state.logs().size(), kept ? 1u : 0u);
        if (end == "save") QCOMPARE(ReadBytes(path, ":a"), std::optional<std::string>("yalpha"));
    }

    // Whatever makes the edits, the log replays to the page's bytes: undo and
    // redo of several steps, a paste over a selection, a replacement at
    // every match, zero bytes and lines of both breaks included.
    void everyKindOfEditReplaysExactly_data() {
        QTest::addColumn<QString>("kind");
        for (const char* kind : {"undo", "redo", "paste", "replace all", "typed at the end"})
            QTest::newRow(kind) << QString::fromLatin1(kind);
    }
    void everyKindOfEditReplaysExactly() {
        QFETCH(QString, kind);
        QUORVENT_FOLDER(folder, Volume::Ext4);
        QUORVENT_FOLDER(home, Volume::Ext4);
        const StateHome state(home);
        const std::string base = std::string("cat one\r\ncat") + '\0' + "two\ncat three\r\n";
        const std::string path = MakeFile(folder, "doc.txt", base);
        std::string shown;
        {
            ScriptedDialogs dialogs;
            auto form = std::make_unique<TForm1>(path, LogOn());
            form->show();
            TMemo* page = form->page(0);
            page->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, 4UL);
            QTest::keyClicks(page, QStringLiteral("big "));
            // A second step: the selection "one" typed over.
            page->SendScintilla(QsciScintillaBase::SCI_SETSEL, 8UL, 11L);
            QTest::keyClicks(page, QStringLiteral("1"));
            if (kind == "undo") page->undo();
            if (kind == "redo") {
                page->undo();
                page->undo();
                page->redo();
            }
            if (kind == "paste") {
                QApplication::clipboard()->setText(QStringLiteral("pasted\nline"));
                page->SendScintilla(QsciScintillaBase::SCI_SETSEL, 0UL, 3L);
                page->paste();
            }
            if (kind == "replace all") {
                form->FindBar1->open(FindBar::Mode::Replace);
                form->FindBar1->findField()->setText(QStringLiteral("cat"));
                form->FindBar1->replaceField()->setText(QStringLiteral("lion"));
                form->FindBar1->replaceAll();
            }
            if (kind == "typed at the end") {
                page->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
                QTest::keyClicks(page, QStringLiteral("tail"));
                QTest::keyClick(page, Qt::Key_Backspace);
            }
            shown = Text(page);
            QVERIFY(shown != base);
            form->editLog()->sync();
            form->editLog()->abandon();
        }
        ScriptedDialogs dialogs;
        dialogs.messageAnswers = {ButtonRestore};
        TForm1 form(path, LogOn());
        QTRY_COMPARE(dialogs.messages.size(), 1u);
        QVERIFY(Text(form.page(0)) == shown);
        form.editLog()->discard();
    }

    // A page saved while another stays modified: the saved one's edits are
    // in its bytes now and are not replayed over them again.
    void aSavedPageIsRebased() {
        QUORVENT_FOLDER(folder, Volume::Ext4);
        QUORVENT_FOLDER(home, Volume::Ext4);
        const StateHome state(home);
        const std::string path = MakeFile(folder, "doc.txt", "main\n", {{":a", "alpha"}});
        {
            ScriptedDialogs dialogs;
            auto form = std::make_unique<TForm1>(path, LogOn());
            form->show();
            QTest::keyClicks(form->page(1), QStringLiteral("saved-"));
            // Only :a is modified, so only :a is written.
            QVERIFY(form->SaveDocument());
            QTest::keyClicks(form->page(0), QStringLiteral("kept-"));
            QTest::keyClicks(form->page(1), QStringLiteral("again-"));
            QCOMPARE(Text(form->page(1)), std::string("saved-again-alpha"));
            form->editLog()->sync();
            form->editLog()->abandon();
        }
        QCOMPARE(ReadBytes(path, ":a"), std::optional<std::string>("saved-alpha"));
        ScriptedDialogs dialogs;
        dialogs.messageAnswers = {ButtonRestore};
        TForm1 form(path, LogOn());
        QTRY_COMPARE(dialogs.messages.size(), 1u);
        QCOMPARE(Text(form.page(0)), std::string("kept-main\n"));
        QCOMPARE(Text(form.page(1)), std::string("saved-again-alpha"));
    }

    // Pages read again from the disk take the new bytes as their base: a
    // crash after the reload offers nothing that was not typed, and typing
    // before and after it comes back over the bytes it was typed over.
    void aReloadedPageIsRebased_data() {
        QTest::addColumn<Volume>("volume");
        QTest::addColumn<bool>("typed");
        for (Volume volume : {Volume::Ext4, Volume::NtfsXattr}) {
            VolumeRow(volume, QStringLiteral("nothing typed")) << false;
            VolumeRow(volume, QStringLiteral("typed before and after")) << true;
        }
    }
    void aReloadedPageIsRebased() {
        QFETCH(Volume, volume);
        QFETCH(bool, typed);
        QUORVENT_FOLDER(folder, volume);
        QUORVENT_FOLDER(home, Volume::Ext4);
        const StateHome state(home);
        const std::string jp = "日本語の行\n";
        const std::string path = MakeFile(folder, "doc.txt", "AAAA\n", {{":a", "alpha\n"}, {":j", jp}});
        QTest::qWait(50);
        std::string main = "AAAA\nmore\n";
        std::string a = "alpha\n";
        std::string j = jp + "追記\n";
        {
            ScriptedDialogs dialogs;
            auto form = std::make_unique<TForm1>(path, LogOn());
            form->show();
            // Kept through the reload: only the other pages changed on disk.
            if (typed) QTest::keyClicks(form->page(1), QStringLiteral("kept-"));
            QVERIFY(platform::WriteStream(path, {}, main).ok());
            QVERIFY(platform::WriteStream(path, ":j", j).ok());
            form->ChangeBar1->survey();
            QVERIFY(!form->ChangeBar1->isHidden());
            form->ChangeBar1->reloadButton()->click();
            QTRY_VERIFY(!form->busy());
            QCOMPARE(Text(form->page(0)), main);
            QCOMPARE(Text(form->page(2)), j);
            if (typed) {
                QTest::keyClicks(form->page(0), QStringLiteral("new-"));
                TypeAt(form->page(2), static_cast<int>(jp.size()), QStringLiteral("後で"));
                main = "new-" + main;
                a = "kept-" + a;
                j = jp + "後で追記\n";
            }
            QTest::qWait(EditLog::kPauseMs + 500);
            form->editLog()->abandon();
        }
        ScriptedDialogs dialogs;
        dialogs.messageAnswers = {ButtonRestore};
        TForm1 form(path, LogOn());
        if (!typed) {
            QTest::qWait(200);
            QVERIFY2(dialogs.messages.empty(), qPrintable(dialogs.texts().join(QLatin1Char('\n'))));
            QVERIFY(!form.IsModified());
            return;
        }
        QTRY_COMPARE(dialogs.messages.size(), 1u);
        QVERIFY(dialogs.messages[0].request.text.contains(QStringLiteral("復元しますか")));
        QCOMPARE(Text(form.page(0)), main);
        QCOMPARE(Text(form.page(1)), a);
        QCOMPARE(Text(form.page(2)), j);
    }

    // A log whose writer died part-way through its last record, or that
    // has bytes after its last one: every whole record is replayed, nothing
    // else.
    void aTornOrTrailingTailIsDropped_data() {
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<int>("cut");
        QTest::addColumn<QString>("main");
        QTest::newRow("last record torn") << QByteArray() << 3 << QStringLiteral("one main\n");
        QTest::newRow("garbage after it")
            << QByteArray("\x07\x00\x00garbage", 10) << 0 << QStringLiteral("one two main\n");
    }
    void aTornOrTrailingTailIsDropped() {
        QFETCH(QByteArray, tail);
        QFETCH(int, cut);
        QFETCH(QString, main);
        QUORVENT_FOLDER(folder, Volume::Ext4);
        QUORVENT_FOLDER(home, Volume::Ext4);
        const StateHome state(home);
        const std::string path = MakeFile(folder, "doc.txt", "main\n", {{":a", "alpha"}});
        std::string bytes = LogStart(
            path, {{0, "", true, core::FingerprintOf("main\n")}, {1, ":a", true, core::FingerprintOf("alpha")}});
        core::AppendInsert(bytes, 0, 0, "one ");
        core::AppendInsert(bytes, 1, 5, "!");
        core::AppendInsert(bytes, 0, 4, "two ");
        bytes.resize(bytes.size() - static_cast<std::size_t>(cut));
        bytes.append(tail.constData(), static_cast<std::size_t>(tail.size()));
        QVERIFY(LeaveLog(path, bytes));

        ScriptedDialogs dialogs;
        dialogs.messageAnswers = {ButtonRestore};
        TForm1 form(path, LogOn());
        QTRY_COMPARE(dialogs.messages.size(), 1u);
        QCOMPARE(QString::fromStdString(Text(form.page(0))), main);
        QCOMPARE(Text(form.page(1)), std::string("alpha!"));
        form.editLog()->discard();
    }

    // The desktop session ending: what was typed is on disk before anything
    // is asked, whatever the answer.
    void theSessionEndingSyncsTheLog() {
        auto* manager = qApp->findChild<QSessionManager*>();
        if (!manager) QSKIP("no session manager on this platform");
        QUORVENT_FOLDER(folder, Volume::Ext4);
        QUORVENT_FOLDER(home, Volume::Ext4);
        const StateHome state(home);
        const std::string path = MakeFile(folder, "doc.txt", "main\n");
        {
            ScriptedDialogs dialogs;
            dialogs.messageAnswers = {ButtonCancel};
            auto form = std::make_unique<TForm1>(path, LogOn());
            form->show();
            QTest::keyClicks(form->page(0), QStringLiteral("ending "));
            QVERIFY(state.logs().empty());
            emit qApp->commitDataRequest(*manager);
            form->editLog()->abandon();
        }
        QCOMPARE(state.logs().size(), 1u);
        ScriptedDialogs dialogs;
        dialogs.messageAnswers = {ButtonRestore};
        TForm1 form(path, LogOn());
        QTRY_COMPARE(dialogs.messages.size(), 1u);
        QCOMPARE(Text(form.page(0)), std::string("ending main\n"));
        form.editLog()->discard();
    }

    // Edits all over a page, some taken back, some over others: the text
    // they made comes back, and the log made of them holds it for the
    // next crash.
    void editsAllOverAPageComeBackInOrder() {
        QUORVENT_FOLDER(folder, Volume::Ext4);
        QUORVENT_FOLDER(home, Volume::Ext4);
        const StateHome state(home);
        std::string base;
        for (int line = 0; base.size() < 60000; ++line) base += "line " + std::to_string(line) + "\n";
        const std::string path = MakeFile(folder, "doc.txt", base);
        const std::uint64_t mid = base.size() / 2;
        const std::vector<core::Edit> edits = {{true, mid, 0, "typed"},   {false, mid + 4, 1, ""},
                                               {true, mid + 4, 0, "D!"},  {false, 10, 2000, ""},
                                               {true, 0, 0, "top "},      {true, base.size() - 1998 + 4, 0, "end"},
                                               {false, mid - 1990, 3, ""}};
        std::string bytes = LogStart(path, {{0, "", true, core::FingerprintOf(base)}});
        for (const core::Edit& e : edits) {
            if (e.insert)
                core::AppendInsert(bytes, 0, e.offset, e.bytes);
            else
                core::AppendDelete(bytes, 0, e.offset, e.length);
        }
        QVERIFY(LeaveLog(path, bytes));
        const std::string restored = core::ApplyEdits(base, edits);

        for (int start = 0; start < 2; ++start) {
            ScriptedDialogs dialogs;
            dialogs.messageAnswers = {ButtonRestore};
            TForm1 form(path, LogOn());
            QTRY_COMPARE(dialogs.messages.size(), 1u);
            QVERIFY(Text(form.page(0)) == restored);
            QVERIFY(form.IsModified());
            form.editLog()->sync();
            form.editLog()->abandon();
        }
        QCOMPARE(ReadBytes(path), std::optional<std::string>(base));
    }

    void anUnreadableLogIsNamedAndKept() {
        QUORVENT_FOLDER(folder, Volume::Ext4);
        QUORVENT_FOLDER(home, Volume::Ext4);
        const StateHome state(home);
        const std::string path = MakeFile(folder, "doc.txt", "main\n");
        QVERIFY(platform::SystemFileOps().journalFolder(true).ok());
        const std::string log =
            state.folder() + "/" + platform::EditLogPrefix(platform::SystemFileOps().absolute(path)) + "1-1.editlog";
        std::ofstream(log) << "not a log at all";

        ScriptedDialogs dialogs;
        TForm1 form(path, LogOn());
        QTRY_COMPARE(dialogs.messages.size(), 1u);
        QCOMPARE(dialogs.messages[0].request.kind, MessageKind::Warning);
        QVERIFY(dialogs.messages[0].request.text.contains(QString::fromStdString(log)));
        QCOMPARE(state.logs().size(), 1u);
    }

    void aSecondWindowIsTold() {
        QUORVENT_FOLDER(folder, Volume::Ext4);
        QUORVENT_FOLDER(home, Volume::Ext4);
        const StateHome state(home);
        const std::string path = MakeFile(folder, "doc.txt", "main\n");
        ScriptedDialogs dialogs;
        TForm1 first(path, LogOn());
        first.show();
        QTest::keyClicks(first.page(0), QStringLiteral("first "));
        first.editLog()->sync();
        TForm1 second(path, LogOn());
        second.show();
        QTRY_VERIFY(second.otherWindowBar() && second.otherWindowBar()->isVisible());
        QVERIFY(dialogs.messages.empty());
        QVERIFY(!first.otherWindowBar() || first.otherWindowBar()->isHidden());
        first.editLog()->discard();
    }

    // The state folder's volume fills: the bar says so with the reason,
    // and goes once the log is written again; the typing from both sides
    // of the gap comes back after a crash.
    void aFullStateVolumeIsToldUntilSpaceReturns() {
        QUORVENT_FOLDER(folder, Volume::Ext4);
        QUORVENT_FOLDER(home, Volume::Ext4);
        SmallVolume volume(home);
        if (!volume.mounted()) QSKIP("cannot mount a tmpfs (not root?)");
        const StateHome state(volume.path());
        QVERIFY(platform::SystemFileOps().journalFolder(true).ok());
        const std::string path = MakeFile(folder, "doc.txt", "main text\r\n");
        std::string typed;
        {
            ScriptedDialogs dialogs;
            auto form = std::make_unique<TForm1>(path, QuickLog());
            form->show();
            QVERIFY(volume.fill());
            QTest::keyClicks(form->page(0), QStringLiteral("lost? "));
            QTRY_VERIFY(Shown(form->keepingBar()));
            QVERIFY2(form->keepingBar()->text().contains(QStringLiteral("空き容量が足りません")),
                     qPrintable(form->keepingBar()->text()));
            QVERIFY(form->keepingBar()->text().contains(QStringLiteral("記録できていません")));
            QVERIFY(dialogs.messages.empty());

            QVERIFY(volume.free());
            QTest::keyClicks(form->page(0), QStringLiteral("kept "));
            QTRY_VERIFY(!Shown(form->keepingBar()));
            typed = Text(form->page(0));
            form->editLog()->abandon();
        }
        QCOMPARE(state.logs().size(), 1u);
        ScriptedDialogs dialogs;
        dialogs.messageAnswers = {ButtonRestore};
        TForm1 form(path, LogOn());
        QTRY_COMPARE(dialogs.messages.size(), 1u);
        QCOMPARE(Text(form.page(0)), typed);
        QVERIFY(typed.find("lost? kept ") != std::string::npos);
        form.editLog()->discard();
    }

    // A state folder that is not the user's alone is never written into:
    // the bar says so from the first key.
    void aFolderNotTheUsersIsToldAtTheFirstKey_data() {
        QTest::addColumn<bool>("link");
        QTest::addColumn<QString>("why");
        QTest::newRow("a link") << true << QStringLiteral("シンボリックリンク");
        QTest::newRow("another user's") << false << QStringLiteral("ほかのユーザー");
    }
    void aFolderNotTheUsersIsToldAtTheFirstKey() {
        QFETCH(bool, link);
        QFETCH(QString, why);
        QUORVENT_FOLDER(folder, Volume::Ext4);
        QUORVENT_FOLDER(home, Volume::Ext4);
        const StateHome state(home);
        const std::string target = home + "/elsewhere";
        QCOMPARE(::mkdir(target.c_str(), 0700), 0);
        if (link)
            QCOMPARE(::symlink(target.c_str(), state.folder().c_str()), 0);
        else
            QVERIFY(::rename(target.c_str(), state.folder().c_str()) == 0 && ::mkdir(target.c_str(), 0700) == 0 &&
                    ::chown(state.folder().c_str(), 65534, 65534) == 0);
        const std::string path = MakeFile(folder, "doc.txt", "main\n");
        ScriptedDialogs dialogs;
        TForm1 form(path, QuickLog());
        form.show();
        QTest::keyClick(form.page(0), Qt::Key_A);
        // Before the log's first pause.
        QTRY_VERIFY_WITH_TIMEOUT(Shown(form.keepingBar()), 250);
        QVERIFY2(form.keepingBar()->text().contains(why), qPrintable(form.keepingBar()->text()));
        QVERIFY(form.keepingBar()->text().contains(QString::fromStdString(state.folder())));
        QTest::qWait(600);
        QVERIFY(Shown(form.keepingBar()));
        QVERIFY(Entries(target).empty());
        if (!link) QVERIFY(Entries(state.folder()).empty());
        // Saving goes on where it needs no journal: the whole page went
        // into a new file.
        QVERIFY(form.SaveDocumentTo(folder + "/copy.txt"));
        QCOMPARE(ReadBytes(folder + "/copy.txt"), std::optional<std::string>(Text(form.page(0))));
        QVERIFY(!Shown(form.keepingBar()));
    }

    // The file a log names cannot be reached at the next start: the offer
    // says it is not found, not that it was changed.
    void anUnreachableFileIsNamedAsSuch_data() {
        QTest::addColumn<bool>("unmount");
        QTest::newRow("its folder gone") << false;
        QTest::newRow("its volume not mounted") << true;
    }
    void anUnreachableFileIsNamedAsSuch() {
        QFETCH(bool, unmount);
        QUORVENT_FOLDER(folder, Volume::Ext4);
        QUORVENT_FOLDER(home, Volume::Ext4);
        const StateHome state(home);
        SmallVolume volume(folder);
        if (unmount && !volume.mounted()) QSKIP("cannot mount a tmpfs (not root?)");
        const std::string where = unmount ? volume.path() : folder + "/sub";
        if (!unmount) QCOMPARE(::mkdir(where.c_str(), 0755), 0);
        const std::string path = MakeFile(where, "doc.txt", "main text\r\n");
        std::string typed;
        {
            ScriptedDialogs dialogs;
            auto form = std::make_unique<TForm1>(path, QuickLog());
            form->show();
            QTest::keyClicks(form->page(0), QStringLiteral("typed "));
            typed = Text(form->page(0));
            QTest::qWait(800);
            form->editLog()->abandon();
        }
        if (unmount)
            QVERIFY(volume.unmount());
        else
            QVERIFY(::unlink(path.c_str()) == 0 && ::rmdir(where.c_str()) == 0);

        ScriptedDialogs dialogs;
        dialogs.messageAnswers = {ButtonRestore};
        TForm1 form(std::nullopt, LogOn());
        QCOMPARE(dialogs.messages.size(), 1u);
        const QString text = dialogs.messages[0].request.text;
        QVERIFY2(text.contains(QStringLiteral("見つかりません")) && !text.contains(QStringLiteral("変更されて")),
                 qPrintable(text));
        QVERIFY(text.contains(QString::fromStdString(path)));
        // Given back from the log's own copy of the bytes, as a new document.
        QCOMPARE(form.fileName(), std::string());
        QCOMPARE(Text(form.page(0)), typed);
        form.editLog()->discard();
    }
};

// Supplies main() with the QApplication the windows need. The moc output is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(tst_EditLog)
#include "tst_edit_log.moc"
