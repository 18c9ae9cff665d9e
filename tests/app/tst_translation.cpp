// Qt's own texts in the window: the file dialogs follow Qt's Japanese
// catalogue when it is there, and stay English, without a word to the user,
// when it is not. The page's right-click menu is the program's own and is
// Japanese either way.
#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTranslator>
#include <QTreeView>

#include "app/Unit1.h"
#include "app/dialogs.h"
#include "app/translation.h"
#include "scripted_dialogs.h"

using namespace quorvent::app;
using quorvent::app::testing::WhenShown;

namespace {

// A text Qt drew, with the catalogue context its source string lives in.
struct QtText {
    // Part of the lookup key: the catalogue finds a translation by context and source text
    // together. Menu items, which are not looked up, carry an empty context.
    const char* context;
    QString text;
};
using QtTexts = std::vector<QtText>;

// Collects the texts in a fixed order, so the English and the Japanese list can be compared index
// by index. A widget that is not found is left out, which shortens the list and shows up in the
// size checks.
QtTexts FileDialogTexts(QFileDialog* dialog) {
    // The caption is the program's own (tst_commands checks it), not Qt's.
    QtTexts out;
    // These are the object names inside Qt's own file dialog; a native dialog of the platform
    // would have none of these widgets.
    for (const char* name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"})
        if (auto* label = dialog->findChild<QLabel*>(QString::fromLatin1(name)))
            out.push_back({"QFileDialog", label->text()});
    // The tool buttons are read by their tool tips rather than by a caption.
    for (const char* name :
         {"backButton", "forwardButton", "toParentButton", "newFolderButton", "listModeButton", "detailModeButton"})
        if (auto* button = dialog->findChild<QToolButton*>(QString::fromLatin1(name)))
            out.push_back({"QFileDialog", button->toolTip()});
    if (auto* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))) {
        for (QAbstractButton* button : box->buttons()) {
            // Cancel is one of the platform's standard buttons; the accept
            // button's text is the dialog's own.
            const bool cancel = box->standardButton(button) == QDialogButtonBox::Cancel;
            // The context has to match the place Qt takes the string from, or the later lookup
            // finds no translation.
            out.push_back({cancel ? "QPlatformTheme" : "QFileDialog", button->text()});
        }
    }
    if (auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
        // The column titles come from the file system model, so they belong to its context and not
        // to the dialog's.
        for (int column = 0; column < tree->header()->count(); ++column)
            out.push_back({"QFileSystemModel", tree->model()->headerData(column, Qt::Horizontal).toString()});
    }
    return out;
}

// The texts of the dialog a key opens, read while it is shown; the dialog is
// then cancelled.
QtTexts ShownFileDialogTexts(TForm1& form, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QtTexts texts;
    // Must exist before the key is sent: the key press opens a modal dialog and does not return
    // until the callback has rejected it.
    const WhenShown<QFileDialog> reader([&](QFileDialog* dialog) {
        texts = FileDialogTexts(dialog);
        dialog->reject();
    });
    QTest::keyClick(form.page(0), key, modifiers);
    if (!reader.shown()) texts.clear();
    return texts;
}

// The items of the menu a right click on the main page's editor opens.
QtTexts ShownContextMenuTexts(TForm1& form) {
    // In a scroll area the viewport receives the mouse and context menu events, so the event goes
    // there and its position is in viewport coordinates.
    QWidget* viewport = form.page(0)->viewport();
    const QPoint at(10, 10);
    // Built by hand because a simulated right click from QTest does not produce a context menu
    // event.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &event);
    // Waits up to five seconds for the menu. An empty list means that no menu came up.
    if (!QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 5000)) return {};
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return {};
    QtTexts texts;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) continue;
        texts.push_back({"", action->text()});
    }
    menu->close();
    return texts;
}

struct Shown {
    QtTexts save, open, menu;
};

// Makes a new form on each call, so its texts are created under whatever translation is installed
// at that moment.
Shown ShowAll() {
    TForm1 form(std::nullopt);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) return {};
    form.page(0)->setPlainText(QStringLiteral("本文"));
    // Clears the modified mark that could otherwise bring up a question about saving before the
    // open dialog.
    form.page(0)->setModified(false);
    Shown shown;
    shown.save = ShownFileDialogTexts(form, Qt::Key_F12, Qt::NoModifier);
    shown.open = ShownFileDialogTexts(form, Qt::Key_O, Qt::ControlModifier);
    shown.menu = ShownContextMenuTexts(form);
    return shown;
}

bool IsAscii(const QString& text) {
    for (QChar c : text)
        if (c.unicode() > 0x7f) return false;
    return true;
}

// Finds message boxes still on screen, to show that a missing catalogue is not announced to the
// user.
QStringList TopLevelMessageBoxes() {
    QStringList out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(w) && w->isVisible()) out << w->windowTitle();
    return out;
}

// Expected in both cases, since these texts do not depend on Qt's catalogue.
const QStringList kPageMenu = {
    QStringLiteral("元に戻す(&U)"),   QStringLiteral("やり直し(&R)"), QStringLiteral("切り取り(&T)"),
    QStringLiteral("コピー(&C)"),     QStringLiteral("貼り付け(&P)"), QStringLiteral("削除(&D)"),
    QStringLiteral("すべて選択(&A)"),
};

QStringList Texts(const QtTexts& texts) {
    QStringList out;
    for (const QtText& t : texts) out << t.text;
    return out;
}

// Global because a Qt message handler is a plain function pointer and cannot carry state of its
// own.
QStringList g_messages;
void Collect(QtMsgType, const QMessageLogContext&, const QString& message) { g_messages << message; }

}  // namespace

// The two cases depend on their order. The first takes the window's texts with no catalogue
// installed and keeps them; the second installs the catalogue, takes the texts again, and checks
// each against the translation of its English counterpart.
class TranslationTest : public QObject {
    Q_OBJECT
private:
    // Filled by the first case and used by the second as the source strings to look up.
    Shown english_;

private slots:
    // Runs first: the catalogue is not installed yet.
    void withoutTheCatalogue() {
        // An empty folder stands for a system without the catalogue.
        QTemporaryDir empty;
        QVERIFY(empty.isValid());
        g_messages.clear();
        const QtMessageHandler previous = qInstallMessageHandler(Collect);
        const bool installed = InstallQtTranslation(*QCoreApplication::instance(), empty.path());
        // Put back before the first check that can leave the function, and before the windows
        // open, so only messages from the installation are collected.
        qInstallMessageHandler(previous);
        // Taken before the checks, so the second case has its source texts even if one of them
        // fails.
        english_ = ShowAll();

        QVERIFY(!installed);
        QCOMPARE(g_messages, QStringList());
        QCOMPARE(TopLevelMessageBoxes(), QStringList());
        // A lower bound that keeps the loop below from passing on an empty list.
        QVERIFY2(english_.save.size() >= 8, "the save dialog was not shown");
        QVERIFY2(english_.open.size() >= 8, "the open dialog was not shown");
        for (const QtTexts* texts : {&english_.save, &english_.open})
            for (const QtText& t : *texts) QVERIFY2(!t.text.isEmpty() && IsAscii(t.text), qPrintable(t.text));
        QCOMPARE(Texts(english_.menu), kPageMenu);
    }

    void qtTextsAreJapanese() {
        // Fails with a clear reason when this case is run alone.
        QVERIFY2(!english_.save.empty(), "needs the English texts of the first case");
        // A separate copy of the catalogue, used only as a dictionary for the expected texts.
        QTranslator catalogue;
        QVERIFY2(catalogue.load(QStringLiteral("qtbase_ja"), QtTranslationsFolder()),
                 "Qt's Japanese catalogue is missing (Debian: qt6-translations-l10n)");
        QVERIFY(InstallQtTranslation(*QCoreApplication::instance(), QtTranslationsFolder()));

        const Shown japanese = ShowAll();
        const std::pair<const QtTexts*, const QtTexts*> pairs[] = {
            {&english_.save, &japanese.save},
            {&english_.open, &japanese.open},
        };
        QCOMPARE(Texts(japanese.menu), kPageMenu);
        for (const auto& [en, ja] : pairs) {
            // The sizes must agree first, because the loop uses one index for both lists.
            QCOMPARE(ja->size(), en->size());
            for (std::size_t i = 0; i < en->size(); ++i) {
                const QString expected = catalogue.translate((*en)[i].context, (*en)[i].text.toUtf8().constData());
                const QString where = QStringLiteral("%1 \"%2\"").arg((*en)[i].context, (*en)[i].text);
                QVERIFY2(!expected.isEmpty(), qPrintable(where + QStringLiteral(" has no translation")));
                // A translation equal to the English text would prove nothing about which
                // catalogue was in use.
                QVERIFY2(expected != (*en)[i].text, qPrintable(where));
                QCOMPARE((*ja)[i].text, expected);
            }
        }

        // Our own message boxes keep the texts they give their buttons.
        const std::unique_ptr<QMessageBox> box(
            BuildMessageBox(nullptr, {MessageKind::Confirmation, QStringLiteral("確認"), QStringLiteral("?"),
                                      ButtonYes | ButtonNo | ButtonCancel}));
        QStringList buttons;
        for (QAbstractButton* b : box->buttons()) buttons << b->text();
        // The box may order its buttons by platform, so both lists are sorted before comparing.
        buttons.sort();
        QStringList own = {QStringLiteral("はい(&Y)"), QStringLiteral("いいえ(&N)"), QStringLiteral("キャンセル")};
        own.sort();
        QCOMPARE(buttons, own);
    }
};

QTEST_MAIN(TranslationTest)
#include "tst_translation.moc"
