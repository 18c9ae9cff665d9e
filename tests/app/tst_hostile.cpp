// What other programs leave behind: hostile stream names and contents, and
// files or volumes that go away while the document is open.
#include <QApplication>
#include <QMenu>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <dirent.h>
#include <cstdio>
#include <map>
#include <memory>
#include <set>

#include "app/Unit1.h"
#include "app/text_bridge.h"
#include "app_test_support.h"
#include "core/text.h"
#include "platform/streams.h"
#include "scripted_dialogs.h"
#include "support/immutable.h"
#include "support/private_ntfs.h"

using namespace quorvent;
using namespace quorvent::app;
using namespace quorvent::app::testing;
using testbed::Volume;

namespace {

// Says 上書き to the question a save asks when another program changed the
// file, and counts those questions apart from the other messages.
class OverwritingDialogs : public ScriptedDialogs {
public:
    int overwriteQuestions = 0;
    MessageButton message(QWidget* parent, const MessageRequest& request) override {
        if (!(request.buttons & ButtonOverwrite)) return ScriptedDialogs::message(parent, request);
        ++overwriteQuestions;
        return ButtonOverwrite;
    }
};

const QString kWarningText = QStringLiteral("保存に失敗しました.");
const QString kNotNtfsText = QStringLiteral("保存先は、NTFSドライブではありません");

using Disk = std::map<std::string, std::string>;  // stream name ("" = main) -> bytes

// Every stream of the file, read back through the platform layer.
Disk AllStreams(const std::string& path) {
    Disk out;
    if (auto main = ReadBytes(path)) out[""] = *main;
    platform::ErrorOr<std::vector<core::StreamEntry>> names = platform::ListNamedStreams(path);
    if (!names) {
        out["<unlistable>"] = names.error().text;
        return out;
    }
    for (const core::StreamEntry& e : *names) out[e.name] = ReadBytes(path, e.name).value_or("<unreadable>");
    return out;
}

// The page whose caption has exactly these bytes; page 0 for "".
int PageIndex(const TForm1& form, const std::string& stream) {
    if (stream.empty()) return form.pageCount() > 0 ? 0 : -1;
    for (int i = 1; i < form.pageCount(); ++i)
        if (form.page(i)->caption() == stream) return i;
    return -1;
}

// Typed with real keys at the cursor, which the opening leaves at the start.
void TypeInto(TForm1& form, const std::string& stream, const char* keys) {
    const int index = PageIndex(form, stream);
    QVERIFY2(index >= 0, stream.c_str());
    QTest::keyClicks(form.page(index), QString::fromLatin1(keys));
}

// Ctrl+S in the page's editor, as the user saves.
void PressSave(TForm1& form) { QTest::keyClick(form.page(0), Qt::Key_S, Qt::ControlModifier); }

// The Stream menu's delete item on the page, as the menu would run it.
void DeleteThroughMenu(TForm1& form, const std::string& stream) {
    const int index = PageIndex(form, stream);
    QVERIFY2(index > 0, stream.c_str());
    form.PageControl1->setCurrentIndex(index);
    emit form.mn_Stream0->aboutToShow();
    QVERIFY(form.mn_StreamDel1->isEnabled());
    form.mn_StreamDel1->trigger();
}

std::set<std::string> StreamCaptions(const TForm1& form) {
    std::set<std::string> out;
    for (int i = 1; i < form.pageCount(); ++i) out.insert(form.page(i)->caption());
    return out;
}

std::set<std::string> NamesOf(const Disk& disk) {
    std::set<std::string> out;
    for (const auto& [name, bytes] : disk)
        if (!name.empty()) out.insert(name);
    return out;
}

QString Hex(const std::string& bytes) { return QString::fromLatin1(QByteArray::fromStdString(bytes).toHex(' ')); }

// Failure messages show names as hex: they hold control bytes.
#define COMPARE_DISK(actual, expected)                                                  \
    do {                                                                                \
        const Disk a_ = (actual), e_ = (expected);                                      \
        if (a_ != e_) {                                                                 \
            QStringList diff;                                                           \
            for (const auto& [k, v] : a_)                                               \
                if (!e_.count(k) || e_.at(k) != v) diff << "disk has [" + Hex(k) + "]"; \
            for (const auto& [k, v] : e_)                                               \
                if (!a_.count(k) || a_.at(k) != v) diff << "expected [" + Hex(k) + "]"; \
            QFAIL(qPrintable(diff.join(QStringLiteral("; "))));                         \
        }                                                                               \
    } while (0)

struct CodePageGuard {
    explicit CodePageGuard(unsigned id) { SetCodePage(core::CodePage(id)); }
    ~CodePageGuard() { SetCodePage(core::CodePage(core::CodePage::kUtf8)); }
};

using quorvent::testbed::Immutable;

// A name holding byte b, at the start and at the end. Volumes that take only
// UTF-8 names (NTFS) get b inside a well-formed sequence instead, where one
// exists.
std::vector<std::string> NamesHolding(unsigned char b) {
    const std::string raw(1, static_cast<char>(b));
    std::vector<std::string> pieces{raw};
    if (b >= 0x80 && b <= 0xBF)
        pieces.push_back("\xC2" + raw);
    else if (b >= 0xC2 && b <= 0xDF)
        pieces.push_back(raw + "\x80");
    else if (b == 0xE0)
        pieces.push_back("\xE0\xA0\x80");
    else if (b >= 0xE1 && b <= 0xEF)
        pieces.push_back(raw + "\x80\x80");
    else if (b == 0xF0)
        pieces.push_back("\xF0\x90\x80\x80");
    else if (b >= 0xF1 && b <= 0xF4)
        pieces.push_back(raw + "\x80\x80\x80");
    std::vector<std::string> names;
    for (const std::string& p : pieces) names.push_back(":" + p + "n" + p);
    return names;
}

// What a volume may refuse in a name: NTFS takes UTF-8 only, and a path
// cannot hold a slash.
bool MayRefuse(Volume volume, unsigned char b) {
    switch (volume) {
    case Volume::NtfsWindows:
        return b == '/' || b >= 0x80;
    case Volume::NtfsXattr:
        return b >= 0x80;
    default:
        return false;
    }
}

}  // namespace

class tst_Hostile : public QObject {
    Q_OBJECT
private slots:
    void nameBytes_data();
    void nameBytes();
    void longestNames_data();
    void longestNames();
    void namesEqualButForCase_data();
    void namesEqualButForCase();
    void contents_data();
    void contents();
    void manyStreams();
    void streamsPastTheListingLimit();
    void vanishingGround_data();
    void vanishingGround();
};

// ---- names -----------------------------------------------------------------

void tst_Hostile::nameBytes_data() {
    QTest::addColumn<Volume>("volume");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<unsigned>("codePage");
    // Upper and lower case letters in files of their own: NTFS names ignore
    // case, and ":AnA" would be ":ana".
    for (Volume volume : {Volume::Ext4, Volume::Tmpfs, Volume::NtfsXattr, Volume::NtfsWindows})
        for (int first = 0; first < 256; first += 32) {
            const int from = std::max(first, 1), to = first + 31;
            VolumeRow(volume, QString::asprintf("0x%02x-0x%02x", from, to)) << from << to << core::CodePage::kUtf8;
        }
    // Shift-JIS: "b n" is a double-byte character where b is a lead byte,
    // and the name ends in a lead byte with nothing after it.
    for (int first = 0x80; first < 256; first += 32)
        VolumeRow(Volume::Ext4, QString::asprintf("cp932 0x%02x-0x%02x", first, first + 31))
            << first << first + 31 << 932u;
}

// Each name is opened, shown, edited, saved and deleted through the window,
// and every other stream of the file keeps its bytes at each step.
void tst_Hostile::nameBytes() {
    QFETCH(Volume, volume);
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(unsigned, codePage);
    CodePageGuard cp(codePage);
    QUORVENT_FOLDER(folder, volume);
    const std::string path = MakeFile(folder, "names.txt", "main\r\n");
    QVERIFY(!path.empty());
    Disk disk{{"", "main\r\n"}};
    std::vector<std::string> names;
    for (int b = first; b <= last; ++b) {
        bool made = false;
        for (const std::string& name : NamesHolding(static_cast<unsigned char>(b))) {
            const std::string value = "v" + QByteArray::number(b, 16).toStdString();
            if (!platform::WriteStream(path, name, value).ok()) continue;
            disk[name] = value;
            names.push_back(name);
            made = true;
            break;
        }
        QVERIFY2(made || MayRefuse(volume, static_cast<unsigned char>(b)),
                 qPrintable(QStringLiteral("the volume refused byte 0x%1").arg(b, 2, 16, QLatin1Char('0'))));
    }
    QVERIFY(!names.empty());
    COMPARE_DISK(AllStreams(path), disk);

    ScriptedDialogs script;
    TForm1 form(path, TestSettings());
    QVERIFY(script.messages.empty());
    QCOMPARE(StreamCaptions(form), NamesOf(disk));
    QCOMPARE(form.pageCount(), int(names.size()) + 1);
    for (int i = 1; i < form.pageCount(); ++i) {
        const TMemo* page = form.page(i);
        const std::string& name = page->caption();
        const QString tab = form.PageControl1->tabText(i);
        QVERIFY(!page->isReadOnly());
        QVERIFY(!page->isModified());
        QCOMPARE(page->toPlainText(), QString::fromStdString(disk[name]));
        // Shown whole, "&" as itself rather than as a mnemonic, and no
        // control character breaking the tab.
        QVERIFY(!tab.isEmpty());
        for (QChar c : tab) QVERIFY2(c.unicode() >= 0x20 && c.unicode() != 0x7F, qPrintable(Hex(name)));
        QCOMPARE(tab.count(QLatin1Char('&')), 2 * qsizetype(std::count(name.begin(), name.end(), '&')));
    }

    // Half the pages edited: the other half must not be written at all.
    for (std::size_t n = 0; n < names.size(); n += 2) {
        TypeInto(form, names[n], "e");
        disk[names[n]] = "e" + disk[names[n]];
    }
    PressSave(form);
    QVERIFY(script.messages.empty());
    QVERIFY(!form.IsModified());
    COMPARE_DISK(AllStreams(path), disk);
    for (std::size_t n = 1; n < names.size(); n += 2) {
        TypeInto(form, names[n], "o");
        disk[names[n]] = "o" + disk[names[n]];
    }
    PressSave(form);
    QVERIFY(script.messages.empty());
    COMPARE_DISK(AllStreams(path), disk);

    script.messageAnswers.assign(names.size(), ButtonYes);
    for (const std::string& name : names) {
        DeleteThroughMenu(form, name);
        disk.erase(name);
        QCOMPARE(PageIndex(form, name), -1);
        COMPARE_DISK(AllStreams(path), disk);
    }
    QCOMPARE(script.messages.size(), names.size());
    for (const AskedMessage& m : script.messages) QCOMPARE(m.request.kind, MessageKind::Confirmation);
    QCOMPARE(form.pageCount(), 1);
}

void tst_Hostile::longestNames_data() {
    QTest::addColumn<Volume>("volume");
    QTest::addColumn<QByteArray>("bare");
    QTest::addColumn<bool>("oneMoreFails");  // a name a byte longer is refused by the volume
    const QByteArray ascii250(250, 'n');
    QByteArray e125;
    for (int i = 0; i < 125; ++i) e125 += "\xC3\xA9";  // "é"
    VolumeRow(Volume::Ext4, "250 bytes") << ascii250 << true;
    VolumeRow(Volume::Ext4, "125 x two bytes") << e125 << true;
    VolumeRow(Volume::Tmpfs, "250 bytes") << ascii250 << true;
    VolumeRow(Volume::Tmpfs, "250 bytes of 0xff") << QByteArray(250, '\xFF') << true;
    VolumeRow(Volume::NtfsXattr, "250 bytes") << ascii250 << true;
    QByteArray kana255;
    for (int i = 0; i < 255; ++i) kana255 += "\xE3\x81\x82";  // "あ", 765 bytes
    VolumeRow(Volume::NtfsWindows, "255 bytes") << QByteArray(255, 'n') << false;
    VolumeRow(Volume::NtfsWindows, "255 x three bytes") << kana255 << false;
}

void tst_Hostile::longestNames() {
    QFETCH(Volume, volume);
    QFETCH(QByteArray, bare);
    QFETCH(bool, oneMoreFails);
    QUORVENT_FOLDER(folder, volume);
    const std::string longest = ":" + bare.toStdString();
    Disk disk{{"", "main"}, {":a", "alpha"}, {longest, "long"}, {":z", "zulu"}};
    const std::string path = MakeFile(folder, "long.txt", "main", {{":a", "alpha"}, {longest, "long"}, {":z", "zulu"}});
    QVERIFY(!path.empty());
    COMPARE_DISK(AllStreams(path), disk);

    ScriptedDialogs script;
    TForm1 form(path, TestSettings());
    QVERIFY(script.messages.empty());
    QCOMPARE(StreamCaptions(form), NamesOf(disk));
    QCOMPARE(form.page(PageIndex(form, longest))->toPlainText(), QStringLiteral("long"));
    TypeInto(form, longest, "the ");
    PressSave(form);
    QVERIFY(script.messages.empty());
    disk[longest] = "the long";
    COMPARE_DISK(AllStreams(path), disk);
    TypeInto(form, ":z", "a ");
    PressSave(form);
    disk[":z"] = "a zulu";
    COMPARE_DISK(AllStreams(path), disk);
    script.messageAnswers = {ButtonYes};
    DeleteThroughMenu(form, longest);
    disk.erase(longest);
    COMPARE_DISK(AllStreams(path), disk);
    QCOMPARE(StreamCaptions(form), NamesOf(disk));

    if (!oneMoreFails) return;
    // Typed by the user a byte past what the volume takes: the ordinary
    // failure of that page, and nothing else touched.
    const std::string tooLong = ":" + std::string(251, 'n');
    script.inputAnswers = {QString::fromStdString(tooLong)};
    form.mn_StreamAdd1->trigger();
    QCOMPARE(form.activePage()->caption(), tooLong);
    TypeInto(form, tooLong, "kept");
    PressSave(form);
    QCOMPARE(script.messages.size(), std::size_t(2));
    QCOMPARE(script.messages.back().request.text, kWarningText);
    QVERIFY(form.activePage()->isModified());
    QCOMPARE(form.activePage()->toPlainText(), QStringLiteral("kept"));
    COMPARE_DISK(AllStreams(path), disk);
}

void tst_Hostile::namesEqualButForCase_data() { VolumeRows({Volume::Ext4, Volume::Tmpfs}); }

// Two streams the name equality calls one: both shown, each written to its
// own attribute, and deleting one leaves the other, page and stream.
void tst_Hostile::namesEqualButForCase() {
    QFETCH(Volume, volume);
    QUORVENT_FOLDER(folder, volume);
    const std::string path = MakeFile(folder, "case.txt", "main", {{":Notes", "upper"}, {":notes", "lower"}});
    QVERIFY(!path.empty());
    ScriptedDialogs script;
    TForm1 form(path, TestSettings());
    QCOMPARE(StreamCaptions(form), (std::set<std::string>{":Notes", ":notes"}));
    QCOMPARE(form.page(PageIndex(form, ":Notes"))->toPlainText(), QStringLiteral("upper"));
    QCOMPARE(form.page(PageIndex(form, ":notes"))->toPlainText(), QStringLiteral("lower"));
    TypeInto(form, ":Notes", "U");
    TypeInto(form, ":notes", "l");
    PressSave(form);
    QVERIFY(script.messages.empty());
    COMPARE_DISK(AllStreams(path), (Disk{{"", "main"}, {":Notes", "Uupper"}, {":notes", "llower"}}));

    TypeInto(form, ":Notes", "unsaved ");
    script.messageAnswers = {ButtonYes};
    DeleteThroughMenu(form, ":notes");
    QCOMPARE(Captions(form), (std::vector<std::string>{"case.txt", ":Notes"}));
    QCOMPARE(form.page(1)->toPlainText(), QStringLiteral("Uunsaved upper"));
    QVERIFY(form.page(1)->isModified());
    COMPARE_DISK(AllStreams(path), (Disk{{"", "main"}, {":Notes", "Uupper"}}));
}

// ---- contents --------------------------------------------------------------

void tst_Hostile::contents_data() {
    QTest::addColumn<Volume>("volume");
    QTest::addColumn<unsigned>("codePage");
    QTest::addColumn<QByteArray>("stored");
    // What the page shows, where the code page is not UTF-8; in UTF-8 the
    // page holds the stored bytes themselves.
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("editable");
    const unsigned utf8 = core::CodePage::kUtf8;
    const QString bad(QChar::ReplacementCharacter);
    const auto row = [&](const char* name, const QByteArray& stored) -> QTestData& {
        return QTest::newRow(name) << Volume::Ext4 << utf8 << stored << QString();
    };
    row("zero bytes", QByteArray("ab\0cdefghijklmnop\n", 19)) << true;
    row("zero byte first", QByteArray("\0abcdefgh", 9)) << true;
    row("lone CR", "a\rb\r") << true;
    row("lone LF", "a\nb\n") << true;
    row("CR CR LF", "a\r\r\nb") << true;
    row("mixed breaks", "a\nb\r\nc\rd\n") << true;
    row("no final break", "abc") << true;
    row("empty", "") << true;
    row("invalid UTF-8",
        "a\xFF\xFE"
        "b\xC3")
        << true;
    row("UTF-8 of a surrogate", "x\xED\xA0\x80y") << true;
    row("Latin-1", "caf\xE9 cr\xE8me\n") << true;
    // Read in its own code: shown as text, written back in it.
    QTest::newRow("Shift_JIS") << Volume::Ext4 << utf8 << QByteArray("\x82\xA0\x82\xA2\x82\xA4 text\r\n")
                               << QStringLiteral("あいう text\r\n") << true;
    row("paragraph separator",
        "a\xE2\x80\xA9"
        "b")
        << true;
    // Mostly no text: the read-only hex view.
    row("binary", QByteArray("\x01\x02\0\0\x03\xFF\x10\x11", 8)) << false;
    // Shift-JIS: 0x82 0xA0 is "あ"; a lead byte with nothing after it has no
    // character.
    QTest::newRow("cp932 lead byte at the end") << Volume::Ext4 << 932u
                                                << QByteArray(
                                                       "\x82\xA0"
                                                       "abc\x82")
                                                << QStringLiteral("あabc") + bad << false;
    QTest::newRow("cp932 lead byte alone") << Volume::Ext4 << 932u << QByteArray("\x82") << bad << false;
    QTest::newRow("cp932 text") << Volume::Ext4 << 932u << QByteArray("\x82\xA0\n") << QStringLiteral("あ\n") << true;
    // Beyond any attribute value: a stream of its own on NTFS.
    QTest::newRow("1 MiB in one line") << Volume::NtfsWindows << utf8 << QByteArray(1024 * 1024, 'x') << QString()
                                       << true;
    QTest::newRow("mixed breaks on NTFS")
        << Volume::NtfsWindows << utf8 << QByteArray("a\nb\r\nc\rd\0e", 10) << QString() << true;
}

// Shown as well as it can be, not modified by the opening, never rewritten
// by a save of another page, and once edited saved as the old bytes with
// exactly what was typed added. What cannot be shown as it is stays
// read-only and is not written by a save.
void tst_Hostile::contents() {
    QFETCH(Volume, volume);
    QFETCH(unsigned, codePage);
    QFETCH(QByteArray, stored);
    QFETCH(QString, shown);
    QFETCH(bool, editable);
    CodePageGuard cp(codePage);
    QUORVENT_FOLDER(folder, volume);
    const std::string bytes = stored.toStdString();
    const std::string path = MakeFile(folder, "c.txt", bytes, {{":x", bytes}, {":y", "other"}});
    QVERIFY(!path.empty());
    Disk disk{{"", bytes}, {":x", bytes}, {":y", "other"}};

    ScriptedDialogs script;
    TForm1 form(path, TestSettings());
    QVERIFY(script.messages.empty());
    QCOMPARE(Captions(form), (std::vector<std::string>{"c.txt", ":x", ":y"}));
    for (int i : {0, 1}) {
        if (shown.isNull())
            QVERIFY(form.page(i)->documentBytes() == bytes);
        else
            QCOMPARE(form.page(i)->toPlainText(), shown);
        QCOMPARE(form.page(i)->isReadOnly(), !editable);
    }
    QVERIFY(form.PageControl1->tabToolTip(2).isEmpty());
    QVERIFY(!form.IsModified());

    TypeInto(form, ":y", "!");
    PressSave(form);
    QVERIFY(script.messages.empty());
    disk[":y"] = "!other";
    COMPARE_DISK(AllStreams(path), disk);

    for (const std::string stream : {":x", ""}) {
        TypeInto(form, stream, "!");
        QTest::keyClick(form.page(PageIndex(form, stream)), Qt::Key_End, Qt::ControlModifier);
        TypeInto(form, stream, "~");
    }
    QCOMPARE(form.IsModified(), editable);
    PressSave(form);
    QVERIFY(script.messages.empty());
    if (editable) disk[""] = disk[":x"] = "!" + bytes + "~";
    COMPARE_DISK(AllStreams(path), disk);

    // Read-only or not, a page of these streams can be deleted.
    script.messageAnswers = {ButtonYes};
    DeleteThroughMenu(form, ":x");
    QVERIFY(script.messages.size() == 1);
    disk.erase(":x");
    COMPARE_DISK(AllStreams(path), disk);
}

// As many streams as listxattr can hand out (64 KiB of names with their
// "user." prefix): all shown in order, and one deleted among them.
void tst_Hostile::manyStreams() {
    QUORVENT_FOLDER(folder, Volume::Tmpfs);
    const std::string path = MakeFile(folder, "many.txt", "main");
    QVERIFY(!path.empty());
    constexpr int kCount = 6000;  // "user.0000" and a NUL: ten bytes each, 6,554 would not fit
    std::vector<std::string> names;
    for (int i = 0; i < kCount; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, ":%04d", i);
        names.push_back(name);
        const std::string attribute = std::string("user.") + (name + 1);
        QCOMPARE(::setxattr(path.c_str(), attribute.c_str(), name, std::strlen(name), 0), 0);
    }
    ScriptedDialogs script;
    TForm1 form(path, TestSettings());
    QVERIFY(script.messages.empty());
    QCOMPARE(form.pageCount(), kCount + 1);
    std::vector<std::string> expected{"many.txt"};
    expected.insert(expected.end(), names.begin(), names.end());
    QCOMPARE(Captions(form), expected);
    QCOMPARE(form.page(kCount)->toPlainText(), QStringLiteral(":5999"));

    script.messageAnswers = {ButtonYes};
    DeleteThroughMenu(form, ":2999");
    QCOMPARE(form.pageCount(), kCount);
    QCOMPARE(form.activePage()->caption(), std::string(":3000"));
    QVERIFY(!platform::StreamExists(path, ":2999"));
    QVERIFY(platform::StreamExists(path, ":2998"));
    QVERIFY(platform::StreamExists(path, ":3000"));
    auto listed = platform::ListNamedStreams(path);
    QVERIFY(listed.ok());
    QCOMPARE(int(listed->size()), kCount - 1);
}

// 10,000 attributes: listxattr refuses the list whole (E2BIG), and no Linux
// call lists them otherwise. The document opens with its main page, saying
// why (and the status bar keeps it). A save in place leaves the streams
// alone, and Save As is refused before its dialog: a copy would miss them.
void tst_Hostile::streamsPastTheListingLimit() {
    QUORVENT_FOLDER(folder, Volume::Tmpfs);
    const std::string path = MakeFile(folder, "toomany.txt", "main");
    QVERIFY(!path.empty());
    for (int i = 0; i < 10000; ++i) {
        const std::string attribute = "user.s" + std::to_string(i);
        QCOMPARE(::setxattr(path.c_str(), attribute.c_str(), "v", 1, 0), 0);
    }
    ScriptedDialogs script;
    TForm1 form(path, TestSettings());
    QCOMPARE(script.messages.size(), size_t(1));
    QCOMPARE(script.messages[0].request.kind, MessageKind::Warning);
    QCOMPARE(Captions(form), (std::vector<std::string>{"toomany.txt"}));
    TypeInto(form, "", "new ");
    PressSave(form);
    QCOMPARE(script.messages.size(), size_t(1));
    QCOMPARE(ReadBytes(path), std::optional<std::string>("new main"));
    QCOMPARE(ReadBytes(path, ":s0"), std::optional<std::string>("v"));
    QCOMPARE(ReadBytes(path, ":s9999"), std::optional<std::string>("v"));
    QCOMPARE(form.StatusBar1->currentMessage(), QStringLiteral("ストリームの一覧なし"));
    const QString reason = form.StatusBar1->toolTip();
    QVERIFY2(reason.contains(QStringLiteral("ストリームの一覧を読めませんでした")) &&
                 reason.contains(QString::fromStdString(path)) && reason.contains(QStringLiteral("listxattr")),
             qPrintable(reason));

    QVERIFY(script.messages[0].request.text.startsWith(reason));

    const std::string copy = folder + "/copy.txt";
    form.SaveAs1Click();
    QCOMPARE(script.messages.size(), size_t(2));
    QVERIFY(script.fileDialogsShown.empty());
    QCOMPARE(script.messages[1].request.kind, MessageKind::Warning);
    QVERIFY(script.messages[1].request.text.startsWith(reason));
    QVERIFY(!platform::StreamExists(copy, {}));
    QCOMPARE(form.fileName(), path);

    // Another file, listed whole, clears the reason and may be copied.
    const std::string plain = MakeFile(folder, "plain.txt", "plain");
    QVERIFY(form.OpenDocument(plain));
    QVERIFY(form.StatusBar1->currentMessage().isEmpty());
    QVERIFY(form.StatusBar1->toolTip().isEmpty());
    script.fileAnswers.push_back(QString::fromStdString(copy));
    form.SaveAs1Click();
    QCOMPARE(script.messages.size(), size_t(2));
    QCOMPARE(ReadBytes(copy), std::optional<std::string>("plain"));
}

// ---- ground that goes away -------------------------------------------------

enum class Vanish { Deleted, Renamed, Unmounted, Immutable };
Q_DECLARE_METATYPE(Vanish)

void tst_Hostile::vanishingGround_data() {
    QTest::addColumn<Vanish>("how");
    QTest::newRow("file deleted") << Vanish::Deleted;
    QTest::newRow("file renamed") << Vanish::Renamed;
    QTest::newRow("volume unmounted") << Vanish::Unmounted;
    QTest::newRow("file made immutable") << Vanish::Immutable;
}

// Another program pulls the ground away between opening and saving. Every
// save and delete takes its ordinary path, and nothing typed is lost.
void tst_Hostile::vanishingGround() {
    QFETCH(Vanish, how);
    QUORVENT_FOLDER(folder, Volume::Ext4);
    std::unique_ptr<testbed::PrivateNtfs> ntfs;
    std::string docFolder = folder;
    if (how == Vanish::Unmounted) {
        ntfs = std::make_unique<testbed::PrivateNtfs>(folder);
        if (!ntfs->Make() || !ntfs->Mount("streams_interface=windows")) {
            if (testbed::MissingIsFailure()) QFAIL(ntfs->why().c_str());
            QSKIP(ntfs->why().c_str());
        }
        // A folder inside the volume, so the path names nothing once the
        // volume is gone (the bare mount point would be a folder of Ext4).
        docFolder = ntfs->mountPoint() + "/d";
        QCOMPARE(::mkdir(docFolder.c_str(), 0755), 0);
    }
    const Disk before{{"", "main"}, {":a", "alpha"}, {":b", "beta"}};
    const std::string path = MakeFile(docFolder, "doc.txt", "main", {{":a", "alpha"}, {":b", "beta"}});
    QVERIFY(!path.empty());
    const std::string moved = folder + "/moved.txt";

    OverwritingDialogs script;
    TForm1 form(path, TestSettings());
    QCOMPARE(Captions(form), (std::vector<std::string>{"doc.txt", ":a", ":b"}));
    TypeInto(form, ":a", "typed ");

    std::optional<Immutable> immutable;
    switch (how) {
    case Vanish::Deleted:
        QCOMPARE(::unlink(path.c_str()), 0);
        break;
    case Vanish::Renamed:
        QCOMPARE(::rename(path.c_str(), moved.c_str()), 0);
        break;
    case Vanish::Unmounted:
        QVERIFY2(ntfs->Detach(), ntfs->why().c_str());
        break;
    case Vanish::Immutable:
        immutable.emplace(path);
        QVERIFY2(immutable->ok(), "chattr +i failed");
        break;
    }

    // A volume that is gone holds no streams: the volume check refuses the
    // save before anything is written, as for a drive that is not ready.
    const QString failure = how == Vanish::Unmounted ? kNotNtfsText : kWarningText;

    // Deleted or moved away, the file holds none of the pages any more: they
    // all count as unsaved, and a save after 上書き makes the file anew with
    // every stream, not only the one typed into. Unmounted or immutable, the
    // save of the one page fails and it stays as typed.
    const bool gone = how == Vanish::Deleted || how == Vanish::Renamed;
    PressSave(form);
    QCOMPARE(script.overwriteQuestions, how == Vanish::Immutable ? 0 : 1);
    if (gone) {
        QVERIFY(script.texts().isEmpty());
        QVERIFY(!form.IsModified());
        COMPARE_DISK(AllStreams(path), (Disk{{"", "main"}, {":a", "typed alpha"}, {":b", "beta"}}));
    } else {
        QCOMPARE(script.texts(), QStringList{failure});
        QVERIFY(form.page(1)->isModified());
        QCOMPARE(form.page(1)->toPlainText(), QStringLiteral("typed alpha"));
        QCOMPARE(form.fileName(), path);
        if (how != Vanish::Immutable) QVERIFY(!platform::StreamExists(path, std::string()));
    }
    const std::size_t asked = script.messages.size();

    // Deleting another page: it goes, from the disk where the file is there
    // again, elsewhere the disk is not asked to, or refuses silently; the
    // typed text stays.
    script.messageAnswers = {ButtonYes};
    DeleteThroughMenu(form, ":b");
    QCOMPARE(script.messages.size(), asked + 1);
    QCOMPARE(Captions(form), (std::vector<std::string>{"doc.txt", ":a"}));
    QCOMPARE(form.page(1)->isModified(), !gone);
    QCOMPARE(form.page(1)->toPlainText(), QStringLiteral("typed alpha"));

    // With the main page edited too, the main page is written first: where
    // the file is there again, both go to it. Elsewhere both fail and stay
    // as typed.
    TypeInto(form, "", "new ");
    PressSave(form);
    if (gone) {
        QCOMPARE(script.messages.size(), asked + 1);
        QVERIFY(!form.IsModified());
        COMPARE_DISK(AllStreams(path), (Disk{{"", "new main"}, {":a", "typed alpha"}}));
    } else {
        QCOMPARE(script.messages.size(), asked + 2);
        QCOMPARE(script.messages.back().request.text, failure);
        QVERIFY(form.page(0)->isModified());
        QVERIFY(form.page(1)->isModified());
        QCOMPARE(form.page(0)->toPlainText(), QStringLiteral("new main"));
        QCOMPARE(form.page(1)->toPlainText(), QStringLiteral("typed alpha"));
    }

    // What the other program was left with.
    switch (how) {
    case Vanish::Deleted:
        break;
    case Vanish::Renamed:
        COMPARE_DISK(AllStreams(moved), before);
        break;
    case Vanish::Unmounted: {
        // Nothing was written where the volume used to be...
        DIR* dir = ::opendir(ntfs->mountPoint().c_str());
        QVERIFY(dir);
        int entries = 0;
        while (const dirent* e = ::readdir(dir))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") ++entries;
        ::closedir(dir);
        QCOMPARE(entries, 0);
        // ...and the volume itself holds the file as it was.
        QVERIFY2(ntfs->Mount("streams_interface=windows"), ntfs->why().c_str());
        COMPARE_DISK(AllStreams(path), before);
        QVERIFY2(ntfs->Unmount(), ntfs->why().c_str());
        break;
    }
    case Vanish::Immutable:
        immutable.reset();
        COMPARE_DISK(AllStreams(path), before);
        break;
    }
}

QTEST_MAIN(tst_Hostile)
#include "tst_hostile.moc"
