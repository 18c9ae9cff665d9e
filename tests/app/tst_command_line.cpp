// The command line: help and version answer without a display, "--" ends
// the options, another word starting with "-" is refused with status 2, any
// other first argument is the file to open; no display is status 1.
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include "app/command_line.h"
#include "app/display_guard.h"

using namespace quorvent::app;

// Tests the command line at two levels. Direct calls compare ReadArguments, OptionsEnd and the
// text builders with expected values. Then the built program is started as a child process, and
// its two output streams and exit status are compared with texts made by those same builders.
// QTest runs each "_data" slot first to fill a table, then the slot of the same name once per row.
// The metatype declarations let StartAction and a vector of strings travel through those tables.
Q_DECLARE_METATYPE(StartAction)
Q_DECLARE_METATYPE(std::vector<std::string>)

class CommandLineTest : public QObject {
    Q_OBJECT
private slots:
    void readArguments_data() {
        QTest::addColumn<std::vector<std::string>>("args");
        QTest::addColumn<StartAction>("action");
        QTest::addColumn<QString>("file");  // null: no file
        using V = std::vector<std::string>;
        const StartAction run = StartAction::Run;
        QTest::newRow("none") << V{} << run << QString();
        QTest::newRow("a file") << V{"a.txt"} << run << "a.txt";
        QTest::newRow("--help") << V{"--help"} << StartAction::Help << QString();
        QTest::newRow("-h") << V{"-h"} << StartAction::Help << QString();
        QTest::newRow("--version") << V{"--version"} << StartAction::Version << QString();
        QTest::newRow("-v") << V{"-v"} << StartAction::Version << QString();
        QTest::newRow("--help before a file") << V{"--help", "a.txt"} << StartAction::Help << QString();
        QTest::newRow("-x is unknown") << V{"-x", "a.txt"} << StartAction::UnknownOption << QString();
        QTest::newRow("--bogus is unknown") << V{"--bogus"} << StartAction::UnknownOption << QString();
        // The whole word has to match, so a known option with "=x" added is refused like any other
        // unknown one.
        QTest::newRow("--help= is unknown") << V{"--help=x"} << StartAction::UnknownOption << QString();
        QTest::newRow("- alone is a file") << V{"-"} << run << "-";
        QTest::newRow("-- then -x") << V{"--", "-x"} << run << "-x";
        QTest::newRow("-- then --help") << V{"--", "--help"} << run << "--help";
        QTest::newRow("-- then --") << V{"--", "--"} << run << "--";
        // "--" with nothing after it is a plain start with no file, hence the null string.
        QTest::newRow("-- alone") << V{"--"} << run << QString();
        // The first argument alone decides. Once "a.txt" is taken as the file, the "--help" and
        // "-x" after it are not read as options.
        QTest::newRow("later arguments ignored") << V{"a.txt", "--help", "-x"} << run << "a.txt";
        // An empty argument still counts as a file. The literal "" becomes an empty but non-null
        // QString, which sets this row apart from those with QString().
        QTest::newRow("empty name") << V{""} << run << "";
    }
    void readArguments() {
        QFETCH(std::vector<std::string>, args);
        QFETCH(StartAction, action);
        QFETCH(QString, file);
        const StartRequest request = ReadArguments(args);
        QCOMPARE(request.action, action);
        // The test is for null and not for empty, because the "empty name" row expects a file
        // whose name has no characters.
        QCOMPARE(request.file.has_value(), !file.isNull());
        if (request.file) QCOMPARE(QString::fromStdString(*request.file), file);
        // The refused word is handed back for the error message and is empty for every other
        // action. front() is reached only in the unknown-option rows, which have an argument; the
        // "none" row has an empty vector.
        QCOMPARE(request.option, action == StartAction::UnknownOption ? args.front() : std::string());
    }

    // Qt sees only what comes before "--", so a file named like one of its
    // options is not taken for one.
    void optionsEndAtDoubleDash() {
        const char* withDash[] = {"quorvent", "-style", "fusion", "--", "-reverse", "--"};
        // The result is the index of the first "--": quorvent is 0, -style 1, fusion 2, "--" 3.
        // The second one, at index 5, is just a file name.
        QCOMPARE(OptionsEnd(6, withDash), 3);
        const char* without[] = {"quorvent", "-reverse", "a.txt"};
        // Without "--" the end is the argument count itself, so Qt sees all three.
        QCOMPARE(OptionsEnd(3, without), 3);
    }

    // The built program, with no display of any kind to connect to unless a
    // row names one.
    void program_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("environment");  // NAME=value set for the run
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        // The expected texts come from the program's own builders, so the rows check which text
        // goes to which stream, not its wording.
        const QString help = QString::fromStdString(HelpText(QUORVENT_VERSION));
        const QString version = QString::fromStdString(VersionText(QUORVENT_VERSION));
        const QStringList none;
        const QStringList offscreen{QStringLiteral("QT_QPA_PLATFORM=offscreen")};
        // With no display in the environment, status 0 shows that the answer came before any
        // attempt to connect to one.
        QTest::newRow("--help") << QStringList{"--help"} << none << 0 << help << QString();
        QTest::newRow("-h") << QStringList{"-h", "a.txt"} << none << 0 << help << QString();
        QTest::newRow("--version") << QStringList{"--version"} << none << 0 << version << QString();
        QTest::newRow("-v") << QStringList{"-v"} << none << 0 << version << QString();
        QTest::newRow("--bogus, before any display")
            << QStringList{"--bogus"} << none << 2 << QString() << QString::fromStdString(UnknownOptionText("--bogus"));
        // One "-" may be Qt's: refused once Qt has taken its own out.
        QTest::newRow("-x after Qt's options") << QStringList{"-reverse", "-x"} << offscreen << 2 << QString()
                                               << QString::fromStdString(UnknownOptionText("-x"));
        QTest::newRow("no display") << QStringList{"a.txt"} << none << 1 << QString()
                                    << QString::fromStdString(NoDisplayText(nullptr, nullptr, nullptr));
        // A display named but not there: no X server listens on :917.
        QTest::newRow("display not reachable")
            << QStringList{} << QStringList{QStringLiteral("DISPLAY=:917")} << 1 << QString()
            << QString::fromStdString(NoDisplayText(":917", nullptr, nullptr));
        QTest::newRow("platform not there")
            << QStringList{} << QStringList{QStringLiteral("QT_QPA_PLATFORM=nosuchplatform")} << 1 << QString()
            << QString::fromStdString(NoDisplayText(nullptr, nullptr, "nosuchplatform"));
    }
    void program() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, environment);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The tester's own display settings must not reach the child, or the "no display" row
        // would find one.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        // Qt warns without a runtime folder of its own.
        QTemporaryDir runtime;
        // The folder is declared before the process, so it is removed only after the process
        // object is gone.
        QVERIFY(runtime.isValid());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        // Splits at the first "=" and keeps later ones in the value: "DISPLAY=:917" gives
        // "DISPLAY" and ":917". This runs after the removals above, so a row's setting stays.
        for (const QString& setting : environment)
            env.insert(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(QUORVENT_PROGRAM), arguments);
        // False when the program cannot be started or still runs after 20 seconds, as it would if
        // a row opened a window.
        QVERIFY(program.waitForFinished(20000));
        // An exit code means something only after a normal exit, so a crash has to be ruled out
        // first.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        // Both streams are compared whole, so a stray Qt warning is enough to fail a row.
        QCOMPARE(QString::fromUtf8(program.readAllStandardError()), err);
        QCOMPARE(QString::fromUtf8(program.readAllStandardOutput()), out);
        QCOMPARE(program.exitCode(), status);
    }

    void noDisplayTexts() {
        // An empty WAYLAND_DISPLAY counts as not set, just like a null one.
        const std::string none = NoDisplayText(nullptr, "", nullptr);
        QVERIFY(none.find("neither DISPLAY nor WAYLAND_DISPLAY is set") != std::string::npos);
        const std::string named = NoDisplayText(":1", "wayland-0", nullptr);
        QVERIFY(named.find("(DISPLAY=:1, WAYLAND_DISPLAY=wayland-0)") != std::string::npos);
        // "9.9" is not the built version, so finding it shows that the text uses the argument.
        QVERIFY(QString::fromStdString(HelpText("9.9")).contains(QStringLiteral("9.9")));
    }
};

// The guiless main makes a QCoreApplication, so the test itself needs no display.
QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_command_line.moc"
