// Finding in the window, driven by keys: the find bar in a page, replacing,
// the search across every page and its panel, going to a line, the status
// bar's texts and the zoom keys.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QStatusBar>
#include <QStyleFactory>
#include <QTest>
#include <QTreeView>
#include <random>

#include "app/Unit1.h"
#include "app/find_bar.h"
#include "app/find_results.h"
#include "app/status_line.h"
#include "app/text_bridge.h"
#include "app_test_support.h"
#include "scripted_dialogs.h"
#include "support/reserved_names.h"

using namespace quorvent;
using namespace quorvent::app;
using namespace quorvent::app::testing;
using testbed::Volume;

namespace {

// Into the shown page's editor, as Tab from the tab strip does.
void IntoEditor(TForm1& form) {
    form.activePage()->setFocus(Qt::TabFocusReason);
    QCOMPARE(Focus(), static_cast<QWidget*>(form.activePage()));
}

QString Selected(TMemo* editor) { return editor->selectedText(); }

// A hit as "caption|line|the bytes matched".
QString Describe(const StreamHit& hit, std::string_view text) {
    return QStringLiteral("%1|%2|%3")
        .arg(QString::fromStdString(hit.caption))
        .arg(hit.line)
        .arg(QString::fromUtf8(text.substr(hit.match.begin, hit.match.end - hit.match.begin)));
}

QPushButton* Button(QWidget* bar, const QString& text) {
    for (QPushButton* button : bar->findChildren<QPushButton*>())
        if (button->text() == text) return button;
    return nullptr;
}

// The code page a test switched to goes back to UTF-8 however the test ends.
struct CodePageGuard {
    explicit CodePageGuard(unsigned id) { SetCodePage(core::CodePage(id)); }
    ~CodePageGuard() { SetCodePage(core::CodePage(core::CodePage::kUtf8)); }
};

bool Marked(TMemo* editor, long pos) {
    return editor->SendScintilla(QsciScintillaBase::SCI_INDICATORALLONFOR, static_cast<unsigned long>(pos)) & (1 << 8);
}

}  // namespace

class tst_Find : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void searches_data();
    void searches();
    void resultsPanel_data();
    void resultsPanel();
    void selectedResultReadableInEveryColumn();
    void findBarKeys();
    void replaceWithUndo();
    void replaceRefusedOnReadOnlyPages_data();
    void replaceRefusedOnReadOnlyPages();
    void goToLine();
    void statusBar_data();
    void statusBar();
    void statusBarTextsFit();
    void statusBarColumnAlongLongLine();
    void statusBarOfAPageOpenedLater();
    void statusBarAtTheFirstWidth_data();
    void statusBarAtTheFirstWidth();
    void sizeInTheStreamsOwnBytes_data();
    void sizeInTheStreamsOwnBytes();
    void readOnlyNoteGoesWhenASaveEnds();
    void f3ThroughStreamResults();
    void staleMessagesGo_data();
    void staleMessagesGo();
    void zoomKeys();
};

void tst_Find::initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

void tst_Find::searches_data() {
    QTest::addColumn<QByteArray>("main");
    QTest::addColumn<QByteArray>("stream");  // the bytes of ":s", if not empty
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<bool>("wholeWord");
    QTest::addColumn<bool>("regex");
    QTest::addColumn<QStringList>("hits");
    const QByteArray none;
    QTest::newRow("case folded") << QByteArray("Apple apple\nAPPLE") << none << "apple" << false << false << false
                                 << QStringList{"f.txt|1|Apple", "f.txt|1|apple", "f.txt|2|APPLE"};
    QTest::newRow("case counts") << QByteArray("Apple apple\nAPPLE") << none << "apple" << true << false << false
                                 << QStringList{"f.txt|1|apple"};
    QTest::newRow("whole word") << QByteArray("cat concat\r\ncats cat.") << none << "cat" << false << true << false
                                << QStringList{"f.txt|1|cat", "f.txt|2|cat"};
    QTest::newRow("regular expression") << QByteArray("a1 b22\r\nc333") << none << "[a-z]\\d{2,}" << false << false
                                        << true << QStringList{"f.txt|1|b22", "f.txt|2|c333"};
    QTest::newRow("across a CR LF") << QByteArray("x end\r\nstart end\r\n\r\nstart") << none << "end\\r\\nstart"
                                    << false << false << true << QStringList{"f.txt|1|end\r\nstart"};
    QTest::newRow("Japanese") << QByteArray("日本語のテキスト\r\nにほん 日本") << none << "日本" << false << false
                              << false << QStringList{"f.txt|1|日本", "f.txt|2|日本"};
    QTest::newRow("Japanese, regular expression") << QByteArray("日本語のテキスト") << none << "の.+ス" << false
                                                  << false << true << QStringList{"f.txt|1|のテキス"};
    QTest::newRow("case folded beyond ASCII") << QByteArray("Ärger ärger") << none << "ärger" << false << false << false
                                              << QStringList{"f.txt|1|Ärger", "f.txt|1|ärger"};
    QTest::newRow("hidden page") << QByteArray("nothing here") << QByteArray("one\nthe needle\n") << "needle" << false
                                 << false << false << QStringList{":s|2|needle"};
    QTest::newRow("hex page") << QByteArray("needle\n") << QByteArray("\0\0\0\0\0\0\0\0needle\0\0\0\0\0\0\0\0\0\0", 24)
                              << "needle" << true << false << false << QStringList{"f.txt|1|needle", ":s|1|needle"};
}

// The same query in the find bar (on the first page) and across every
// page: the same matches.
void tst_Find::searches() {
    QFETCH(QByteArray, main);
    QFETCH(QByteArray, stream);
    QFETCH(QString, query);
    QFETCH(bool, matchCase);
    QFETCH(bool, wholeWord);
    QFETCH(bool, regex);
    QFETCH(QStringList, hits);
    QUORVENT_FOLDER(folder, Volume::Ext4);
    Streams streams;
    if (!stream.isEmpty()) streams.emplace_back(":s", stream.toStdString());
    const std::string path = MakeFile(folder, "f.txt", main.toStdString(), streams);
    QVERIFY(!path.empty());
    TForm1 form(path, TestSettings());
    QVERIFY(Activate(form));
    IntoEditor(form);

    Press(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
    QCOMPARE(Focus(), static_cast<QWidget*>(form.FindBar1->findField()));
    form.FindBar1->matchCaseBox()->setChecked(matchCase);
    form.FindBar1->wholeWordBox()->setChecked(wholeWord);
    form.FindBar1->regexBox()->setChecked(regex);
    TypeKeys(Focus(), query);
    Press(QKeySequence(Qt::Key_Return));
    QVERIFY(form.FindResults1->isVisible());
    // Pages not yet shown were searched in the bytes they hold.
    if (!stream.isEmpty()) QVERIFY(!form.PageControl1->madeWidget(1));
    QStringList found;
    for (const StreamHit& hit : form.FindResults1->hits()) {
        const std::string bytes = hit.page == 0 ? main.toStdString() : stream.toStdString();  // the pages are unedited
        found << Describe(hit, bytes);
    }
    QCOMPARE(found, hits);
    QCOMPARE(form.FindResults1->list()->model()->rowCount(), static_cast<int>(hits.size()));
    // The list shows each hit's page, line and the text around it.
    const QAbstractItemModel* rows = form.FindResults1->list()->model();
    const StreamHit& firstHit = form.FindResults1->hits().front();
    QCOMPARE(rows->index(0, 0).data().toString(),
             QString::fromStdString(firstHit.page == 0 ? "f.txt" : firstHit.caption));
    QVERIFY(rows->index(0, 1).data().toString().startsWith(QString::number(firstHit.line)));
    QVERIFY(rows->index(0, 2).data().toString().contains(hits.front().section(QLatin1Char('|'), 2).left(2)));

    // Activating the last hit shows its page with the hit selected: its
    // digits on a hex page.
    QTreeView* list = form.FindResults1->list();
    list->setFocus();
    list->setCurrentIndex(list->model()->index(list->model()->rowCount() - 1, 0));
    Press(QKeySequence(Qt::Key_Return));
    const StreamHit& last = form.FindResults1->hits().back();
    QCOMPARE(form.PageControl1->currentIndex(), last.page);
    TMemo* shown = form.activePage();
    QCOMPARE(Focus(), static_cast<QWidget*>(shown));
    const QString lastText = hits.back().section(QLatin1Char('|'), 2);
    if (last.hex) {
        QVERIFY(shown->hexView());
        QCOMPARE(Selected(shown), QStringLiteral("6e 65 65 64 6c 65"));
    } else {
        QCOMPARE(Selected(shown), lastText);
    }

    // In the page: Ctrl+F, Enter, then F3 through the first page's hits,
    // round to the first again.
    Press(QKeySequence(Qt::CTRL | Qt::Key_F6));
    if (form.PageControl1->currentIndex() != 0) Press(QKeySequence(Qt::CTRL | Qt::Key_F6));
    TMemo* first = form.page(0);
    first->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, 0);
    QStringList onFirst;
    for (const QString& hit : hits)
        if (hit.startsWith(QLatin1String("f.txt|"))) onFirst << hit.section(QLatin1Char('|'), 2);
    Press(QKeySequence(Qt::CTRL | Qt::Key_F));
    QCOMPARE(Focus(), static_cast<QWidget*>(form.FindBar1->findField()));
    QCOMPARE(form.FindBar1->findField()->text(), query);
    Press(QKeySequence(Qt::Key_Return));
    for (int i = 0; i < onFirst.size(); ++i) {
        QCOMPARE(Selected(first), onFirst[i]);
        QVERIFY(form.FindBar1->message().isEmpty());
        Press(QKeySequence(Qt::Key_F3));
    }
    if (!onFirst.isEmpty()) {
        QCOMPARE(Selected(first), onFirst[0]);
        QVERIFY(form.FindBar1->message().contains(QStringLiteral("先頭から")));
    }
}

// The panel's summary and what it lists: a query that cannot be searched,
// one found nowhere, and more hits than are listed, spread over two pages:
// the list stops at its limit inside the second, hidden page.
void tst_Find::resultsPanel_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("regex");
    QTest::addColumn<int>("listed");
    QTest::addColumn<QString>("summary");
    QTest::newRow("bad regular expression") << "a(" << true << 0 << QStringLiteral("正規表現が正しくありません");
    QTest::newRow("found nowhere") << "zz" << false << 0 << QStringLiteral("「zz」はどのストリームにも見つかりません");
    QTest::newRow("over the limit") << "a" << false << static_cast<int>(FindResults::kMostHits)
                                    << QStringLiteral(
                                           "「a」: 2 ページで 10000 件 (最初の 10000 件だけを表示しています)");
}

void tst_Find::resultsPanel() {
    QFETCH(QString, query);
    QFETCH(bool, regex);
    QFETCH(int, listed);
    QFETCH(QString, summary);
    QUORVENT_FOLDER(folder, Volume::Tmpfs);
    std::string lines;
    for (int i = 0; i < 6000; ++i) lines += "a\n";
    const std::string path = MakeFile(folder, "many.txt", lines, {{":s", "b\n" + lines}});
    QVERIFY(!path.empty());
    TForm1 form(path, TestSettings());
    QVERIFY(Activate(form));

    QCOMPARE(form.FindResults1->search(SearchQuery{query, true, false, regex}), static_cast<std::size_t>(listed));
    QVERIFY(form.FindResults1->isVisible());
    QVERIFY2(form.FindResults1->summary().startsWith(summary), qPrintable(form.FindResults1->summary()));
    QCOMPARE(form.FindResults1->list()->model()->rowCount(), listed);
    if (listed == 0) return;
    // The 4,000th "a" of ":s", below its first line "b".
    const StreamHit& last = form.FindResults1->hits().back();
    QCOMPARE(QString::fromStdString(last.caption), QStringLiteral(":s"));
    QCOMPARE(last.line, std::size_t{4001});
    QCOMPARE(last.match, (core::Match{8000, 8001}));
    QCOMPARE(form.FindResults1->hits()[5999].page, 0);
    QCOMPARE(form.FindResults1->hits()[6000].page, 1);
}

namespace {

// A selection drawn as Windows' own style draws it: a light fill with the
// row's text in the text colour, whatever the palette's highlight pair says.
class LightSelectionStyle : public QProxyStyle {
public:
    LightSelectionStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        if (element == CE_ItemViewItem && (option->state & State_Selected)) {
            if (const auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(option)) {
                QStyleOptionViewItem light = *item;
                light.palette.setColor(QPalette::Highlight, QColor(0xd9, 0xd9, 0xd9));
                light.palette.setColor(QPalette::HighlightedText, light.palette.color(QPalette::Text));
                QProxyStyle::drawControl(element, &light, painter, widget);
                return;
            }
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

// How many pixels of the area are dark: the black text on the light fill.
int DarkPixels(const QImage& image, const QRect& area) {
    int dark = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (QColor(image.pixel(x, y)).lightness() < 96) ++dark;
    return dark;
}

}  // namespace

void tst_Find::selectedResultReadableInEveryColumn() {
    QUORVENT_FOLDER(folder, Volume::Tmpfs);
    const std::string path = MakeFile(folder, "sel.txt", "MMMM WWWW MMMM\nMMMM\n");
    QVERIFY(!path.empty());
    TForm1 form(path);
    QVERIFY(Activate(form));
    QCOMPARE(form.FindResults1->search(SearchQuery{QStringLiteral("MMMM"), true, false, false}), std::size_t{3});
    QTreeView* list = form.FindResults1->list();
    LightSelectionStyle style;
    list->setStyle(&style);
    QPalette palette = list->palette();
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    list->setPalette(palette);
    list->setCurrentIndex(list->model()->index(0, 0));
    QVERIFY(list->selectionModel()->isRowSelected(0, QModelIndex()));
    const QImage shot = list->viewport()->grab().toImage();
    for (int column = 0; column < 3; ++column) {
        const QRect cell = list->visualRect(list->model()->index(0, column)) & shot.rect();
        QVERIFY(!cell.isEmpty());
        QVERIFY2(DarkPixels(shot, cell) > 10, qPrintable(QStringLiteral("column %1").arg(column)));
    }
    list->setStyle(nullptr);
}

void tst_Find::findBarKeys() {
    QUORVENT_FOLDER(folder, Volume::Ext4);
    const std::string path = MakeFile(folder, "k.txt", "one two one\r\nthree one", {{":b", "one more"}});
    QVERIFY(!path.empty());
    TForm1 form(path, TestSettings());
    QVERIFY(Activate(form));
    IntoEditor(form);
    TMemo* editor = form.page(0);
    // The selection is what Ctrl+F looks for.
    editor->SendScintilla(QsciScintillaBase::SCI_SETSEL, 4, 7L);
    Press(QKeySequence(Qt::CTRL | Qt::Key_F));
    QLineEdit* field = form.FindBar1->findField();
    QCOMPARE(Focus(), static_cast<QWidget*>(field));
    QCOMPARE(field->text(), QStringLiteral("two"));

    // The edit commands work in the field: select all, paste.
    QGuiApplication::clipboard()->setText(QStringLiteral("one"));
    Press(QKeySequence(Qt::CTRL | Qt::Key_A));
    Press(QKeySequence(Qt::CTRL | Qt::Key_V));
    QCOMPARE(field->text(), QStringLiteral("one"));

    // Enter and F3 go forward from the selection, Shift+F3 back; past the
    // end the search wraps and says so.
    editor->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, 0);
    Press(QKeySequence(Qt::Key_Return));
    QCOMPARE(editor->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART), 0L);
    Press(QKeySequence(Qt::Key_F3));
    QCOMPARE(editor->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART), 8L);
    Press(QKeySequence(Qt::Key_F3));
    QCOMPARE(editor->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART), 19L);
    QVERIFY(form.FindBar1->message().isEmpty());
    Press(QKeySequence(Qt::Key_F3));
    QCOMPARE(editor->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART), 0L);
    QVERIFY(form.FindBar1->message().contains(QStringLiteral("先頭から")));
    Press(QKeySequence(Qt::SHIFT | Qt::Key_F3));
    QCOMPARE(editor->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART), 19L);
    QVERIFY(form.FindBar1->message().contains(QStringLiteral("末尾から")));
    QCOMPARE(Focus(), static_cast<QWidget*>(field));
    // Every match on view is marked.
    QTRY_VERIFY(Marked(editor, 0) && Marked(editor, 9) && Marked(editor, 20));
    QVERIFY(!Marked(editor, 4));

    // Nothing to find: said so, the selection stays.
    field->setText(QStringLiteral("absent"));
    Press(QKeySequence(Qt::Key_F3));
    QVERIFY(form.FindBar1->message().contains(QStringLiteral("見つかりません")));
    QCOMPARE(editor->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART), 19L);

    // Ctrl+F6 still turns the pages from the bar; Esc closes the bar and
    // gives the focus to the page on view.
    Press(QKeySequence(Qt::CTRL | Qt::Key_F6));
    QCOMPARE(form.PageControl1->currentIndex(), 1);
    Press(QKeySequence(Qt::Key_Escape));
    QVERIFY(!form.FindBar1->isVisible());
    QCOMPARE(Focus(), static_cast<QWidget*>(form.page(1)));
    QVERIFY(!Marked(editor, 0));
    Press(QKeySequence(Qt::CTRL | Qt::Key_F6));
    QCOMPARE(Focus(), static_cast<QWidget*>(editor));

    // F3 with the bar closed finds the last word again, and the typing
    // stays in the page; the edit keys still act on the page.
    field->setText(QStringLiteral("three"));
    Press(QKeySequence(Qt::Key_F3));
    QCOMPARE(Selected(editor), QStringLiteral("three"));
    QCOMPARE(Focus(), static_cast<QWidget*>(editor));
    QTest::keyClicks(editor, QStringLiteral("3"));
    QCOMPARE(PageText(editor), QStringLiteral("one two one\n3 one"));
    Press(QKeySequence(Qt::CTRL | Qt::Key_Z));
    QCOMPARE(PageText(editor), QStringLiteral("one two one\nthree one"));

    // A regular expression that does not compile says why.
    Press(QKeySequence(Qt::CTRL | Qt::Key_F));
    form.FindBar1->regexBox()->setChecked(true);
    field->setText(QStringLiteral("(unclosed"));
    Press(QKeySequence(Qt::Key_Return));
    QVERIFY(form.FindBar1->message().contains(QStringLiteral("正規表現")));
}

void tst_Find::replaceWithUndo() {
    QUORVENT_FOLDER(folder, Volume::Ext4);
    const std::string path = MakeFile(folder, "r.txt", "cat cat\r\nconcat cat");
    QVERIFY(!path.empty());
    TForm1 form(path, TestSettings());
    QVERIFY(Activate(form));
    IntoEditor(form);
    TMemo* editor = form.page(0);
    Press(QKeySequence(Qt::CTRL | Qt::Key_H));
    QVERIFY(form.FindBar1->replaceField()->isVisible());
    QTest::keyClicks(Focus(), QStringLiteral("cat"));
    form.FindBar1->wholeWordBox()->setChecked(true);
    form.FindBar1->replaceField()->setFocus();
    QTest::keyClicks(Focus(), QStringLiteral("dog"));

    // Enter in the replacement: the first Enter finds, the next replaces
    // that match and finds the one after.
    editor->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, 0);
    Press(QKeySequence(Qt::Key_Return));
    QCOMPARE(Selected(editor), QStringLiteral("cat"));
    Press(QKeySequence(Qt::Key_Return));
    QCOMPARE(PageText(editor), QStringLiteral("dog cat\nconcat cat"));
    QCOMPARE(editor->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART), 4L);

    // すべて置換 is one step of undo.
    QTest::mouseClick(Button(form.FindBar1, QStringLiteral("すべて置換(&A)")), Qt::LeftButton);
    QCOMPARE(PageText(editor), QStringLiteral("dog dog\nconcat dog"));
    QVERIFY(form.FindBar1->message().contains(QStringLiteral("2 件")));
    QVERIFY(form.IsModified());
    IntoEditor(form);
    Press(QKeySequence(Qt::CTRL | Qt::Key_Z));
    QCOMPARE(PageText(editor), QStringLiteral("dog cat\nconcat cat"));
    Press(QKeySequence(Qt::CTRL | Qt::Key_Z));
    QCOMPARE(PageText(editor), QStringLiteral("cat cat\nconcat cat"));

    // A regular expression's groups in the replacement.
    Press(QKeySequence(Qt::CTRL | Qt::Key_H));
    form.FindBar1->wholeWordBox()->setChecked(false);
    form.FindBar1->regexBox()->setChecked(true);
    form.FindBar1->findField()->setText(QStringLiteral("(con)(cat)"));
    form.FindBar1->replaceField()->setText(QStringLiteral("\\2-\\1"));
    QTest::mouseClick(Button(form.FindBar1, QStringLiteral("すべて置換(&A)")), Qt::LeftButton);
    QCOMPARE(PageText(editor), QStringLiteral("cat cat\ncat-con cat"));
}

void tst_Find::replaceRefusedOnReadOnlyPages_data() {
    QTest::addColumn<std::string>("bytes");
    QTest::addColumn<std::string>("stream");
    QTest::addColumn<QString>("reason");
    QTest::newRow("reserved") << std::string("the word") << testhelp::kThirdReserved
                              << QStringLiteral("予約されたストリーム");
    QTest::newRow("hex") << std::string("\0\0\0\0\0\0\0\0word\0\0\0\0\0\0\0\0", 20) << std::string(":bin")
                         << QStringLiteral("16進表示");
}

void tst_Find::replaceRefusedOnReadOnlyPages() {
    QFETCH(std::string, bytes);
    QFETCH(std::string, stream);
    QFETCH(QString, reason);
    QUORVENT_FOLDER(folder, Volume::Ext4);
    const std::string path = MakeFile(folder, "ro.txt", "main", {{stream, bytes}});
    QVERIFY(!path.empty());
    TForm1 form(path, TestSettings());
    QVERIFY(Activate(form));
    Press(QKeySequence(Qt::CTRL | Qt::Key_F6));
    IntoEditor(form);
    TMemo* page = form.page(1);
    const std::string before(page->documentBytes());
    Press(QKeySequence(Qt::CTRL | Qt::Key_H));
    QTest::keyClicks(Focus(), QStringLiteral("word"));
    form.FindBar1->replaceField()->setText(QStringLiteral("else"));
    QTest::mouseClick(Button(form.FindBar1, QStringLiteral("すべて置換(&A)")), Qt::LeftButton);
    QCOMPARE(std::string(page->documentBytes()), before);
    QVERIFY2(form.FindBar1->message().contains(reason), qPrintable(form.FindBar1->message()));
    QVERIFY(!form.IsModified());
    // Finding still works there.
    Press(QKeySequence(Qt::Key_F3));
    QVERIFY(page->hasSelectedText());
}

void tst_Find::goToLine() {
    QUORVENT_FOLDER(folder, Volume::Ext4);
    const std::string path = MakeFile(folder, "g.txt", "1\r\n2\r\n3\r\n4\r\n5");
    QVERIFY(!path.empty());
    ScriptedDialogs dialogs;
    TForm1 form(path, TestSettings());
    QVERIFY(Activate(form));
    dialogs.inputAnswers = {QStringLiteral("0"), QStringLiteral("six"), QStringLiteral("6"), QStringLiteral(" 4 ")};
    Press(QKeySequence(Qt::CTRL | Qt::Key_G));
    QCOMPARE(dialogs.inputsShown, 4);
    const QStringList texts = dialogs.texts();
    QCOMPARE(texts.size(), 3);
    QVERIFY2(texts[0].contains(QStringLiteral("0 行目はありません")) && texts[0].contains(QStringLiteral("5 行目まで")),
             qPrintable(texts[0]));
    QVERIFY2(texts[1].contains(QStringLiteral("「six」は行番号ではありません")), qPrintable(texts[1]));
    QVERIFY2(texts[2].contains(QStringLiteral("6 行目はありません")), qPrintable(texts[2]));
    for (const AskedMessage& m : dialogs.messages) QCOMPARE(m.request.kind, MessageKind::Warning);
    TMemo* editor = form.page(0);
    QCOMPARE(Focus(), static_cast<QWidget*>(editor));
    QCOMPARE(editor->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION,
                                   editor->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS)),
             3L);
    QTRY_COMPARE(form.StatusLine1->positionText(), QStringLiteral("行 4, 列 1"));
    // Cancelled: the cursor stays.
    Press(QKeySequence(Qt::CTRL | Qt::Key_G));
    QCOMPARE(dialogs.inputsShown, 5);
    QCOMPARE(editor->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS), 9L);
    // Full-width digits and spaces, as an input method types them; a
    // full-width minus is still out of range.
    dialogs.inputAnswers = {QStringLiteral("－１"), QStringLiteral("\u3000２\u3000")};
    Press(QKeySequence(Qt::CTRL | Qt::Key_G));
    QCOMPARE(dialogs.inputsShown, 7);
    QVERIFY2(dialogs.texts().last().contains(QStringLiteral("-1 行目はありません")),
             qPrintable(dialogs.texts().last()));
    QTRY_COMPARE(form.StatusLine1->positionText(), QStringLiteral("行 2, 列 1"));
}

void tst_Find::statusBar_data() {
    QTest::addColumn<std::string>("bytes");
    QTest::addColumn<QString>("lineBreak");
    QTest::addColumn<QString>("size");
    QTest::newRow("LF") << std::string("ab\ncd\n") << "LF"
                        << "6 バイト";
    QTest::newRow("CR LF") << std::string("ab\r\ncd\r\n") << "CR LF"
                           << "8 バイト";
    QTest::newRow("mixed") << std::string("ab\r\ncd\n") << "混在"
                           << "7 バイト";
    QTest::newRow("none") << std::string("abcd") << "CR LF"
                          << "4 バイト";
    QTest::newRow("Japanese, big") << std::string(2000, 'x') + "\n" + std::string("日本") << "LF"
                                   << "2,007 バイト";
    // Read a block at a time into the editor.
    std::string lines;
    for (int i = 0; i < 1000000; ++i) lines += "abc\r\n";
    QTest::newRow("mixed, over a MiB") << lines + "d\ne"
                                       << "混在"
                                       << "5,000,003 バイト";
}

void tst_Find::statusBar() {
    QFETCH(std::string, bytes);
    QFETCH(QString, lineBreak);
    QFETCH(QString, size);
    QUORVENT_FOLDER(folder, Volume::Ext4);
    const std::string path = MakeFile(folder, "st.txt", bytes, {{testhelp::kThirdReserved, "r"}});
    QVERIFY(!path.empty());
    TForm1 form(path, TestSettings());
    QVERIFY(Activate(form));
    IntoEditor(form);
    StatusLine* status = form.StatusLine1;
    QTRY_COMPARE(status->lineBreakText(), lineBreak);
    QCOMPARE(status->sizeText(), size);
    QCOMPARE(status->codePageText(), QStringLiteral("UTF-8"));
    QCOMPARE(status->positionText(), QStringLiteral("行 1, 列 1"));
    QVERIFY(status->readOnlyText().isEmpty());
    // The cursor's place, in characters, as it moves.
    Press(QKeySequence(Qt::CTRL | Qt::Key_End));
    const QString lastLine = QString::fromStdString(bytes).split(QRegularExpression(QStringLiteral("\r?\n"))).last();
    const int lines = static_cast<int>(std::count(bytes.begin(), bytes.end(), '\n')) + 1;
    QTRY_COMPARE(status->positionText(), QStringLiteral("行 %1, 列 %2").arg(lines).arg(lastLine.size() + 1));
    // Typing a line break of another kind makes the page mixed.
    if (lineBreak == QLatin1String("LF")) {
        form.page(0)->SendScintilla(QsciScintillaBase::SCI_ADDTEXT, 2UL, "\r\n");
        QTRY_COMPARE(status->lineBreakText(), QStringLiteral("混在"));
    }
    // A read-only page says why.
    Press(QKeySequence(Qt::CTRL | Qt::Key_F6));
    QTRY_VERIFY(status->readOnlyText().contains(QStringLiteral("予約されたストリーム")));
    QCOMPARE(status->sizeText(), QStringLiteral("1 バイト"));
}

// Along a long line the column is counted from a place behind the cursor,
// not from the line's start: after every move and edit, around that place
// too, it must be what a count from the line's start gives. The line holds
// bytes that are not whole characters, which typed bytes can complete.
void tst_Find::statusBarColumnAlongLongLine() {
    QUORVENT_FOLDER(folder, Volume::Ext4);
    // Past a run of ASCII, two bytes of a three-byte character, then more.
    std::string line = std::string(10000, 'a') + "\xE3\x81" + std::string(10000, 'b');
    for (int i = 0; line.size() < 40000; ++i) line += i % 5 == 0 ? "日本" : i % 7 == 0 ? "\xE3\x81" : "ab";
    const std::string path = MakeFile(folder, "line.txt", "first\n" + line + "\nlast\n");
    QVERIFY(!path.empty());
    TForm1 form(path, TestSettings());
    QVERIFY(Activate(form));
    IntoEditor(form);
    TMemo* page = form.page(0);
    const auto send = [page](unsigned int message, unsigned long w = 0, long l = 0) {
        return page->SendScintilla(message, w, l);
    };
    const auto columnShown = [&] {
        form.StatusLine1->updateNow();
        const long pos = send(QsciScintillaBase::SCI_GETCURRENTPOS);
        const long lineOf = send(QsciScintillaBase::SCI_LINEFROMPOSITION, static_cast<unsigned long>(pos));
        const long start = send(QsciScintillaBase::SCI_POSITIONFROMLINE, static_cast<unsigned long>(lineOf));
        const long column = send(QsciScintillaBase::SCI_COUNTCHARACTERS, static_cast<unsigned long>(start), pos);
        const QString expected = QStringLiteral("行 %1, 列 %2").arg(lineOf + 1).arg(column + 1);
        return form.StatusLine1->positionText() == expected ? QString()
                                                            : form.StatusLine1->positionText() + " != " + expected;
    };
    // The cursor a few KiB past the broken character, then its last byte
    // typed: the two bytes and the new one become one character.
    const long broken = 6 + 10000;
    send(QsciScintillaBase::SCI_GOTOPOS, broken + 2 + 4096);
    QVERIFY2(columnShown().isEmpty(), qPrintable(columnShown()));
    page->SendScintilla(QsciScintillaBase::SCI_INSERTTEXT, static_cast<unsigned long>(broken + 2), "\x82");
    QVERIFY2(columnShown().isEmpty(), qPrintable(columnShown()));

    // Then moves and edits at random around the cursor.
    std::mt19937 random(20270102);
    const std::vector<std::string> typed = {"x", "\xE3", "\x81", "\x82", "あ", "\x81\x82", "\n"};
    for (int step = 0; step < 600; ++step) {
        const long length = send(QsciScintillaBase::SCI_GETLENGTH);
        const long caret = send(QsciScintillaBase::SCI_GETCURRENTPOS);
        const long near = std::clamp<long>(caret + static_cast<long>(random() % 12001) - 6000, 0, length);
        switch (random() % 6) {
        case 0:
            send(QsciScintillaBase::SCI_GOTOPOS, send(QsciScintillaBase::SCI_POSITIONBEFORE, near + 1));
            break;
        case 1: {
            // A line break now and then.
            const std::string& bytes = typed[random() % (typed.size() - (random() % 8 ? 1 : 0))];
            page->SendScintilla(QsciScintillaBase::SCI_ADDTEXT, bytes.size(), bytes.data());
            break;
        }
        case 2: {
            const std::string& bytes = typed[random() % (typed.size() - 1)];
            page->SendScintilla(QsciScintillaBase::SCI_INSERTTEXT, static_cast<unsigned long>(near), bytes.c_str());
            break;
        }
        case 3:
            send(QsciScintillaBase::SCI_DELETEBACK);
            break;
        case 4:
            send(QsciScintillaBase::SCI_DELETERANGE, static_cast<unsigned long>(std::min(near, length - 3)),
                 static_cast<long>(random() % 3 + 1));
            break;
        case 5:
            send(random() % 2 ? QsciScintillaBase::SCI_CHARRIGHT : QsciScintillaBase::SCI_CHARLEFT);
            break;
        }
        const QString wrong = columnShown();
        QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("step %1: ").arg(step) + wrong));
    }
}

// The bar's labels keep their size while the cursor moves; a text wider
// than any before (a line number of six digits, a hex page's offset) must
// still be shown whole.
void tst_Find::statusBarTextsFit() {
    QUORVENT_FOLDER(folder, Volume::Ext4);
    const std::string path = MakeFile(folder, "long.txt", std::string(123456, '\n') + "日本語のテキスト");
    QVERIFY(!path.empty());
    TForm1 form(path, TestSettings());
    QVERIFY(Activate(form));
    IntoEditor(form);
    auto* position = form.findChild<QLabel*>(QStringLiteral("StatusPosition"));
    auto* size = form.findChild<QLabel*>(QStringLiteral("StatusSize"));
    QVERIFY(position && size);
    const auto fits = [](QLabel* label) { return label->width() >= label->sizeHint().width(); };
    Press(QKeySequence(Qt::CTRL | Qt::Key_End));
    QTRY_COMPARE(form.StatusLine1->positionText(), QStringLiteral("行 123457, 列 9"));
    QTRY_VERIFY(fits(position));
    QVERIFY(fits(size));
    form.HexView1->trigger();
    QTRY_VERIFY(form.StatusLine1->positionText().startsWith(QStringLiteral("オフセット")));
    QTRY_VERIFY(fits(position));
}

// A big page opened in a window already shown (as File > Open does) gets
// its document from the loader at once, with no edit: its line breaks are
// looked at all the same.
void tst_Find::statusBarOfAPageOpenedLater() {
    QUORVENT_FOLDER(folder, Volume::Ext4);
    std::string lines;
    for (int i = 0; i < 1000000; ++i) lines += "abc\r\n";
    const std::string path = MakeFile(folder, "later.txt", lines + "d\ne");
    QVERIFY(!path.empty());
    TForm1 form(std::nullopt, TestSettings());
    QVERIFY(Activate(form));
    QVERIFY(form.OpenDocument(path));
    IntoEditor(form);
    QTRY_COMPARE(form.StatusLine1->lineBreakText(), QStringLiteral("混在"));
    QCOMPARE(form.StatusLine1->sizeText(), QStringLiteral("5,000,003 バイト"));
}

// At the width the first window has, every field of the bar is inside it
// and whole, but the reason a page is read-only, which ends in "…" where
// the room runs out and is whole in its tooltip; the window keeps its width.
void tst_Find::statusBarAtTheFirstWidth_data() {
    QTest::addColumn<unsigned>("codePage");
    QTest::addColumn<std::string>("bytes");
    QTest::addColumn<QString>("stream");  // the page looked at; "" the main one
    QTest::addColumn<bool>("hex");
    QTest::addColumn<QString>("note");  // what the read-only field starts with
    // Bytes EUC-JP cannot read: shown with replacement characters, read-only.
    QTest::newRow("odd bytes, EUC-JP") << 51932U << std::string("\xc6\xfc\xcb\xdc\xff\xfe\n") + std::string(163, 'x')
                                       << QString() << false << QStringLiteral("読み取り専用: 文字コード");
    QTest::newRow("reserved stream") << 65001U << std::string(171, 'x')
                                     << QString::fromStdString(testhelp::kThirdReserved) << false
                                     << QStringLiteral("読み取り専用: 予約");
    QTest::newRow("hex view, a big page")
        << 65001U << std::string(1234567, 'x') << QString() << true << QStringLiteral("読み取り専用: 16進表示");
}

void tst_Find::statusBarAtTheFirstWidth() {
    QFETCH(unsigned, codePage);
    QFETCH(std::string, bytes);
    QFETCH(QString, stream);
    QFETCH(bool, hex);
    QFETCH(QString, note);
    CodePageGuard cp(codePage);
    QUORVENT_FOLDER(folder, Volume::Ext4);
    const std::string path = MakeFile(folder, "w.txt", bytes, {{testhelp::kThirdReserved, std::string(171, 'r')}});
    QVERIFY(!path.empty());
    TForm1 form(path, TestSettings());
    const int firstWidth = form.width();
    QVERIFY(Activate(form));
    if (!stream.isEmpty()) Press(QKeySequence(Qt::CTRL | Qt::Key_F6));
    if (hex) form.HexView1->trigger();
    IntoEditor(form);
    // The place at its widest on the main page: a line far down, typed on.
    if (stream.isEmpty() && !hex) {
        TypeAt(form.activePage(), 0, QStringLiteral("y"));
        Press(QKeySequence(Qt::CTRL | Qt::Key_End));
    }
    StatusLine* status = form.StatusLine1;
    QTRY_VERIFY(status->readOnlyText().startsWith(note));
    QCoreApplication::processEvents();
    QCOMPARE(form.width(), firstWidth);
    QStatusBar* bar = form.StatusBar1;
    const QString shown = status->readOnlyShown();
    QVERIFY2(shown != status->readOnlyText(), qPrintable(shown));
    QVERIFY2(shown.endsWith(QChar(0x2026)) && status->readOnlyText().startsWith(shown.chopped(1)), qPrintable(shown));
    QVERIFY(shown.size() > 8);
    for (QLabel* label : bar->findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty()) continue;
        const QRect inBar(label->mapTo(bar, QPoint(0, 0)), label->size());
        QVERIFY2(bar->rect().contains(inBar), qPrintable(label->objectName()));
        if (label->objectName() != QLatin1String("StatusReadOnly"))
            QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->text()));
    }
    // A wider window shows the whole reason.
    form.resize(1200, form.height());
    QTRY_COMPARE(status->readOnlyShown(), status->readOnlyText());
}

// The size is what the stream holds on disk in the session's code page, not
// the page's UTF-8 form of it, as the page is typed in too.
void tst_Find::sizeInTheStreamsOwnBytes_data() {
    QTest::addColumn<unsigned>("codePage");
    QTest::addColumn<std::string>("bytes");  // as on disk
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("typedBytes");  // what typed takes in the code page
    // 日本abc in each code page; then a kanji and a half-width katakana typed.
    QTest::newRow("EUC-JP") << 51932U
                            << std::string(
                                   "\xc6\xfc\xcb\xdc"
                                   "abc")
                            << QStringLiteral("語ｱ") << 4;
    QTest::newRow("CP932") << 932U
                           << std::string(
                                  "\x93\xfa\x96\x7b"
                                  "abc")
                           << QStringLiteral("語ｱ") << 3;
    QTest::newRow("UTF-8") << 65001U << std::string("日本abc") << QStringLiteral("語ｱ") << 6;
    // Looked at a slice at a time: slices end inside characters.
    std::string big;
    for (int i = 0; i < 300000; ++i) big += "\xc6\xfc\xcb\xdc\n";
    QTest::newRow("EUC-JP, over a MiB as UTF-8") << 51932U << big << QStringLiteral("x") << 1;
}

void tst_Find::sizeInTheStreamsOwnBytes() {
    QFETCH(unsigned, codePage);
    QFETCH(std::string, bytes);
    QFETCH(QString, typed);
    QFETCH(int, typedBytes);
    CodePageGuard cp(codePage);
    QUORVENT_FOLDER(folder, Volume::Ext4);
    const std::string path = MakeFile(folder, "size.txt", bytes);
    QVERIFY(!path.empty());
    TForm1 form(path, TestSettings());
    QVERIFY(Activate(form));
    IntoEditor(form);
    QVERIFY(form.page(0)->isReadOnly() == false);
    const auto grouped = [](std::size_t n) { return QLocale(QLocale::English).toString(qulonglong(n)) + " バイト"; };
    QTRY_COMPARE(form.StatusLine1->sizeText(), grouped(bytes.size()));
    Press(QKeySequence(Qt::CTRL | Qt::Key_End));
    TypeKeys(Focus(), typed);
    QTRY_COMPARE(form.StatusLine1->sizeText(), grouped(bytes.size() + std::size_t(typedBytes)));
    // What a save writes is what the bar said.
    QVERIFY(form.SaveDocument());
    QCOMPARE(ReadBytes(path)->size(), bytes.size() + std::size_t(typedBytes));
}

// A save holds its pages read-only while it writes them; when it ends, the
// bar says no more of it, with no key pressed.
void tst_Find::readOnlyNoteGoesWhenASaveEnds() {
    QUORVENT_FOLDER(folder, Volume::Ext4);
    const std::string path = MakeFile(folder, "held.txt", "abc");
    QVERIFY(!path.empty());
    TForm1 form(path, TestSettings());
    QVERIFY(Activate(form));
    IntoEditor(form);
    TMemo* page = form.activePage();
    QVERIFY(form.StatusLine1->readOnlyText().isEmpty());
    page->setReadOnly(true);
    QTRY_VERIFY(!form.StatusLine1->readOnlyText().isEmpty());
    TypeKeys(Focus(), QStringLiteral("x"));
    page->setReadOnly(false);
    QTRY_VERIFY(form.StatusLine1->readOnlyText().isEmpty());
    // Through a real save: the page is held while written, then given back.
    TypeKeys(Focus(), QStringLiteral("y"));
    QVERIFY(form.SaveDocument());
    QTRY_VERIFY(form.StatusLine1->readOnlyText().isEmpty());
    QVERIFY(!page->isReadOnly());
}

// After a search across every page, F3 and Shift+F3 go through its hits
// while the list shows, on the pages where they are; the page on view,
// which holds none, is not what is searched. With the list closed, or a new
// word to find, they search the page on view again.
void tst_Find::f3ThroughStreamResults() {
    QUORVENT_FOLDER(folder, Volume::Ext4);
    const std::string path =
        MakeFile(folder, "f3.txt", "月曜\n火曜\n", {{":a", "日曜\n日記\n"}, {":b", "今日\n明日\n"}});
    QVERIFY(!path.empty());
    TForm1 form(path, TestSettings());
    QVERIFY(Activate(form));
    IntoEditor(form);
    Press(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
    TypeKeys(Focus(), QStringLiteral("日"));
    Press(QKeySequence(Qt::Key_Return));
    QCOMPARE(form.FindResults1->hits().size(), std::size_t(4));
    QCOMPARE(form.PageControl1->currentIndex(), 0);
    // page, line of each hit; the hits are in page and line order.
    const std::vector<std::pair<int, long>> hits{{1, 0}, {1, 1}, {2, 0}, {2, 1}};
    const auto at = [&form] {
        TMemo* page = form.activePage();
        const long line = page->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION,
                                              page->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART));
        return std::make_pair(form.PageControl1->currentIndex(), line);
    };
    const std::vector<std::pair<QKeySequence, std::size_t>> steps{{Qt::Key_F3, 0},
                                                                  {Qt::Key_F3, 1},
                                                                  {Qt::Key_F3, 2},
                                                                  {Qt::Key_F3, 3},
                                                                  {Qt::Key_F3, 0},
                                                                  {Qt::SHIFT | Qt::Key_F3, 3},
                                                                  {Qt::SHIFT | Qt::Key_F3, 2}};
    for (const auto& [key, hit] : steps) {
        Press(key);
        QCOMPARE(at(), hits[hit]);
        QCOMPARE(form.activePage()->selectedText(), QStringLiteral("日"));
        QCOMPARE(form.FindResults1->list()->currentIndex().row(), int(hit));
        QVERIFY2(form.FindBar1->message().isEmpty(), qPrintable(form.FindBar1->message()));
    }
    // A hit chosen in the list: F3 goes on from there.
    form.FindResults1->activate(0);
    Press(QKeySequence(Qt::Key_F3));
    QCOMPARE(at(), hits[1]);

    // The same word in the page's find bar (Ctrl+F): F3 finds it in the
    // page on view; so it does a new word.
    Press(QKeySequence(Qt::CTRL | Qt::Key_F6));
    QCOMPARE(form.PageControl1->currentIndex(), 2);
    Press(QKeySequence(Qt::CTRL | Qt::Key_F));
    IntoEditor(form);
    form.activePage()->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, 0);
    Press(QKeySequence(Qt::Key_F3));
    QCOMPARE(at(), hits[2]);
    Press(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
    Press(QKeySequence(Qt::Key_Return));
    Press(QKeySequence(Qt::Key_F3));
    QCOMPARE(at(), hits[0]);
    Press(QKeySequence(Qt::CTRL | Qt::Key_F));
    form.FindBar1->findField()->setText(QStringLiteral("記"));
    IntoEditor(form);
    form.activePage()->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, 0);
    Press(QKeySequence(Qt::Key_F3));
    QCOMPARE(form.PageControl1->currentIndex(), 1);
    QCOMPARE(form.activePage()->selectedText(), QStringLiteral("記"));
    // The same word again, the list closed: the page on view is searched.
    form.FindBar1->findField()->setText(QStringLiteral("日"));
    form.FindResults1->close();
    Press(QKeySequence(Qt::CTRL | Qt::Key_F6));
    QCOMPARE(form.PageControl1->currentIndex(), 2);
    IntoEditor(form);
    form.activePage()->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, 0);
    Press(QKeySequence(Qt::Key_F3));
    QCOMPARE(form.PageControl1->currentIndex(), 2);
    QCOMPARE(at(), hits[2]);
}

// What the find bar said was about the page and the word as they were.
void tst_Find::staleMessagesGo_data() {
    QTest::addColumn<bool>("replaced");  // else a word not found
    QTest::addColumn<QString>("then");
    QTest::newRow("置換, then undo") << true << "undo";
    QTest::newRow("置換, then typing") << true << "type";
    QTest::newRow("not found, then another page") << false << "page";
    QTest::newRow("not found, then another word") << false << "word";
    QTest::newRow("not found, then an option") << false << "option";
}

void tst_Find::staleMessagesGo() {
    QFETCH(bool, replaced);
    QFETCH(QString, then);
    QUORVENT_FOLDER(folder, Volume::Ext4);
    const std::string path = MakeFile(folder, "stale.txt", "cat cat", {{":s", "dog"}});
    QVERIFY(!path.empty());
    TForm1 form(path, TestSettings());
    QVERIFY(Activate(form));
    IntoEditor(form);
    Press(QKeySequence(Qt::CTRL | Qt::Key_H));
    TypeKeys(Focus(), replaced ? QStringLiteral("cat") : QStringLiteral("cow"));
    form.FindBar1->replaceField()->setText(QStringLiteral("cow"));
    QTest::mouseClick(Button(form.FindBar1, QStringLiteral("すべて置換(&A)")), Qt::LeftButton);
    QCOMPARE(form.FindBar1->message(),
             replaced ? QStringLiteral("2 件置換しました") : QStringLiteral("「cow」は見つかりません"));
    // The bar's own edit kept its word, after the event loop too.
    QTest::qWait(20);
    QVERIFY(!form.FindBar1->message().isEmpty());
    if (then == QLatin1String("undo")) {
        IntoEditor(form);
        Press(QKeySequence(Qt::CTRL | Qt::Key_Z));
        QCOMPARE(PageText(form.page(0)), QStringLiteral("cat cat"));
    } else if (then == QLatin1String("type")) {
        IntoEditor(form);
        TypeKeys(Focus(), QStringLiteral("z"));
    } else if (then == QLatin1String("page")) {
        Press(QKeySequence(Qt::CTRL | Qt::Key_F6));
    } else if (then == QLatin1String("word")) {
        TypeKeys(form.FindBar1->findField(), QStringLiteral("s"));
    } else {
        form.FindBar1->matchCaseBox()->setChecked(true);
    }
    QTRY_VERIFY2(form.FindBar1->message().isEmpty(), qPrintable(form.FindBar1->message()));
}

void tst_Find::zoomKeys() {
    TForm1 form(std::nullopt, TestSettings());
    QVERIFY(Activate(form));
    IntoEditor(form);
    TMemo* editor = form.page(0);
    const auto zoom = [&] { return editor->SendScintilla(QsciScintillaBase::SCI_GETZOOM); };
    // "+" as a US keyboard types it (Shift), as the keypad does, and "=".
    QTest::keyClick(Focus(), Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(zoom(), 1L);
    QTest::keyClick(Focus(), Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier);
    QCOMPARE(zoom(), 2L);
    Press(QKeySequence(Qt::CTRL | Qt::Key_Equal));
    QCOMPARE(zoom(), 3L);
    Press(QKeySequence(Qt::CTRL | Qt::Key_Minus));
    QCOMPARE(zoom(), 2L);
    // A page added later takes the same zoom.
    ScriptedDialogs dialogs;
    dialogs.inputAnswers = {QStringLiteral("later")};
    form.mn_StreamAdd1Click();
    QCOMPARE(form.page(1)->SendScintilla(QsciScintillaBase::SCI_GETZOOM), 2L);
    Press(QKeySequence(Qt::CTRL | Qt::Key_0));
    QCOMPARE(zoom(), 0L);
    QCOMPARE(form.page(1)->SendScintilla(QsciScintillaBase::SCI_GETZOOM), 0L);
    // Nothing was typed into the page.
    QCOMPARE(PageText(editor), QString());
}

QTEST_MAIN(tst_Find)
#include "tst_find.moc"
