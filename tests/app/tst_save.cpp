// Saving the document: which pages are written and with which bytes, the
// volume check, failures page by page, the save question and the File menu.
#include <QAbstractButton>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QTest>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "app/Unit1.h"
#include "app/text_bridge.h"
#include "app_test_support.h"
#include "core/fingerprint.h"
#include "platform/journal.h"
#include "platform/posix/syscalls_posix.h"
#include "platform/streams.h"
#include "scripted_dialogs.h"
#include "support/immutable.h"
#include "support/reserved_names.h"

using namespace quorvent;
using namespace quorvent::app;
using namespace quorvent::app::testing;
using platform::posix::RealSyscalls;
using testbed::Volume;

namespace {

using testhelp::kFirstReserved;
// These texts are compared character by character with what the form shows, so the odd mix of
// marks has to stay: the first ends in an ASCII full stop, the question in a full-width question
// mark with an ASCII stop in its middle.
const QString kWarningText = QStringLiteral("保存に失敗しました.");
const QString kNotNtfsText = QStringLiteral("保存先は、NTFSドライブではありません");
const QString kQuestionText = QStringLiteral("ファイルが変更されています.上書き保存しますか？");

// What a page's text must become on disk: CR LF breaks, nothing added.
std::string SavedForm(QString text) {
    // Holds only for text whose breaks are bare LF, since a CR already there would be doubled, and
    // only for pages that save with CR LF. A stream whose own breaks are all LF keeps them, so
    // tests on such streams spell out the expected bytes instead of calling this.
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return FromQString(text);
}

// Every stream of the file by name ("" = main), for "nothing changed".
std::map<std::string, std::string> AllStreams(const std::string& path) {
    // A main stream that cannot be read leaves no "" key at all, so a missing file and an empty
    // one compare as different. A stream that is listed but cannot be read gets a marker text and
    // so differs from its real content as well.
    std::map<std::string, std::string> out;
    if (auto main = ReadBytes(path)) out[""] = *main;
    if (auto names = platform::ListNamedStreams(path))
        for (const core::StreamEntry& e : *names) out[e.name] = ReadBytes(path, e.name).value_or("<unreadable>");
    return out;
}

// The streams that differ, names and bytes in hex (they hold control bytes).
QString StreamDifferences(const std::map<std::string, std::string>& actual,
                          const std::map<std::string, std::string>& expected) {
    // Both directions are walked: the first loop finds streams that are extra or altered, the
    // second those that are missing or altered. An altered stream therefore shows twice, once with
    // the bytes it has and once with the bytes it should have; equal maps give an empty string.
    const auto hex = [](const std::string& b) { return QString::fromLatin1(QByteArray::fromStdString(b).toHex(' ')); };
    QStringList out;
    for (const auto& [name, bytes] : actual)
        if (!expected.count(name) || expected.at(name) != bytes) out << "has [" + hex(name) + "] = " + hex(bytes);
    for (const auto& [name, bytes] : expected)
        if (!actual.count(name) || actual.at(name) != bytes) out << "expected [" + hex(name) + "] = " + hex(bytes);
    return out.join(QStringLiteral("; "));
}
// A macro and not a function, because QVERIFY2 fails by returning from the function it stands in:
// inside a helper it would end the helper and let the test run on. The maps go through as macro
// arguments, so a braced list written at the call needs parentheses around it, or its commas would
// split it.
#define COMPARE_STREAMS(actual, expected)                                     \
    do {                                                                      \
        const QString differences_ = StreamDifferences((actual), (expected)); \
        QVERIFY2(differences_.isEmpty(), qPrintable(differences_));           \
    } while (0)

// Moves the modification time far into the past, so that any later write,
// even of identical bytes, shows.
constexpr time_t kAged = 1000000000;
// Sets the access time and the modification time alike, to whole seconds. Call it after the form
// has opened the file, so that whatever moves the time afterwards can only be the save.
bool Age(const std::string& path) {
    const timespec times[2] = {{kAged, 0}, {kAged, 0}};
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}
// Compares in whole seconds, which is enough against a time so far back. A failed stat gives -1,
// which never equals kAged.
time_t MTime(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_mtim.tv_sec : -1;
}
// A save that wrote a new file and renamed it over the old one would keep the name but change this
// number, which is how a test tells rewriting in place from replacing.
ino_t Inode(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// The scripted dialogs, also noting whether the hourglass was still up
// while a message showed.
class WatchedDialogs : public ScriptedDialogs {
public:
    bool hourglassDuringMessage = false;
    // The cursor is looked at before the base class records and answers the message, that is, at
    // the moment a user would see the box. The flag is only ever raised, so one message under the
    // hourglass is enough to show, however many follow.
    MessageButton message(QWidget* parent, const MessageRequest& request) override {
        if (QApplication::overrideCursor()) hourglassDuringMessage = true;
        return ScriptedDialogs::message(parent, request);
    }
};

// Leaves the details out on purpose of the comparison: they name the failed pages and reasons and
// so differ from fault to fault, while title, text and buttons are the same for each failed save.
bool IsTheWarning(const AskedMessage& m) {
    return m.request.kind == MessageKind::Warning && m.request.title == QStringLiteral("警告") &&
           m.request.text == kWarningText && m.request.buttons == ButtonOk;
}

// ---- Faults a real volume cannot be made to show, on one stream path ----

enum class Injected { None, ShortWriteThenFull, ShortWriteThenNothing, TruncateFails, FsyncFails, CloseFails };

// State of the one fault in force. The replacement calls below are free functions with the
// signatures of the system calls, with no argument that could carry test data, so they share this
// global. Inject replaces it whole when it arms a fault, which clears the descriptors and flags
// left by the row before.
struct Injection {
    Injected kind = Injected::None;
    std::string path;   // the stream path whose descriptors misbehave
    std::set<int> fds;  // its descriptors open right now
    bool wroteOnce = false;
    bool struck = false;  // faults of writes at an offset strike once: the rollback then goes through
} g_inject;

// Calls on descriptors outside the set go straight to the real system, so the other streams of the
// same document are saved normally while one misbehaves.
bool Targeted(int fd) { return g_inject.fds.count(fd) != 0; }

// The real open runs first and only a descriptor that was really obtained is noted. The path must
// match exactly: with the main stream "w.txt" as target, opening "w.txt:a" is not caught, although
// both belong to one file.
int InjectOpen(const char* path, int flags, mode_t mode) {
    const int fd = RealSyscalls().open(path, flags, mode);
    if (fd >= 0 && g_inject.path == path) g_inject.fds.insert(fd);
    return fd;
}
// Every stream is written at an offset, a new one as well as one that
// exists and is overwritten.
ssize_t InjectPwrite(int fd, const void* buffer, std::size_t count, off_t offset) {
    // Both kinds begin alike, with a write that stores only part of its bytes and says so. The
    // caller has to notice the short count and call again for the rest, and it is this second call
    // that meets the fault.
    const bool shortWrite =
        g_inject.kind == Injected::ShortWriteThenFull || g_inject.kind == Injected::ShortWriteThenNothing;
    // Once the fault has struck, writes pass through again, so that putting the old bytes back can
    // succeed. Were the fault permanent, the rollback would fail too and the stream could not be
    // found as it was.
    if (!Targeted(fd) || !shortWrite || g_inject.struck) return RealSyscalls().pwrite(fd, buffer, count, offset);
    if (!g_inject.wroteOnce) {
        g_inject.wroteOnce = true;
        // Half of the bytes really reach the disk: a call with 10000 bytes stores 5000 and returns
        // 5000, so there is damage for the rollback to undo. A single byte is written whole,
        // because half of it would be 0 and that is already the other fault.
        return RealSyscalls().pwrite(fd, buffer, count > 1 ? count / 2 : count, offset);
    }
    g_inject.struck = true;
    // A result of 0 is not an error and leaves errno as it was, so there is no "disk full" to
    // report. failedSave_data accordingly expects the general write failure here and the lack of
    // space for ENOSPC.
    if (g_inject.kind == Injected::ShortWriteThenNothing) return 0;
    errno = ENOSPC;
    return -1;
}
// Fails without touching the file, so a new text shorter than the old one is left with the old
// tail behind it. Striking once lets a truncation made by the rollback go through.
int InjectFtruncate(int fd, off_t length) {
    if (Targeted(fd) && g_inject.kind == Injected::TruncateFails && !g_inject.struck) {
        g_inject.struck = true;
        errno = EIO;
        return -1;
    }
    return RealSyscalls().ftruncate(fd, length);
}
// By the time of this call the new bytes are already in the stream, so a save that ignored the
// result would look right when read back. The test instead wants the page reported as failed and
// the old bytes restored.
int InjectFsync(int fd) {
    if (Targeted(fd) && g_inject.kind == Injected::FsyncFails && !g_inject.struck) {
        g_inject.struck = true;
        errno = EIO;
        return -1;
    }
    return RealSyscalls().fsync(fd);
}
// The number is taken out of the set before the real close, since the system may hand the same
// number to the next open of quite another file. The real close runs even when an error is
// reported, so that no descriptor leaks. This fault has no once-only limit: each close of a
// targeted descriptor fails while it is armed.
int InjectClose(int fd) {
    const bool targeted = g_inject.fds.erase(fd) != 0;
    const int result = RealSyscalls().close(fd);
    if (targeted && g_inject.kind == Injected::CloseFails) {
        errno = EIO;
        return -1;
    }
    return result;
}

// ---- Real faults that need undoing ---------------------------------------

using quorvent::testbed::Immutable;

// Fills the volume with one file, then gives back a little room, so that
// small writes still fit and a large one does not. Removed afterwards, since
// other tests share the volume.
class Filler {
public:
    // If the file cannot be opened, the constructor leaves ok_ false and the caller reports that
    // the volume could not be filled.
    explicit Filler(const std::string& folder) : path_(folder + "/filler") {
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return;
        const std::string chunk(64 * 1024, 'f');
        off_t size = 0;
        // Writes 64 KiB pieces until one is refused, then 32 KiB and so on down to 512 bytes, so
        // that the space too small for a large piece is used up as well. Without the smaller steps
        // the room left over would vary by up to a whole chunk.
        for (std::size_t step = chunk.size(); step >= 512; step /= 2) {
            for (;;) {
                const ssize_t put = ::write(fd, chunk.data(), step);
                if (put <= 0) break;
                // A write near the end may store less than it was asked to, so the count returned
                // is added and not the step.
                size += put;
            }
        }
        // errno still belongs to the last refused write here, and it has to be read before
        // ftruncate can change it; the order of the && sees to that. Any other reason than a full
        // disk leaves ok_ false. Cutting the file by kRoom then frees that much, or all of it when
        // the file came out no larger than that.
        ok_ = errno == ENOSPC && ftruncate(fd, size > kRoom ? size - kRoom : 0) == 0;
        ::close(fd);
    }
    ~Filler() { std::remove(path_.c_str()); }
    // A copy would delete the file when it went away, and so empty the volume while the original
    // is still meant to hold it full.
    Filler(const Filler&) = delete;
    Filler& operator=(const Filler&) = delete;
    bool ok() const { return ok_; }

private:
    // The "full volume" row depends on this size: its 1 MiB page must not fit into 256 KiB, while
    // its one-character pages must.
    static constexpr off_t kRoom = 256 * 1024;
    std::string path_;
    bool ok_ = false;
};

class CodePageScope {
public:
    // The code page is one setting for the whole process, so it has to be put back even when a
    // failed check returns early from the test. previous_ is initialised before the body runs and
    // so holds the setting from before the change.
    explicit CodePageScope(unsigned id) : previous_(CodePage()) { SetCodePage(core::CodePage(id)); }
    ~CodePageScope() { SetCodePage(previous_); }

private:
    core::CodePage previous_;
};

// The order in which the save creates files and sets attributes.
std::vector<std::string> g_calls;
// Opens without O_CREAT are passed on unrecorded, as they create nothing. The call is noted before
// it is made, so an attempt that fails shows in the list too, and an exclusive creation gets a
// word of its own.
int RecordOpen(const char* path, int flags, mode_t mode) {
    if (flags & O_CREAT) g_calls.push_back(std::string((flags & O_EXCL) ? "create-empty " : "create ") + path);
    return RealSyscalls().open(path, flags, mode);
}
// Notes the path and the attribute's name but not the value, whose bytes the test reads back from
// the disk afterwards.
int RecordSetxattr(const char* path, const char* name, const void* value, std::size_t size, int flags) {
    g_calls.push_back(std::string("setxattr ") + path + " " + name);
    return RealSyscalls().setxattr(path, name, value, size, flags);
}

// ---- Failed saves, each row with its own set-up -------------------------

// A fault in force while hold lives; without hold, failure says why it
// could not be set up.
struct Armed {
    // Typed void so that an Immutable, a Filler and a table of system calls all fit. A shared_ptr
    // remembers the destructor of the type it was made with, so dropping the last reference still
    // undoes the right fault.
    std::shared_ptr<void> hold;
    const char* failure = nullptr;
};
using Arm = std::function<Armed(const std::string& path)>;

// On failure the local object goes away with the return and only the reason is handed back. The
// empty hold is what makes failedSave stop, with this text as its message.
Armed MakeImmutable(const std::string& path) {
    auto immutable = std::make_shared<Immutable>(path);
    if (!immutable->ok()) return {nullptr, "chattr +i failed"};
    return {immutable};
}

// Cuts the file name off at the last slash, so "folder/full.txt" gives "folder" and the filler
// lands beside the document, on the volume that has to be full. The path must contain a slash.
Armed FillVolume(const std::string& path) {
    auto filler = std::make_shared<Filler>(path.substr(0, path.rfind('/')));
    if (!filler->ok()) return {nullptr, "could not fill the volume"};
    return {filler};
}

// The fault strikes the descriptors of one stream of the document.
Arm Inject(Injected kind, std::string stream) {
    // Nothing happens until the returned function is called. The data function builds all its rows
    // before the first one runs, so setting g_inject while a row is being built would leave just
    // the last row's fault for all of them. Path and stream are simply joined: "" aims at the main
    // stream, ":a" at "w.txt:a".
    return [kind, stream = std::move(stream)](const std::string& path) {
        g_inject = Injection{kind, path + stream, {}, false, false};
        auto table = std::make_shared<platform::posix::SyscallsOverride>();
        (*table)->open = InjectOpen;
        (*table)->pwrite = InjectPwrite;
        (*table)->ftruncate = InjectFtruncate;
        (*table)->fsync = InjectFsync;
        (*table)->close = InjectClose;
        // The replaced calls stay in force as long as the table is alive, and this reference
        // becomes the only one. Descriptors opened before this moment are not in the set, so the
        // fault cannot touch them.
        return Armed{table};
    };
}

// A document on its volume, the pages typed into, and the fault armed right
// before the save.
struct SaveFault {
    Volume volume = Volume::Ext4;
    std::string name{};                    // made in a fresh folder of the volume
    std::optional<std::string> content{};  // none: a file the volume already holds
    Streams streams{};
    std::vector<std::string> added{};                      // stream pages added after opening
    // Needs an entry for each page the form will have, the added ones included: failedSave looks
    // up the expected text of each page here and fails when one has no entry.
    std::vector<std::pair<std::string, QString>> edits{};  // stream name, the page's new text
    Arm arm{};                                             // none: the volume alone refuses
};

// A document on the NTFS volume that names streams as Windows does, with a
// fault injected into one stream's calls. The main text gets shorter, so
// its save has old bytes to cut off.
SaveFault InjectedFault(Injected kind, const char* stream) {
    // The numbers matter. The main text goes from 23 bytes to "main" and CR LF, 6 bytes, so 17 old
    // bytes must be cut off and ftruncate is needed. The 10000 characters for :a leave a real
    // remainder after a halved write. Each of the three pages is edited, so each has something to
    // save.
    return {.volume = Volume::NtfsWindows,
            .name = "w.txt",
            .content = "the main text as it was",
            .streams = {{":a", "a"}, {":b", "b"}},
            .edits = {{"", "main\n"}, {":a", QString(10000, QLatin1Char('A'))}, {":b", "B\n"}},
            .arm = Inject(kind, stream)};
}

// Removes the document when the test ends, however it ends: other tests
// share the volume.
struct RemoveAtEnd {
    std::string path;
    // An empty path means the test made no file: rows without content use one that belongs to the
    // volume, and that must stay for the tests after it.
    ~RemoveAtEnd() {
        if (!path.empty()) std::remove(path.c_str());
    }
};

}  // namespace

// Test data columns keep their values through Qt's meta-type system. The macro has to stand at
// global scope, which is why it comes after the unnamed namespace has closed.
Q_DECLARE_METATYPE(SaveFault)

class tst_Save : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs these slots in the order they are declared, wherever their bodies stand, and
    // finds a test's rows by the name with _data added. Rename both together, or the test runs
    // without its rows.
    void warningDetailsBehindAJapaneseButton();
    void writesOnlyModifiedPages_data();
    void writesOnlyModifiedPages();
    void nothingModifiedAsksNothing();
    void savedBytes_data();
    void savedBytes();
    void volumeCheckOnSaveAs_data();
    void volumeCheckOnSaveAs();
    void streamPagesRefusedEvenWhenOnlyMainModified();
    void saveAsWritesEveryPage();
    void saveAsCopiesUneditedPagesExactly_data();
    void saveAsCopiesUneditedPagesExactly();
    void characterOutsideTheCodePageIsNotWritten();
    void saveAsFailsAPageWhoseStreamChanged_data();
    void saveAsFailsAPageWhoseStreamChanged();
    void lineBreaksKept_data();
    void lineBreaksKept();
    void saveAsNewDocumentCreatesMainFirst();
    void failedSave_data();
    void failedSave();
    void failedSaveAsKeepsTheName();
    void querySave_data();
    void querySave();
    void realSaveQuestion_data();
    void realSaveQuestion();
    void file1ClickFollowsPages();
    void shortcuts_data();
    void shortcuts();
};

// ---------------------------------------------------------------------------

void tst_Save::writesOnlyModifiedPages_data() {
    QTest::addColumn<Volume>("volume");
    QTest::addColumn<QString>("edited");  // the stream typed into; null = none
    for (Volume volume : {Volume::Ext4, Volume::NtfsWindows, Volume::NtfsXattr}) {
        // Null and empty are different values here: a null QString means that nothing is typed,
        // while the empty one names the main stream. The test tells them apart with isNull, so
        // isEmpty would merge two rows.
        VolumeRow(volume, "nothing modified") << QString();
        VolumeRow(volume, "one stream") << ":a";
        VolumeRow(volume, "main") << "";
    }
}

void tst_Save::writesOnlyModifiedPages() {
    QFETCH(Volume, volume);
    QFETCH(QString, edited);
    QUORVENT_FOLDER(folder, volume);
    // LF breaks and a zero byte: a page written back from its editor would
    // come out different, so unchanged bytes prove it was not written.
    const std::string path =
        MakeFile(folder, "doc.txt", "main\nline", {{":a", "a\nA"}, {":b", std::string("b\nB\0tail", 8)}});
    QVERIFY(!path.empty());
    TForm1 form(path, TestSettings());
    QCOMPARE(form.pageCount(), 3);
    // Aged after the form has read the file and before anything is typed, so the time and the
    // inode taken here are those the save starts from.
    QVERIFY(Age(path));
    const ino_t inode = Inode(path);
    std::map<std::string, std::string> expected = AllStreams(path);

    const QString typed = QStringLiteral("new\ntext");
    if (!edited.isNull()) {
        const std::string stream = edited.toStdString();
        // Page 0 is the main stream and page 1 is :a; the page of :b is never typed into and
        // serves in each row as the one that must stay untouched.
        Type(form.page(stream.empty() ? 0 : 1), typed);
        expected[stream] = "new\ntext";  // the stream's own LF breaks
    }
    WatchedDialogs dialogs;
    form.Save1Click();
    QVERIFY(dialogs.messages.empty());
    QVERIFY(!form.IsModified());
    QVERIFY(AllStreams(path) == expected);
    // The time is checked only where nothing was typed, because any edit rewrites something in the
    // file. It catches what comparing bytes cannot: a write of the very same bytes.
    if (edited.isNull()) QCOMPARE(MTime(path), kAged);
    QCOMPARE(Inode(path), inode);  // rewritten in place, never replaced
    QCOMPARE(form.fileName(), path);
    QVERIFY(form.SaveDocument());  // and nothing left to do
}

void tst_Save::nothingModifiedAsksNothing() {
    WatchedDialogs dialogs;
    TForm1 fresh(std::nullopt, TestSettings());
    QVERIFY(fresh.SaveDocument());  // no name yet, but nothing to save either
    // A stream page on a volume without streams is no reason to refuse
    // while nothing is modified.
    QUORVENT_FOLDER(folder, Volume::Exfat);
    const std::string path = MakeFile(folder, "plain.txt", "old");
    QVERIFY(!path.empty());
    TForm1 form(path, TestSettings());
    // Adding a page does not by itself mark it as modified, so the form has nothing to save. Once
    // the main page is edited, the same page makes the save refuse, as
    // streamPagesRefusedEvenWhenOnlyMainModified shows.
    form.AddStreamPage(":x");
    QVERIFY(form.SaveDocument());
    QVERIFY(dialogs.messages.empty());
    QVERIFY(dialogs.fileDialogsShown.empty());
}

// ---------------------------------------------------------------------------

void tst_Save::savedBytes_data() {
    QTest::addColumn<Volume>("volume");
    QTest::addColumn<QString>("stream");
    QTest::addColumn<QByteArray>("old");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("saved");
    // 0 leaves the code page in force as it is; any other number is set for that row alone.
    QTest::addColumn<unsigned>("codePage");
    const QByteArray longer = "a much longer value than the new one\r\nand a second line\r\n";
    for (Volume volume : {Volume::Ext4, Volume::NtfsWindows, Volume::NtfsXattr}) {
        // The old value is longer than the new one in these rows, so a save that forgot to cut the
        // stream would leave the end of the old text behind "short".
        VolumeRow(volume, "shorter over longer stream") << ":s" << longer << "short" << QByteArray("short") << 0u;
        VolumeRow(volume, "shorter over longer main") << "" << longer << "short" << QByteArray("short") << 0u;
        // A page emptied in the editor must leave a stream of zero bytes, not none: the test reads
        // it back as present, and the reopened form must list it again.
        VolumeRow(volume, "emptied stream") << ":s" << longer << "" << QByteArray() << 0u;
        VolumeRow(volume, "emptied main") << "" << longer << "" << QByteArray() << 0u;
        // The old content "x" has no line break that the page could take over, so each typed break
        // becomes CR LF, the ones at the start and the end included.
        VolumeRow(volume, "line breaks") << ":s" << QByteArray("x") << "\none\ntwo\n\n"
                                         << QByteArray("\r\none\r\ntwo\r\n\r\n") << 0u;
        // NBSP and LINE SEPARATOR are text, not a space and a break.
        VolumeRow(volume, "characters kept") << ":s" << QByteArray("x")
                                             << QString::fromUtf8(
                                                    "a\xC2\xA0"
                                                    "b\xE2\x80\xA8"
                                                    "c\td 日本")
                                             << QByteArray(
                                                    "a\xC2\xA0"
                                                    "b\xE2\x80\xA8"
                                                    "c\td \xE6\x97\xA5\xE6\x9C\xAC")
                                             << 0u;
        // Two bytes for each character: 93 FA and 96 7B, then CR LF, then 8C EA, eight bytes in
        // all. Saved as UTF-8 the same text would take nine for the characters alone.
        VolumeRow(volume, "code page 932")
            << ":s" << QByteArray("x") << "日本\n語" << QByteArray("\x93\xfa\x96\x7b\r\n\x8c\xea") << 932u;
    }
    // Beyond every attribute limit: only stream paths hold it.
    QString large;
    // size() counts UTF-16 units and each line holds a character that takes three bytes in UTF-8,
    // so the saved stream is well over 300 KiB even before the CRs are added.
    for (int i = 0; large.size() < 300 * 1024; ++i) large += QStringLiteral("行 %1 line\n").arg(i);
    QByteArray largeSaved = large.toUtf8();
    largeSaved.replace("\n", "\r\n");
    VolumeRow(Volume::NtfsWindows, "large stream")
        << ":big" << QByteArray(100 * 1024, 'o') << large << largeSaved << 0u;
}

void tst_Save::savedBytes() {
    QFETCH(Volume, volume);
    QFETCH(QString, stream);
    QFETCH(QByteArray, old);
    QFETCH(QString, typed);
    QFETCH(QByteArray, saved);
    QFETCH(unsigned, codePage);
    QUORVENT_FOLDER(folder, volume);
    // Optional because most rows set no code page. It is declared before both forms and so
    // outlives them, which means that the document is opened, saved and reopened under one and the
    // same code page.
    std::optional<CodePageScope> cp;
    if (codePage != 0) cp.emplace(codePage);
    const std::string name = stream.toStdString();
    const std::string oldBytes = old.toStdString();
    // Either way the document has a main stream and one named stream, hence two pages, and the
    // stream under test is page 0 or page 1. The other one only has to be there.
    const std::string path = name.empty() ? MakeFile(folder, "s.txt", oldBytes, {{":other", "o"}})
                                          : MakeFile(folder, "s.txt", "main", {{name, oldBytes}});
    QVERIFY(!path.empty());
    TForm1 form(path, TestSettings());
    QCOMPARE(form.pageCount(), 2);
    TMemo* page = form.page(name.empty() ? 0 : 1);
    Type(page, typed);
    // Makes sure that the typing counted as an edit. A page that is not modified would be skipped
    // by the save, and the row would then say nothing about the bytes written.
    QVERIFY(page->isModified());

    WatchedDialogs dialogs;
    QVERIFY(form.SaveDocument());
    QVERIFY(dialogs.messages.empty());
    QVERIFY(!page->isModified());
    const std::optional<std::string> onDisk = ReadBytes(path, name);
    QVERIFY(onDisk.has_value());
    QCOMPARE(QByteArray::fromStdString(*onDisk), saved);
    // Still listed, not deleted, and the document reopens the same.
    TForm1 reopened(path, TestSettings());
    QCOMPARE(Captions(reopened), Captions(form));
    // Closes the circle: the bytes on disk must also decode to what was typed. A pair of
    // conversions that both went wrong in the same way would pass this check, which is why the
    // bytes are compared first.
    QCOMPARE(PageText(reopened.page(name.empty() ? 0 : 1)), typed);
}

// ---------------------------------------------------------------------------

void tst_Save::volumeCheckOnSaveAs_data() {
    QTest::addColumn<Volume>("volume");
    QTest::addColumn<bool>("withStream");
    QTest::addColumn<bool>("written");
    // The message speaks of NTFS, but the rows expect more: ext4 and tmpfs take the document with
    // its stream as well. Only exFAT and ramfs refuse it, and they too accept a document that has
    // nothing but its main page.
    VolumeRow(Volume::Exfat, "main page only") << false << true;
    VolumeRow(Volume::Ramfs, "main page only") << false << true;
    VolumeRow(Volume::Exfat, "with a stream") << true << false;
    VolumeRow(Volume::Ramfs, "with a stream") << true << false;
    VolumeRow(Volume::Ext4, "with a stream") << true << true;
    VolumeRow(Volume::Tmpfs, "with a stream") << true << true;
    VolumeRow(Volume::NtfsWindows, "with a stream") << true << true;
    VolumeRow(Volume::NtfsXattr, "with a stream") << true << true;
}

void tst_Save::volumeCheckOnSaveAs() {
    QFETCH(Volume, volume);
    QFETCH(bool, withStream);
    QFETCH(bool, written);
    QUORVENT_FOLDER(folder, volume);
    const std::string dest = folder + "/new.txt";
    TForm1 form(std::nullopt, TestSettings());
    Type(form.page(0), QStringLiteral("hello\n"));
    // A new page starts out unmodified and empty. Marking it lets the refused rows check that the
    // flag survives, and the written rows that it is cleared.
    if (withStream) form.AddStreamPage(":x")->setModified(true);

    WatchedDialogs dialogs;
    dialogs.fileAnswers.push_back(QString::fromStdString(dest));
    form.SaveAs1Click();
    QCOMPARE(dialogs.fileDialogsShown, std::vector<QString>{QStringLiteral("SaveDialog1")});
    // The hourglass must be down before a message appears, and it must not be left behind once the
    // save is over, whether the volume accepted the document or not.
    QVERIFY(!dialogs.hourglassDuringMessage);
    QVERIFY(!QApplication::overrideCursor());
    if (written) {
        QVERIFY(dialogs.messages.empty());
        QCOMPARE(ReadBytes(dest), std::optional<std::string>("hello\r\n"));
        // An optional holding "" means that the stream exists with no bytes in it; a stream that
        // was not created would give an empty optional and fail here.
        if (withStream) QCOMPARE(ReadBytes(dest, ":x"), std::optional<std::string>(""));
        QVERIFY(!form.IsModified());
        QCOMPARE(form.fileName(), dest);
        QCOMPARE(form.page(0)->caption(), std::string("new.txt"));
        QCOMPARE(form.windowTitle(), QString::fromStdString(dest + " - Quorvent"));
    } else {
        QCOMPARE(dialogs.messages.size(), size_t(1));
        const MessageRequest& info = dialogs.messages[0].request;
        QCOMPARE(info.kind, MessageKind::Information);
        QCOMPARE(info.title, QStringLiteral("情報"));
        QCOMPARE(info.text, kNotNtfsText);
        QCOMPARE(info.buttons, int(ButtonOk));
        // The check of the volume comes before any writing, so a refused document leaves no file
        // behind, not even one with the main text. Name, captions, title and modified flags below
        // must be just as they were before the attempt.
        QVERIFY(!platform::StreamExists(dest, {}));
        QVERIFY(form.page(0)->isModified());
        QVERIFY(form.page(1)->isModified());
        QVERIFY(form.fileName().empty());
        QCOMPARE(Captions(form), (std::vector<std::string>{"NoName", ":x"}));
        QCOMPARE(form.windowTitle(), QStringLiteral("Quorvent"));
    }
}

void tst_Save::streamPagesRefusedEvenWhenOnlyMainModified() {
    QUORVENT_FOLDER(folder, Volume::Exfat);
    const std::string path = MakeFile(folder, "plain.txt", "old");
    QVERIFY(!path.empty());
    TForm1 form(path, TestSettings());
    form.AddStreamPage(":x");  // a page, but nothing typed into it
    Type(form.page(0), QStringLiteral("new"));
    QVERIFY(!form.page(1)->isModified());
    WatchedDialogs dialogs;
    QVERIFY(!form.SaveDocument());
    // The question is whether the document has stream pages, not whether they were edited. The
    // main text alone could have been written here, yet the save refuses as a whole and the file
    // keeps "old".
    QCOMPARE(dialogs.texts(), QStringList{kNotNtfsText});
    QCOMPARE(ReadBytes(path), std::optional<std::string>("old"));
    QVERIFY(form.page(0)->isModified());
}

void tst_Save::saveAsWritesEveryPage() {
    QUORVENT_FOLDER(from, Volume::Ext4);
    QUORVENT_FOLDER(to, Volume::NtfsWindows);
    const std::string source =
        MakeFile(from, "src.txt", "m\n", {{":a", "a\n"}, {":empty", ""}, {kFirstReserved, "reserved"}});
    QVERIFY(!source.empty());
    const auto sourceBefore = AllStreams(source);
    TForm1 form(source, TestSettings());
    QCOMPARE(form.pageCount(), 4);
    // Only this page is written from its editor. The edit must end up in the copy and not in the
    // source, which is compared with its earlier state further down.
    Type(form.page(1), QStringLiteral("edited"));
    // The source lies on ext4 and the copy goes to an NTFS volume, so the streams are carried from
    // one kind of volume to another and must still come out with the same names and bytes.
    const std::string dest = to + "/copy.txt";
    WatchedDialogs dialogs;
    dialogs.fileAnswers.push_back(QString::fromStdString(dest));
    form.SaveAs1Click();
    QVERIFY(dialogs.messages.empty());
    // The unmodified pages come along as they were, the reserved one too.
    const std::map<std::string, std::string> copied{
        {"", "m\n"}, {":a", "edited"}, {":empty", ""}, {kFirstReserved, "reserved"}};
    QVERIFY(AllStreams(dest) == copied);
    QVERIFY(AllStreams(source) == sourceBefore);
    QVERIFY(!form.IsModified());
    QCOMPARE(form.fileName(), dest);
}

// In code page 932 "é" has no form; written, it would be its default
// character. That page is not written and the message names its stream; the
// other edited page is.
void tst_Save::characterOutsideTheCodePageIsNotWritten() {
    CodePageScope cp(932);
    QUORVENT_FOLDER(folder, Volume::Ext4);
    const std::string path = MakeFile(folder, "cp.txt", "abc", {{":n", "old"}});
    QVERIFY(!path.empty());
    TForm1 form(path);
    QCOMPARE(form.pageCount(), 2);
    Type(form.page(0), QStringLiteral("caf\u00e9 "));
    // Brings the other page into view, so the page that cannot be encoded is a hidden one when the
    // save runs and must still be reported.
    form.PageControl1->setCurrentIndex(1);
    Type(form.page(1), QStringLiteral("\u5831\u544a "));  // 報告, which 932 holds
    WatchedDialogs dialogs;
    QVERIFY(!form.SaveDocument());
    QCOMPARE(dialogs.messages.size(), size_t(1));
    const QString text = dialogs.messages[0].request.text + dialogs.messages[0].request.details;
    // The path is looked for in the text and the details together, so the test does not depend on
    // which of the two names the stream.
    QVERIFY2(text.contains(QStringLiteral("表せない文字")) && text.contains(QString::fromStdString(path)),
             qPrintable(text));
    // The main stream still holds its old bytes, so the text was found unfit before anything was
    // written, and the page stays modified with the user's text in it. The failure does not stop
    // the next page: its two characters become 95 F1 and 8D 90, followed by the space.
    QCOMPARE(ReadBytes(path), std::optional<std::string>("abc"));
    const std::optional<std::string> stream = ReadBytes(path, ":n");
    QVERIFY2(stream == std::optional<std::string>("\x95\xf1\x8d\x90 "),
             qPrintable(QByteArray::fromStdString(stream.value_or("<none>")).toHex(' ')));
    QVERIFY(form.page(0)->isModified());
    QVERIFY(!form.page(1)->isModified());
}

void tst_Save::saveAsCopiesUneditedPagesExactly_data() {
    QTest::addColumn<Volume>("volume");
    QTest::addColumn<unsigned>("codePage");
    QTest::newRow("ext4") << Volume::Ext4 << unsigned(core::CodePage::kUtf8);
    QTest::newRow("ntfs windows") << Volume::NtfsWindows << unsigned(core::CodePage::kUtf8);
    QTest::newRow("ext4, code page 932") << Volume::Ext4 << 932u;
}

// Bytes that no editor form gives back: each unedited page's stream is the
// same in the copy, byte for byte; the edited page is as the editor holds it.
void tst_Save::saveAsCopiesUneditedPagesExactly() {
    QFETCH(Volume, volume);
    QFETCH(unsigned, codePage);
    CodePageScope cp(codePage);
    QUORVENT_FOLDER(folder, volume);
    // The lengths are given because a plain literal would end at its first zero byte. The 16 for
    // the main stream is one more than the 15 characters written out, so it takes in the literal's
    // closing zero and the stream ends with a zero byte.
    const std::string source = MakeFile(folder, "source.txt", std::string("main\0with zero\n", 16),
                                        {{":binary", std::string("\x00\xff\x00\xff\x01\x02\x00\x0a\x0d", 9)},
                                         {":latin1", "\x65\x74\xe9\x20\x63\xaf\x74\xe9"},
                                         {":lonecr", "one\rtwo\r"},
                                         {":lead", "abc\xE5\xA0"},  // a character cut after its lead byte
                                         {":sjislead", "abc\x82"},
                                         {":mixed", "a\nb\r\nc"},
                                         {":edited", "old\nlines\n"},
                                         {kFirstReserved, std::string("\xfe\xff\0\0", 4)}});
    QVERIFY(!source.empty());
    const auto before = AllStreams(source);
    TForm1 form(source, TestSettings());
    QCOMPARE(form.pageCount(), 9);
    // Only the page on view has an editor, and the edited one below; the
    // saves copy the others without making theirs.
    QCOMPARE(form.findChildren<TMemo*>().size(), 1);
    // Pages after the main one are in the order of their names, so :edited follows :binary and is
    // page 2. Asking for the page is also what creates its editor, so this must come after the
    // count of editors above.
    TMemo* edited = form.page(2);
    QCOMPARE(edited->caption(), std::string(":edited"));
    Type(edited, QStringLiteral("new\nlines"));

    const std::string dest = folder + "/copy.txt";
    WatchedDialogs dialogs;
    dialogs.fileAnswers.push_back(QString::fromStdString(dest));
    QVERIFY(form.SaveDocumentAs());
    QVERIFY(dialogs.messages.empty());
    auto expected = before;
    // Only this entry differs from the source. The old stream had LF breaks throughout, so the
    // typed break is saved as LF too.
    expected[":edited"] = "new\nlines";
    COMPARE_STREAMS(AllStreams(dest), expected);
    COMPARE_STREAMS(AllStreams(source), before);
    QCOMPARE(form.fileName(), dest);
    QVERIFY(!form.IsModified());

    // Once more, from the copy to a third name: the copy is now the source.
    const std::string again = folder + "/again.txt";
    dialogs.fileAnswers.push_back(QString::fromStdString(again));
    QVERIFY(form.SaveDocumentAs());
    QVERIFY(dialogs.messages.empty());
    COMPARE_STREAMS(AllStreams(again), expected);
    // Still the main page and the edited one: two saves of nine pages have made no further editor.
    // An unedited page sent through an editor would show here even if its bytes happened to
    // survive.
    QCOMPARE(form.findChildren<TMemo*>().size(), 2);
}

void tst_Save::saveAsFailsAPageWhoseStreamChanged_data() {
    QTest::addColumn<QByteArray>("meanwhile");  // the stream's new bytes; null: deleted
    QTest::newRow("changed") << QByteArray("another program's text");
    // Just the last byte differs, EA instead of E9, and the length stays 8. A check that compared
    // lengths only would take the stream for unchanged.
    QTest::newRow("same length") << QByteArray("\x65\x74\xe9\x20\x63\xaf\x74\xea");
    QTest::newRow("deleted") << QByteArray();
}

// The bytes an unedited page stands for are gone: that page fails with the
// ordinary warning, the other pages are copied, the name stays.
void tst_Save::saveAsFailsAPageWhoseStreamChanged() {
    QFETCH(QByteArray, meanwhile);
    QUORVENT_FOLDER(folder, Volume::Ext4);
    const std::string source =
        MakeFile(folder, "source.txt", "main\n", {{":latin1", "\x65\x74\xe9\x20\x63\xaf\x74\xe9"}, {":b", "b"}});
    QVERIFY(!source.empty());
    TForm1 form(source, TestSettings());
    QCOMPARE(form.pageCount(), 3);
    // Changed on disk after the form has opened the document, behind its back. Null stands for
    // deletion, so a row with empty new bytes would have to use an empty array that is not null.
    if (meanwhile.isNull())
        QVERIFY(platform::DeleteNamedStream(source, ":latin1").ok());
    else
        QVERIFY(platform::WriteStream(source, ":latin1", meanwhile.toStdString()).ok());

    const std::string dest = folder + "/copy.txt";
    WatchedDialogs dialogs;
    dialogs.fileAnswers.push_back(QString::fromStdString(dest));
    QVERIFY(!form.SaveDocumentAs());
    QCOMPARE(dialogs.messages.size(), size_t(1));
    QVERIFY(IsTheWarning(dialogs.messages[0]));
    // The stream that changed is absent from the copy, neither its old nor its new bytes are
    // there, while the main stream and :b have been copied. The new file stays on disk although
    // the save as a whole failed.
    COMPARE_STREAMS(AllStreams(dest), (std::map<std::string, std::string>{{"", "main\n"}, {":b", "b"}}));
    QCOMPARE(form.fileName(), source);
}

void tst_Save::lineBreaksKept_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QByteArray>("saved");  // after "new" and a line break typed at the start
    // Traced for this row: both breaks of "a\nb\n" are LF, so typing "new" and a break at the
    // start adds "new\n". In the "mixed" row one break is CR LF, so the typed one becomes "\r\n"
    // while the LF after "a" is left alone.
    QTest::newRow("LF") << QByteArray("a\nb\n") << QByteArray("new\na\nb\n");
    QTest::newRow("CR LF") << QByteArray("a\r\nb") << QByteArray("new\r\na\r\nb");
    QTest::newRow("mixed") << QByteArray("a\nb\r\nc") << QByteArray("new\r\na\nb\r\nc");
    // With no break in the stream there is none to follow, so CR LF is used; the same goes for the
    // empty stream.
    QTest::newRow("none") << QByteArray("ab") << QByteArray("new\r\nab");
    QTest::newRow("empty") << QByteArray("") << QByteArray("new\r\n");
    QTest::newRow("lone CR") << QByteArray("a\rb") << QByteArray("new\r\na\rb");
    // A lone CR counts as a break of its own kind. It keeps the stream from being all LF, so the
    // typed break is CR LF, and the CR itself is saved unchanged.
    QTest::newRow("LF and a lone CR") << QByteArray("a\nb\rc") << QByteArray("new\r\na\nb\rc");
}

// A line break typed on a page is its stream's own (LF where all of them
// are LF, CR LF otherwise and on a page added since), as the main stream and
// as a named stream; every other line keeps its own.
void tst_Save::lineBreaksKept() {
    QFETCH(QByteArray, stored);
    QFETCH(QByteArray, saved);
    QUORVENT_FOLDER(folder, Volume::Ext4);
    const std::string bytes = stored.toStdString();
    const std::string path = MakeFile(folder, "lines.txt", bytes, {{":s", bytes}});
    QVERIFY(!path.empty());
    TForm1 form(path, TestSettings());
    QCOMPARE(form.pageCount(), 2);
    for (int i : {0, 1}) {
        TypeAt(form.page(i), 0, QStringLiteral("new\n"));
        QVERIFY(form.page(i)->isModified());
    }
    TMemo* added = form.AddStreamPage(":added");
    // Marked as modified before typing; the page has no stream on disk yet whose breaks it could
    // follow, so CR LF is expected for it in each row, also beside an LF main stream.
    added->setModified(true);
    Type(added, QStringLiteral("x\ny"));
    WatchedDialogs dialogs;
    QVERIFY(form.SaveDocument());
    QVERIFY(dialogs.messages.empty());
    QCOMPARE(QByteArray::fromStdString(ReadBytes(path).value_or("?")), saved);
    QCOMPARE(QByteArray::fromStdString(ReadBytes(path, ":s").value_or("?")), saved);
    QCOMPARE(QByteArray::fromStdString(ReadBytes(path, ":added").value_or("?")), QByteArray("x\r\ny"));
    // Saved again after another edit: still the same line break.
    TypeAt(form.page(0), 0, QStringLiteral("more\n"));
    // The expected bytes are the first result with "more" and one more break in front, for the LF
    // row "more\nnew\na\nb\n". A CR LF anywhere in the first result means the break typed then was
    // CR LF, so the second must be as well.
    QVERIFY(form.SaveDocument());
    QCOMPARE(QByteArray::fromStdString(ReadBytes(path).value_or("?")),
             (saved.contains("\r\n") ? QByteArray("more\r\n") : QByteArray("more\n")) + saved);
}

void tst_Save::saveAsNewDocumentCreatesMainFirst() {
    QUORVENT_FOLDER(folder, Volume::Ext4);
    const std::string dest = folder + "/fresh.txt";
    TForm1 form(std::nullopt, TestSettings());
    Type(form.page(0), QStringLiteral("main"));
    TMemo* x = form.AddStreamPage(":x");
    x->setModified(true);
    Type(x, QStringLiteral("x"));
    WatchedDialogs dialogs;
    dialogs.fileAnswers.push_back(QString::fromStdString(dest));
    // The list is global and would still hold whatever was recorded earlier.
    g_calls.clear();
    {
        // Pass-through recorders: the real calls run, only their order is kept.
        platform::posix::SyscallsOverride spy;
        spy->open = RecordOpen;
        spy->setxattr = RecordSetxattr;
        QVERIFY(form.SaveDocumentAs());
    }
    QVERIFY(dialogs.messages.empty());
    // Compared as a whole, so it proves the order and also that nothing else happened: one file
    // created, one attribute set, no further file. The order is needed because an attribute can
    // only be set on a file that exists. On ext4 the stream :x is kept as the attribute user.x.
    QCOMPARE(g_calls, (std::vector<std::string>{"create " + dest, "setxattr " + dest + " user.x"}));
    QCOMPARE(ReadBytes(dest), std::optional<std::string>("main"));
    QCOMPARE(ReadBytes(dest, ":x"), std::optional<std::string>("x"));
}

// ---------------------------------------------------------------------------

void tst_Save::failedSave_data() {
    QTest::addColumn<SaveFault>("fault");
    QTest::addColumn<QStringList>("failing");  // pages that must stay modified
    // A page in neither list may go either way, like :b in the row on ext4 attribute space.
    // failedSave still checks it, as saved or as failed, by the modified flag it ends up with.
    QTest::addColumn<QStringList>("written");  // pages that must be saved
    QTest::addColumn<QString>("reason");       // what the details say of each failed page
    const QString full = QStringLiteral("ボリュームの空き容量が足りません");
    const QString tooLarge = QStringLiteral("値がこのボリュームで許される大きさを超えています");
    const QString failed = QStringLiteral("書き込みに失敗しました");
    const QString kb2(2048, QLatin1Char('v'));
    // The attribute makes the system refuse changes to the content and to the extended attributes
    // alike, so the main text and both streams fail, each with its own entry in the details.
    QTest::newRow("immutable file") << SaveFault{.volume = Volume::Ext4,
                                                 .name = "i.txt",
                                                 .content = "m",
                                                 .streams = {{":a", "a"}, {":b", "b"}},
                                                 .edits = {{"", "main"}, {":a", "A"}, {":b", "B"}},
                                                 .arm = MakeImmutable}
                                    << QStringList{"", ":a", ":b"} << QStringList{}
                                    << QStringLiteral("ファイルが読み取り専用です");
    // Has no content and no fault to arm: ro.txt with its stream :one is already on the volume,
    // and the read-only mount does the refusing.
    QTest::newRow("read-only ntfs") << SaveFault{.volume = Volume::NtfsReadOnly,
                                                 .name = "ro.txt",
                                                 .edits = {{"", "main"}, {":one", "1"}}}
                                    << QStringList{"", ":one"} << QStringList{}
                                    << QStringLiteral("ボリュームが読み取り専用です");
    // The failure of the large page in the middle must not keep the small one after it from being
    // saved.
    QTest::newRow("full volume") << SaveFault{.volume = Volume::NtfsFull,
                                              .name = "full.txt",
                                              .content = "m",
                                              .streams = {{":big", "b"}, {":small", "s"}},
                                              .edits = {{"", "x"},
                                                        {":big", QString(1024 * 1024, QLatin1Char('B'))},
                                                        {":small", "S"}},
                                              .arm = FillVolume}
                                 << QStringList{":big"} << QStringList{"", ":small"} << full;
    // About 4 KiB of attributes per ext4 inode: the first 2 KiB value fits,
    // the last cannot.
    QTest::newRow("ext4 attribute space") << SaveFault{.volume = Volume::Ext4,
                                                       .name = "e.txt",
                                                       .content = "m",
                                                       .added = {":a", ":b", ":c"},
                                                       .edits = {{"", "main"}, {":a", kb2}, {":b", kb2}, {":c", kb2}}}
                                          << QStringList{":c"} << QStringList{"", ":a"} << tooLarge;
    // 70 KiB are 71680 bytes, over the 65536 that Linux allows for the value of one extended
    // attribute. On this volume a stream is such a value, so :big fails, but the main text is
    // ordinary content and is saved.
    QTest::newRow("attribute value over 64 KiB")
        << SaveFault{.volume = Volume::NtfsXattr,
                     .name = "x.txt",
                     .content = "m",
                     .added = {":big"},
                     .edits = {{"", "main"}, {":big", QString(70 * 1024, QLatin1Char('B'))}}}
        << QStringList{":big"} << QStringList{""} << tooLarge;
    QTest::newRow("short write, then disk full")
        << InjectedFault(Injected::ShortWriteThenFull, ":a") << QStringList{":a"} << QStringList{"", ":b"} << full;
    QTest::newRow("short write, then nothing")
        << InjectedFault(Injected::ShortWriteThenNothing, ":a") << QStringList{":a"} << QStringList{"", ":b"} << failed;
    // The empty stream name aims at the main stream, the only page here whose new text is shorter
    // than the old and so needs cutting.
    QTest::newRow("truncate fails") << InjectedFault(Injected::TruncateFails, "") << QStringList{""}
                                    << QStringList{":a", ":b"} << failed;
    QTest::newRow("fsync fails") << InjectedFault(Injected::FsyncFails, ":b") << QStringList{":b"}
                                 << QStringList{"", ":a"} << failed;
    // The text has been written in full when close reports its error, yet the page must count as
    // failed and have its old bytes back. This fault does not stop after one strike, so closing a
    // targeted descriptor during the rollback fails too.
    QTest::newRow("close fails") << InjectedFault(Injected::CloseFails, ":a") << QStringList{":a"}
                                 << QStringList{"", ":b"} << failed;
}

void tst_Save::failedSave() {
    QFETCH(SaveFault, fault);
    QFETCH(QStringList, failing);
    QFETCH(QStringList, written);
    QFETCH(QString, reason);
    QUORVENT_FOLDER(folder, fault.volume);
    std::string path = folder + "/" + fault.name;
    // Declared before the form and the fault, and so destroyed after them. An immutable file could
    // not be deleted while its fault is still in force.
    RemoveAtEnd made;
    if (fault.content) {
        path = MakeFile(folder, fault.name, *fault.content, fault.streams);
        QVERIFY(!path.empty());
        made.path = path;
    }
    TForm1 form(path, TestSettings());
    QVERIFY(form.pageCount() > 0);
    for (const std::string& stream : fault.added) form.AddStreamPage(stream);
    const auto& edits = fault.edits;
    for (const auto& [stream, text] : edits) {
        // Page 0 is matched by the empty name only, since its caption is the file's name and not a
        // stream's. The other pages are matched by caption, so an entry for a stream that is not
        // there runs off the end and fails the check below.
        int index = 0;
        while (index < form.pageCount() && !(index == 0 ? stream.empty() : form.page(index)->caption() == stream))
            ++index;
        QVERIFY(index < form.pageCount());
        Type(form.page(index), text);
    }
    const std::vector<std::string> captions = Captions(form);
    const QString title = form.windowTitle();
    std::map<std::string, std::optional<std::string>> before;
    // Read after typing but before the fault, so this is what the disk must hold again for each
    // failed page. A page added in the form has no stream yet and gives an empty optional, which
    // after a failed save means that no half-made stream was left.
    for (const auto& [stream, text] : edits) before[stream] = ReadBytes(path, stream);

    Armed armed;
    if (fault.arm) {
        // Armed last, so that making the file, opening it and typing run undisturbed and only the
        // save meets the fault.
        armed = fault.arm(path);
        QVERIFY2(armed.hold, armed.failure);
    }
    WatchedDialogs dialogs;
    // The result is kept and checked only after the fault is gone, because a failing check returns
    // at once.
    const bool saved = form.SaveDocument();
    armed = {};                                                // before any check can end the test with it in force
    QVERIFY(platform::RecoverInterruptedSaves(path).empty());  // rolled back at once, nothing left for the next open

    QVERIFY(!saved);
    // One message for the whole save, however many pages failed; the pages are told apart in its
    // details.
    QCOMPARE(dialogs.messages.size(), size_t(1));
    QVERIFY(IsTheWarning(dialogs.messages[0]));
    QVERIFY(!dialogs.hourglassDuringMessage);
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(form.fileName(), path);
    QCOMPARE(Captions(form), captions);
    QCOMPARE(form.windowTitle(), title);
    int failed = 0;
    for (int i = 0; i < form.pageCount(); ++i) {
        TMemo* page = form.page(i);
        const std::string stream = i == 0 ? std::string() : page->caption();
        const QString name = QString::fromStdString(stream);
        const auto edit = std::find_if(edits.begin(), edits.end(), [&](auto& e) { return e.first == stream; });
        QVERIFY(edit != edits.end());
        const QString& text = edit->second;
        QCOMPARE(PageText(page), text);  // a failed save keeps every text
        if (failing.contains(name)) QVERIFY2(page->isModified(), qPrintable(name));
        if (written.contains(name)) QVERIFY2(!page->isModified(), qPrintable(name));
        // The line break at the end is part of what is searched for. Without it the main page's
        // path would also be found at the start of "w.txt:a", and the main stream would seem to be
        // reported whenever one of the others was.
        const QString where = QString::fromStdString(path + stream) + QLatin1Char('\n');
        const QString& details = dialogs.messages[0].request.details;
        if (page->isModified()) {
            ++failed;
            // Named, with its reason and the system's text, and as it was on disk.
            const qsizetype at = details.indexOf(where);
            QVERIFY2(at >= 0, qPrintable(details));
            // The reason has to come after the line that names the page, as the details put the
            // path first and the explanation below it.
            QVERIFY2(details.indexOf(reason, at) > at, qPrintable(details));
            QVERIFY2(ReadBytes(path, stream) == before[stream], qPrintable(name));
        } else {
            QVERIFY2(!details.contains(where), qPrintable(details));
        }
        if (!page->isModified())  // whatever counts as saved holds exactly the text
            QVERIFY2(ReadBytes(path, stream) == SavedForm(text), qPrintable(name));
    }
    // Guards the other way round: a save that returned false with no page left modified would be a
    // failure that nobody can act on.
    QVERIFY(failed > 0);
}

void tst_Save::failedSaveAsKeepsTheName() {
    QUORVENT_FOLDER(root, Volume::NtfsReadOnly);
    TForm1 form(std::nullopt, TestSettings());
    Type(form.page(0), QStringLiteral("text"));
    WatchedDialogs dialogs;
    dialogs.fileAnswers.push_back(QString::fromStdString(root + "/new.txt"));
    QVERIFY(!form.SaveDocumentAs());
    QCOMPARE(dialogs.messages.size(), size_t(1));
    // This is the warning of a failed write, not the information that the volume cannot hold
    // streams: the volume is of a suitable kind and only refuses to be written.
    QVERIFY(IsTheWarning(dialogs.messages[0]));
    QVERIFY(form.fileName().empty());
    QCOMPARE(form.page(0)->caption(), std::string("NoName"));
    QCOMPARE(form.windowTitle(), QStringLiteral("Quorvent"));
    QVERIFY(form.page(0)->isModified());
}

// ---------------------------------------------------------------------------

void tst_Save::querySave_data() {
    QTest::addColumn<QString>("document");  // "ext4", "read-only", "new"
    QTest::addColumn<bool>("modify");
    // 0 means that no answer is queued, because no question is expected when nothing was modified.
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("result");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<QStringList>("afterwards");  // texts of further dialogs
    QTest::newRow("nothing modified") << "ext4" << false << 0 << true << false << QStringList{};
    QTest::newRow("yes saves") << "ext4" << true << int(ButtonYes) << true << true << QStringList{};
    QTest::newRow("yes, save fails") << "read-only" << true << int(ButtonYes) << false << false
                                     << QStringList{kWarningText};
    // No file name is queued for the dialog that a new document needs, which counts as cancelling
    // it. The user meant to save and did not, so the result is false, as after a failed save, but
    // with no further message.
    QTest::newRow("yes, save dialog cancelled") << "new" << true << int(ButtonYes) << false << false << QStringList{};
    // "No" gives true without saving: the caller may go on and drop the changes. "Cancel" leaves
    // the file just as untouched but gives false, so the two differ in the result alone.
    QTest::newRow("no") << "ext4" << true << int(ButtonNo) << true << false << QStringList{};
    QTest::newRow("cancel") << "ext4" << true << int(ButtonCancel) << false << false << QStringList{};
}

void tst_Save::querySave() {
    QFETCH(QString, document);
    QFETCH(bool, modify);
    QFETCH(int, answer);
    QFETCH(bool, result);
    QFETCH(bool, saved);
    QFETCH(QStringList, afterwards);
    std::optional<std::string> path;
    if (document == "ext4") {
        QUORVENT_FOLDER(folder, Volume::Ext4);
        path = MakeFile(folder, "q.txt", "old");
    } else if (document == "read-only") {
        QUORVENT_FOLDER(root, Volume::NtfsReadOnly);
        path = root + "/ro.txt";
    }
    const std::optional<std::string> before = path ? ReadBytes(*path) : std::nullopt;
    TForm1 form(path, TestSettings());
    if (modify) Type(form.page(0), QStringLiteral("new"));

    WatchedDialogs dialogs;
    if (answer != 0) dialogs.messageAnswers.push_back(MessageButton(answer));
    QCOMPARE(form.QuerySave(), result);
    if (!modify) {
        QVERIFY(dialogs.messages.empty());
        return;
    }
    QVERIFY(!dialogs.messages.empty());
    const MessageRequest& question = dialogs.messages[0].request;
    QCOMPARE(question.kind, MessageKind::Confirmation);
    QCOMPARE(question.title, QStringLiteral("確認"));
    QCOMPARE(question.text, kQuestionText);
    QCOMPARE(question.buttons, ButtonYes | ButtonNo | ButtonCancel);
    // The first message is the question itself; what follows must be the save's own warning, or
    // nothing.
    QCOMPARE(dialogs.texts().mid(1), afterwards);
    // The answer alone never clears the modified flag, only a save that worked does. After "No"
    // the document is still modified and its text still in the page.
    QCOMPARE(form.IsModified(), !saved);
    QCOMPARE(PageText(form.page(0)), QStringLiteral("new"));
    if (path) QCOMPARE(ReadBytes(*path), saved ? std::optional<std::string>("new") : before);
    if (document == "new") QCOMPARE(dialogs.fileDialogsShown.size(), size_t(1));
}

// The real message box, answered with real keys once it shows.
void tst_Save::realSaveQuestion_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("result");
    QTest::newRow("enter is yes") << "enter" << true;
    QTest::newRow("escape is cancel") << "escape" << false;
    QTest::newRow("close box is cancel") << "close" << false;
}

void tst_Save::realSaveQuestion() {
    QFETCH(QString, action);
    QFETCH(bool, result);
    QUORVENT_FOLDER(folder, Volume::Ext4);
    const std::string path = MakeFile(folder, "real.txt", "old");
    QVERIFY(!path.empty());
    TForm1 form(path, TestSettings());
    Type(form.page(0), QStringLiteral("new"));

    QStringList seen;  // title, text, buttons, default, escape
    // Has to be set up before QuerySave is called, since that call does not return until the box
    // is closed. The function runs while the box is open, notes what it shows and then answers it;
    // the checks wait until afterwards.
    const WhenShown<QMessageBox> answer([&](QMessageBox* box) {
        seen << box->windowTitle() << box->text();
        for (QAbstractButton* b : box->buttons()) seen << b->text();
        seen << (box->defaultButton() ? box->defaultButton()->text() : QString())
             << (box->escapeButton() ? box->escapeButton()->text() : QString());
        // The key goes to the widget of the box that has the focus, as a real key would. If the
        // focus is elsewhere or nowhere, the box itself gets it.
        QWidget* focus = QApplication::focusWidget();
        QWidget* target = focus && box->isAncestorOf(focus) ? focus : box;
        if (action == "enter")
            QTest::keyClick(target, Qt::Key_Return);
        else if (action == "escape")
            QTest::keyClick(target, Qt::Key_Escape);
        else
            box->close();
    });
    const bool saved = form.QuerySave();
    QVERIFY(answer.shown());
    QVERIFY(!answer.gaveUp());
    QCOMPARE(saved, result);
    const QString yes = QStringLiteral("はい(&Y)");
    const QString cancel = QStringLiteral("キャンセル");
    QCOMPARE(seen.mid(0, 2), (QStringList{QStringLiteral("確認"), kQuestionText}));
    // Seven entries are expected: title, text, three buttons, then the default and the escape
    // button. The buttons in the middle are compared as a set because their order depends on the
    // platform's style.
    QCOMPARE(QSet<QString>(seen.begin() + 2, seen.end() - 2),
             (QSet<QString>{yes, QStringLiteral("いいえ(&N)"), cancel}));
    // Return presses the default button and Escape or the close box the escape button, so these
    // two entries explain the results of the three rows.
    QCOMPARE(seen.mid(seen.size() - 2), (QStringList{yes, cancel}));
    QCOMPARE(ReadBytes(path), std::optional<std::string>(result ? "new" : "old"));
    QCOMPARE(form.IsModified(), !result);
}

// ---------------------------------------------------------------------------

void tst_Save::file1ClickFollowsPages() {
    TForm1 form(std::nullopt, TestSettings());
    form.ClearPages();
    // Switched on by hand although there is no page, so that finding it off afterwards proves that
    // opening the menu did it.
    form.Save1->setEnabled(true);
    emit form.File1->aboutToShow();  // opening the menu runs File1Click
    QVERIFY(!form.Save1->isEnabled());
    QVERIFY(!form.SaveAs1->isEnabled());
    form.NewDocument();
    // Called directly this time, which must bring both entries back now that there is a page
    // again.
    form.File1Click();
    QVERIFY(form.Save1->isEnabled());
    QVERIFY(form.SaveAs1->isEnabled());
}

void tst_Save::shortcuts_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("withPage");
    QTest::newRow("ctrl+s saves") << (Qt::CTRL | Qt::Key_S).toCombined() << true;
    QTest::newRow("ctrl+s without a page") << (Qt::CTRL | Qt::Key_S).toCombined() << false;
    QTest::newRow("f12 asks for a name") << QKeyCombination(Qt::Key_F12).toCombined() << true;
    QTest::newRow("f12 without a page") << QKeyCombination(Qt::Key_F12).toCombined() << false;
}

void tst_Save::shortcuts() {
    QFETCH(int, key);
    QFETCH(bool, withPage);
    QUORVENT_FOLDER(folder, Volume::Ext4);
    const std::string path = MakeFile(folder, "k.txt", "old");
    QVERIFY(!path.empty());
    TForm1 form(path, TestSettings());
    form.show();
    // Shortcuts are delivered only in the active window, so the form must be shown and active
    // before any key is sent.
    QApplication::setActiveWindow(&form);
    QVERIFY(QTest::qWaitForWindowActive(&form));
    if (withPage) {
        form.page(0)->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form.page(0)));
        // The cursor stands at the start of the freshly opened page, so the text becomes "newold",
        // which the file must hold after Ctrl+S.
        QTest::keyClicks(form.page(0), "new");
        QVERIFY(form.IsModified());
    } else {
        form.ClearPages();
    }
    WatchedDialogs dialogs;
    const QKeyCombination combo = QKeyCombination::fromCombined(key);
    // With its pages cleared the form may have no widget in focus, and the key then goes to the
    // form itself.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &form;
    QTest::keyClick(target, combo.key(), combo.keyboardModifiers());

    QVERIFY(dialogs.messages.empty());
    QCOMPARE(form.Save1->isEnabled(), withPage);
    const bool saveAs = combo.key() == Qt::Key_F12;
    // F12 opens the save dialog once when there is a page. No name is queued, so it counts as
    // cancelled: the file keeps "old" and the document stays modified. Without a page neither key
    // does anything.
    QCOMPARE(dialogs.fileDialogsShown.size(), size_t(withPage && saveAs ? 1 : 0));
    const bool saves = withPage && !saveAs;
    QCOMPARE(ReadBytes(path), std::optional<std::string>(saves ? "newold" : "old"));
    if (withPage) QCOMPARE(form.IsModified(), !saves);
}

QTEST_MAIN(tst_Save)
void tst_Save::warningDetailsBehindAJapaneseButton() {
    MessageRequest request{MessageKind::Warning, QStringLiteral("警告"), kWarningText, ButtonOk,
                           QStringLiteral("/tmp/a.txt:notes\n  ボリュームの空き容量が足りません。")};
    // The box has no parent that would delete it, so the pointer owns it. It is opened with show
    // and not run as a modal dialog, which lets the test go on and press its button.
    std::unique_ptr<QMessageBox> box(BuildMessageBox(nullptr, request));
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    QCOMPARE(box->detailedText(), request.details);
    QAbstractButton* details = nullptr;
    // The button is found by its role and not by its label, so the Japanese label can be checked
    // as a result. OK has another role and is passed over.
    for (QAbstractButton* b : box->findChildren<QAbstractButton*>())
        if (box->buttonRole(b) == QMessageBox::ActionRole) details = b;
    QVERIFY(details != nullptr);
    QCOMPARE(details->text(), QStringLiteral("詳細を表示(&D)"));
    // The label must follow the state both ways, from "show" to "hide" and back. The checks wait
    // for it, as the text need not have changed by the time click returns.
    details->click();
    QTRY_COMPARE(details->text(), QStringLiteral("詳細を隠す(&D)"));
    details->click();
    QTRY_COMPARE(details->text(), QStringLiteral("詳細を表示(&D)"));
    box->close();

    // Without details there is no such button.
    request.details.clear();
    // The new box is built before reset deletes the old one. The request is the same but for the
    // emptied details, so their absence alone accounts for the missing button.
    box.reset(BuildMessageBox(nullptr, request));
    for (QAbstractButton* b : box->findChildren<QAbstractButton*>())
        QVERIFY(box->buttonRole(b) != QMessageBox::ActionRole);
}

#include "tst_save.moc"
