// What stays between runs: the File menu's recent files, in a settings
// folder of the test's own.
#include <unistd.h>
#include <QCheckBox>
#include <QFontDatabase>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "app/Unit1.h"
#include "app/find_bar.h"
#include "app/find_results.h"
#include "app/kept_settings.h"
#include "app/text_bridge.h"
#include "app_test_support.h"
#include "scripted_dialogs.h"

using namespace quorvent;
using namespace quorvent::app;
using namespace quorvent::app::testing;
using testbed::Volume;

namespace {

WindowSettings Keeping() {
    WindowSettings settings = TestSettings();
    settings.keepSettings = true;
    return settings;
}

// The recent items as the File menu shows them when it opens.
QStringList RecentItems(TForm1& form) {
    emit form.File1->aboutToShow();
    QStringList texts;
    for (QAction* item : form.Recent1->actions()) texts.append(item->text());
    return texts;
}

QAction* RecentItem(TForm1& form, int index) {
    emit form.File1->aboutToShow();
    return form.Recent1->actions().value(index);
}

}  // namespace

class tst_KeptSettings : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void recentFilesThroughTheMenu();
    void twoStartsKeepWindowAndView();
    void fontForEveryPage();
    void writtenWhenChanged();

private:
    QTemporaryDir config_;
};

void tst_KeptSettings::initTestCase() {
    QVERIFY(config_.isValid());
    // Never the user's own file, whatever the machine's folders.
    qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config_.path());
}

void tst_KeptSettings::init() { KeptSettings()->clear(); }

// Order, limit and access keys; a file gone when chosen leaves the list with
// a word; a path its text cannot give back is never listed; a window that
// keeps nothing sees nothing.
void tst_KeptSettings::recentFilesThroughTheMenu() {
    QUORVENT_FOLDER(folder, Volume::Ext4);
    std::vector<std::string> files;
    for (int i = 0; i < 12; ++i) files.push_back(MakeFile(folder, "r" + std::to_string(i) + "&.txt", "x"));
    const std::string odd = MakeFile(folder, "\xff.txt", "x");
    for (const std::string& file : files) QVERIFY(!file.empty());
    QVERIFY(!odd.empty());
    ScriptedDialogs dialogs;
    {
        TForm1 form(std::nullopt, Keeping());
        QVERIFY(!form.Recent1->isEnabled() || RecentItems(form).isEmpty());
        for (const std::string& file : files) QVERIFY(form.OpenDocument(file));
        QVERIFY(form.OpenDocument(odd));
        QVERIFY(form.OpenDocument(files[4]));
        const QStringList items = RecentItems(form);
        QCOMPARE(items.size(), 10);
        const auto shown = [](const std::string& file) { return ToQString(file).replace("&", "&&"); };
        QCOMPARE(items[0], "&1 " + shown(files[4]));
        QCOMPARE(items[1], "&2 " + shown(files[11]));
        QCOMPARE(items[9], "&0 " + shown(files[2]));
        QVERIFY(!items.join('\n').contains(QChar(0xfffd)));

        const std::string saved = folder + "/saved.txt";
        QVERIFY(form.SaveDocumentTo(saved));
        QCOMPARE(RecentItems(form).value(0), "&1 " + ToQString(saved));
    }
    // The next start reads the list back; the gone file goes with a word
    // and the open document stays.
    TForm1 again(std::nullopt, Keeping());
    QVERIFY(again.OpenDocument(files[11]));
    QVERIFY(::unlink(files[9].c_str()) == 0);
    QCOMPARE(RecentItems(again).size(), 10);
    const int before = int(dialogs.messages.size());
    const int gone = int(RecentItems(again).indexOf("&5 " + ToQString(files[9]).replace("&", "&&")));
    QCOMPARE(gone, 4);
    RecentItem(again, gone)->trigger();
    QCOMPARE(int(dialogs.messages.size()), before + 1);
    QVERIFY(dialogs.messages.back().request.text.contains(ToQString(files[9])));
    QCOMPARE(again.fileName(), files[11]);
    QVERIFY(!RecentItems(again).join('\n').contains(ToQString(files[9]).replace("&", "&&")));
    QCOMPARE(RecentItems(again).size(), 9);
    // A listed file that is there opens, and comes first.
    RecentItem(again, 2)->trigger();
    QCOMPARE(again.fileName(), files[4]);
    QCOMPARE(RecentItems(again).value(0), "&1 " + ToQString(files[4]).replace("&", "&&"));

    TForm1 forgetful(std::nullopt, TestSettings());
    QVERIFY(RecentItems(forgetful).isEmpty());
    QVERIFY(!forgetful.Recent1->isEnabled());
}

// The first start is as a window that keeps nothing; the second comes back
// as the first was closed, its pages as the view was set.
void tst_KeptSettings::twoStartsKeepWindowAndView() {
    QUORVENT_FOLDER(folder, Volume::Ext4);
    const std::string path = MakeFile(folder, "v.txt", "a\tb", {{":s", "s"}});
    QVERIFY(!path.empty());
    ScriptedDialogs dialogs;
    const QSize made = TForm1(std::nullopt, TestSettings()).size();
    const QSize chosen = made + QSize(200, 150);
    {
        TForm1 first(std::nullopt, Keeping());
        first.show();
        QVERIFY(Activate(first));
        QCOMPARE(first.size(), made);
        first.resize(chosen);
        emit first.View1->aboutToShow();
        for (QAction* item : {first.WordWrap1, first.LineNumbers1, first.ShowBlanks1, first.ZoomIn1, first.ZoomIn1})
            item->trigger();
        first.FindBar1->matchCaseBox()->setChecked(true);
        // A search's panel open at the close: its hits do not outlive the window.
        first.FindResults1->show();
        QVERIFY(first.close());
    }
    TForm1 second(path, Keeping());
    second.show();
    QVERIFY(Activate(second));
    QCOMPARE(second.size(), chosen);
    emit second.View1->aboutToShow();
    QVERIFY(second.WordWrap1->isChecked() && second.LineNumbers1->isChecked() && second.ShowBlanks1->isChecked());
    QVERIFY(second.FindBar1->matchCaseBox()->isChecked());
    QVERIFY(!second.FindBar1->wholeWordBox()->isChecked());
    QVERIFY(!second.FindResults1->isVisible());
    for (int i = 0; i < second.pageCount(); ++i) {
        second.PageControl1->setCurrentIndex(i);
        TMemo* page = second.page(i);
        QCOMPARE(page->wrapMode(), QsciScintilla::WrapWord);
        QVERIFY(page->marginWidth(0) > 0);
        QCOMPARE(page->whitespaceVisibility(), QsciScintilla::WsVisible);
        QCOMPARE(int(page->SendScintilla(QsciScintillaBase::SCI_GETZOOM)), 2);
    }
    QVERIFY(second.close());

    TForm1 forgetful(path, TestSettings());
    QCOMPARE(forgetful.size(), made);
    QCOMPARE(forgetful.page(0)->wrapMode(), QsciScintilla::WrapNone);
    QCOMPARE(int(forgetful.page(0)->SendScintilla(QsciScintillaBase::SCI_GETZOOM)), 0);
}

// 表示 > フォント... sets the font of every page, those made later and
// those shown in the hex view when they come back; the hex view keeps the
// font of one width at the chosen size. A cancelled dialog changes nothing.
void tst_KeptSettings::fontForEveryPage() {
    QUORVENT_FOLDER(folder, Volume::Ext4);
    const std::string path = MakeFile(folder, "font.txt", "日本語", {{":a", "a"}, {":b", "b"}});
    const std::string other = MakeFile(folder, "other.txt", "x", {{":c", "c"}});
    QVERIFY(!path.empty() && !other.empty());
    ScriptedDialogs dialogs;
    TForm1 form(path, TestSettings());
    QVERIFY(Activate(form));
    const QFont before = form.page(0)->textFont();
    QCOMPARE(before, form.font());
    form.PageControl1->setCurrentIndex(1);
    form.HexView1->trigger();
    QVERIFY(form.page(1)->hexView());
    QVERIFY(!form.PageControl1->madeWidget(2));  // not shown yet: made later

    form.LineNumbers1->trigger();
    const int margin = form.page(0)->marginWidth(0);
    QVERIFY(margin > 0);
    QFont chosen(QStringLiteral("IPAGothic"));
    chosen.setPointSize(14);
    dialogs.fontAnswers = {std::nullopt, chosen};
    form.Font1->trigger();
    QCOMPARE(dialogs.fontsOffered.size(), std::size_t(1));
    QCOMPARE(dialogs.fontsOffered[0], before);
    QCOMPARE(form.page(0)->font(), before);
    form.Font1->trigger();
    QCOMPARE(dialogs.fontsOffered.back(), before);

    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const auto hexFont = [&](TMemo* page) {
        return page->font().family() == fixed.family() && page->font().pointSize() == 14;
    };
    QCOMPARE(form.page(0)->font(), chosen);
    // The numbers' margin is measured again in the new font.
    QVERIFY2(form.page(0)->marginWidth(0) > margin, qPrintable(QString::number(form.page(0)->marginWidth(0))));
    QVERIFY2(hexFont(form.page(1)), qPrintable(form.page(1)->font().toString()));
    QCOMPARE(form.page(1)->textFont(), chosen);
    form.HexView1->trigger();
    QCOMPARE(form.page(1)->font(), chosen);
    form.PageControl1->setCurrentIndex(2);
    QCOMPARE(form.page(2)->font(), chosen);
    // The hex view of a page that had the font before.
    form.HexView1->trigger();
    QVERIFY(hexFont(form.page(2)));
    // The next file's pages, and the dialog starts from the font chosen.
    QVERIFY(form.OpenDocument(other));
    for (int i = 0; i < form.pageCount(); ++i) QCOMPARE(form.page(i)->font(), chosen);
    form.Font1->trigger();
    QCOMPARE(dialogs.fontsOffered.back(), chosen);
}

// What is kept is on disk a moment after it changes, with no close: a
// window that dies leaves its choices to the next start. A burst of changes
// is one write; typing is none.
void tst_KeptSettings::writtenWhenChanged() {
    QUORVENT_FOLDER(folder, Volume::Ext4);
    const std::string path = MakeFile(folder, "w.txt", "abc");
    QVERIFY(!path.empty());
    ScriptedDialogs dialogs;
    QFont chosen(QStringLiteral("IPAGothic"));
    chosen.setPointSize(13);
    const auto kept = [](const char* key) { return KeptSettings()->value(QLatin1String(key)); };
    {
        auto* first = new TForm1(path, Keeping());
        QVERIFY(Activate(*first));
        auto* writer = first->findChild<KeptSettingsWriter*>();
        QVERIFY(writer);
        // The show's resize and move, once.
        QTRY_COMPARE(writer->writes(), 1);
        QTest::qWait(1200);
        QCOMPARE(writer->writes(), 1);

        first->activePage()->setFocus();
        for (int i = 0; i < 4; ++i) Press(QKeySequence(Qt::CTRL | Qt::Key_Equal));
        first->WordWrap1->trigger();
        dialogs.fontAnswers = {chosen};
        first->Font1->trigger();
        first->FindBar1->regexBox()->setChecked(true);
        QTRY_COMPARE(kept("view/zoom").toInt(), 4);
        QCOMPARE(writer->writes(), 2);
        QVERIFY(kept("view/wordWrap").toBool());
        QVERIFY(kept("find/regex").toBool());
        QCOMPARE(kept("view/font").toString(), chosen.toString());

        TypeKeys(Focus(), QStringLiteral("typing is no setting"));
        QTest::qWait(1200);
        QCOMPARE(writer->writes(), 2);
        // Gone without a close, as a crash would take it.
        delete first;
    }
    TForm1 second(path, Keeping());
    QVERIFY(Activate(second));
    QCOMPARE(int(second.page(0)->SendScintilla(QsciScintillaBase::SCI_GETZOOM)), 4);
    QCOMPARE(second.page(0)->wrapMode(), QsciScintilla::WrapWord);
    QCOMPARE(second.page(0)->font(), chosen);
    QVERIFY(second.FindBar1->regexBox()->isChecked());
}

QTEST_MAIN(tst_KeptSettings)
#include "tst_kept_settings.moc"
