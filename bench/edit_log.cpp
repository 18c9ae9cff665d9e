// The edit log's cases: typing into a big page with the log on, against the
// same keys with it off; and restoring a big page from a log of ten
// thousand edits, against the plain open of the same file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/Unit1.h"
#include "app/dialogs.h"
#include "app/edit_log.h"
#include "bench.h"
#include "core/edit_log.h"
#include "core/fingerprint.h"
#include "platform/edit_log_file.h"
#include "platform/file_ops.h"
#include "waiting.h"

namespace quorvent::bench {

namespace {

constexpr int kKeysPerBurst = 50;
constexpr int kLoggedEdits = 10000;
constexpr int kTypingPlaces = 10;

// What the window set going at start (the file dialogs' listing of the
// working folder) is done before anything is timed.
void Settle() {
    bool settled = false;
    QTimer::singleShot(1500, [&settled] { settled = true; });
    while (!settled) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    WaitIdle();
}

int Fail(const std::string& what) {
    std::fprintf(stderr, "bench child: %s\n", what.c_str());
    return 1;
}

// A state folder of this process's own beside the data, so that no log of
// another run (or of the user) is found, and none is left.
class OwnStateFolder {
public:
    explicit OwnStateFolder(const std::string& file)
        : home_(std::filesystem::path(file).parent_path() / ("state-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(home_);
        ::setenv("XDG_STATE_HOME", home_.c_str(), 1);
    }
    ~OwnStateFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }
    OwnStateFolder(const OwnStateFolder&) = delete;
    OwnStateFolder& operator=(const OwnStateFolder&) = delete;

private:
    std::filesystem::path home_;
};

void Key(QWidget* editor, char letter) {
    const QString text(QLatin1Char{letter});
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A + (letter - 'a'), Qt::NoModifier, text);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A + (letter - 'a'), Qt::NoModifier, text);
    QApplication::sendEvent(editor, &press);
    QApplication::sendEvent(editor, &release);
}

// Bursts of keys near the top of the open page (or at its middle), each key
// until the window is idle, each burst ended by the write its pause brings
// (with the log off, nothing). One time per burst. The first burst's write
// also makes the log, and copies a page small enough to be copied.
int Type(bool logOn, const std::string& file, int bursts, bool middle) {
    const OwnStateFolder state(file);
    app::WindowSettings settings;
    settings.editLog.enabled = logOn;
    app::TForm1 form(std::nullopt, settings);
    form.show();
    if (!form.OpenDocument(file)) return Fail("OpenDocument failed on " + file);
    WaitForWork(form);
    Settle();
    app::TMemo* editor = form.page(0);
    editor->setFocus();
    const long length = editor->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    // Near the top, or at the start of the middle line: what a key costs
    // must not grow with the text before it.
    const long lines = editor->SendScintilla(QsciScintillaBase::SCI_GETLINECOUNT);
    editor->SendScintilla(QsciScintillaBase::SCI_GOTOLINE, middle ? static_cast<unsigned long>(lines / 2) : 1000UL);
    // The component moves its gap to the cursor and makes room on the
    // first key: the same on both sides, and not what typing costs after.
    Key(editor, 'x');
    WaitIdle();
    for (int burst = 0; burst < bursts; ++burst) {
        const Clock::time_point t0 = Clock::now();
        for (int k = 0; k < kKeysPerBurst; ++k) {
            Key(editor, static_cast<char>('a' + k % 26));
            WaitIdle();
        }
        form.editLog()->sync();
        std::printf("ns %lld\n", Since(t0));
    }
    if (editor->SendScintilla(QsciScintillaBase::SCI_GETLENGTH) != length + 1 + bursts * kKeysPerBurst)
        return Fail("the keys did not all reach the page");
    if (logOn && form.editLog()->path().empty()) return Fail("the log was not written");
    form.editLog()->discard();
    return 0;
}

// The fingerprint and size of a file, read a block at a time so that no
// copy of it raises this process's peak.
bool FingerprintFile(const std::string& file, core::Fingerprint& out) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    core::FingerprintBuilder builder;
    std::vector<char> block(std::size_t{4} << 20);
    for (;;) {
        const ssize_t got = ::read(fd, block.data(), block.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            (void)::close(fd);
            return false;
        }
        if (got == 0) break;
        builder.add(std::string_view(block.data(), static_cast<std::size_t>(got)));
    }
    out = builder.result();
    return ::close(fd) == 0;
}

// A log as a window typing at a few places of the file leaves it, left
// behind for the next open: runs of letters, now and then one taken back.
// grows is what the edits add to the text.
std::string WriteLog(const std::string& file, const core::Fingerprint& base, long long& grows) {
    platform::FileOps& ops = platform::SystemFileOps();
    const auto id = ops.identity(file);
    if (!id) return "identity of " + file;
    std::string log;
    core::EditLogHeader header;
    header.file = ops.absolute(file);
    header.device = id->volume;
    header.fileIndex = id->index;
    header.pages = {{0, std::string(), true, base}};
    core::AppendLogStart(log, header);
    grows = 0;
    const std::uint64_t stride = base.size / kTypingPlaces;
    for (int place = 0; place < kTypingPlaces; ++place) {
        // Later places move with what was typed before them.
        std::uint64_t at = stride * static_cast<std::uint64_t>(place) + static_cast<std::uint64_t>(grows);
        for (int e = 0; e < kLoggedEdits / kTypingPlaces; ++e) {
            if (e % 10 == 9) {
                core::AppendDelete(log, 0, --at, 1);
                --grows;
            } else {
                core::AppendInsert(log, 0, at++, std::string(1, static_cast<char>('a' + e % 26)));
                ++grows;
            }
        }
    }
    auto made = platform::EditLogFile::Create(ops, platform::EditLogPrefix(ops.absolute(file)));
    if (!made) return "the log: " + made.error().text;
    if (!made->append(log) || !made->sync()) return "writing the log";
    return {};
}

// Answers the restore question, and nothing else is asked.
class RestoreAnswer : public app::DialogSeam {
public:
    int asked = 0;
    app::MessageButton message(QWidget*, const app::MessageRequest& request) override {
        ++asked;
        return (request.buttons & app::ButtonRestore) ? app::ButtonRestore : app::ButtonOk;
    }
    std::optional<QString> input(QWidget*, const QString&, const QString&, std::size_t) override {
        return std::nullopt;
    }
    std::optional<QString> chooseFile(QFileDialog&) override { return std::nullopt; }
    std::optional<QFont> chooseFont(QWidget*, const QFont&) override { return std::nullopt; }
};

// The open of a file with a log left behind and 復元 answered, until idle;
// the floor opens it with no log to find.
int Restore(bool ours, const std::string& file) {
    const OwnStateFolder state(file);
    app::WindowSettings settings;
    settings.editLog.enabled = true;
    RestoreAnswer answer;
    app::SetDialogs(&answer);
    app::TForm1 form(std::nullopt, settings);
    form.show();
    Settle();
    // Left behind once the window has started, which would offer it at once.
    core::Fingerprint base;
    if (!FingerprintFile(file, base)) return Fail("reading " + file);
    long long grows = 0;
    if (ours) {
        if (const std::string error = WriteLog(file, base, grows); !error.empty()) return Fail(error);
    }
    const Clock::time_point t0 = Clock::now();
    const bool opened = form.OpenDocument(file);
    WaitForWork(form);
    const long long ns = Since(t0);
    if (!opened) return Fail("OpenDocument failed on " + file);
    if (answer.asked != (ours ? 1 : 0)) return Fail("asked " + std::to_string(answer.asked) + " questions");
    if (form.page(0)->SendScintilla(QsciScintillaBase::SCI_GETLENGTH) != static_cast<long>(base.size) + grows)
        return Fail("the page does not hold the restored text");
    std::printf("ns %lld\n", ns);
    form.editLog()->discard();
    app::SetDialogs(nullptr);
    return 0;
}

}  // namespace

bool IsEditLogCase(const std::string& caseId) { return caseId.rfind("type-", 0) == 0 || caseId == "restore-100M"; }

int RunEditLogChild(int argc, char** argv, const std::string& caseId, bool ours, const std::string& file) {
    QApplication application(argc, argv);
    if (caseId == "restore-100M") return Restore(ours, file);
    if (caseId == "type-mid-100M") return Type(true, file, 7, ours);
    return Type(ours, file, caseId == "type-100M" ? 7 : 1, false);
}

}  // namespace quorvent::bench
