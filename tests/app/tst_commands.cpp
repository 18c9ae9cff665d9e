// The window's commands and events: shortcut routing, edit commands, page
// cycling, the save question before the document is replaced or the window
// closes, dropped files, keyboard focus and the file dialogs.
#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScopeGuard>
#include <QSessionManager>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QUrl>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <Qsci/qsciglobal.h>

#include "app/Unit1.h"
#include "app_test_support.h"
#include "platform/posix/syscalls_posix.h"
#include "scripted_dialogs.h"
#include "support/immutable.h"
#include "support/reserved_names.h"

using namespace quorvent;
using namespace quorvent::app;
using namespace quorvent::app::testing;
using testbed::Volume;

namespace {

using testhelp::kThirdReserved;

using quorvent::testbed::Immutable;

// The path whose open the injected fault refuses, and the cursor seen then.
std::string g_refusedPath;
// Used only to tell whether an override cursor was set. The shape is copied separately because the
// cursor object may be gone once the override is restored.
const QCursor* g_cursorAtRefusal = nullptr;
Qt::CursorShape g_shapeAtRefusal = Qt::ArrowCursor;
// Stands in for open(). For the one refused path it notes the cursor and fails as the system call
// does, with errno set and -1 returned. Other paths go on to the real call with flags and mode
// unchanged, so the rest of the program's file access keeps working while the fault is in place.
int RefusingOpen(const char* path, int flags, mode_t mode) {
    if (g_refusedPath == path) {
        g_cursorAtRefusal = QApplication::overrideCursor();
        if (g_cursorAtRefusal) g_shapeAtRefusal = g_cursorAtRefusal->shape();
        errno = EACCES;
        return -1;
    }
    return platform::posix::RealSyscalls().open(path, flags, mode);
}

// Answers file dialogs like a user: starts from what the dialog shows,
// may pick another filter, and either confirms a file or wanders off to
// another folder and cancels.
class UserDialogs : public ScriptedDialogs {
public:
    // What one showing of a dialog looked like before the scripted user touched it. The dialog
    // pointer is not owned; it is kept to check that later uses get the same object.
    struct Use {
        QFileDialog* dialog;
        QString filter;
        QString folder;
        QStringList files;
    };
    std::vector<Use> uses;
    std::deque<int> filterPicks;  // index of the filter the user picks, per use

    // Records the dialog, changes the filter if one is queued, then takes the answer from the base
    // class. A file is selected in the dialog; no answer means cancel, and the dialog is left at
    // the root folder. A cancelled use thus leaves both filter and folder changed, which the
    // program has to put right before the next showing.
    std::optional<QString> chooseFile(QFileDialog& dialog) override {
        // Has to come first: the lines below alter the filter, the folder and the selection that
        // are being recorded.
        uses.push_back(
            {&dialog, dialog.selectedNameFilter(), dialog.directory().absolutePath(), dialog.selectedFiles()});
        // With no picks queued the filter stays as the dialog has it. A pick is an index into
        // nameFilters() and must lie within that list.
        if (!filterPicks.empty()) {
            dialog.selectNameFilter(dialog.nameFilters().at(filterPicks.front()));
            filterPicks.pop_front();
        }
        std::optional<QString> answer = ScriptedDialogs::chooseFile(dialog);
        if (answer)
            dialog.selectFile(*answer);
        else
            dialog.setDirectory(QDir::rootPath());
        return answer;
    }
};

}  // namespace

// Each test makes its own window and, where a dialog can appear, its own scripted answers.
// Clipboard, focus and active window belong to the whole application, so tests set them up before
// relying on them.
class tst_Commands : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void fileMenuRunsBeforeItsShortcut_data();
    void fileMenuRunsBeforeItsShortcut();
    void editKeys_data();
    void editKeys();
    void redoAboutAndF10();
    void reservedPageOnlyCopies();
    void pageCycling_data();
    void pageCycling();
    void saveQuestion_data();
    void saveQuestion();
    void openNoThenCancelKeepsTheEdits();
    void drops_data();
    void drops();
    void dropOfLongName();
    void noEditorHasFocus_data();
    void noEditorHasFocus();
    void reactivationFocus();
    void openErrorIsReported();
    void fileDialogsRemember_data();
    void fileDialogsRemember();
    void fileDialogsStartWhereTheFileIs_data();
    void fileDialogsStartWhereTheFileIs();
    void sessionEndWithoutInteraction();
};

void tst_Commands::initTestCase() {
    // Closing a tested window must not end the test run.
    QApplication::setQuitOnLastWindowClosed(false);
}

void tst_Commands::fileMenuRunsBeforeItsShortcut_data() {
    QTest::addColumn<bool>("withPage");
    QTest::addColumn<QKeySequence>("key");
    QTest::newRow("Ctrl+S, no page") << false << QKeySequence(Qt::CTRL | Qt::Key_S);
    QTest::newRow("Ctrl+S in the editor") << true << QKeySequence(Qt::CTRL | Qt::Key_S);
    QTest::newRow("F12, no page") << false << QKeySequence(Qt::Key_F12);
    QTest::newRow("F12 in the editor") << true << QKeySequence(Qt::Key_F12);
}

// Two things are seen at once: the state the handler leaves the items in, and whether the shortcut
// then acted on that state. With a page, items that start disabled must still work on the first
// key press; without one, items that start enabled must do nothing.
void tst_Commands::fileMenuRunsBeforeItsShortcut() {
    QFETCH(bool, withPage);
    QFETCH(QKeySequence, key);
    QUORVENT_FOLDER(folder, Volume::Ext4);
    const std::string path = MakeFile(folder, "s.txt", "old");
    QVERIFY(!path.empty());
    ScriptedDialogs dialogs;
    TForm1 form(path, TestSettings());
    if (withPage) {
        form.page(0)->setPlainText(QStringLiteral("new"));
        form.page(0)->setModified(true);
    } else {
        // A failed open leaves the window with no page at all, which is how the state without a
        // page is reached.
        QVERIFY(!form.OpenDocument(folder + "/missing"));
        QCOMPARE(form.pageCount(), 0);
    }
    // The opposite of what the File menu's handler will make of them: the
    // items' state when the key comes is the handler's doing.
    form.Save1->setEnabled(!withPage);
    form.SaveAs1->setEnabled(!withPage);
    QVERIFY(Activate(form));
    if (withPage) form.page(0)->setFocus();
    Press(key);
    QCOMPARE(form.Save1->isEnabled(), withPage);
    QCOMPARE(form.SaveAs1->isEnabled(), withPage);
    const bool save = key == QKeySequence(Qt::CTRL | Qt::Key_S);
    // Only Ctrl+S with a page writes the file. In the other three rows it still holds "old".
    QCOMPARE(ReadBytes(path), std::optional<std::string>(withPage && save ? "new" : "old"));
    QVERIFY(dialogs.messages.empty());
    // F12 with a page brings up the save dialog. No file answer is queued for it, so nothing is
    // saved and the page stays modified, as the last check expects.
    QCOMPARE(dialogs.fileDialogsShown,
             (withPage && !save) ? std::vector<QString>{QStringLiteral("SaveDialog1")} : std::vector<QString>{});
    if (withPage) QCOMPARE(form.IsModified(), !save);
}

namespace {
// ItemDisabled keeps the focus in the editor and turns the menu item off. TabStrip leaves the item
// on and puts the focus elsewhere. Each takes away just one of the two conditions an edit command
// needs.
enum class Where { Editor, ItemDisabled, TabStrip };
}
Q_DECLARE_METATYPE(Where)

void tst_Commands::editKeys_data() {
    QTest::addColumn<QKeySequence>("key");
    QTest::addColumn<QString>("item");
    QTest::addColumn<Where>("where");
    QTest::addColumn<int>("selStart");
    QTest::addColumn<int>("selEnd");
    QTest::addColumn<bool>("typeFirst");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("clipboard");
    // The last three members are the outcome when the command acts. The loops below work out the
    // outcome for the places where it must not.
    struct Row {
        const char* name;
        QKeySequence key;
        const char* item;
        int selStart, selEnd;
        bool typeFirst;  // "!" typed at the end first, for Undo to take back
        const char* text;
        const char* selected;
        const char* clipboard;
    };
    // Offsets are into "hello world", 11 characters long: 0 to 5 is "hello", and 11 to 11 is a
    // bare caret at the end, so pasting there gives "hello worldclip".
    const Row rows[] = {
        {"Ctrl+A", QKeySequence(Qt::CTRL | Qt::Key_A), "mn_SelectAll1", 3, 3, false, "hello world", "hello world",
         "clip"},
        {"Ctrl+C", QKeySequence(Qt::CTRL | Qt::Key_C), "Copy1", 0, 5, false, "hello world", "hello", "hello"},
        {"Ctrl+X", QKeySequence(Qt::CTRL | Qt::Key_X), "Cut1", 0, 5, false, " world", "", "hello"},
        {"Ctrl+V", QKeySequence(Qt::CTRL | Qt::Key_V), "Paste1", 11, 11, false, "hello worldclip", "", "clip"},
        {"Ctrl+Z", QKeySequence(Qt::CTRL | Qt::Key_Z), "Undo1", 11, 11, true, "hello world", "", "clip"},
    };
    const std::pair<Where, const char*> places[] = {
        {Where::Editor, "in the editor"},
        {Where::ItemDisabled, "item disabled"},
        {Where::TabStrip, "on the tab strip"},
    };
    for (const Row& r : rows) {
        for (const auto& [where, place] : places) {
            // Anywhere but in the editor with the item enabled, nothing changes.
            const bool acts = where == Where::Editor;
            // What the page holds if nothing acts. In the Undo rows that includes the typed "!",
            // so an Undo that wrongly ran would show.
            const QString before = QStringLiteral("hello world") + (r.typeFirst ? QStringLiteral("!") : QString());
            // Where the command must not act, the selection has to survive too: for Ctrl+C, 0 to 5
            // gives mid(0, 5), "hello". A bare caret at 11 gives mid(11, 0), which is empty.
            QTest::addRow("%s %s", r.name, place)
                << r.key << QString::fromLatin1(r.item) << where << r.selStart << r.selEnd << r.typeFirst
                << (acts ? QString::fromLatin1(r.text) : before)
                << (acts ? QString::fromLatin1(r.selected) : before.mid(r.selStart, r.selEnd - r.selStart))
                << (acts ? QString::fromLatin1(r.clipboard) : QStringLiteral("clip"));
        }
    }
}

// Sets focus, item state, clipboard, text and selection, presses the key once, and compares all
// that an edit command can change. The checks are the same for the rows where nothing should
// happen.
void tst_Commands::editKeys() {
    QFETCH(QKeySequence, key);
    QFETCH(QString, item);
    QFETCH(Where, where);
    QFETCH(int, selStart);
    QFETCH(int, selEnd);
    QFETCH(bool, typeFirst);
    QFETCH(QString, text);
    QFETCH(QString, selected);
    QFETCH(QString, clipboard);
    TForm1 form(std::nullopt, TestSettings());
    TMemo* editor = form.page(0);
    // Looked up by object name, so the item names in the table have to match those of the window's
    // actions.
    QAction* action = form.findChild<QAction*>(item);
    QVERIFY(action);
    QVERIFY(Activate(form));
    if (where == Where::TabStrip)
        form.PageControl1->tabBar()->setFocus();
    else
        editor->setFocus();
    action->setEnabled(where != Where::ItemDisabled);
    // A known content, so that a copy or cut that should not have happened can be seen afterwards.
    QGuiApplication::clipboard()->setText(QStringLiteral("clip"));
    editor->setPlainText(QStringLiteral("hello world"));
    if (typeFirst) {
        // The "!" is added at the end as a step of its own. One Undo must take back just that and
        // leave "hello world" standing.
        editor->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
        editor->SendScintilla(QsciScintillaBase::SCI_ADDTEXT, 1, "!");
    } else {
        // Anchor and caret are byte positions, which equal character positions here because the
        // text is plain ASCII.
        editor->SendScintilla(QsciScintillaBase::SCI_SETSEL, selStart, selEnd);
    }
    QSignalSpy triggered(action, &QAction::triggered);
    Press(key);
    // On the tab strip the shortcut still triggers the action once, yet text and clipboard must
    // not change: the command itself has to look at the focus. Only a disabled item keeps the
    // action from being triggered.
    QCOMPARE(triggered.count(), where == Where::ItemDisabled ? 0 : 1);
    QCOMPARE(editor->toPlainText(), text);
    QCOMPARE(editor->selectedText(), selected);
    QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
}

// Ctrl+Y redoes in the page and in a field of the find bar; the About box
// names the program, its version and the licences; F10 opens the File menu.
void tst_Commands::redoAboutAndF10() {
    ScriptedDialogs dialogs;
    TForm1 form(std::nullopt);
    TMemo* editor = form.page(0);
    QVERIFY(Activate(form));
    editor->setFocus();
    // Two letters typed in a row make one undo step, so a single Ctrl+Z empties the page and a
    // single Ctrl+Y brings both back.
    QTest::keyClicks(editor, QStringLiteral("ab"));
    Press(QKeySequence(Qt::CTRL | Qt::Key_Z));
    QCOMPARE(editor->toPlainText(), QString());
    Press(QKeySequence(Qt::CTRL | Qt::Key_Y));
    QCOMPARE(editor->toPlainText(), QStringLiteral("ab"));
    QVERIFY(form.IsModified());

    Press(QKeySequence(Qt::CTRL | Qt::Key_F));
    // The cast gives null if Ctrl+F left the focus on something other than a text field, and the
    // test stops there before typing into it.
    auto* field = qobject_cast<QLineEdit*>(Focus());
    QVERIFY(field);
    QTest::keyClicks(field, QStringLiteral("xy"));
    Press(QKeySequence(Qt::CTRL | Qt::Key_Z));
    QCOMPARE(field->text(), QString());
    Press(QKeySequence(Qt::CTRL | Qt::Key_Y));
    QCOMPARE(field->text(), QStringLiteral("xy"));
    // Undo and redo in the field must not have reached the page, which has an undo history of its
    // own.
    QCOMPARE(editor->toPlainText(), QStringLiteral("ab"));

    form.About1->trigger();
    QCOMPARE(dialogs.messages.size(), std::size_t(1));
    const MessageRequest& about = dialogs.messages.front().request;
    QCOMPARE(about.title, QStringLiteral("バージョン情報"));
    QCOMPARE(about.buttons, int(ButtonOk));
    // The QScintilla version is the one compiled against, while qVersion() gives that of the Qt
    // library in use at run time.
    for (const QString& part : {QStringLiteral("Quorvent " QUORVENT_VERSION), QStringLiteral("GPL-3.0-or-later"),
                                QStringLiteral("QScintilla " QSCINTILLA_VERSION_STR),
                                QStringLiteral("Qt ") + QString::fromLatin1(qVersion())})
        QVERIFY2(about.text.contains(part), qPrintable(about.text));

    Press(QKeySequence(Qt::Key_F10));
    // The menu may open a moment after the key press, so the check is repeated until it holds or
    // times out.
    QTRY_COMPARE(QApplication::activePopupWidget(), static_cast<QWidget*>(form.File1));
    // An open popup would go on taking the keyboard, so it is closed before the window goes away.
    form.File1->close();
}

// A page for a reserved stream is read-only. Cut, paste and undo must leave it and the clipboard
// alone, while copy still works.
void tst_Commands::reservedPageOnlyCopies() {
    QUORVENT_FOLDER(folder, Volume::Ext4);
    const std::string path = MakeFile(folder, "r.txt", "main", {{kThirdReserved, "third"}});
    QVERIFY(!path.empty());
    TForm1 form(path, TestSettings());
    QVERIFY(Activate(form));
    // The focus starts on the tab strip, so Ctrl+F6 only changes the page there. Tab then leads
    // into the editor of the page now shown.
    Press(QKeySequence(Qt::CTRL | Qt::Key_F6));
    Press(QKeySequence(Qt::Key_Tab));
    TMemo* reserved = form.page(1);
    QCOMPARE(Focus(), static_cast<QWidget*>(reserved));
    QVERIFY(reserved->isReadOnly());
    QGuiApplication::clipboard()->setText(QStringLiteral("clip"));
    // Selects "thi" of "third". Cut needs a selection to have something to take, and the later
    // copy uses the same one.
    reserved->SendScintilla(QsciScintillaBase::SCI_SETSEL, 0, 3);
    for (Qt::Key key : {Qt::Key_X, Qt::Key_V, Qt::Key_Z}) {
        Press(QKeySequence(Qt::CTRL | key));
        QCOMPARE(reserved->toPlainText(), QStringLiteral("third"));
        // Cut on a read-only page must not turn into a copy, so the clipboard has to keep "clip"
        // after each key.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("clip"));
    }
    Press(QKeySequence(Qt::CTRL | Qt::Key_C));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("thi"));
    QVERIFY(!form.IsModified());
}

// Cycling wraps at both ends: with 3 pages, next from 2 goes to 0 and previous from 0 goes to 2.
// With a single page both keys stay on it.
void tst_Commands::pageCycling_data() {
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("from");
    QTest::addColumn<QKeySequence>("key");
    QTest::addColumn<bool>("inEditor");
    QTest::addColumn<int>("to");
    QTest::addColumn<bool>("opened");  // the pages of an opened file, made when first shown
    const QKeySequence next(Qt::CTRL | Qt::Key_F6);
    const QKeySequence prev(Qt::CTRL | Qt::SHIFT | Qt::Key_F6);
    struct Row {
        const char* name;
        int pages, from;
        QKeySequence key;
        int to;
    };
    const Row rows[] = {
        {"one page, next", 1, 0, next, 0},     {"one page, previous", 1, 0, prev, 0},
        {"next from main", 3, 0, next, 1},     {"next from last", 3, 2, next, 0},
        {"previous from main", 3, 0, prev, 2}, {"previous from middle", 3, 1, prev, 0},
    };
    for (const Row& r : rows) {
        // Each case runs three times: from the editor, from the tab strip, and from the editor
        // with pages read from a file. The last matters because such a page may have no editor
        // until it is first shown.
        QTest::addRow("%s, in the editor", r.name) << r.pages << r.from << r.key << true << r.to << false;
        QTest::addRow("%s, on the tab strip", r.name) << r.pages << r.from << r.key << false << r.to << false;
        QTest::addRow("%s, in the editor, opened", r.name) << r.pages << r.from << r.key << true << r.to << true;
    }
}

void tst_Commands::pageCycling() {
    QFETCH(int, pages);
    QFETCH(int, from);
    QFETCH(QKeySequence, key);
    QFETCH(bool, inEditor);
    QFETCH(int, to);
    QFETCH(bool, opened);
    std::optional<std::string> path;
    if (opened) {
        QUORVENT_FOLDER(folder, Volume::Ext4);
        Streams streams;
        // Starts at 1 because page 0 is the main content: 3 pages need ":s1" and ":s2". All
        // contents are empty, so a typed letter is the whole text of its page.
        for (int i = 1; i < pages; ++i) streams.push_back({":s" + std::to_string(i), ""});
        path = MakeFile(folder, "cycle.txt", "", streams);
        QVERIFY(!path->empty());
    }
    TForm1 form(path, TestSettings());
    if (!opened)
        for (int i = 1; i < pages; ++i) form.AddStreamPage(":s" + std::to_string(i));
    QCOMPARE(form.pageCount(), pages);
    QVERIFY(Activate(form));
    // The starting page has to be shown before its editor can be given the focus.
    form.PageControl1->setCurrentIndex(from);
    QWidget* tabStrip = form.PageControl1->tabBar();
    if (inEditor)
        form.page(from)->setFocus();
    else
        tabStrip->setFocus();
    Press(key);
    QCOMPARE(form.PageControl1->currentIndex(), to);
    // The focus moves along into the new page's editor if it was in an editor, and stays on the
    // tab strip if it was there.
    QCOMPARE(Focus(), inEditor ? static_cast<QWidget*>(form.page(to)) : tabStrip);
    // Typing goes on where the focus went.
    QTest::keyClicks(Focus(), "x");
    // From the editor, "x" must be in the target page and nowhere else. From the tab strip, no
    // page may receive it.
    for (int i = 0; i < pages; ++i)
        QCOMPARE(form.page(i)->toPlainText(), inEditor && i == to ? QStringLiteral("x") : QString());
}

namespace {
enum class Trigger { New, Open, Drop, Close, Exit };
// Unmodified means that no question is due. YesButSaveFails answers Yes while the file cannot be
// written, which has to end like Cancel.
enum class Answer { Unmodified, Yes, YesButSaveFails, No, Cancel };
}  // namespace
Q_DECLARE_METATYPE(Trigger)
Q_DECLARE_METATYPE(Answer)

void tst_Commands::saveQuestion_data() {
    QTest::addColumn<Trigger>("trigger");
    QTest::addColumn<Answer>("answer");
    const std::pair<Trigger, const char*> triggers[] = {
        {Trigger::New, "New"},     {Trigger::Open, "Open"}, {Trigger::Drop, "drop"},
        {Trigger::Close, "close"}, {Trigger::Exit, "Exit"},
    };
    const std::pair<Answer, const char*> answers[] = {
        {Answer::Unmodified, "unmodified"},
        {Answer::Yes, "Yes"},
        {Answer::YesButSaveFails, "Yes, save fails"},
        {Answer::No, "No"},
        {Answer::Cancel, "Cancel"},
    };
    // Each of the five ways to leave a document is paired with each of the five answers, 25 rows
    // in all, since every way has to pass through the same question.
    for (const auto& [trigger, t] : triggers)
        for (const auto& [answer, a] : answers) QTest::addRow("%s, %s", t, a) << trigger << answer;
}

// The trigger runs with the answers already queued. Afterwards the messages, the file on disk, the
// dialogs shown and the window's state must all agree on whether the action went on.
void tst_Commands::saveQuestion() {
    QFETCH(Trigger, trigger);
    QFETCH(Answer, answer);
    QUORVENT_FOLDER(folder, Volume::Ext4);
    const std::string doc = MakeFile(folder, "doc.txt", "old");
    const std::string other = MakeFile(folder, "other.txt", "other");
    QVERIFY(!doc.empty() && !other.empty());
    ScriptedDialogs dialogs;
    TForm1 form(doc, TestSettings());
    QVERIFY(Activate(form));
    if (answer != Answer::Unmodified) {
        form.page(0)->setPlainText(QStringLiteral("edited"));
        form.page(0)->setModified(true);
    }
    // The default covers Cancel and also Unmodified. Should a question wrongly appear for an
    // unmodified page, it is cancelled and the recorded message fails the test.
    switch (answer) {
    case Answer::Yes:
    case Answer::YesButSaveFails:
        dialogs.messageAnswers = {ButtonYes};
        break;
    case Answer::No:
        dialogs.messageAnswers = {ButtonNo};
        break;
    default:
        dialogs.messageAnswers = {ButtonCancel};
        break;
    }
    // Used only if the open dialog appears. A drop gets the same file directly.
    dialogs.fileAnswers = {QString::fromStdString(other)};
    // Held in an optional so that the file is locked only in the failing rows, and only from after
    // the document was opened until the trigger has run.
    std::optional<Immutable> locked;
    if (answer == Answer::YesButSaveFails) {
        locked.emplace(doc);
        if (!locked->ok()) QSKIP("this volume cannot make a file immutable");
    }

    bool closed = false;
    switch (trigger) {
    case Trigger::New:
        form.New1->trigger();
        break;
    case Trigger::Open:
        form.Open1->trigger();
        break;
    case Trigger::Drop:
        QVERIFY(DropFiles(&form, {other}));
        break;
    // The event is sent directly so that its accepted flag can be read. That flag is the window's
    // answer to whether it may close.
    case Trigger::Close: {
        QCloseEvent event;
        QCoreApplication::sendEvent(&form, &event);
        closed = event.isAccepted();
        break;
    }
    case Trigger::Exit:
        // Exit gives no event to look at, so a hidden window is the sign that it closed.
        form.Exit1->trigger();
        closed = !form.isVisible();
        break;
    }
    locked.reset();

    // A save that fails must stop the action; going on would lose the edits the user asked to
    // keep.
    const bool goesOn = answer == Answer::Unmodified || answer == Answer::Yes || answer == Answer::No;
    if (answer == Answer::Unmodified) {
        QVERIFY(dialogs.messages.empty());
    } else {
        QVERIFY(!dialogs.messages.empty());
        const MessageRequest& question = dialogs.messages[0].request;
        QCOMPARE(question.title, QStringLiteral("確認"));
        QCOMPARE(question.buttons, ButtonYes | ButtonNo | ButtonCancel);
        // A failed save adds a second message after the question. In the other modified rows the
        // question is the only one.
        QCOMPARE(dialogs.messages.size(), size_t(answer == Answer::YesButSaveFails ? 2 : 1));
    }
    // Only a save that worked changes the file. No discards the edit without writing, and a failed
    // save must leave the old content whole.
    QCOMPARE(ReadBytes(doc), std::optional<std::string>(answer == Answer::Yes ? "edited" : "old"));
    // The question comes before the file dialog, so after Cancel or a failed save the dialog must
    // not appear at all.
    QCOMPARE(dialogs.fileDialogsShown.size(), size_t(trigger == Trigger::Open && goesOn ? 1 : 0));
    switch (trigger) {
    case Trigger::New:
        // A new document has an empty file name. If the action was stopped, the old name stays.
        QCOMPARE(form.fileName(), goesOn ? std::string() : doc);
        break;
    case Trigger::Open:
    case Trigger::Drop:
        QCOMPARE(form.fileName(), goesOn ? other : doc);
        break;
    case Trigger::Close:
    case Trigger::Exit:
        QCOMPARE(closed, goesOn);
        break;
    }
    if (!goesOn) {
        // Everything stays as it was, the edit included.
        QCOMPARE(form.pageCount(), 1);
        QCOMPARE(form.page(0)->toPlainText(), QStringLiteral("edited"));
        QVERIFY(form.IsModified());
        QVERIFY(form.isVisible());
    }
}

// Answering No allows the edits to be dropped, but they may go only once another file is really
// chosen. Cancelling the dialog that follows must leave the document as it was.
void tst_Commands::openNoThenCancelKeepsTheEdits() {
    QUORVENT_FOLDER(folder, Volume::Ext4);
    const std::string doc = MakeFile(folder, "doc.txt", "old", {{":s", "s"}});
    QVERIFY(!doc.empty());
    ScriptedDialogs dialogs;
    TForm1 form(doc, TestSettings());
    // The edit is in the second page, so the checks also show that the stream pages were not
    // cleared early.
    form.page(1)->setPlainText(QStringLiteral("edited"));
    form.page(1)->setModified(true);
    dialogs.messageAnswers = {ButtonNo};
    dialogs.fileAnswers = {QString()};
    form.Open1->trigger();
    QCOMPARE(dialogs.messages.size(), size_t(1));
    QCOMPARE(dialogs.fileDialogsShown, std::vector<QString>{QStringLiteral("OpenDialog1")});
    QCOMPARE(Captions(form), (std::vector<std::string>{"doc.txt", ":s"}));
    QCOMPARE(form.page(1)->toPlainText(), QStringLiteral("edited"));
    QVERIFY(form.IsModified());
    QCOMPARE(ReadBytes(doc, ":s"), std::optional<std::string>("s"));
}

void tst_Commands::drops_data() {
    QTest::addColumn<bool>("onEditor");
    QTest::addColumn<QStringList>("dropped");  // names in the test's folder
    QTest::addColumn<QString>("opens");        // empty: nothing happens, nothing is asked
    QTest::addColumn<bool>("told");            // nothing opens, and a message says why
    struct Row {
        const char* name;
        QStringList dropped;
        const char* opens;
        bool told;
    };
    // Only the first dropped item counts: "a.txt" before "b.txt" opens "a.txt", while a folder
    // before "b.txt" opens nothing. A folder is answered with a message, a missing file with
    // silence.
    const Row rows[] = {
        {"several files", {"a.txt", "b.txt"}, "a.txt", false},
        {"a folder", {"sub"}, "", true},
        {"a folder, then a file", {"sub", "b.txt"}, "", true},
        {"a missing file", {"missing.txt"}, "", false},
    };
    for (const Row& r : rows) {
        QTest::addRow("%s on the window", r.name) << false << r.dropped << QString::fromLatin1(r.opens) << r.told;
        // The editor accepts drops itself, for text, so file drops on it are checked separately
        // from those on the window.
        QTest::addRow("%s on the editor", r.name) << true << r.dropped << QString::fromLatin1(r.opens) << r.told;
    }
}

void tst_Commands::drops() {
    QFETCH(bool, onEditor);
    QFETCH(QStringList, dropped);
    QFETCH(QString, opens);
    QFETCH(bool, told);
    QUORVENT_FOLDER(folder, Volume::Ext4);
    QVERIFY(!MakeFile(folder, "a.txt", "a", {{":s", "s"}}).empty());
    QVERIFY(!MakeFile(folder, "b.txt", "b").empty());
    QVERIFY(::mkdir((folder + "/sub").c_str(), 0755) == 0);
    ScriptedDialogs dialogs;
    // If a file is to be opened, the question about the typed text is answered No and the drop
    // goes on. If nothing is to be opened, the question must not come up.
    dialogs.messageAnswers = {ButtonNo};
    TForm1 form(std::nullopt, TestSettings());
    form.page(0)->setPlainText(QStringLiteral("typed"));
    form.page(0)->setModified(true);
    std::vector<std::string> paths;
    for (const QString& name : dropped) paths.push_back(folder + "/" + name.toStdString());
    // In a scroll area drag and drop events arrive at the viewport, not at the widget around it.
    QWidget* target = onEditor ? form.page(0)->viewport() : static_cast<QWidget*>(&form);
    QVERIFY(DropFiles(target, paths));
    if (opens.isEmpty()) {
        QCOMPARE(dialogs.messages.size(), size_t(told ? 1 : 0));
        // The kind tells the notice about the folder from the save question, which would also
        // count as one message.
        if (told) QCOMPARE(dialogs.messages[0].request.kind, MessageKind::Information);
        QVERIFY(form.fileName().empty());
        QCOMPARE(form.page(0)->toPlainText(), QStringLiteral("typed"));
        QVERIFY(form.IsModified());
    } else {
        // The single message is the save question, asked because the page was modified.
        QCOMPARE(dialogs.messages.size(), size_t(1));
        QCOMPARE(form.fileName(), folder + "/" + opens.toStdString());
        // The ":s" tab shows that the dropped file's streams were read as well. "b.txt" has none,
        // so opening the wrong file would show here too.
        QCOMPARE(Captions(form), (std::vector<std::string>{opens.toStdString(), ":s"}));
    }
}

void tst_Commands::dropOfLongName() {
    QUORVENT_FOLDER(folder, Volume::Ext4);
    // Two levels of long folder names, then a file name that the first 255
    // characters of the whole path cut in two.
    std::string dir = folder;
    // Each level adds 81 characters, a slash and 80 letters, which keeps every single name within
    // what the file system takes.
    for (char c : {'d', 'e'}) {
        dir += "/" + std::string(80, c);
        QVERIFY(::mkdir(dir.c_str(), 0755) == 0);
    }
    // Makes the whole path 281 characters long whatever the test folder's length. With a folder of
    // 20 characters, dir is 182, the name 98, and 182 + 1 + 98 = 281.
    const std::string name = std::string(280 - dir.size(), 'f');
    // Makes sure that the cut at 255 falls inside the file name: with dir at most 249 long, at
    // least 5 letters of the name are left before it.
    QVERIFY(dir.size() < 250);
    const std::string whole = MakeFile(dir, name, "whole", {{":s", "s"}});
    QVERIFY(whole.size() > 255);
    const std::string cut = whole.substr(0, 255);
    // A second file sits exactly at the shortened path, with other text and no stream. A drop that
    // lost the end of the name would open this one, and the checks below would tell them apart.
    QCOMPARE(MakeFile(dir, cut.substr(dir.size() + 1), "cut"), cut);
    TForm1 form(std::nullopt, TestSettings());
    QVERIFY(DropFiles(&form, {whole}));
    QCOMPARE(form.fileName(), whole);
    QCOMPARE(form.page(0)->toPlainText(), QStringLiteral("whole"));
    QCOMPARE(form.pageCount(), 2);
}

void tst_Commands::noEditorHasFocus_data() {
    QTest::addColumn<QString>("how");
    for (const char* how : {"start-up", "New", "Open", "drop"}) QTest::newRow(how) << QString::fromLatin1(how);
}

// After start-up, New, Open or a drop, no editor may hold the focus. Start-up leaves it on the tab
// strip, the others on the window itself. Both places are then put through the same checks: typing
// changes nothing, the window's shortcuts work, and Tab leads to the editor.
void tst_Commands::noEditorHasFocus() {
    QFETCH(QString, how);
    QUORVENT_FOLDER(folder, Volume::Ext4);
    const std::string doc = MakeFile(folder, "doc.txt", "doc", {{":s", "s"}});
    const std::string other = MakeFile(folder, "other.txt", "other", {{":t", "t"}});
    QVERIFY(!doc.empty() && !other.empty());
    ScriptedDialogs dialogs;
    dialogs.fileAnswers = {QString::fromStdString(other)};
    TForm1 form(doc, TestSettings());
    QVERIFY(Activate(form));
    QWidget* tabStrip = form.PageControl1->tabBar();
    // The focus may arrive shortly after the window becomes active, so this waits for it.
    QTRY_COMPARE(Focus(), tabStrip);
    if (how != QLatin1String("start-up")) {
        // The user is in the editor when the document is replaced.
        Press(QKeySequence(Qt::Key_Tab));
        QCOMPARE(Focus(), static_cast<QWidget*>(form.page(0)));
        if (how == QLatin1String("New")) Press(QKeySequence(Qt::CTRL | Qt::Key_N));
        if (how == QLatin1String("Open")) Press(QKeySequence(Qt::CTRL | Qt::Key_O));
        if (how == QLatin1String("drop")) QVERIFY(DropFiles(form.page(0)->viewport(), {other}));
        // Confirms that the document was really replaced before the focus is judged.
        QCOMPARE(form.fileName(), how == QLatin1String("New") ? std::string() : other);
        QCOMPARE(Focus(), static_cast<QWidget*>(&form));
    }
    QWidget* holder = Focus();
    // Taken before typing, so that the comparison works for pages that already hold text from a
    // file.
    std::vector<QString> texts;
    for (int i = 0; i < form.pageCount(); ++i) texts.push_back(form.page(i)->toPlainText());

    // Typing and the edit commands reach no editor...
    QGuiApplication::clipboard()->setText(QStringLiteral("clip"));
    QTest::keyClicks(Focus(), "abc");
    Press(QKeySequence(Qt::CTRL | Qt::Key_V));
    for (int i = 0; i < form.pageCount(); ++i) QCOMPARE(form.page(i)->toPlainText(), texts[i]);
    QVERIFY(!form.IsModified());
    // ...while the other menus' shortcuts work.
    form.Save1->setEnabled(false);
    Press(QKeySequence(Qt::CTRL | Qt::Key_S));
    // The item was turned off just above. Seeing it on again shows that the File menu's handler
    // ran for the shortcut although no editor has the focus.
    QVERIFY(form.Save1->isEnabled());
    const int pageBefore = form.PageControl1->currentIndex();
    Press(QKeySequence(Qt::CTRL | Qt::Key_F6));
    // New leaves one page, so there the index stays. The other cases have two and start on the
    // first, so it goes up by one.
    QCOMPARE(form.PageControl1->currentIndex(), form.pageCount() > 1 ? pageBefore + 1 : pageBefore);
    // Changing pages must not pull the focus into the editor of the new page.
    QCOMPARE(Focus(), holder);

    // Tab goes through the tab strip, first in the window's tab order, into
    // the editor of the shown page.
    if (holder != tabStrip) {
        Press(QKeySequence(Qt::Key_Tab));
        QCOMPARE(Focus(), tabStrip);
    }
    Press(QKeySequence(Qt::Key_Tab));
    QCOMPARE(Focus(), static_cast<QWidget*>(form.activePage()));
    QTest::keyClicks(Focus(), "abc");
    // Looks for the typed letters anywhere, because the page may already hold the file's text.
    QVERIFY(form.activePage()->toPlainText().contains(QStringLiteral("abc")));
}

void tst_Commands::reactivationFocus() {
    TForm1 form(std::nullopt, TestSettings());
    // A second top-level window whose only use is to take the activation away from the form and
    // give it back.
    QWidget elsewhere;
    QVERIFY(Activate(form));
    Press(QKeySequence(Qt::Key_Tab));
    QCOMPARE(Focus(), static_cast<QWidget*>(form.page(0)));
    // Coming back, the editor that had the focus has it again.
    QVERIFY(Activate(elsewhere));
    QVERIFY(Activate(form));
    QCOMPARE(Focus(), static_cast<QWidget*>(form.page(0)));
    // With no control holding it, the first of the tab order takes it, as at
    // start-up.
    Press(QKeySequence(Qt::CTRL | Qt::Key_N));
    QCOMPARE(Focus(), static_cast<QWidget*>(&form));
    QVERIFY(Activate(elsewhere));
    QVERIFY(Activate(form));
    QCOMPARE(Focus(), static_cast<QWidget*>(form.PageControl1->tabBar()));
}

// The file exists and can be read; only the injected fault makes its first open fail. That failure
// has to be reported in a message, with the wait cursor taken back and the window still usable.
void tst_Commands::openErrorIsReported() {
    QUORVENT_FOLDER(folder, Volume::Ext4);
    const std::string target = MakeFile(folder, "refused.txt", "x");
    QVERIFY(!target.empty());
    ScriptedDialogs dialogs;
    dialogs.fileAnswers = {QString::fromStdString(target)};
    TForm1 form(std::nullopt, TestSettings());
    {
        // The override lives only inside this block, so the second open further down reaches the
        // file normally.
        platform::posix::SyscallsOverride faults;
        g_refusedPath = target;
        // Cleared first, so that a non-null value afterwards can only come from this refusal.
        g_cursorAtRefusal = nullptr;
        faults->open = RefusingOpen;
        form.Open1->trigger();
        g_refusedPath.clear();
    }
    QVERIFY(g_cursorAtRefusal);
    // The wait cursor has to be up while the file is being opened, and gone again once the error
    // has been shown.
    QCOMPARE(g_shapeAtRefusal, Qt::WaitCursor);
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QCOMPARE(dialogs.messages.size(), size_t(1));
    const MessageRequest& report = dialogs.messages[0].request;
    QCOMPARE(report.kind, MessageKind::Error);
    QCOMPARE(report.title, QStringLiteral("Quorvent"));
    QVERIFY(report.text.contains(QString::fromStdString(target)));
    // The window keeps the name of the refused file and has one page, although nothing could be
    // read.
    QCOMPARE(form.fileName(), target);
    QCOMPARE(form.pageCount(), 1);
    // The window goes on working.
    dialogs.fileAnswers = {QString::fromStdString(target)};
    form.Open1->trigger();
    // The same path now opens, and the message count stays at one: the second attempt reports
    // nothing.
    QCOMPARE(form.page(0)->toPlainText(), QStringLiteral("x"));
    QCOMPARE(dialogs.messages.size(), size_t(1));
}

void tst_Commands::fileDialogsRemember_data() {
    QTest::addColumn<QKeySequence>("key");
    QTest::addColumn<QString>("dialogName");
    QTest::newRow("open") << QKeySequence(Qt::CTRL | Qt::Key_O) << "OpenDialog1";
    QTest::newRow("save as") << QKeySequence(Qt::Key_F12) << "SaveDialog1";
}

// A confirmed use is remembered and a cancelled one is not. The scripted user changes the filter
// each time, so the next showing tells whether the change was kept or undone.
void tst_Commands::fileDialogsRemember() {
    QFETCH(QKeySequence, key);
    QFETCH(QString, dialogName);
    QUORVENT_FOLDER(folder, Volume::Ext4);
    const std::string chosen = MakeFile(folder, "chosen.dat", "c");
    QVERIFY(!chosen.empty());
    UserDialogs dialogs;
    TForm1 form(std::nullopt, TestSettings());
    // Made on first use, not with the window.
    QVERIFY(!form.findChild<QFileDialog*>(dialogName));
    QVERIFY(Activate(form));

    // First use: confirmed with the second filter. Second use: another
    // filter and folder, then cancelled. Third use: as the first left it.
    dialogs.filterPicks = {1, 0, 1};
    // Traced through: use 0 starts on filter 0 and confirms with 1. Use 1 starts on 1, moves to 0
    // and the root folder, then cancels. Use 2 must start on 1 and in the chosen file's folder
    // again.
    dialogs.fileAnswers = {QString::fromStdString(chosen), QString(), QString()};
    for (int use = 0; use < 3; ++use) Press(key);
    QCOMPARE(dialogs.uses.size(), size_t(3));
    auto* dialog = form.findChild<QFileDialog*>(dialogName);
    QVERIFY(dialog);
    const QStringList filters = dialog->nameFilters();
    QCOMPARE(filters.size(), 2);
    // What the user sees of each entry, and the pattern it matches.
    const std::pair<const char*, const char*> entries[] = {{"テキストファイル(*.txt)", "*.txt"}, {"全て(*.*)", "*"}};
    for (int i = 0; i < 2; ++i) {
        // A stored filter is the label followed by the pattern in brackets, so the second one is
        // "全て(*.*) (*)". The pattern "*" also matches names without a dot, which "*.*" would not.
        QCOMPARE(filters[i], QString::fromUtf8(entries[i].first) + QStringLiteral(" (") +
                                 QString::fromLatin1(entries[i].second) + QLatin1Char(')'));
    }
    // The dialog is made once and used again, so its state carries over from one use to the next.
    for (const UserDialogs::Use& use : dialogs.uses) QCOMPARE(use.dialog, dialog);
    // The dialog names its selected entry as shown, without the pattern.
    QCOMPARE(dialogs.uses[0].filter, QString::fromUtf8(entries[0].first));
    for (int use = 1; use <= 2; ++use) {
        QCOMPARE(dialogs.uses[use].filter, QString::fromUtf8(entries[1].first));
        QCOMPARE(dialogs.uses[use].folder, QString::fromStdString(folder));
        // The file confirmed in the first use is selected again, even after the cancelled use in
        // between.
        QCOMPARE(dialogs.uses[use].files, QStringList{QString::fromStdString(chosen)});
    }
}

void tst_Commands::fileDialogsStartWhereTheFileIs_data() {
    QTest::addColumn<QKeySequence>("key");
    QTest::addColumn<QString>("caption");
    QTest::newRow("open") << QKeySequence(Qt::CTRL | Qt::Key_O) << QStringLiteral("開く");
    QTest::newRow("save as") << QKeySequence(Qt::Key_F12) << QStringLiteral("名前をつけて保存");
}

// Not the folder the program was started in (under Program Files, from the
// Start menu on Windows): the user's documents, then the open file's folder.
void tst_Commands::fileDialogsStartWhereTheFileIs() {
    QFETCH(QKeySequence, key);
    QFETCH(QString, caption);
    QUORVENT_FOLDER(folder, Volume::Ext4);
    const std::string file = MakeFile(folder, "here.txt", "h");
    QVERIFY(!file.empty());
    // A home of the test's own with its documents folder, and the program
    // started in another folder.
    const QByteArray home = qgetenv("HOME");
    // Puts HOME back however the test ends, since a failing check returns from the function at
    // once.
    const auto restore = qScopeGuard([&] { qputenv("HOME", home); });
    qputenv("HOME", QByteArray::fromStdString(folder));
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Stops here if the documents folder does not follow HOME, because the next step would then
    // create a folder outside the test's own.
    QVERIFY(documents.startsWith(QString::fromStdString(folder)));
    // The folder has to exist, or the dialog could not start in it.
    QVERIFY(QDir().mkpath(documents));
    UserDialogs dialogs;
    TForm1 form(std::nullopt);
    QVERIFY(Activate(form));
    // Both uses are cancelled, so no confirmed choice can explain where the second one starts.
    dialogs.fileAnswers = {QString(), QString()};
    Press(key);
    QCOMPARE(dialogs.uses.size(), size_t(1));
    // The window has no file yet, so the dialog starts in the documents folder.
    QCOMPARE(dialogs.uses[0].folder, documents);
    QCOMPARE(dialogs.uses[0].dialog->windowTitle(), caption);

    QVERIFY(form.OpenDocument(file));
    Press(key);
    QCOMPARE(dialogs.uses.size(), size_t(2));
    // Opening a file moves the starting folder to that file's, even though the dialog was left at
    // the root folder when it was cancelled.
    QCOMPARE(dialogs.uses[1].folder, QString::fromStdString(folder));
}

void tst_Commands::sessionEndWithoutInteraction() {
    // Qt's session manager is found as a child of the application object. Where there is none, the
    // signal below has no argument to carry.
    auto* manager = qApp->findChild<QSessionManager*>();
    if (!manager) QSKIP("no session manager on this platform");
    // The rule tested here holds only where the session manager refuses interaction; elsewhere the
    // question may be asked.
    if (manager->allowsInteraction()) QSKIP("this platform's session manager allows interaction");
    QUORVENT_FOLDER(folder, Volume::Ext4);
    const std::string doc = MakeFile(folder, "doc.txt", "old");
    ScriptedDialogs dialogs;
    // A Yes is waiting on purpose: a question that was asked after all would save the file and
    // fail the last check too.
    dialogs.messageAnswers = {ButtonYes};
    TForm1 form(doc, TestSettings());
    form.page(0)->setPlainText(QStringLiteral("edited"));
    form.page(0)->setModified(true);
    // A question nobody may answer is not asked; the edits are kept.
    emit qApp->commitDataRequest(*manager);
    QVERIFY(dialogs.messages.empty());
    QVERIFY(form.IsModified());
    QCOMPARE(ReadBytes(doc), std::optional<std::string>("old"));
}

// The tests use widgets, so this main makes a full QApplication, which needs a platform plugin to
// run on.
QTEST_MAIN(tst_Commands)
#include "tst_commands.moc"
