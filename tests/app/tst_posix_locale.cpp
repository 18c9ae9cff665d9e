// The window in the POSIX locale of a machine where no locale is set up:
// this test runs with no LANG and no LC_ variable, and sets no code page.
#include <QTabWidget>
#include <QTest>

#include <langinfo.h>
#include <clocale>
#include <cstring>

#include "app/Unit1.h"
#include "app/text_bridge.h"
#include "app_test_support.h"
#include "scripted_dialogs.h"

using namespace quorvent;
using namespace quorvent::app;
using namespace quorvent::app::testing;
using testbed::Volume;

class tst_PosixLocale : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void japaneseNamesAndText();
};

void tst_PosixLocale::initTestCase() {
    // Qt has set the locale from the environment by now.
    QVERIFY2(std::strcmp(nl_langinfo(CODESET), "ANSI_X3.4-1968") == 0, nl_langinfo(CODESET));
    QCOMPARE(CodePage().id(), core::CodePage::kUtf8);
}

void tst_PosixLocale::japaneseNamesAndText() {
    QUORVENT_FOLDER(folder, Volume::Ext4);
    const std::string path =
        MakeFile(folder, "報告書.txt", "本文のテキスト。\nです\n", {{":メモ", "ノート & notes"}, {":a", "x"}});
    QVERIFY(!path.empty());
    ScriptedDialogs dialogs;
    TForm1 form(path, TestSettings());
    QVERIFY(dialogs.messages.empty());
    QCOMPARE(form.windowTitle(), QString::fromStdString(path) + QStringLiteral(" - Quorvent"));
    QCOMPARE(form.PageControl1->count(), 3);
    QCOMPARE(form.PageControl1->tabText(0), QStringLiteral("報告書.txt"));
    QCOMPARE(form.PageControl1->tabText(1), QStringLiteral(":a"));
    QCOMPARE(form.PageControl1->tabText(2), QStringLiteral(":メモ"));
    QCOMPARE(form.page(0)->toPlainText(), QStringLiteral("本文のテキスト。\nです\n"));
    QCOMPARE(form.page(2)->toPlainText(), QStringLiteral("ノート & notes"));
    for (int i = 0; i < 3; ++i) QVERIFY(!form.page(i)->isReadOnly());

    // Edited and saved: UTF-8 on disk, the main stream's LF breaks kept.
    TypeKeys(form.page(0), QStringLiteral("追記"));
    TypeKeys(form.page(2), QStringLiteral("新"));
    QVERIFY(form.SaveDocument());
    QVERIFY(dialogs.messages.empty());
    QCOMPARE(ReadBytes(path).value_or("?"), std::string("追記本文のテキスト。\nです\n"));
    QCOMPARE(ReadBytes(path, ":メモ").value_or("?"), std::string("新ノート & notes"));
}

QTEST_MAIN(tst_PosixLocale)
#include "tst_posix_locale.moc"
