// Opening what never ends, what is no file at all and what no editor can
// hold, by every way in. Each try runs in a process of its own (this program
// started again with --try), so that a try that hangs can be stopped and
// the peak memory it reports is its own.
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QProcess>
#include <QTest>
#include <QUrl>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/Unit1.h"
#include "app/page_room.h"
#include "app_test_support.h"
#include "scripted_dialogs.h"

using namespace quorvent;
using namespace quorvent::app;
using namespace quorvent::app::testing;
using testbed::Volume;

namespace {

// Reading any of these inputs to its end, or as far as memory allows,
// costs gigabytes. Refusing one costs a few hundred KiB, most of it the
// error report; a window made at start-up adds about 10 MiB under the
// address sanitizer, whose freed memory is not used again at once.
constexpr long kMostGrowthKiB = 64 * 1024;

// How long one try may take before it counts as hung.
constexpr int kTryTimeoutMs = 60 * 1000;

// A sparse file or stream of 1 TiB: more than any machine of ours has free.
constexpr off_t kSparseSize = off_t{1} << 40;

// The refusal of a stream that would not fit the memory free, up to the
// figure of what is free, which changes from run to run.
QString NoRoomText(const std::string& path) {
    return QStringLiteral(
               "ファイル %1 は開けません。 大きさ 1.0 TiB (1,099,511,627,776 バイト) に対して、空いているメモリが ")
        .arg(QString::fromStdString(path));
}

long StatusField(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.compare(0, key.size(), key) == 0) return std::stol(line.substr(key.size()));
    return -1;
}

// Starts the peak anew from what the process holds now; where the system
// does not allow that, the peak so far is the base.
long ResetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return clear ? StatusField("VmRSS") : StatusField("VmHWM");
}

// The child: opens path by way, then tells what the window and the dialogs
// saw, one "key=value" a line.
int TryOnce(int argc, char** argv) {
    QApplication application(argc, argv);
    const std::string way = argv[2];
    const std::string path = argv[3];
    ScriptedDialogs dialogs;
    dialogs.messageAnswers = {ButtonNo};  // the save question, if it comes
    std::unique_ptr<TForm1> form;
    long base = 0;
    if (way == "command line") {
        // The first window pays for what Qt sets up once.
        form = std::make_unique<TForm1>(std::nullopt, TestSettings());
        form.reset();
        base = ResetPeak();
        form = std::make_unique<TForm1>(path, TestSettings());
    } else {
        form = std::make_unique<TForm1>(std::nullopt, TestSettings());
        form->page(0)->setPlainText(QStringLiteral("typed"));
        form->page(0)->setModified(true);
        dialogs.fileAnswers = {QString::fromStdString(path)};
        base = ResetPeak();
        if (way == "Open")
            form->Open1->trigger();
        else if (!DropFiles(form.get(), {path}))
            return 3;
    }
    const long growth = StatusField("VmHWM") - base;
    std::ostringstream out;
    out << "growth=" << growth << "\n";
    out << "file=" << form->fileName() << "\n";
    out << "pages=" << form->pageCount() << "\n";
    if (form->pageCount() > 0) {
        out << "caption=" << form->page(0)->caption() << "\n";
        out << "text=" << form->page(0)->toPlainText().left(5).toStdString() << "\n";
    }
    out << "modified=" << form->IsModified() << "\n";
    for (const AskedMessage& m : dialogs.messages)
        out << "message=" << static_cast<int>(m.request.kind) << " " << m.request.text.toStdString() << "\n";
    std::fputs(out.str().c_str(), stdout);
    return 0;
}

struct Outcome {
    QMap<QString, QString> values;
    QStringList messages;
};

// Runs one try in a child and reads what it told; fails the test when the
// try hangs or dies.
bool RunTry(const QString& way, const std::string& path, Outcome& outcome) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {"--try", way, QString::fromStdString(path)});
    if (!child.waitForStarted()) return false;
    if (!child.waitForFinished(kTryTimeoutMs)) {
        child.kill();
        child.waitForFinished();
        qWarning("the try did not end within %d s", kTryTimeoutMs / 1000);
        return false;
    }
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        qWarning("the try ended with status %d, code %d", child.exitStatus(), child.exitCode());
        return false;
    }
    for (const QString& line : QString::fromUtf8(child.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        const qsizetype eq = line.indexOf('=');
        if (line.startsWith("message="))
            outcome.messages << line.mid(eq + 1);
        else
            outcome.values[line.left(eq)] = line.mid(eq + 1);
    }
    return true;
}

QString ErrorMessage(const QString& text) { return QString::number(static_cast<int>(MessageKind::Error)) + " " + text; }
QString SaveQuestion() {
    return QString::number(static_cast<int>(MessageKind::Confirmation)) + " " +
           QStringLiteral("ファイルが変更されています.上書き保存しますか？");
}

}  // namespace

class tst_Bounded : public QObject {
    Q_OBJECT
private slots:
    void inputs_data();
    void inputs();
    void sparseNtfsStream();
    void room_data();
    void room();
};

void tst_Bounded::inputs_data() {
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("reason");  // of the refusal; "memory": too big for it; empty: it opens
    const struct {
        const char* input;
        const char* reason;
    } inputs[] = {
        {"/dev/zero", "Not a regular file (character device)"},
        {"/dev/null", "Not a regular file (character device)"},
        {"/dev/urandom", "Not a regular file (character device)"},
        {"socket", "Not a regular file (socket)"},
        {"fifo", "Not a regular file (named pipe)"},
        {"sparse", "memory"},
        {"/proc/self/status", ""},
    };
    for (const char* way : {"command line", "Open", "drop"})
        for (const auto& i : inputs)
            QTest::addRow("%s, %s", i.input, way)
                << QString::fromLatin1(way) << QString::fromLatin1(i.input) << QString::fromLatin1(i.reason);
}

void tst_Bounded::inputs() {
    QFETCH(QString, way);
    QFETCH(QString, input);
    QFETCH(QString, reason);
    QUORVENT_FOLDER(folder, Volume::Ext4);
    std::string path = input.toStdString();
    int listener = -1;
    int pipeEnd = -1;
    char socketDir[] = "/tmp/quorvent-sock-XXXXXX";
    const auto cleanUp = qScopeGuard([&] {
        if (listener >= 0) ::close(listener);
        if (pipeEnd >= 0) ::close(pipeEnd);
        if (input == "socket") {
            ::unlink(path.c_str());
            ::rmdir(socketDir);
        }
    });
    if (input == "socket") {
        // A socket's path must fit sockaddr_un; the test's folder may be deep.
        QVERIFY(::mkdtemp(socketDir) != nullptr);
        path = std::string(socketDir) + "/s";
        listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        QVERIFY(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
        QVERIFY(::listen(listener, 1) == 0);
    } else if (input == "fifo") {
        // With a writer that has put bytes in it, so there is something to read.
        path = folder + "/pipe";
        QVERIFY(::mkfifo(path.c_str(), 0600) == 0);
        pipeEnd = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
        QVERIFY(pipeEnd >= 0);
        QVERIFY(::write(pipeEnd, "waiting", 7) == 7);
    } else if (input == "sparse") {
        // Far over the memory free, and holding no data at all.
        path = MakeFile(folder, "sparse.txt", "");
        QVERIFY(::truncate(path.c_str(), kSparseSize) == 0);
    }

    Outcome outcome;
    QVERIFY(RunTry(way, path, outcome));
    qInfo("peak grew by %s KiB", qPrintable(outcome.values["growth"]));
    QVERIFY2(outcome.values["growth"].toLong() < kMostGrowthKiB, qPrintable(outcome.values["growth"]));

    const bool startUp = way == "command line";
    if (reason.isEmpty()) {
        // The save question for a document with edits, then the file opens.
        QCOMPARE(outcome.messages, startUp ? QStringList() : QStringList{SaveQuestion()});
        QCOMPARE(outcome.values["file"], QString::fromStdString(path));
        QCOMPARE(outcome.values["pages"], QStringLiteral("1"));
        QCOMPARE(outcome.values["text"], QStringLiteral("Name:"));
        QCOMPARE(outcome.values["modified"], QStringLiteral("0"));
        return;
    }
    const QString report =
        reason == "memory" ? NoRoomText(path)
                           : QStringLiteral("ファイル %1 は開けません。 %2 ").arg(QString::fromStdString(path), reason);
    // Open asks before its dialog; a drop is refused before it would ask.
    QStringList asked{ErrorMessage(report)};
    if (way == "Open") asked.prepend(SaveQuestion());
    QCOMPARE(outcome.messages.size(), asked.size());
    for (qsizetype i = 0; i < asked.size(); ++i) {
        if (reason == "memory" && i == asked.size() - 1) {
            QVERIFY2(outcome.messages[i].startsWith(asked[i]) &&
                         outcome.messages[i].endsWith(QStringLiteral("しかありません。 ")),
                     qPrintable(outcome.messages[i]));
            continue;
        }
        QCOMPARE(outcome.messages[i], asked[i]);
    }
    // The document stays as it was: a new one at start-up, the edits otherwise.
    QCOMPARE(outcome.values["file"], QString());
    QCOMPARE(outcome.values["pages"], QStringLiteral("1"));
    QCOMPARE(outcome.values["caption"], QStringLiteral("NoName"));
    QCOMPARE(outcome.values["text"], startUp ? QString() : QStringLiteral("typed"));
    QCOMPARE(outcome.values["modified"], startUp ? QStringLiteral("0") : QStringLiteral("1"));
    if (pipeEnd >= 0) {
        char left[16] = {};
        QCOMPARE(::read(pipeEnd, left, sizeof left), ssize_t(7));
    }
}

// A named stream far over the memory free, reached as a path of its own
// on ntfs-3g's windows interface: the opening stops at its page, with the
// refusal, having read nothing of it.
void tst_Bounded::sparseNtfsStream() {
    QUORVENT_FOLDER(folder, Volume::NtfsWindows);
    const std::string path = MakeFile(folder, "sparse.txt", "main", {{":big", ""}});
    QVERIFY(!path.empty());
    if (::truncate((path + ":big").c_str(), kSparseSize) != 0)
        QSKIP(qPrintable(QStringLiteral("the volume takes no sparse stream of 1 TiB: ") + std::strerror(errno)));
    Outcome outcome;
    QVERIFY(RunTry(QStringLiteral("command line"), path, outcome));
    qInfo("peak grew by %s KiB", qPrintable(outcome.values["growth"]));
    QVERIFY2(outcome.values["growth"].toLong() < kMostGrowthKiB, qPrintable(outcome.values["growth"]));
    QCOMPARE(outcome.messages.size(), qsizetype(1));
    QVERIFY2(outcome.messages[0].startsWith(ErrorMessage(NoRoomText(path + ":big"))), qPrintable(outcome.messages[0]));
    QCOMPARE(outcome.values["file"], QString::fromStdString(path));
    QCOMPARE(outcome.values["pages"], QStringLiteral("2"));
    QCOMPARE(outcome.values["text"], QStringLiteral("main"));
}

// The refusal's words, for the memory free and for the component's limit
// (Windows', 32 bits, which this build does not have).
void tst_Bounded::room_data() {
    QTest::addColumn<quint64>("size");
    QTest::addColumn<quint64>("free");
    QTest::addColumn<quint64>("limit");
    QTest::addColumn<QString>("reason");  // empty: it fits
    constexpr quint64 kGiB = quint64{1} << 30;
    constexpr quint64 kWindows = (quint64{1} << 31) - 1 - (quint64{1} << 20);
    constexpr quint64 kNone = ~quint64{0};
    QTest::newRow("fits") << 3 * kGiB << 4 * kGiB << kNone << QString();
    QTest::newRow("no room for its line index") << 3 * kGiB << 3 * kGiB + 1 << kNone
                                                << QStringLiteral(
                                                       "大きさ 3.0 GiB (3,221,225,472 バイト) に対して、"
                                                       "空いているメモリが 3.0 GiB (3,221,225,473 バイト) "
                                                       "しかありません。");
    QTest::newRow("little memory") << 5 * kGiB / 2 << 700 * (quint64{1} << 20) << kNone
                                   << QStringLiteral(
                                          "大きさ 2.5 GiB (2,684,354,560 バイト) に対して、"
                                          "空いているメモリが 700.0 MiB (734,003,200 バイト) しかありません。");
    QTest::newRow("Windows' limit") << 3 * kGiB << 20 * kGiB << kWindows
                                    << QStringLiteral(
                                           "大きさ 3.0 GiB (3,221,225,472 バイト) は、この版のエディタが扱える "
                                           "2.0 GiB (2,146,435,071 バイト) を越えています。");
    QTest::newRow("at Windows' limit") << kWindows << 20 * kGiB << kWindows << QString();
}

void tst_Bounded::room() {
    QFETCH(quint64, size);
    QFETCH(quint64, free);
    QFETCH(quint64, limit);
    QFETCH(QString, reason);
    const platform::Status room = RoomForPage("/d/f.txt", ":s", size, free, limit);
    QCOMPARE(room.ok(), reason.isEmpty());
    if (room.ok()) return;
    QCOMPARE(QString::fromStdString(room.error().path), QStringLiteral("/d/f.txt:s"));
    QCOMPARE(QString::fromStdString(room.error().text), reason);
}

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--try") == 0) return TryOnce(argc, argv);
    QApplication application(argc, argv);
    tst_Bounded test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_bounded.moc"
