// The command line: --help and --version answer without a display, "--"
// ends the options, and any other first argument is the file to open.
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include "app/command_line.h"

using namespace quorvent::app;

// Qt Test keeps column values by metatype, so both types must be declared before addColumn and
// QFETCH use them.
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
        // A null QString stands for no file. The last row's "" is empty but not null, so there an
        // empty name still counts as a file.
        QTest::newRow("none") << V{} << run << QString();
        QTest::newRow("a file") << V{"a.txt"} << run << "a.txt";
        QTest::newRow("--help") << V{"--help"} << StartAction::Help << QString();
        QTest::newRow("--version") << V{"--version"} << StartAction::Version << QString();
        QTest::newRow("--help before a file") << V{"--help", "a.txt"} << StartAction::Help << QString();
        QTest::newRow("a file named -x") << V{"-x"} << run << "-x";
        // The first "--" is dropped and whatever follows is the file, even "--help" or a second
        // "--".
        QTest::newRow("-- then -x") << V{"--", "-x"} << run << "-x";
        QTest::newRow("-- then --help") << V{"--", "--help"} << run << "--help";
        QTest::newRow("-- then --") << V{"--", "--"} << run << "--";
        QTest::newRow("-- alone") << V{"--"} << run << QString();
        QTest::newRow("later arguments ignored") << V{"a.txt", "--help", "b"} << run << "a.txt";
        QTest::newRow("-h is a file") << V{"-h"} << run << "-h";
        QTest::newRow("empty name") << V{""} << run << "";
    }
    void readArguments() {
        QFETCH(std::vector<std::string>, args);
        QFETCH(StartAction, action);
        QFETCH(QString, file);
        const StartRequest request = ReadArguments(args);
        QCOMPARE(request.action, action);
        // Compares presence first, so that the text is read from the optional only when there is
        // one.
        QCOMPARE(request.file.has_value(), !file.isNull());
        if (request.file) QCOMPARE(QString::fromStdString(*request.file), file);
    }

    // Qt sees only what comes before "--", so a file named like one of its
    // options is not taken for one.
    void optionsEndAtDoubleDash() {
        // The expected 3 is the index of the first "--"; the one at index 5 does not count.
        // Without any, the result is the argument count, also 3 in the second case.
        const char* withDash[] = {"quorvent", "-style", "fusion", "--", "-reverse", "--"};
        QCOMPARE(OptionsEnd(6, withDash), 3);
        const char* without[] = {"quorvent", "-reverse", "a.txt"};
        QCOMPARE(OptionsEnd(3, without), 3);
    }

    // The built program, with no display of any kind to connect to.
    void answersWithoutDisplay_data() {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("expected");
        QTest::newRow("--help") << "--help" << QString::fromStdString(HelpText(QUORVENT_VERSION));
        QTest::newRow("--version") << "--version" << QString::fromStdString(VersionText(QUORVENT_VERSION));
    }
    void answersWithoutDisplay() {
        QFETCH(QString, option);
        QFETCH(QString, expected);
        // The rest of the environment is kept. QT_QPA_PLATFORM goes too, or a platform set for the
        // test run would reach the program and stand in for a display.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(QUORVENT_PROGRAM), {option});
        // False both when the program cannot start and when it is still running after 10 seconds.
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.readAllStandardError(), QByteArray());
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(program.readAllStandardOutput()), expected);
        // The expected text comes from the same functions the program may use, so the version is
        // looked for separately.
        QVERIFY(expected.contains(QStringLiteral(QUORVENT_VERSION)));
    }
};

// Runs on a QCoreApplication, so this test needs no display itself.
QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_command_line.moc"
