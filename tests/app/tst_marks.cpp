// The marks of unsaved pages (the tab's mark, the status bar's word and the
// close question's list of pages), and the View menu's line numbers and
// visible blanks.
#include <unistd.h>
#include <QTest>

#include "app/Unit1.h"
#include "app/page_control.h"
#include "app/page_editor.h"
#include "app/status_line.h"
#include "app_test_support.h"
#include "scripted_dialogs.h"

using namespace quorvent;
using namespace quorvent::app;
using namespace quorvent::app::testing;
using testbed::Volume;

namespace {

struct Marks {
    bool tab;
    QString bar;
};

// What a page draws besides its text.
struct Shown {
    bool numbers;
    bool blanks;
    bool operator==(const Shown&) const = default;
};

Shown ShownBy(TMemo* editor) {
    char box[8] = {};
    editor->SendScintilla(QsciScintillaBase::SCI_GETREPRESENTATION, reinterpret_cast<std::uintptr_t>("\xe3\x80\x80"),
                          box);
    const bool blanks = editor->whitespaceVisibility() == QsciScintilla::WsVisible && editor->eolVisibility();
    // Blanks are all drawn or none: the full-width space's box goes with them.
    if (blanks != (std::string(box) == "\xe2\x96\xa1")) return {editor->marginWidth(0) > 0, !blanks};
    return {editor->marginWidth(0) > 0 && editor->marginLineNumbers(0), blanks};
}

Marks MarksOf(TForm1& form, int index) {
    form.StatusLine1->updateNow();
    return {form.PageControl1->tabMarked(index), form.StatusLine1->modifiedText()};
}

}  // namespace

class tst_Marks : public QObject {
    Q_OBJECT
private slots:
    void markFollowsTypingUndoAndSave();
    void closeQuestionNamesModifiedPages();
    void viewItemsReachEveryPage();
};

// Typed, undone back to clean, typed again and saved, with real keys; the
// tab's text stays the stream's name all along.
void tst_Marks::markFollowsTypingUndoAndSave() {
    QUORVENT_FOLDER(folder, Volume::Ext4);
    const std::string path = MakeFile(folder, "m.txt", "body", {{":note", "n"}});
    QVERIFY(!path.empty());
    ScriptedDialogs dialogs;
    TForm1 form(path, TestSettings());
    form.show();
    QVERIFY(Activate(form));
    form.PageControl1->setCurrentIndex(1);
    TMemo* note = form.page(1);
    note->setFocus();
    QVERIFY(!MarksOf(form, 1).tab);
    QVERIFY(MarksOf(form, 1).bar.isEmpty());

    TypeKeys(note, QStringLiteral("x"));
    QVERIFY(MarksOf(form, 1).tab);
    QCOMPARE(MarksOf(form, 1).bar, QStringLiteral("未保存"));
    QCOMPARE(form.PageControl1->tabText(1), QStringLiteral(":note"));
    QVERIFY(!MarksOf(form, 0).tab);

    Press(QKeySequence(Qt::CTRL | Qt::Key_Z));
    QCOMPARE(PageText(note), QStringLiteral("n"));
    QVERIFY(!MarksOf(form, 1).tab);
    QVERIFY(MarksOf(form, 1).bar.isEmpty());

    TypeKeys(note, QStringLiteral("y"));
    QVERIFY(MarksOf(form, 1).tab);
    Press(QKeySequence(Qt::CTRL | Qt::Key_S));
    QTRY_COMPARE(ReadBytes(path, ":note"), std::optional<std::string>("yn"));
    QTRY_VERIFY(!MarksOf(form, 1).tab);
    QVERIFY(MarksOf(form, 1).bar.isEmpty());
    QCOMPARE(form.PageControl1->tabText(1), QStringLiteral(":note"));
}

// The question keeps its text; the modified pages, and only they, are named
// below it.
void tst_Marks::closeQuestionNamesModifiedPages() {
    QUORVENT_FOLDER(folder, Volume::Ext4);
    const std::string path = MakeFile(folder, "q.txt", "body", {{":alpha", "a"}, {":beta", "b"}});
    QVERIFY(!path.empty());
    ScriptedDialogs dialogs;
    dialogs.messageAnswers.push_back(ButtonCancel);
    TForm1 form(path, TestSettings());
    Type(form.page(0), QStringLiteral("x"));
    Type(form.page(2), QStringLiteral("y"));
    QVERIFY(!form.FormCloseQuery());
    QCOMPARE(dialogs.messages.size(), std::size_t(1));
    const MessageRequest& question = dialogs.messages[0].request;
    QCOMPARE(question.text, QStringLiteral("ファイルが変更されています.上書き保存しますか？"));
    QCOMPARE(question.informative, QStringLiteral("変更されたページ:\n  q.txt\n  :beta"));
    form.PageControl1->updateMarks();
    QVERIFY(!form.PageControl1->tabMarked(1));

    // Gone from disk, the untouched page is unsaved too, with no key typed.
    QCOMPARE(::unlink(path.c_str()), 0);
    dialogs.messageAnswers = {ButtonCancel};
    QVERIFY(!form.FormCloseQuery());
    QCOMPARE(dialogs.messages.back().request.informative,
             QStringLiteral("変更されたページ:\n  q.txt\n  :alpha\n  :beta"));
    form.PageControl1->updateMarks();
    for (int i = 0; i < 3; ++i) QVERIFY(form.PageControl1->tabMarked(i));
}

// Pages with an editor when the item is chosen, a page whose editor is made
// later, and a hex page, which shows neither.
void tst_Marks::viewItemsReachEveryPage() {
    QUORVENT_FOLDER(folder, Volume::Ext4);
    const std::string path = MakeFile(folder, "v.txt",
                                      "a\tb\r\nc\xe3\x80\x80"
                                      "d\re\n",
                                      {{":later", "x"}, {":hex", "y"}});
    QVERIFY(!path.empty());
    ScriptedDialogs dialogs;
    TForm1 form(path, TestSettings());
    TMemo* first = form.page(0);
    QVERIFY(!form.PageControl1->madeWidget(1));
    QCOMPARE(ShownBy(first), (Shown{false, false}));

    form.View1Click();
    QVERIFY(form.LineNumbers1->isCheckable() && form.ShowBlanks1->isCheckable());
    form.LineNumbers1->trigger();
    QCOMPARE(ShownBy(first), (Shown{true, false}));
    form.ShowBlanks1->trigger();
    QCOMPARE(ShownBy(first), (Shown{true, true}));
    form.View1Click();
    QVERIFY(form.LineNumbers1->isChecked() && form.ShowBlanks1->isChecked());

    QCOMPARE(ShownBy(form.page(1)), (Shown{true, true}));
    form.PageControl1->setCurrentIndex(2);
    form.HexView1->trigger();
    QVERIFY(form.page(2)->hexView());
    QCOMPARE(ShownBy(form.page(2)), (Shown{false, false}));
    form.HexView1->trigger();
    QCOMPARE(ShownBy(form.page(2)), (Shown{true, true}));

    form.LineNumbers1->trigger();
    form.ShowBlanks1->trigger();
    for (int i = 0; i < 3; ++i) QCOMPARE(ShownBy(form.page(i)), (Shown{false, false}));
    QCOMPARE(first->toPlainText(), QStringLiteral("a\tb\r\nc\u3000d\re\n"));
}

QTEST_MAIN(tst_Marks)
#include "tst_marks.moc"
