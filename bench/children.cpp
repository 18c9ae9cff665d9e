// One side of one benchmark case, run in a process of its own: the real
// window ("ours") or the floor made of raw system calls and bare widgets.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSortFilterProxyModel>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/Unit1.h"
#include "app/foreign_changes.h"
#include "app/stream_list.h"
#include "bench.h"
#include "platform/QuorventUtils.h"
#include "platform/process.h"
#include "platform/stream_walk.h"
#include "waiting.h"

namespace quorvent::bench {

const std::vector<Case>& Cases() {
    constexpr double kMs = 1e6;
    constexpr double kMiBInKiB = 1024;
    static const std::vector<Case> cases = {
        {"open-1000", "open: 1,000 named streams of 1 KiB (tmpfs)", "<= 1.25 time", 1.25, 0, 1, 2},
        // What the 5,000-stream open cost before the byte editor came in;
        // its memory as the table printed it, in whole MiB.
        {"open-5000", "open: 5,000 named streams of 1 KiB (tmpfs)", "<= 625 ms and 38 MiB (ours)", 0, 0, 1, 1,
         625 * kMs, 38.5 * kMiBInKiB, false},
        {"open-ntfs-100", "open: 100 named streams (ntfs-3g windows)", "<= 1.25 time", 1.25, 0, 1, 3},
        {"open-main-100M", "open: 100 MiB main stream, 80-char CR LF lines", "<= 3 x time", 3.0, 0, 1, 1, 0, 0, true,
         100 * kMs},
        {"open-main-100M-bare", "open: the same 100 MiB, against a bare editor filled by its loader", "reported", 0, 0,
         1, 1},
        {"open-main-10M", "open: 10 MiB main stream", "reported", 0, 0, 1, 2},
        {"open-line-1M", "open: one line of 1 MiB", "reported", 0, 0, 1, 2},
        {"save-1000", "save one modified page of 1,000 (tmpfs)", "<= 2.0 time; <= 1.5 x save-10", 2.0, 0, 40, 1},
        {"save-10", "save one modified page of 10 (tmpfs)", "reported (for save-1000)", 0, 0, 40, 1},
        {"save-main-100M", "save one modified 100 MiB page (ext4)", "<= 1.1 time", 1.1, 0, 2, 1},
        {"save-checked-100M", "save one modified 100 MiB page, stream unchanged: check against none (ext4)",
         "<= 1.05 time", 1.05, 0, 2, 1},
        {"start", "start with no file until idle", "<= 1.1 time", 1.1, 0, 1, 3},
        {"names-5000", "GetStreamNames on 5,000 streams (tmpfs)", "<= 1.25 time", 1.25, 0, 40, 1},
        {"list-filter-5000", "the stream list's filter: one key typed, 5,000 streams (tmpfs), until idle",
         "<= 16 ms (ours)", 0, 0, 10, 1, 16 * kMs, 0, false},
        {"walk-100k", "walk 100,000 files for named streams, a tenth with 3 (tmpfs)", "<= 1.5 time", 1.5, 0, 3, 1},
        {"find-100M", "find every match of a word in a 100 MiB page (ext4)", "<= 2.0 time", 2.0, 0, 1, 1},
        {"find-1000", "find a word across 1,000 streams of 1 KiB (tmpfs)", "<= 2.0 time", 2.0, 0, 1, 2},
        {"find-1000-search", "the same search, up to its hits ready to list, before the panel shows", "<= 2.0 time",
         2.0, 0, 1, 2},
        {"cursor-100M", "slowest of 300 Down keys in a 100 MiB page, status bar on / off", "<= 1.1 time", 1.1, 0, 1, 1},
        {"type-100M", "50 keys, each until idle, then the pause's write, in a 100 MiB page (ext4): log on / off",
         "<= 1.1 time", 1.1, 0, 7, 1},
        {"type-mid-100M", "50 keys, each until idle, then the write, at the middle of a 100 MiB page / near its top",
         "<= 1.1 time", 1.1, 0, 7, 1},
        {"type-10M", "the first 50 keys and write in a 10 MiB page, which copies its bytes: log on / off", "reported",
         0, 0, 1, 2},
        {"restore-100M", "restore 10,000 logged edits into a 100 MiB page (ext4) / its plain open", "<= 1.5 time", 1.5,
         0, 1, 1},
        {"codes-detect-1000", "find the code of 1,000 streams of 1 KiB (half Shift_JIS) / the UTF-8 check alone",
         "reported", 0, 0, 5, 1},
        {"codes-decode-100M", "text of 100 MiB of Shift_JIS, round trip checked / the same text in UTF-8", "reported",
         0, 0, 2, 1},
    };
    return cases;
}

namespace {

long long Nanoseconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count();
}

void Report(long long ns) { std::printf("ns %lld\n", ns); }

int Fail(const std::string& what) {
    std::fprintf(stderr, "bench child: %s\n", what.c_str());
    return 1;
}

std::string Errno(const char* call, const std::string& path) {
    return std::string(call) + " " + path + ": " + std::strerror(errno);
}

// The real window's size: a client area of 511 x 331 below the menu bar.
QSize WindowSize(const QMenuBar* bar) { return {511, 331 + bar->sizeHint().height()}; }

std::string FileNamePart(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Until the window has settled: what it set going at start (the file
// dialogs' listing of the working folder, with its icons and file types,
// runs on for a good second) is done, so a timed run measures only its
// own work.
void Settle() {
    bool settled = false;
    QTimer::singleShot(1500, [&settled] { settled = true; });
    while (!settled) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    WaitIdle();
}

// ---- raw reads --------------------------------------------------------------

std::optional<std::string> ReadWholeFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        (void)::close(fd);
        return std::nullopt;
    }
    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t used = 0;
    while (used < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + used, bytes.size() - used);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        used += static_cast<std::size_t>(got);
    }
    bytes.resize(used);
    if (::close(fd) != 0) return std::nullopt;
    return bytes;
}

std::vector<std::string> SplitNul(const std::string& list) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start < list.size()) {
        const std::size_t end = list.find('\0', start);
        const std::size_t stop = end == std::string::npos ? list.size() : end;
        if (stop > start) names.push_back(list.substr(start, stop - start));
        start = stop + 1;
    }
    return names;
}

using Streams = std::vector<std::pair<std::string, std::string>>;  // name, bytes

// Every user attribute of the file with its value: one listing, one read each.
std::optional<Streams> RawAttributes(const std::string& path) {
    const ssize_t size = ::listxattr(path.c_str(), nullptr, 0);
    if (size < 0) return std::nullopt;
    std::string list(static_cast<std::size_t>(size), '\0');
    const ssize_t got = ::listxattr(path.c_str(), list.data(), list.size());
    if (got < 0) return std::nullopt;
    list.resize(static_cast<std::size_t>(got));
    Streams streams;
    std::string value(64 * 1024, '\0');
    for (const std::string& name : SplitNul(list)) {
        if (name.compare(0, 5, "user.") != 0) continue;
        const ssize_t n = ::getxattr(path.c_str(), name.c_str(), value.data(), value.size());
        if (n < 0) return std::nullopt;
        streams.emplace_back(std::string(":").append(name, 5), value.substr(0, static_cast<std::size_t>(n)));
    }
    return streams;
}

// Every stream of an ntfs-3g file (windows interface): its list, then each
// "file:name" read as a file.
std::optional<Streams> RawStreamPaths(const std::string& path) {
    const ssize_t size = ::getxattr(path.c_str(), "ntfs.streams.list", nullptr, 0);
    if (size < 0) return std::nullopt;
    std::string list(static_cast<std::size_t>(size), '\0');
    const ssize_t got = ::getxattr(path.c_str(), "ntfs.streams.list", list.data(), list.size());
    if (got < 0) return std::nullopt;
    list.resize(static_cast<std::size_t>(got));
    Streams streams;
    for (const std::string& name : SplitNul(list)) {
        std::optional<std::string> bytes = ReadWholeFile(path + ":" + name);
        if (!bytes) return std::nullopt;
        streams.emplace_back(std::string(":").append(name), std::move(*bytes));
    }
    return streams;
}

// ---- ours -------------------------------------------------------------------

// A timer ticking every 10 ms on the window's thread: the largest gap
// between two ticks is the longest the window went without handling its
// events (repaints, input, accessibility queries). A gap of 10 ms is no
// stall at all.
class Heartbeat {
public:
    Heartbeat() {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Beat(); });
        last_ = Clock::now();
        timer_.start(10);
    }
    // The longest gap, counting the one up to now.
    long long stop() {
        Beat();
        timer_.stop();
        return longest_;
    }

private:
    void Beat() {
        const Clock::time_point now = Clock::now();
        longest_ = std::max(longest_, Nanoseconds(last_, now));
        last_ = now;
    }

    QTimer timer_;
    Clock::time_point last_;
    long long longest_ = 0;
};

int OursOpen(const std::string& file) {
    app::TForm1 form(std::nullopt);
    form.show();
    Settle();
    Heartbeat heartbeat;
    const Clock::time_point t0 = Clock::now();
    const bool opened = form.OpenDocument(file);
    WaitForWork(form);
    const Clock::time_point t1 = Clock::now();
    const long long stall = heartbeat.stop();
    if (!opened) return Fail("OpenDocument failed on " + file);
    std::printf("pages %d\n", form.pageCount());
    std::printf("stall %lld\n", stall);
    Report(Nanoseconds(t0, t1));
    return 0;
}

// The open 5,000-stream file's list shown with its filter focused, then a
// name typed into the filter a key at a time, each key until idle: the list
// narrowed and drawn again.
int OursListFilter(const std::string& file, int iterations) {
    app::TForm1 form(std::nullopt);
    form.show();
    if (!form.OpenDocument(file)) return Fail("OpenDocument failed on " + file);
    WaitForWork(form);
    form.mn_StreamFind1Click();
    Settle();
    // Each key narrows it: 5,000 rows, 1,000, 100, 10, 1, then from the start.
    const QString typed = QStringLiteral("s0123");
    for (int i = 0; i < iterations; ++i) {
        const QString text = typed.left(i % typed.size() + 1);
        const Clock::time_point t0 = Clock::now();
        form.StreamList1->filterField()->setText(text);
        WaitIdle();
        const Clock::time_point t1 = Clock::now();
        Report(Nanoseconds(t0, t1));
    }
    std::printf("rows %d\n", form.StreamList1->sorted()->rowCount());
    return 0;
}

// The page in the middle is edited (one character replaced, so its size
// stays) and the document saved, as Ctrl+S does.
int OursSave(const std::string& file, int iterations) {
    app::TForm1 form(std::nullopt);
    form.show();
    if (!form.OpenDocument(file)) return Fail("OpenDocument failed on " + file);
    WaitForWork(form);
    Settle();
    app::TMemo* editor = form.page(form.pageCount() / 2);
    for (int i = 0; i < iterations; ++i) {
        editor->setSelection(0, 0, 0, 1);
        editor->replaceSelectedText(i % 2 ? QStringLiteral("A") : QStringLiteral("B"));
        if (!form.IsModified()) return Fail("the edit did not mark the page modified");
        WaitIdle();
        const Clock::time_point t0 = Clock::now();
        form.SaveDocument();
        WaitForWork(form);
        const Clock::time_point t1 = Clock::now();
        if (form.IsModified()) return Fail("SaveDocument failed on " + file);
        Report(Nanoseconds(t0, t1));
    }
    return 0;
}

// One character typed at the start of a big main page, then saved as
// Ctrl+S does: every byte of the page is written again.
// The first 100 MiB save of a process is not timed, ours or the floor's:
// the floor's took about 3 x its later ones here (its writes of the side file
// went at 20 ms per 8 MiB, whether or not it waited first), ours' did not,
// so timing it measured the kernel's state, not the save.
constexpr int kUntimedBigSaves = 1;

// checked: with the look at whether another program changed the stream.
int OursSaveBig(const std::string& file, int iterations, bool checked) {
    app::WindowSettings settings;
    settings.overwriteCheck = checked;
    app::TForm1 form(std::nullopt, settings);
    form.show();
    if (!form.OpenDocument(file)) return Fail("OpenDocument failed on " + file);
    WaitForWork(form);
    Settle();
    app::TMemo* editor = form.page(0);
    for (int i = -kUntimedBigSaves; i < iterations; ++i) {
        editor->insertAt(i % 2 ? QStringLiteral("A") : QStringLiteral("B"), 0, 0);
        if (!form.IsModified()) return Fail("the edit did not mark the page modified");
        WaitIdle();
        const Clock::time_point t0 = Clock::now();
        form.SaveDocument();
        WaitForWork(form);
        const Clock::time_point t1 = Clock::now();
        if (form.IsModified()) return Fail("SaveDocument failed on " + file);
        if (i >= 0) Report(Nanoseconds(t0, t1));
    }
    return 0;
}

int OursNames(const std::string& file, int iterations) {
    std::vector<core::StreamEntry> list;
    for (int i = 0; i < iterations; ++i) {
        const Clock::time_point t0 = Clock::now();
        const platform::Status listed = GetStreamNames(file, list);
        const Clock::time_point t1 = Clock::now();
        if (!listed || list.empty()) return Fail("GetStreamNames listed nothing on " + file);
        Report(Nanoseconds(t0, t1));
    }
    return 0;
}

int OursWalk(const std::string& folder, int iterations) {
    for (int i = 0; i < iterations; ++i) {
        std::size_t found = 0;
        const std::atomic<bool> cancel{false};
        const Clock::time_point t0 = Clock::now();
        const bool whole = platform::WalkForStreams(
            folder, cancel, [&](platform::FileWithStreams) { ++found; }, [](const platform::WalkProgress&) {});
        const Clock::time_point t1 = Clock::now();
        if (!whole || found != kWalkFiles / 10) return Fail("the walk found " + std::to_string(found));
        Report(Nanoseconds(t0, t1));
    }
    return 0;
}

// ---- floors -----------------------------------------------------------------

// Every regular file below the folder (links not followed): lstat, then
// listxattr and a size query per user. name, as a plain program would.
std::size_t FloorWalkFolder(const std::string& folder) {
    std::size_t found = 0;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    std::string list(4096, '\0');
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        const std::string path = folder + "/" + entry->d_name;
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) continue;
        if (S_ISDIR(info.st_mode)) {
            found += FloorWalkFolder(path);
            continue;
        }
        if (!S_ISREG(info.st_mode)) continue;
        const ssize_t got = ::listxattr(path.c_str(), list.data(), list.size());
        if (got <= 0) continue;
        bool any = false;
        for (const char* p = list.data(); p < list.data() + got; p += std::strlen(p) + 1) {
            if (std::strncmp(p, "user.", 5) != 0) continue;
            if (::getxattr(path.c_str(), p, nullptr, 0) >= 0) any = true;
        }
        if (any) ++found;
    }
    ::closedir(dir);
    return found;
}

int FloorWalk(const std::string& folder, int iterations) {
    for (int i = 0; i < iterations; ++i) {
        const Clock::time_point t0 = Clock::now();
        const std::size_t found = FloorWalkFolder(folder);
        const Clock::time_point t1 = Clock::now();
        if (found != kWalkFiles / 10) return Fail("the floor's walk found " + std::to_string(found));
        Report(Nanoseconds(t0, t1));
    }
    return 0;
}

// The same frame as the real window, with nothing behind it: menu bar,
// tab widget set up alike (scrolling tabs, whole captions), status bar and
// font, so the floor lays out and draws the same thing.
QTabWidget* BareWindow(QMainWindow& window) {
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    window.setFont(font);
    QMenuBar* bar = window.menuBar();
    bar->setFont(QApplication::font());
    for (const char* title : {"ファイル(&F)", "編集(&E)", "ストリーム(&S)"}) bar->addMenu(QString::fromUtf8(title));
    auto* tabs = new QTabWidget(&window);
    tabs->setUsesScrollButtons(true);
    tabs->setElideMode(Qt::ElideNone);
    tabs->tabBar()->setExpanding(false);
    window.setCentralWidget(tabs);
    auto* status = new QStatusBar(&window);
    status->setFixedHeight(19);
    window.setStatusBar(status);
    window.resize(WindowSize(bar));
    return tabs;
}

// The same component as the pages, set up as little as a page is: no
// margins, a document without style bytes, no frame.
QsciScintilla* BareEditor() {
    auto* editor = new QsciScintilla;
    editor->setFrameShape(QFrame::NoFrame);
    for (int margin = 0; margin < 5; ++margin) editor->setMarginWidth(margin, 0);
    const long document = editor->SendScintilla(QsciScintillaBase::SCI_CREATEDOCUMENT, 0,
                                                QsciScintillaBase::SC_DOCUMENTOPTION_STYLES_NONE);
    editor->SendScintilla(QsciScintillaBase::SCI_SETDOCPOINTER, 0, reinterpret_cast<void*>(document));
    editor->SendScintilla(QsciScintillaBase::SCI_RELEASEDOCUMENT, 0, reinterpret_cast<void*>(document));
    editor->SendScintilla(QsciScintillaBase::SCI_SETCODEPAGE, QsciScintillaBase::SC_CP_UTF8);
    return editor;
}

// The bytes as the editor's unedited text: no undo step for them.
void FillEditor(QsciScintilla& editor, const std::string& bytes) {
    editor.SendScintilla(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 0UL);
    if (!bytes.empty())
        editor.SendScintilla(QsciScintillaBase::SCI_APPENDTEXT, static_cast<unsigned long>(bytes.size()), bytes.data());
    editor.SendScintilla(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 1UL);
}

int FloorOpenStreams(const std::string& file, bool streamPaths) {
    QMainWindow window;
    QTabWidget* tabs = BareWindow(window);
    window.show();
    Settle();
    const Clock::time_point t0 = Clock::now();
    std::optional<std::string> main = ReadWholeFile(file);
    std::optional<Streams> streams = streamPaths ? RawStreamPaths(file) : RawAttributes(file);
    if (!main || !streams) return Fail(Errno("reading", file));
    streams->insert(streams->begin(), {FileNamePart(file), std::move(*main)});
    for (const auto& [name, bytes] : *streams) {
        QsciScintilla* editor = BareEditor();
        FillEditor(*editor, bytes);
        tabs->addTab(editor, QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    }
    WaitIdle();
    const Clock::time_point t1 = Clock::now();
    std::printf("pages %d\n", tabs->count());
    Report(Nanoseconds(t0, t1));
    return 0;
}

// The least an open of a big stream can do: read its bytes into memory and
// find its lines, with plain system calls and no window.
int FloorOpenMain(const std::string& file) {
    const Clock::time_point t0 = Clock::now();
    std::optional<std::string> bytes = ReadWholeFile(file);
    if (!bytes) return Fail(Errno("reading", file));
    const auto lines = std::count(bytes->begin(), bytes->end(), '\n') + 1;
    const Clock::time_point t1 = Clock::now();
    if (lines < 1) return Fail("no lines in " + file);
    std::printf("pages 1\n");
    Report(Nanoseconds(t0, t1));
    return 0;
}

// The component alone: the bytes read, handed to its loader a block at a
// time on the window's thread, and its document shown in an editor of a
// bare window; until idle. The loader is made with room for a byte more
// than it gets: one made for exactly its bytes finds its buffer full at the
// last block and moves the whole text to a bigger one.
int FloorOpenBare(const std::string& file) {
    QMainWindow window;
    QTabWidget* tabs = BareWindow(window);
    QsciScintilla* editor = BareEditor();
    tabs->addTab(editor, QString::fromStdString(FileNamePart(file)));
    window.show();
    Settle();
    constexpr std::size_t kBlock = std::size_t{4} << 20;
    const Clock::time_point t0 = Clock::now();
    {
        std::optional<std::string> bytes = ReadWholeFile(file);
        if (!bytes) return Fail(Errno("reading", file));
        auto* loader = reinterpret_cast<ILoader*>(
            editor->SendScintilla(QsciScintillaBase::SCI_CREATELOADER, static_cast<unsigned long>(bytes->size() + 1),
                                  static_cast<long>(QsciScintillaBase::SC_DOCUMENTOPTION_STYLES_NONE)));
        if (!loader) return Fail("no loader");
        for (std::size_t at = 0; at < bytes->size(); at += kBlock) {
            const std::size_t length = std::min(kBlock, bytes->size() - at);
            if (loader->AddData(bytes->data() + at, static_cast<std::ptrdiff_t>(length)) !=
                QsciScintillaBase::SC_STATUS_OK) {
                loader->Release();
                return Fail("the loader took no more");
            }
        }
        bytes.reset();
        void* document = loader->ConvertToDocument();
        if (!document) return Fail("the loader made no document");
        editor->SendScintilla(QsciScintillaBase::SCI_SETDOCPOINTER, 0, document);
        editor->SendScintilla(QsciScintillaBase::SCI_RELEASEDOCUMENT, 0, document);
    }
    WaitIdle();
    const Clock::time_point t1 = Clock::now();
    if (editor->SendScintilla(QsciScintillaBase::SCI_GETLENGTH) <= 0) return Fail("no text in the editor");
    std::printf("pages 1\n");
    Report(Nanoseconds(t0, t1));
    return 0;
}

// One setxattr of the same bytes the real save writes: the page in the
// middle of the sorted names, with its first character replaced.
int FloorSave(const std::string& file, int iterations) {
    std::optional<Streams> streams = RawAttributes(file);
    if (!streams || streams->empty()) return Fail(Errno("listing", file));
    std::vector<std::string> names;
    for (const auto& s : *streams) names.push_back(s.first);
    std::sort(names.begin(), names.end());
    const std::string stream = names[(names.size() + 1) / 2 - 1];
    std::string bytes;
    for (const auto& s : *streams)
        if (s.first == stream) bytes = s.second;
    const std::string attribute = "user." + stream.substr(1);
    for (int i = 0; i < iterations; ++i) {
        bytes[0] = i % 2 ? 'A' : 'B';
        const Clock::time_point t0 = Clock::now();
        const int rc = ::setxattr(file.c_str(), attribute.c_str(), bytes.data(), bytes.size(), XATTR_REPLACE);
        const Clock::time_point t1 = Clock::now();
        if (rc != 0) return Fail(Errno("setxattr", file));
        Report(Nanoseconds(t0, t1));
    }
    return 0;
}

// A save copies the old bytes into its rollback journal before it writes,
// so that copy (a read of the old bytes and a write and fsync of them) is
// part of the least a save can do.
constexpr bool kSaveKeepsOldBytes = true;

// Through one buffer made beforehand, as large as the journal's: the copy
// costs what the disk and the page cache cost, not a 100 MiB allocation.
std::string CopyAside(const std::string& file, std::string& buffer) {
    const int in = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return Errno("open", file);
    const std::string aside = file + ".old-bytes";
    const int out = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) {
        (void)::close(in);
        return Errno("open", aside);
    }
    bool copied = true;
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got <= 0) {
            copied = got == 0;
            break;
        }
        if (::write(out, buffer.data(), static_cast<std::size_t>(got)) != got) {
            copied = false;
            break;
        }
    }
    const bool synced = copied && ::fsync(out) == 0;
    const bool closed = ::close(out) == 0 && ::close(in) == 0;
    if (!synced || !closed) return Errno("copying to", aside);
    (void)::unlink(aside.c_str());
    return {};
}

// The least a save of a big page can do: copy the old bytes aside and sync
// them, as the rollback journal must, then write and fsync the page's bytes
// (prepared beforehand: the document holds them as they go to disk) over
// the file.
int FloorSaveBig(const std::string& file, int iterations) {
    std::optional<std::string> bytes = ReadWholeFile(file);
    if (!bytes) return Fail(Errno("reading", file));
    std::string copyBuffer(std::size_t{8} << 20, '\0');
    for (int i = -kUntimedBigSaves; i < iterations; ++i) {
        bytes->insert(bytes->begin(), i % 2 ? 'A' : 'B');
        const Clock::time_point t0 = Clock::now();
        if (kSaveKeepsOldBytes) {
            if (const std::string error = CopyAside(file, copyBuffer); !error.empty()) return Fail(error);
        }
        const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return Fail(Errno("open", file));
        std::size_t done = 0;
        while (done < bytes->size()) {
            const ssize_t put = ::write(fd, bytes->data() + done, bytes->size() - done);
            if (put <= 0) {
                (void)::close(fd);
                return Fail(Errno("write", file));
            }
            done += static_cast<std::size_t>(put);
        }
        const bool synced = ::fsync(fd) == 0;
        if (::close(fd) != 0 || !synced) return Fail(Errno("fsync", file));
        const Clock::time_point t1 = Clock::now();
        if (i >= 0) Report(Nanoseconds(t0, t1));
    }
    return 0;
}

// Names and sizes, as the listing gives them: one listing, one size query each.
int FloorNames(const std::string& file, int iterations) {
    for (int i = 0; i < iterations; ++i) {
        const Clock::time_point t0 = Clock::now();
        const ssize_t size = ::listxattr(file.c_str(), nullptr, 0);
        if (size < 0) return Fail(Errno("listxattr", file));
        std::string list(static_cast<std::size_t>(size), '\0');
        const ssize_t got = ::listxattr(file.c_str(), list.data(), list.size());
        if (got < 0) return Fail(Errno("listxattr", file));
        std::vector<std::pair<std::string, ssize_t>> entries;
        for (const char* p = list.data(); p < list.data() + got; p += std::strlen(p) + 1) {
            if (std::strncmp(p, "user.", 5) != 0) continue;
            const ssize_t n = ::getxattr(file.c_str(), p, nullptr, 0);
            if (n < 0) return Fail(Errno("getxattr", file));
            entries.emplace_back(p, n);
        }
        const Clock::time_point t1 = Clock::now();
        if (entries.empty()) return Fail("nothing listed on " + file);
        Report(Nanoseconds(t0, t1));
    }
    return 0;
}

// The same menu bar (items, shortcuts), tab widget with one editor, and
// status bar as the real window, with nothing behind them.
int FloorStart(Clock::time_point t0, int argc, char** argv) {
    QApplication application(argc, argv);
    QMainWindow window;
    QMenuBar* bar = window.menuBar();
    const struct {
        const char* menu;
        std::vector<std::pair<const char*, QKeySequence>> items;
    } menus[] = {
        {"ファイル(&F)",
         {{"新規作成(&N)", QKeySequence(Qt::CTRL | Qt::Key_N)},
          {"開く(&O)...", QKeySequence(Qt::CTRL | Qt::Key_O)},
          {"上書き保存(&S)", QKeySequence(Qt::CTRL | Qt::Key_S)},
          {"名前をつけて保存(&A)...", QKeySequence(Qt::Key_F12)},
          {nullptr, {}},
          {"終了(&X)", {}}}},
        {"編集(&E)",
         {{"元に戻す(&U)", QKeySequence(Qt::CTRL | Qt::Key_Z)},
          {nullptr, {}},
          {"切り取り(&T)", QKeySequence(Qt::CTRL | Qt::Key_X)},
          {"コピー(&C)", QKeySequence(Qt::CTRL | Qt::Key_C)},
          {"貼り付け(&P)", QKeySequence(Qt::CTRL | Qt::Key_V)},
          {nullptr, {}},
          {"全て選択(&A)", QKeySequence(Qt::CTRL | Qt::Key_A)}}},
        {"ストリーム(&S)",
         {{"追加(&A)...", {}},
          {"削除(&D)...", {}},
          {nullptr, {}},
          {"次のストリーム(&N)", QKeySequence(Qt::CTRL | Qt::Key_F6)},
          {"前のストリーム(&P)", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F6)}}},
        {"表示(&V)", {{"折り返し(&W)", {}}, {"16進表示(&H)", {}}}},
    };
    for (const auto& m : menus) {
        QMenu* menu = bar->addMenu(QString::fromUtf8(m.menu));
        for (const auto& [text, shortcut] : m.items) {
            if (!text) {
                menu->addSeparator();
                continue;
            }
            QAction* action = menu->addAction(QString::fromUtf8(text));
            action->setShortcut(shortcut);
        }
    }
    auto* tabs = new QTabWidget(&window);
    tabs->addTab(BareEditor(), QStringLiteral("NoName"));
    window.setCentralWidget(tabs);
    window.setStatusBar(new QStatusBar(&window));
    window.resize(WindowSize(bar));
    window.show();
    WaitIdle();
    Report(Nanoseconds(t0, Clock::now()));
    return 0;
}

int OursStart(Clock::time_point t0, int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(app::ApplicationTitle());
    app::TForm1 form(std::nullopt);
    form.show();
    WaitIdle();
    Report(Nanoseconds(t0, Clock::now()));
    return 0;
}

// Qt's chatter (the offscreen plugin's notes) would bury the driver's
// progress; only what ends a run matters here.
void QuietMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "bench child: %s\n", qPrintable(message));
}

}  // namespace

int RunChild(int argc, char** argv, const std::string& caseId, const std::string& side, const std::string& file,
             int iterations) {
    const Clock::time_point start = Clock::now();
    qInstallMessageHandler(QuietMessages);
    const platform::ProcessScope process;
    const bool ours = side == "ours";
    if (IsFindCase(caseId)) return RunFindChild(argc, argv, caseId, ours, file);
    if (IsEditLogCase(caseId)) return RunEditLogChild(argc, argv, caseId, ours, file);
    if (IsTextCodeCase(caseId)) return RunTextCodeChild(caseId, ours, iterations);
    if (caseId == "start") return ours ? OursStart(start, argc, argv) : FloorStart(start, argc, argv);
    if (caseId == "names-5000") return ours ? OursNames(file, iterations) : FloorNames(file, iterations);
    if (caseId == "walk-100k") return ours ? OursWalk(file, iterations) : FloorWalk(file, iterations);
    const bool bigSave = caseId == "save-main-100M" || caseId == "save-checked-100M";
    if (caseId.rfind("save-", 0) == 0 && !bigSave && !ours) return FloorSave(file, iterations);

    const bool bigOpen = caseId == "open-main-100M" || caseId == "open-main-10M" || caseId == "open-line-1M";
    // The floors of reading a big stream and of writing one need no window.
    if (!ours && bigOpen) return FloorOpenMain(file);
    if (!ours && caseId == "save-main-100M") return FloorSaveBig(file, iterations);

    QApplication application(argc, argv);
    if (caseId == "save-main-100M") return OursSaveBig(file, iterations, true);
    // The same save, with and without the look at whether another program
    // changed the stream since it was read.
    if (caseId == "save-checked-100M") return OursSaveBig(file, iterations, ours);
    if (caseId.rfind("save-", 0) == 0) return OursSave(file, iterations);
    if (caseId == "list-filter-5000") return OursListFilter(file, iterations);
    if (ours) return OursOpen(file);
    if (caseId == "open-1000" || caseId == "open-5000") return FloorOpenStreams(file, false);
    if (caseId == "open-ntfs-100") return FloorOpenStreams(file, true);
    if (caseId == "open-main-100M-bare") return FloorOpenBare(file);
    return Fail("no floor for " + caseId);
}

}  // namespace quorvent::bench
