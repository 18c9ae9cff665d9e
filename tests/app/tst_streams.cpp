// The Stream menu: adding a named stream, deleting one, and the delete item's state.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <sys/xattr.h>

#include <algorithm>
#include <memory>

#include "app/Unit1.h"
#include "app/dialogs.h"
#include "app/text_bridge.h"
#include "app_test_support.h"
#include "platform/streams.h"
#include "scripted_dialogs.h"
#include "support/reserved_names.h"

using namespace quorvent;
using namespace quorvent::app;
using namespace quorvent::app::testing;
using testbed::Volume;

namespace {

using testhelp::kThirdReserved;
// The wanted texts are spelled out here, so the scripted and the real dialog tests hold the
// program to the same words.
const QString kAddCaption = QStringLiteral("追加 - ストリーム");
const QString kAddPrompt = QStringLiteral("追加するストリーム名を入力して下さい.");

// Also records how each input dialog was asked for.
class RecordingDialogs : public ScriptedDialogs {
public:
    struct Asked {
        QString caption;
        QString prompt;
        // The limit counts bytes in the current code page, not characters; inputFieldByteLimit
        // shows the difference.
        std::size_t maxBytes;
    };
    // Grows by one for each input dialog asked for, refused answers included, so a test can check
    // the repeats as well as the first.
    std::vector<Asked> inputsAsked;

    // Only takes notes and then hands over to the base class, which still counts the dialog and
    // gives the scripted answer.
    std::optional<QString> input(QWidget* parent, const QString& caption, const QString& prompt,
                                 std::size_t maxBytes) override {
        inputsAsked.push_back({caption, prompt, maxBytes});
        return ScriptedDialogs::input(parent, caption, prompt, maxBytes);
    }
};

// The code page a test switched to goes back to UTF-8 however the test ends.
struct CodePageGuard {
    // SetCodePage changes state that outlives the test, so a guard has to be a named local that
    // lives to the end of the test body.
    explicit CodePageGuard(unsigned id) { SetCodePage(core::CodePage(id)); }
    // Restores UTF-8 rather than whatever was set before. It has to be a destructor because a
    // failing QCOMPARE or QVERIFY returns from the test function at once.
    ~CodePageGuard() { SetCodePage(core::CodePage(core::CodePage::kUtf8)); }
};

// The file's named streams with their bytes, by name.
Streams DiskStreams(const std::string& path) {
    Streams out;
    platform::ErrorOr<std::vector<core::StreamEntry>> names = platform::ListNamedStreams(path);
    // A failed listing comes back as one made-up entry carrying the error text, so the caller's
    // QCOMPARE fails and prints the reason instead of seeing an empty file.
    if (!names) return {{"<unlistable>", names.error().text}};
    // An unreadable stream keeps its name and gets a marker for its bytes, so it is not mistaken
    // for an absent one.
    for (const core::StreamEntry& entry : *names)
        out.emplace_back(entry.name, ReadBytes(path, entry.name).value_or("<unreadable>"));
    // Sorting frees the tests from the order the volume lists names in. Expected lists must
    // therefore be written in sorted order as well.
    std::sort(out.begin(), out.end());
    return out;
}

// The stream page with exactly this caption (page 0 may carry it too).
int StreamPageIndex(const TForm1& form, const std::string& caption) {
    // Starts at 1 because page 0 is the main file. With a main file named ":x" and a stream ":x",
    // a search from 0 would return the wrong page.
    for (int i = 1; i < form.pageCount(); ++i)
        if (form.page(i)->caption() == caption) return i;
    return -1;
}

// A key pressed where the user's key would land in the dialog.
void PressOn(QWidget* dialog, Qt::Key key) {
    // Sending the key to the focused child lets Enter and Esc travel up to the dialog as they do
    // for a user. With no focus widget the dialog gets the key itself.
    QWidget* target = dialog->focusWidget() ? dialog->focusWidget() : dialog;
    QTest::keyClick(target, key);
}

// The name is passed with its leading colon, as the page's caption shows it.
QString ConfirmationText(const QString& name) {
    return QStringLiteral("ストリーム「") + name +
           QStringLiteral("」を削除していいですか？\n(この操作は、元に戻す事が出来ません)");
}

}  // namespace

// The tests call the menu handlers of a TForm1 directly and then compare two views of the result:
// the captions and state of the pages, and the streams read back from the file. Files are made on
// the volume a row asks for. Where only the outcome matters, a ScriptedDialogs object answers in
// place of the dialogs and must exist before the handler runs; the tests named real... open the
// actual dialog and press keys in it through WhenShown. A slot ending in _data supplies the rows
// for the slot of the same name.
class tst_Streams : public QObject {
    Q_OBJECT
private slots:
    void addRefusals_data();
    void addRefusals();
    void inputFieldByteLimit_data();
    void inputFieldByteLimit();
    void realInputDialog_data();
    void realInputDialog();
    void addedStreamIsSaved_data();
    void addedStreamIsSaved();
    void deleteOnDisk_data();
    void deleteOnDisk();
    void deleteAnsweredNo();
    void failedDeletionIsSilent();
    void realConfirmation_data();
    void realConfirmation();
    void deleteInNeverSavedDocument();
    void deleteItemState();
    void deleteMatchesExactBytes_data();
    void deleteMatchesExactBytes();
    void addedThenDeletedBeforeSave_data();
    void addedThenDeletedBeforeSave();
};

// In the rows with one answer and two dialogs, the answer is refused, the dialog comes back, and
// the script has nothing left to say, which ends the command with nothing added.
void tst_Streams::addRefusals_data() {
    QTest::addColumn<QStringList>("answers");  // a null entry cancels
    QTest::addColumn<int>("dialogs");
    QTest::addColumn<QString>("added");  // empty: nothing added
    QTest::newRow("cancel") << QStringList{QString()} << 1 << "";
    // An empty string is not a null one: this is OK pressed on an empty field. It ends the command
    // quietly, without asking again.
    QTest::newRow("OK on empty field") << QStringList{""} << 1 << "";
    // Dropping the colon leaves an empty name, which stops just like an empty field. The unused
    // "memo" would be taken if the dialog came back, so the row would catch a second question.
    QTest::newRow("lone colon stops") << QStringList{":", "memo"} << 1 << "";
    QTest::newRow("plain name") << QStringList{"memo"} << 1 << ":memo";
    QTest::newRow("one leading colon dropped") << QStringList{":memo"} << 1 << ":memo";
    // Only one leading colon is dropped. "::memo" becomes ":memo", which still holds a forbidden
    // colon, so the dialog is shown a second time.
    QTest::newRow("two colons") << QStringList{"::memo"} << 2 << "";
    // The file has a page ":Notes"; names that differ only in case count as the same when adding.
    // Deleting is stricter, see deleteMatchesExactBytes.
    QTest::newRow("existing page, other case") << QStringList{"notes"} << 2 << "";
    QTest::newRow("existing page via colon") << QStringList{":NOTES"} << 2 << "";
    // The clash check covers stream pages only, so a stream may carry the main file's name; it
    // gets the caption ":r.txt".
    QTest::newRow("main page's caption is no stream") << QStringList{"r.txt"} << 1 << ":r.txt";
    // The character sits in the middle, as in "a:b", so that the colon is not taken for the
    // leading one that is dropped.
    for (const char* c : {":", "/", "\\", "*", "?", "<", ">", "|", "\""})
        QTest::newRow(qPrintable(QStringLiteral("forbidden %1").arg(QLatin1String(c))))
            << QStringList{QStringLiteral("a%1b").arg(QLatin1String(c))} << 2 << "";
    QTest::newRow("reserved, other case") << QStringList{QStringLiteral("\x05summaryINFORMATION")} << 2 << "";
    // The literal is in two pieces because a hex escape takes in all hex digits that follow: with
    // "D" directly after "\x05" it would be read as one character, 0x5D. The opened file has no
    // page of this name, so the refusal comes from the name itself and not from a clash.
    QTest::newRow("reserved, no page for it")
        << QStringList{QStringLiteral("\x05") + "DocumentSummaryInformation"} << 2 << "";
    QTest::newRow("reserved guid") << QStringList{"{4c8cc155-6c1e-11d1-8e41-00c04fb9386d}"} << 2 << "";
    QTest::newRow("reserved guid, upper case") << QStringList{"{4C8CC155-6C1E-11D1-8E41-00C04FB9386D}"} << 2 << "";
    // Four refusals for four different reasons (existing page, forbidden character, second colon,
    // reserved name) and then an accepted name make five dialogs.
    QTest::newRow("refusals, then a good name")
        << QStringList{"Notes", "a?b", "::x", "{4c8cc155-6c1e-11d1-8e41-00c04fb9386d}", "memo"} << 5 << ":memo";
    QTest::newRow("refusal, then cancel") << QStringList{"a|b", QString()} << 2 << "";
}

void tst_Streams::addRefusals() {
    QFETCH(QStringList, answers);
    QFETCH(int, dialogs);
    QFETCH(QString, added);
    // The file has an ordinary and a reserved stream, so the rows can clash with a page and the
    // new page can be seen to land behind the reserved one.
    QUORVENT_FOLDER(folder, Volume::Ext4);
    const std::string path = MakeFile(folder, "r.txt", "main", {{":Notes", "n"}, {kThirdReserved, "r"}});
    QVERIFY(!path.empty());
    TForm1 form(path, TestSettings());
    const std::vector<std::string> before = Captions(form);
    QCOMPARE(before, (std::vector<std::string>{"r.txt", ":Notes", kThirdReserved}));
    // Moves off the main page so that a refused or cancelled command can be seen to leave the
    // selection alone.
    form.PageControl1->setCurrentIndex(1);

    RecordingDialogs script;
    for (const QString& a : answers) script.inputAnswers.push_back(a);
    // Returns only when a name was accepted or the command ended, so everything below sees the
    // final state.
    form.mn_StreamAdd1Click();

    QCOMPARE(script.inputsShown, dialogs);
    // A refusal gives no message box; the user just gets the input dialog again.
    QVERIFY(script.messages.empty());
    // The repeated dialogs must carry the same caption, prompt and limit as the first.
    for (const RecordingDialogs::Asked& asked : script.inputsAsked) {
        QCOMPARE(asked.caption, kAddCaption);
        QCOMPARE(asked.prompt, kAddPrompt);
        QCOMPARE(asked.maxBytes, std::size_t(255));
    }
    std::vector<std::string> expected = before;
    // Nothing was added, so the pages, the selection and the modified state must be as they were.
    if (added.isEmpty()) {
        QCOMPARE(Captions(form), expected);
        QCOMPARE(form.activePage(), form.page(1));
        QVERIFY(!form.IsModified());
        return;
    }
    // Appended after every page, the reserved one included, and shown.
    expected.push_back(added.toStdString());
    QCOMPARE(Captions(form), expected);
    TMemo* page = form.page(form.pageCount() - 1);
    QCOMPARE(form.activePage(), page);
    QCOMPARE(form.PageControl1->tabText(form.pageCount() - 1), added);
    // The new page counts as modified although it is empty. Without that the form would have
    // nothing to save, and an empty stream could be lost.
    QVERIFY(page->isModified());
    QVERIFY(!page->isReadOnly());
    QVERIFY(page->toPlainText().isEmpty());
    // Adding works on the pages alone; the file gets the stream when the document is saved.
    QVERIFY(!platform::StreamExists(path, added.toStdString()));
}

// The limit is 255 bytes. A row is taken when prefix plus the byte length of the typed text is at
// most 255: 253 + 2 for "é" in UTF-8 fits, 254 + 2 does not.
void tst_Streams::inputFieldByteLimit_data() {
    QTest::addColumn<unsigned>("codePage");
    QTest::addColumn<int>("prefix");  // bytes of 'a' already in the field
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("taken");
    const unsigned utf8 = core::CodePage::kUtf8;
    QTest::newRow("utf-8: 255th byte") << utf8 << 254 << "b" << true;
    QTest::newRow("utf-8: 256th byte") << utf8 << 255 << "b" << false;
    QTest::newRow("utf-8: two bytes up to the limit") << utf8 << 253 << QStringLiteral("é") << true;
    QTest::newRow("utf-8: two bytes over the limit") << utf8 << 254 << QStringLiteral("é") << false;
    // Half-width katakana is three bytes in UTF-8, so 252 + 3 = 255 still fits. The same character
    // is one byte in code page 932, where it fits after 254.
    QTest::newRow("utf-8: katakana takes three") << utf8 << 252 << QStringLiteral("ｱ") << true;
    QTest::newRow("utf-8: katakana over") << utf8 << 253 << QStringLiteral("ｱ") << false;
    QTest::newRow("cp932: double-byte up to the limit") << 932u << 253 << QStringLiteral("あ") << true;
    QTest::newRow("cp932: double-byte over the limit") << 932u << 254 << QStringLiteral("あ") << false;
    QTest::newRow("cp932: half-width katakana takes one") << 932u << 254 << QStringLiteral("ｱ") << true;
    QTest::newRow("cp932: 256th byte") << 932u << 255 << "b" << false;
}

void tst_Streams::inputFieldByteLimit() {
    QFETCH(unsigned, codePage);
    QFETCH(int, prefix);
    QFETCH(QString, typed);
    QFETCH(bool, taken);
    // Set before the dialog is built and, being declared first, undone after the dialog is
    // destroyed.
    CodePageGuard cp(codePage);
    // The dialog has no parent to delete it, so the pointer owns it. It is never shown; the field
    // is driven directly.
    std::unique_ptr<QDialog> dialog(BuildInputDialog(nullptr, kAddCaption, kAddPrompt, 255));
    QLineEdit* field = InputField(dialog.get());
    QVERIFY(field);
    QVERIFY(field->text().isEmpty());
    field->insert(QString(prefix, QLatin1Char('a')));
    // Makes sure the whole prefix went in; otherwise the typed character would be tested against a
    // shorter text.
    QCOMPARE(field->text().size(), qsizetype(prefix));
    // The text travels in the key event itself, with an unknown key code, because characters such
    // as "あ" have no key of their own in QTest.
    QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, typed, Qt::NoModifier);
    // A character over the limit is refused whole: the field keeps the prefix and takes no part of
    // the character.
    QCOMPARE(field->text(), QString(prefix, QLatin1Char('a')) + (taken ? typed : QString()));
    QVERIFY(ByteLength(field->text()) <= 255);
}

void tst_Streams::realInputDialog_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("added");
    QTest::newRow("Enter is OK") << int(Qt::Key_Return) << true;
    QTest::newRow("Esc is Cancel") << int(Qt::Key_Escape) << false;
}

void tst_Streams::realInputDialog() {
    QFETCH(int, key);
    QFETCH(bool, added);
    // Without a path the form starts as a new document with the single page "NoName".
    TForm1 form(std::nullopt, TestSettings());
    QString title, prompt;
    QStringList buttons;
    QString defaultButton;
    bool startedEmpty = false;
    // Has to be set up before the menu handler is called, because the handler blocks in the modal
    // dialog and this callback is what closes it.
    const WhenShown<QDialog> answer([&](QDialog* dialog) {
        title = dialog->windowTitle();
        if (auto* label = dialog->findChild<QLabel*>()) prompt = label->text();
        for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
            buttons << b->text();
            if (b->isDefault()) defaultButton = b->text();
        }
        QLineEdit* field = InputField(dialog);
        // Leaves without pressing a key when the field is missing; the checks after the handler
        // then report the failure.
        if (!field) return;
        startedEmpty = field->text().isEmpty();
        QTest::keyClicks(field, "memo");
        PressOn(dialog, Qt::Key(key));
    });
    form.mn_StreamAdd1Click();
    QVERIFY(answer.shown());
    QVERIFY(!answer.gaveUp());
    // The dialog must be gone once the handler has returned.
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(title, kAddCaption);
    QCOMPARE(prompt, kAddPrompt);
    // The order of the children is no part of the test, so the labels are sorted before comparing.
    buttons.sort();
    QCOMPARE(buttons, (QStringList{"OK", QStringLiteral("キャンセル")}));
    QCOMPARE(defaultButton, QStringLiteral("OK"));
    QVERIFY(startedEmpty);
    QCOMPARE(Captions(form),
             added ? (std::vector<std::string>{"NoName", ":memo"}) : (std::vector<std::string>{"NoName"}));
    QCOMPARE(form.IsModified(), added);
}

// Runs the same steps on ext4 and on both NTFS set-ups, where streams are stored differently.
void tst_Streams::addedStreamIsSaved_data() { VolumeRows({Volume::Ext4, Volume::NtfsWindows, Volume::NtfsXattr}); }

void tst_Streams::addedStreamIsSaved() {
    QFETCH(Volume, volume);
    QUORVENT_FOLDER(folder, volume);
    const std::string path = MakeFile(folder, "doc.txt", "main\r\n", {{":a", "alpha"}});
    QVERIFY(!path.empty());
    TForm1 form(path, TestSettings());
    ScriptedDialogs script;
    // Two answers for two calls. The first stream stays empty and the second gets text.
    script.inputAnswers = {"empty", "typed"};
    form.mn_StreamAdd1Click();
    form.mn_StreamAdd1Click();
    QCOMPARE(Captions(form), (std::vector<std::string>{"doc.txt", ":a", ":empty", ":typed"}));
    // The pages are main, ":a", ":empty", ":typed", so index 3 is the last one added.
    QTest::keyClicks(form.page(3), "hi");
    QVERIFY(form.SaveDocument());
    QVERIFY(script.messages.empty());
    QVERIFY(!form.IsModified());
    // Asked separately because the point is that a stream of zero bytes really exists after
    // saving.
    QVERIFY(platform::StreamExists(path, ":empty"));
    QCOMPARE(DiskStreams(path), (Streams{{":a", "alpha"}, {":empty", ""}, {":typed", "hi"}}));
    // Saving the streams must leave the main text alone, its CR LF included.
    QCOMPARE(ReadBytes(path), std::optional<std::string>("main\r\n"));
}

void tst_Streams::deleteOnDisk_data() { VolumeRows({Volume::Ext4, Volume::NtfsWindows, Volume::NtfsXattr}); }

void tst_Streams::deleteOnDisk() {
    QFETCH(Volume, volume);
    QUORVENT_FOLDER(folder, volume);
    const std::string path = MakeFile(folder, "doc.txt", "main", {{":a", "alpha"}, {":b", "beta"}, {":c", "gamma"}});
    QVERIFY(!path.empty());
    // The extra attribute is set and read back on ext4 only. Linux lets only processes with
    // CAP_SYS_ADMIN use trusted.* names, so this row has to run with that right.
    const bool ext4 = volume == Volume::Ext4;
    // Attributes of other namespaces belong to the system, not to the document.
    if (ext4) QCOMPARE(::setxattr(path.c_str(), "trusted.keep", "t", 1, 0), 0);
    TForm1 form(path, TestSettings());
    QCOMPARE(Captions(form), (std::vector<std::string>{"doc.txt", ":a", ":b", ":c"}));
    ScriptedDialogs script;
    // One answer for each of the two deletions; a third question would show up in the message
    // counts below.
    script.messageAnswers = {ButtonYes, ButtonYes};

    // A middle page: the page that followed it is shown.
    form.PageControl1->setCurrentIndex(2);
    form.mn_StreamDel1Click();
    QCOMPARE(script.messages.size(), std::size_t(1));
    const MessageRequest& asked = script.messages[0].request;
    QCOMPARE(asked.kind, MessageKind::Confirmation);
    QCOMPARE(asked.title, QStringLiteral("確認"));
    QCOMPARE(asked.text, ConfirmationText(":b"));
    QCOMPARE(asked.buttons, ButtonYes | ButtonNo);
    QCOMPARE(Captions(form), (std::vector<std::string>{"doc.txt", ":a", ":c"}));
    // Index 2 is now ":c", which stood at 3 before ":b" went away.
    QCOMPARE(form.activePage(), form.page(2));
    QCOMPARE(DiskStreams(path), (Streams{{":a", "alpha"}, {":c", "gamma"}}));

    // The last page, the only one with unsaved edits: the main page is shown
    // and nothing is left to save.
    QTest::keyClicks(form.page(2), "unsaved");
    QVERIFY(form.IsModified());
    // The selected page is ":c" with "unsaved" typed in it. The question is the ordinary
    // confirmation; nothing extra is asked about the edits.
    form.mn_StreamDel1Click();
    QCOMPARE(script.messages.size(), std::size_t(2));
    QCOMPARE(script.messages[1].request.text, ConfirmationText(":c"));
    QCOMPARE(Captions(form), (std::vector<std::string>{"doc.txt", ":a"}));
    QCOMPARE(form.activePage(), form.page(0));
    // With the only edited page gone the document counts as unchanged, so QuerySave agrees without
    // asking and the message count stays at two.
    QVERIFY(!form.IsModified());
    QVERIFY(form.QuerySave());
    QCOMPARE(script.messages.size(), std::size_t(2));

    QCOMPARE(DiskStreams(path), (Streams{{":a", "alpha"}}));
    QCOMPARE(ReadBytes(path), std::optional<std::string>("main"));
    if (ext4) {
        char value[4] = {};
        QCOMPARE(::getxattr(path.c_str(), "trusted.keep", value, sizeof value), ssize_t(1));
        QCOMPARE(value[0], 't');
    }
}

void tst_Streams::deleteAnsweredNo() {
    QUORVENT_FOLDER(folder, Volume::Ext4);
    const std::string path = MakeFile(folder, "doc.txt", "main", {{":a", "alpha"}});
    QVERIFY(!path.empty());
    TForm1 form(path, TestSettings());
    form.PageControl1->setCurrentIndex(1);
    // The caret starts at the beginning, so the page now reads "edit alpha". After the No both the
    // text and its modified mark must still be there.
    QTest::keyClicks(form.page(1), "edit ");
    ScriptedDialogs script;
    script.messageAnswers = {ButtonNo};
    form.mn_StreamDel1Click();
    QCOMPARE(script.messages.size(), std::size_t(1));
    QCOMPARE(Captions(form), (std::vector<std::string>{"doc.txt", ":a"}));
    QCOMPARE(form.activePage(), form.page(1));
    QCOMPARE(form.page(1)->toPlainText(), QStringLiteral("edit alpha"));
    QVERIFY(form.page(1)->isModified());
    QCOMPARE(DiskStreams(path), (Streams{{":a", "alpha"}}));
}

void tst_Streams::failedDeletionIsSilent() {
    QUORVENT_FOLDER(root, Volume::NtfsReadOnly);
    // This volume comes with its file ready made: "ro.txt" with a stream ":one" holding "one\n".
    const std::string path = root + "/ro.txt";
    TForm1 form(path, TestSettings());
    QCOMPARE(Captions(form), (std::vector<std::string>{"ro.txt", ":one"}));
    form.PageControl1->setCurrentIndex(1);
    ScriptedDialogs script;
    script.messageAnswers = {ButtonYes};
    form.mn_StreamDel1Click();
    // The confirmation is the only message. The failed removal is not reported, the page closes
    // all the same, and the stream is still in the file.
    QCOMPARE(script.messages.size(), std::size_t(1));
    QCOMPARE(Captions(form), (std::vector<std::string>{"ro.txt"}));
    QCOMPARE(ReadBytes(path, ":one"), std::optional<std::string>("one\n"));
}

void tst_Streams::realConfirmation_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("deleted");
    // Together with Esc this pins down the default and the escape button of the real message box.
    QTest::newRow("Enter is Yes") << int(Qt::Key_Return) << true;
    QTest::newRow("Esc is No") << int(Qt::Key_Escape) << false;
}

void tst_Streams::realConfirmation() {
    QFETCH(int, key);
    QFETCH(bool, deleted);
    QUORVENT_FOLDER(folder, Volume::Ext4);
    const std::string path = MakeFile(folder, "doc.txt", "main", {{":a", "alpha"}});
    QVERIFY(!path.empty());
    TForm1 form(path, TestSettings());
    form.PageControl1->setCurrentIndex(1);
    QString title, text;
    QStringList buttons;
    // As with the input dialog, this must be in place before the handler blocks in the message
    // box.
    const WhenShown<QMessageBox> answer([&](QMessageBox* box) {
        title = box->windowTitle();
        text = box->text();
        for (QAbstractButton* b : box->buttons()) buttons << b->text();
        PressOn(box, Qt::Key(key));
    });
    form.mn_StreamDel1Click();
    QVERIFY(answer.shown());
    QVERIFY(!answer.gaveUp());
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(title, QStringLiteral("確認"));
    QCOMPARE(text, ConfirmationText(":a"));
    buttons.sort();
    QCOMPARE(buttons, (QStringList{QStringLiteral("いいえ(&N)"), QStringLiteral("はい(&Y)")}));
    // Two pages to begin with, so a deletion leaves only the main one.
    QCOMPARE(form.pageCount(), deleted ? 1 : 2);
    QCOMPARE(platform::StreamExists(path, ":a"), !deleted);
}

// There is no file behind the form, so deleting concerns pages only, yet the user is still asked
// to confirm.
void tst_Streams::deleteInNeverSavedDocument() {
    TForm1 form(std::nullopt, TestSettings());
    ScriptedDialogs script;
    script.inputAnswers = {"a", "b"};
    script.messageAnswers = {ButtonYes};
    form.mn_StreamAdd1Click();
    form.mn_StreamAdd1Click();
    form.PageControl1->setCurrentIndex(1);
    form.mn_StreamDel1Click();
    QCOMPARE(script.messages.size(), std::size_t(1));
    QCOMPARE(Captions(form), (std::vector<std::string>{"NoName", ":b"}));
    // ":b" moved from index 2 to 1 when ":a" was removed, and it is the page shown.
    QCOMPARE(form.activePage(), form.page(1));
    QVERIFY(form.fileName().empty());
    // ":b" was added and not saved, so the document still has something to save.
    QVERIFY(form.IsModified());
}

void tst_Streams::deleteItemState() {
    QUORVENT_FOLDER(folder, Volume::Ext4);
    const std::string path = MakeFile(folder, "doc.txt", "main", {{":a", "alpha"}, {kThirdReserved, "r"}});
    QVERIFY(!path.empty());
    TForm1 form(path, TestSettings());
    ScriptedDialogs script;
    // No question is expected here. The Yes answers are a trap: a deletion that did ask would go
    // through and show in the captions and on disk.
    script.messageAnswers = {ButtonYes, ButtonYes, ButtonYes};
    const std::vector<std::string> all{"doc.txt", ":a", kThirdReserved};
    QCOMPARE(Captions(form), all);

    struct Case {
        int page;
        bool enabled;
    };
    // The order switches the item on and off repeatedly, so a state left over from the step before
    // cannot pass. The item is enabled on the reserved page 2 as well, although invoking it there
    // does nothing.
    for (const Case& c : {Case{1, true}, Case{0, false}, Case{2, true}, Case{1, true}, Case{0, false}}) {
        form.PageControl1->setCurrentIndex(c.page);
        form.mn_Stream0Click();
        QCOMPARE(form.mn_StreamDel1->isEnabled(), c.enabled);
    }
    // Opening the menu sets the item the same way.
    form.PageControl1->setCurrentIndex(2);
    // Switched off by hand first, so only the opening of the menu can have switched it on again.
    form.mn_StreamDel1->setEnabled(false);
    // Unlike exec(), popup() returns at once, so the item can be checked while the menu is open.
    form.mn_Stream0->popup(QPoint());
    QVERIFY(form.mn_StreamDel1->isEnabled());
    form.mn_Stream0->hide();

    // Invoked anyway, on the main page and on a reserved page it does nothing.
    for (int page : {0, 2}) {
        form.PageControl1->setCurrentIndex(page);
        form.mn_StreamDel1Click();
        QVERIFY(script.messages.empty());
        QCOMPARE(Captions(form), all);
        QCOMPARE(form.activePage(), form.page(page));
    }
    // The reserved name sorts ahead of ":a", hence the order of the pairs.
    QCOMPARE(DiskStreams(path), (Streams{{kThirdReserved, "r"}, {":a", "alpha"}}));
    QCOMPARE(ReadBytes(path), std::optional<std::string>("main"));

    // Without pages the item is off.
    form.ClearPages();
    form.mn_Stream0Click();
    QVERIFY(!form.mn_StreamDel1->isEnabled());
    // With no page to act on, the command must return without a question.
    form.mn_StreamDel1Click();
    QVERIFY(script.messages.empty());
}

// Stream names are compared byte for byte when deleting: ":Notes" must survive the removal of
// ":notes", and a main file called ":x" must survive the removal of its stream ":x".
void tst_Streams::deleteMatchesExactBytes_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<Streams>("streams");
    QTest::addColumn<QString>("deleted");
    QTest::addColumn<Streams>("left");
    QTest::newRow("names differing in case")
        << "doc.txt" << Streams{{":Notes", "upper"}, {":notes", "lower"}} << ":notes" << Streams{{":Notes", "upper"}};
    QTest::newRow("main file named like the stream")
        << ":x" << Streams{{":x", "stream"}, {":y", "why"}} << ":x" << Streams{{":y", "why"}};
}

void tst_Streams::deleteMatchesExactBytes() {
    QFETCH(QString, fileName);
    QFETCH(Streams, streams);
    QFETCH(QString, deleted);
    QFETCH(Streams, left);
    QUORVENT_FOLDER(folder, Volume::Ext4);
    const std::string path = MakeFile(folder, fileName.toStdString(), "main", streams);
    QVERIFY(!path.empty());
    TForm1 form(path, TestSettings());
    QCOMPARE(form.pageCount(), int(streams.size()) + 1);
    const std::string name = deleted.toStdString();
    // Every other page carries unsaved edits, which must survive.
    std::vector<std::string> kept;
    for (int i = 0; i < form.pageCount(); ++i) {
        // Skips the page that is about to go. Page 0 is never skipped, even when its caption
        // equals the stream's name.
        if (i > 0 && form.page(i)->caption() == name) continue;
        QTest::keyClicks(form.page(i), "edit ");
        // Doubles as the list of captions expected after the deletion.
        kept.push_back(form.page(i)->caption());
    }
    ScriptedDialogs script;
    script.messageAnswers = {ButtonYes};
    const int index = StreamPageIndex(form, name);
    // Rules out both "not found" (-1) and the main page.
    QVERIFY(index > 0);
    form.PageControl1->setCurrentIndex(index);
    form.mn_StreamDel1Click();
    QCOMPARE(script.messages.size(), std::size_t(1));
    QCOMPARE(Captions(form), kept);
    // The deletion must not reload or save the other pages: their edits are still there and still
    // marked as unsaved.
    for (int i = 0; i < form.pageCount(); ++i) {
        QVERIFY(form.page(i)->isModified());
        QVERIFY(form.page(i)->toPlainText().startsWith(QStringLiteral("edit ")));
    }
    // The streams left on disk hold their old bytes, without the "edit " typed into their pages.
    QCOMPARE(DiskStreams(path), left);
    QCOMPARE(ReadBytes(path), std::optional<std::string>("main"));
}

void tst_Streams::addedThenDeletedBeforeSave_data() {
    QTest::addColumn<Volume>("volume");
    QTest::addColumn<bool>("onDisk");
    VolumeRow(Volume::Ext4, "no such stream in the file") << false;
    VolumeRow(Volume::Ext4, "the file has one") << true;
    VolumeRow(Volume::NtfsWindows, "no such stream in the file") << false;
    VolumeRow(Volume::NtfsWindows, "the file has one") << true;
}

void tst_Streams::addedThenDeletedBeforeSave() {
    QFETCH(Volume, volume);
    QFETCH(bool, onDisk);
    QUORVENT_FOLDER(folder, volume);
    // ":keep" is never touched, so it shows that only the added stream is removed.
    const std::string path = MakeFile(folder, "doc.txt", "main", {{":keep", "k"}});
    QVERIFY(!path.empty());
    TForm1 form(path, TestSettings());
    // Another program gives the file the stream after it was opened.
    if (onDisk) QVERIFY(platform::WriteStream(path, ":s", "theirs").ok());
    ScriptedDialogs script;
    script.inputAnswers = {"s"};
    script.messageAnswers = {ButtonYes};
    form.mn_StreamAdd1Click();
    QCOMPARE(form.activePage()->caption(), std::string(":s"));
    // The page was never saved, yet deleting it also removes a stream of that name from the file.
    // In the rows with onDisk set, the bytes "theirs" are therefore gone afterwards, and both
    // kinds of row end with ":keep" alone.
    form.mn_StreamDel1Click();
    QCOMPARE(Captions(form), (std::vector<std::string>{"doc.txt", ":keep"}));
    QVERIFY(!form.IsModified());
    QCOMPARE(DiskStreams(path), (Streams{{":keep", "k"}}));
}

// The test class lives in a .cpp file, so the moc output has to be included below for its slots to
// be found.
QTEST_MAIN(tst_Streams)
#include "tst_streams.moc"
