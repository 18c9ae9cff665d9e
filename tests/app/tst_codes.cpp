// Pages in their own character codes on real volumes: what each stream is
// read as, a character typed at both ends goes in in the stream's code,
// reopening in another code, converting to another, and the refusals.
#include <QMenu>
#include <QTest>
#include <string>

#include "app/Unit1.h"
#include "app/status_line.h"
#include "app/stream_search.h"
#include "app_test_support.h"
#include "core/text.h"
#include "scripted_dialogs.h"

using namespace quorvent;
using namespace quorvent::app;
using namespace quorvent::app::testing;
using testbed::Volume;

namespace {

template <std::size_t N>
QByteArray B(const char (&bytes)[N]) {
    return QByteArray(bytes, static_cast<qsizetype>(N - 1));
}

std::string S(const QByteArray& bytes) { return bytes.toStdString(); }

QString Hex(const std::optional<std::string>& bytes) {
    return bytes ? QString::fromLatin1(QByteArray::fromStdString(*bytes).toHex(' ')) : QStringLiteral("<none>");
}

const QString kText = QStringLiteral("日本語のメモ\n二行目\n");

// Picks an item of one of the View menu's code submenus, as the user does;
// false when it is not there or not enabled.
bool Choose(TForm1& form, const char* menuName, const QString& item) {
    QMenu* menu = form.findChild<QMenu*>(QLatin1String(menuName));
    if (!menu) return false;
    emit menu->aboutToShow();
    for (QAction* action : menu->actions()) {
        if (action->text() != item) continue;
        if (!action->isEnabled()) return false;
        action->trigger();
        return true;
    }
    return false;
}

QString CodeShown(TForm1& form) {
    form.StatusLine1->updateNow();
    return form.StatusLine1->codePageText();
}

}  // namespace

class tst_Codes : public QObject {
    Q_OBJECT
private slots:
    void typedInThePagesCode_data();
    void typedInThePagesCode();
    void refusedStreamsStayAsTheyAre_data();
    void refusedStreamsStayAsTheyAre();
    void reopenAndConvert_data();
    void reopenAndConvert();
    void bigStreams_data();
    void bigStreams();
    void aCharacterTheCodeCannotHold();
    void searchedAsText();
};

void tst_Codes::typedInThePagesCode_data() {
    QTest::addColumn<Volume>("volume");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QByteArray>("old");
    QTest::addColumn<QByteArray>("typed");  // 漢 typed at the start and at the end
    const auto Row = [](Volume volume, const char* what, const char* code, const QByteArray& old,
                        const QByteArray& typed) {
        VolumeRow(volume, QString::fromUtf8(what)) << QString::fromUtf8(code) << old << typed;
    };
    // Expected bytes made by Python's codecs, another converter than ours.
    for (Volume volume : {Volume::Ext4, Volume::NtfsWindows}) {
        Row(volume, "Shift_JIS", "Shift_JIS",
            B("\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x81\x83\x82\x0d\x0a\x93\xf1\x8d\x73\x96\xda\x0d\x0a"),
            B("\x8a\xbf\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x81\x83\x82\x0d\x0a\x93\xf1\x8d\x73\x96\xda\x0d\x0a\x8a"
              "\xbf"));
        Row(volume, "EUC-JP", "EUC-JP",
            B("\xc6\xfc\xcb\xdc\xb8\xec\xa4\xce\xa5\xe1\xa5\xe2\x0d\x0a\xc6\xf3\xb9\xd4\xcc\xdc\x0d\x0a"),
            B("\xb4\xc1\xc6\xfc\xcb\xdc\xb8\xec\xa4\xce\xa5\xe1\xa5\xe2\x0d\x0a\xc6\xf3\xb9\xd4\xcc\xdc\x0d\x0a\xb4"
              "\xc1"));
        Row(volume, "ISO-2022-JP", "ISO-2022-JP",
            B("\x1b\x24\x42\x46\x7c\x4b\x5c\x38\x6c\x24\x4e\x25\x61\x25\x62\x1b\x28\x42\x0d\x0a\x1b\x24\x42\x46\x73\x39"
              "\x54\x4c\x5c\x1b\x28\x42\x0d\x0a"),
            B("\x1b\x24\x42\x34\x41\x46\x7c\x4b\x5c\x38\x6c\x24\x4e\x25\x61\x25\x62\x1b\x28\x42\x0d\x0a\x1b\x24\x42\x46"
              "\x73\x39\x54\x4c\x5c\x1b\x28\x42\x0d\x0a\x1b\x24\x42\x34\x41\x1b\x28\x42"));
        Row(volume, "UTF-8", "UTF-8",
            B("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe3\x83\xa1\xe3\x83\xa2\x0d\x0a\xe4\xba\x8c\xe8\xa1\x8c"
              "\xe7\x9b\xae\x0d\x0a"),
            B("\xe6\xbc\xa2\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe3\x83\xa1\xe3\x83\xa2\x0d\x0a\xe4\xba\x8c"
              "\xe8\xa1\x8c\xe7\x9b\xae\x0d\x0a\xe6\xbc\xa2"));
        Row(volume, "UTF-8 BOM", "UTF-8 (BOM)",
            B("\xef\xbb\xbf\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe3\x83\xa1\xe3\x83\xa2\x0d\x0a\xe4\xba\x8c"
              "\xe8\xa1\x8c\xe7\x9b\xae\x0d\x0a"),
            B("\xef\xbb\xbf\xe6\xbc\xa2\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe3\x83\xa1\xe3\x83\xa2\x0d\x0a"
              "\xe4\xba\x8c\xe8\xa1\x8c\xe7\x9b\xae\x0d\x0a\xe6\xbc\xa2"));
        Row(volume, "UTF-16 LE BOM", "UTF-16 LE (BOM)",
            B("\xff\xfe\xe5\x65\x2c\x67\x9e\x8a\x6e\x30\xe1\x30\xe2\x30\x0d\x00\x0a\x00\x8c\x4e\x4c\x88\xee\x76\x0d\x00"
              "\x0a\x00"),
            B("\xff\xfe\x22\x6f\xe5\x65\x2c\x67\x9e\x8a\x6e\x30\xe1\x30\xe2\x30\x0d\x00\x0a\x00\x8c\x4e\x4c\x88\xee\x76"
              "\x0d\x00\x0a\x00\x22\x6f"));
        Row(volume, "UTF-16 BE BOM", "UTF-16 BE (BOM)",
            B("\xfe\xff\x65\xe5\x67\x2c\x8a\x9e\x30\x6e\x30\xe1\x30\xe2\x00\x0d\x00\x0a\x4e\x8c\x88\x4c\x76\xee\x00\x0d"
              "\x00\x0a"),
            B("\xfe\xff\x6f\x22\x65\xe5\x67\x2c\x8a\x9e\x30\x6e\x30\xe1\x30\xe2\x00\x0d\x00\x0a\x4e\x8c\x88\x4c\x76\xee"
              "\x00\x0d\x00\x0a\x6f\x22"));
        Row(volume, "UTF-16 LE", "UTF-16 LE",
            B("\xe5\x65\x2c\x67\x9e\x8a\x6e\x30\xe1\x30\xe2\x30\x0d\x00\x0a\x00\x8c\x4e\x4c\x88\xee\x76\x0d\x00\x0a"
              "\x00"),
            B("\x22\x6f\xe5\x65\x2c\x67\x9e\x8a\x6e\x30\xe1\x30\xe2\x30\x0d\x00\x0a\x00\x8c\x4e\x4c\x88\xee\x76\x0d\x00"
              "\x0a\x00\x22\x6f"));
        Row(volume, "UTF-16 BE", "UTF-16 BE",
            B("\x65\xe5\x67\x2c\x8a\x9e\x30\x6e\x30\xe1\x30\xe2\x00\x0d\x00\x0a\x4e\x8c\x88\x4c\x76\xee\x00\x0d\x00"
              "\x0a"),
            B("\x6f\x22\x65\xe5\x67\x2c\x8a\x9e\x30\x6e\x30\xe1\x30\xe2\x00\x0d\x00\x0a\x4e\x8c\x88\x4c\x76\xee\x00\x0d"
              "\x00\x0a\x6f\x22"));
        Row(volume, "Shift_JIS wave dash", "Shift_JIS", B("\x94\x67\x81\x60\x83\x5f\x83\x62\x83\x56\x83\x85\x0d\x0a"),
            B("\x8a\xbf\x94\x67\x81\x60\x83\x5f\x83\x62\x83\x56\x83\x85\x0d\x0a\x8a\xbf"));
        Row(volume, "EUC-JP wave dash", "EUC-JP", B("\xc7\xc8\xa1\xc1\xa5\xc0\xa5\xc3\xa5\xb7\xa5\xe5\x0d\x0a"),
            B("\xb4\xc1\xc7\xc8\xa1\xc1\xa5\xc0\xa5\xc3\xa5\xb7\xa5\xe5\x0d\x0a\xb4\xc1"));
        // Not UTF-8 and no Japanese code either: read in the session's code
        // as before, every byte kept, what is typed in UTF-8.
        Row(volume, "Latin-1", "UTF-8", B("caf\xe9\r\n"),
            B("\xe6\xbc\xa2"
              "caf\xe9\r\n\xe6\xbc\xa2"));
    }
}

// Each stream as a named stream and as the file's own content: the code the
// status bar names, the text shown, 漢 typed at both ends and saved, the
// bytes on disk compared byte for byte, and read again.
void tst_Codes::typedInThePagesCode() {
    QFETCH(Volume, volume);
    QFETCH(QString, code);
    QFETCH(QByteArray, old);
    QFETCH(QByteArray, typed);
    QUORVENT_FOLDER(folder, volume);
    const std::string path = MakeFile(folder, "codes.txt", S(old), {{":s", S(old)}});
    QVERIFY(!path.empty());
    const bool latin1 = old.startsWith("caf");
    TForm1 form(path, TestSettings());
    QCOMPARE(form.pageCount(), 2);
    for (int index : {0, 1}) {
        form.PageControl1->setCurrentIndex(index);
        TMemo* page = form.page(index);
        QVERIFY(!page->hexView());
        QVERIFY(!page->isReadOnly());
        QCOMPARE(CodeShown(form), code);
        QCOMPARE(form.StatusLine1->sizeText(), QStringLiteral("%1 バイト").arg(old.size()));
        if (!latin1 && !old.contains("\x81\x60") && !old.contains("\xa1\xc1")) QCOMPARE(PageText(page), kText);
        TypeAt(page, 0, QStringLiteral("漢"));
        TypeAt(page, static_cast<int>(page->byteLength()), QStringLiteral("漢"));
    }
    QVERIFY(form.SaveDocument());
    QVERIFY2(ReadBytes(path) == S(typed), qPrintable(Hex(ReadBytes(path))));
    QVERIFY2(ReadBytes(path, ":s") == S(typed), qPrintable(Hex(ReadBytes(path, ":s"))));
    TForm1 again(path, TestSettings());
    again.PageControl1->setCurrentIndex(1);
    QCOMPARE(CodeShown(again), code);
    QCOMPARE(PageText(again.page(1)), PageText(form.page(1)));
}

void tst_Codes::refusedStreamsStayAsTheyAre_data() {
    QTest::addColumn<Volume>("volume");
    QTest::addColumn<QByteArray>("old");
    QTest::addColumn<QString>("reason");  // in the tab's tooltip
    for (Volume volume : {Volume::Ext4, Volume::NtfsWindows}) {
        // Code 932 holds NEC's row 13 ≒ and IBM's 纊 twice: a save would
        // write the other bytes.
        VolumeRow(volume, "NEC row 13") << B("\x93\xfa\x96\x7b\x87\x90\r\n") << QStringLiteral("「≒」");
        VolumeRow(volume, "NEC-selected IBM") << B("\x93\xfa\x96\x7b\xed\x40\r\n") << QStringLiteral("ED 40");
    }
}

// A stream whose bytes would not come back opens read-only with its reason;
// Save leaves it alone, Save As copies it byte for byte.
void tst_Codes::refusedStreamsStayAsTheyAre() {
    QFETCH(Volume, volume);
    QFETCH(QByteArray, old);
    QFETCH(QString, reason);
    QUORVENT_FOLDER(folder, volume);
    const std::string path = MakeFile(folder, "refused.txt", "main\n", {{":s", S(old)}});
    QVERIFY(!path.empty());
    TForm1 form(path, TestSettings());
    QCOMPARE(form.pageCount(), 2);
    QVERIFY(form.page(1)->isReadOnly());
    const QString tip = form.PageControl1->tabToolTip(1);
    QVERIFY2(tip.contains(reason) && tip.contains(QStringLiteral("読み取り専用")), qPrintable(tip));
    TypeAt(form.page(0), 0, QStringLiteral("x"));
    QVERIFY(form.SaveDocument());
    QCOMPARE(ReadBytes(path, ":s"), std::optional<std::string>(S(old)));
    const std::string copy = folder + "/copy.txt";
    QVERIFY(form.SaveDocumentTo(copy));
    QVERIFY2(ReadBytes(copy, ":s") == S(old), qPrintable(Hex(ReadBytes(copy, ":s"))));
}

void tst_Codes::reopenAndConvert_data() { VolumeRows({Volume::Ext4, Volume::NtfsWindows}); }

// A Shift_JIS stream reopened as EUC-JP (not its code: read-only, and why),
// back as Shift_JIS, converted to UTF-16 with a BOM and to LF, saved.
void tst_Codes::reopenAndConvert() {
    QFETCH(Volume, volume);
    QUORVENT_FOLDER(folder, volume);
    const std::string old = S(B("\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x81\x83\x82\r\n\x93\xf1\x8d\x73\x96\xda\r\n"));
    const std::string path = MakeFile(folder, "reopen.txt", "main\n", {{":s", old}});
    QVERIFY(!path.empty());
    TForm1 form(path, TestSettings());
    form.PageControl1->setCurrentIndex(1);
    TMemo* page = form.page(1);
    ScriptedDialogs dialogs;

    // The hex view shows the stream's own bytes, not their text in UTF-8.
    form.HexView1Click();
    QCOMPARE(page->text(), QString::fromStdString(core::HexDump(old)));
    form.StatusLine1->updateNow();
    QCOMPARE(form.StatusLine1->sizeText(), QStringLiteral("%1 バイト").arg(old.size()));
    form.HexView1Click();
    QCOMPARE(PageText(page), kText);

    QVERIFY(Choose(form, "ReopenInCode1", QStringLiteral("EUC-JP")));
    QCOMPARE(CodeShown(form), QStringLiteral("EUC-JP"));
    QVERIFY(page->isReadOnly());
    QVERIFY2(form.PageControl1->tabToolTip(1).contains(QStringLiteral("EUC-JP")),
             qPrintable(form.PageControl1->tabToolTip(1)));
    // Converting a page that cannot be edited is not offered.
    QVERIFY(!Choose(form, "ConvertCode1", QStringLiteral("UTF-8")));

    QVERIFY(Choose(form, "ReopenInCode1", QStringLiteral("Shift_JIS")));
    QCOMPARE(CodeShown(form), QStringLiteral("Shift_JIS"));
    QVERIFY(!page->isReadOnly());
    QVERIFY(!page->isModified());
    QCOMPARE(PageText(page), kText);
    QVERIFY(dialogs.messages.empty());

    // Edited, a reopening asks first; cancelled, the typing stays.
    TypeAt(page, 0, QStringLiteral("漢"));
    dialogs.messageAnswers = {ButtonCancel};
    QVERIFY(Choose(form, "ReopenInCode1", QStringLiteral("UTF-8")));
    QCOMPARE(dialogs.messages.size(), std::size_t(1));
    QCOMPARE(PageText(page), QStringLiteral("漢") + kText);
    QCOMPARE(CodeShown(form), QStringLiteral("Shift_JIS"));
    dialogs.messageAnswers = {ButtonYes};
    QVERIFY(Choose(form, "ReopenInCode1", QStringLiteral("Shift_JIS")));
    QCOMPARE(PageText(page), kText);
    QVERIFY(!page->isModified());

    QVERIFY(Choose(form, "ConvertCode1", QStringLiteral("UTF-16 LE (BOM)")));
    QVERIFY(page->isModified());
    QCOMPARE(CodeShown(form), QStringLiteral("UTF-16 LE (BOM)"));
    QVERIFY(Choose(form, "ConvertLineBreak1", QStringLiteral("LF")));
    // The size the stream will have: BOM and 11 characters of two bytes.
    form.StatusLine1->updateNow();
    QCOMPARE(form.StatusLine1->sizeText(), QStringLiteral("24 バイト"));
    QVERIFY(form.SaveDocument());
    const QString lf = QStringLiteral("日本語のメモ\n二行目\n");
    std::string utf16 = "\xff\xfe";
    for (const char16_t unit : lf.toStdU16String()) {
        utf16 += static_cast<char>(unit & 0xff);
        utf16 += static_cast<char>(unit >> 8);
    }
    QVERIFY2(ReadBytes(path, ":s") == utf16, qPrintable(Hex(ReadBytes(path, ":s"))));
    TForm1 again(path, TestSettings());
    again.PageControl1->setCurrentIndex(1);
    QCOMPARE(CodeShown(again), QStringLiteral("UTF-16 LE (BOM)"));
    QCOMPARE(PageText(again.page(1)), lf);
}

void tst_Codes::bigStreams_data() {
    QTest::addColumn<QByteArray>("line");  // repeated past the size read in blocks
    QTest::addColumn<QByteArray>("last");  // the stream's last bytes
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("editable");
    // 日本語のメモ CR LF
    const QByteArray sjis = B("\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x81\x83\x82\r\n");
    QTest::newRow("Shift_JIS") << sjis << QByteArray() << QStringLiteral("Shift_JIS") << true;
    // NEC's ≒ past the first block: not exact, read through the conversion.
    QTest::newRow("Shift_JIS, a double at the end") << sjis << B("\x87\x90") << QStringLiteral("Shift_JIS") << false;
    QTest::newRow("UTF-16 LE BOM") << B("\xe5\x65\x2c\x67\x9e\x8a\r\x00\n\x00") << QByteArray()
                                   << QStringLiteral("UTF-16 LE (BOM)") << true;
    QTest::newRow("UTF-8") << B("\xe6\x97\xa5\xe6\x9c\xac\r\n") << QByteArray() << QStringLiteral("UTF-8") << true;
}

// Streams past the size read in blocks (over 1 MiB) go the loader's way:
// their code found, their text whole, 漢 typed at the end saved in it.
void tst_Codes::bigStreams() {
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, last);
    QFETCH(QString, code);
    QFETCH(bool, editable);
    QUORVENT_FOLDER(folder, Volume::Ext4);
    const bool utf16 = code.startsWith(QStringLiteral("UTF-16"));
    QByteArray stream = utf16 ? B("\xff\xfe") : QByteArray();
    while (stream.size() < 3 * 1024 * 1024) stream += line;
    stream += last;
    const std::string path = MakeFile(folder, "big.txt", S(stream));
    QVERIFY(!path.empty());
    TForm1 form(path, TestSettings());
    TMemo* page = form.page(0);
    QCOMPARE(CodeShown(form), code);
    QCOMPARE(page->isReadOnly(), !editable);
    QVERIFY(!page->hexView());
    if (!editable) {
        QVERIFY(form.PageControl1->tabToolTip(0).contains(QStringLiteral("「≒」")));
        return;
    }
    const int lines = static_cast<int>((stream.size() - (utf16 ? 2 : 0)) / line.size());
    QCOMPARE(page->lines(), lines + 1);
    TypeAt(page, static_cast<int>(page->byteLength()), QStringLiteral("漢"));
    QVERIFY(form.SaveDocument());
    const QByteArray kanji = code == QStringLiteral("Shift_JIS") ? B("\x8a\xbf")
                             : utf16                             ? B("\x22\x6f")
                                                                 : B("\xe6\xbc\xa2");
    QVERIFY(ReadBytes(path) == S(stream + kanji));
}

// Typed text the page's code cannot hold: converting to that code is
// refused before it changes anything, and so is a save, naming the page,
// line, column and character; the typing stays, the stream is untouched.
void tst_Codes::aCharacterTheCodeCannotHold() {
    QUORVENT_FOLDER(folder, Volume::Ext4);
    const std::string old = S(B("\x93\xfa\x96\x7b\r\n"));  // 日本
    const std::string path = MakeFile(folder, "hangul.txt", "\xe6\x97\xa5\n", {{":s", old}});
    QVERIFY(!path.empty());
    TForm1 form(path, TestSettings());
    ScriptedDialogs dialogs;
    TypeAt(form.page(0), 3, QStringLiteral("한"));
    QVERIFY(Choose(form, "ConvertCode1", QStringLiteral("Shift_JIS")));
    QCOMPARE(dialogs.messages.size(), std::size_t(1));
    QString said = dialogs.messages[0].request.text;
    QVERIFY2(said.contains(QStringLiteral("1 行 2 列")) && said.contains(QStringLiteral("「한」")), qPrintable(said));
    QCOMPARE(CodeShown(form), QStringLiteral("UTF-8"));

    form.PageControl1->setCurrentIndex(1);
    TMemo* page = form.page(1);
    TypeAt(page, static_cast<int>(page->byteLength()), QStringLiteral("한"));
    dialogs.messages.clear();
    QVERIFY(!form.SaveDocument());
    QVERIFY(!dialogs.messages.empty());
    said = dialogs.messages[0].request.text + dialogs.messages[0].request.details;
    QVERIFY2(said.contains(QStringLiteral("ページ「:s」")) && said.contains(QStringLiteral("2 行 1 列")) &&
                 said.contains(QStringLiteral("「한」")) && said.contains(QStringLiteral("Shift_JIS")),
             qPrintable(said));
    QCOMPARE(ReadBytes(path, ":s"), std::optional<std::string>(old));
    QVERIFY(page->isModified());
    QCOMPARE(PageText(page), QStringLiteral("日本\n한"));

    // Nor is the page exported with the character lost.
    const std::string out = folder + "/out.bin";
    dialogs.messages.clear();
    dialogs.fileAnswers = {QString::fromStdString(out)};
    form.RunTabCommand(TabCommand::Export, 1);
    QCOMPARE(dialogs.messages.size(), std::size_t(1));
    said = dialogs.messages[0].request.text;
    QVERIFY2(said.contains(QStringLiteral("「한」")) && said.contains(QStringLiteral("何も書き込んでいません")),
             qPrintable(said));
    QVERIFY(!ReadBytes(out));

    // Nor are bytes taken into it that its code would give back otherwise.
    const std::string cut = folder + "/cut.bin";
    QVERIFY(platform::WriteStream(cut, "", S(B("\x93\xfa\x96"))));
    dialogs.messages.clear();
    dialogs.fileAnswers = {QString::fromStdString(cut)};
    form.RunTabCommand(TabCommand::Import, 1);
    QCOMPARE(dialogs.messages.size(), std::size_t(1));
    QVERIFY2(dialogs.messages[0].request.text.contains(QStringLiteral("ページは変更していません")),
             qPrintable(dialogs.messages[0].request.text));
    QCOMPARE(PageText(page), QStringLiteral("日本\n한"));
}

// The all-streams search finds a page's text in its own code, shown or not,
// and lists its line as text.
void tst_Codes::searchedAsText() {
    QUORVENT_FOLDER(folder, Volume::Ext4);
    const std::string path = MakeFile(folder, "find.txt", "main\n",
                                      {{":a", S(B("\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x81\x83\x82\r\n"))},
                                       {":b", S(B("\xff\xfe\xe5\x65\x2c\x67\x9e\x8a\r\x00\n\x00"))}});
    QVERIFY(!path.empty());
    TForm1 form(path, TestSettings());
    QCOMPARE(form.pageCount(), 3);
    const StreamHits found = SearchPages(*form.PageControl1, Searcher(SearchQuery{QStringLiteral("日本語")}), 10);
    QCOMPARE(found.hits.size(), std::size_t(2));
    QCOMPARE(found.hits[0].text, QStringLiteral("日本語のメモ"));
    QCOMPARE(found.hits[1].text, QStringLiteral("日本語"));
}

QTEST_MAIN(tst_Codes)
#include "tst_codes.moc"
