// The main window: window definition, document operations and handlers.
#include "app/Unit1.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QSessionManager>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <algorithm>
#include <exception>
#include <stdexcept>
#include <vector>

#include "app/about.h"
#include "app/change_bar.h"
#include "app/code_menu.h"
#include "app/dialogs.h"
#include "app/download_mark.h"
#include "app/edit_log.h"
#include "app/failure_log.h"
#include "app/find_bar.h"
#include "app/find_results.h"
#include "app/go_to_line.h"
#include "app/kept_settings.h"
#include "app/page_control.h"
#include "app/status_line.h"
#include "app/stream_finder.h"
#include "app/stream_list.h"
#include "app/stream_rename.h"
#include "app/stream_transfer.h"
#include "app/text_bridge.h"
#include "app/wait_cursor.h"
#include "core/names.h"
#include "platform/streams.h"

namespace quorvent::app {

namespace {

const char* const kNoName = "NoName";

bool HasLocalFiles(const QMimeData* mime) {
    if (!mime || !mime->hasUrls()) return false;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile()) return true;
    return false;
}

// A name whose bytes would read back as another name would open, save or
// add another file or stream than the one named, so it goes no further.
std::string ExactNameOrThrow(const QString& name) {
    if (std::optional<std::string> exact = ExactName(name)) return *exact;
    const QString message = QStringLiteral("「%1」はコードページ %2 で表せない文字を含むため、使えません。")
                                .arg(name, QString::fromLatin1(NameCodePage().iconvName()));
    throw EFOpenError(message.toStdString());
}

MessageButton Ask(QWidget* parent, MessageKind kind, const QString& title, const QString& text, int buttons,
                  const QString& details = QString()) {
    return Dialogs().message(parent, MessageRequest{kind, title, text, buttons, details});
}

// The entry of the dialog's filter list that is selected. With the pattern
// details hidden, the dialog reports the entry without its "(pattern)" part,
// and selecting it again needs the whole entry.
int SelectedFilterIndex(const QFileDialog* dialog) {
    const QString selected = dialog->selectedNameFilter();
    const QStringList filters = dialog->nameFilters();
    for (int i = 0; i < filters.size(); ++i) {
        if (filters[i] == selected) return i;
        if (filters[i].startsWith(selected + QLatin1String(" (")) && filters[i].endsWith(QLatin1Char(')'))) return i;
    }
    return 0;
}

// Where a file dialog starts with no file open and no use confirmed: the
// user's documents, never the program's own folder (under Program Files on
// Windows, which a normal user cannot write to).
QString DocumentsFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return documents.isEmpty() || !QDir(documents).exists() ? QDir::homePath() : documents;
}

// A file dialog starts from the file name, folder and filter of the last use
// that the user confirmed, not from wherever a cancelled use left it; and in
// the open file's folder whenever a file is open.
std::optional<QString> RunFileDialog(QFileDialog* dialog, const QString& openFile) {
    const QVariant lastDir = dialog->property("lastDir");
    if (lastDir.isValid()) {
        dialog->setDirectory(lastDir.toString());
        dialog->selectFile(dialog->property("lastFile").toString());
        dialog->selectNameFilter(dialog->nameFilters().value(dialog->property("lastFilter").toInt()));
    } else {
        dialog->selectNameFilter(dialog->nameFilters().constFirst());
    }
    if (!openFile.isEmpty()) dialog->setDirectory(QFileInfo(openFile).absolutePath());
    std::optional<QString> chosen = Dialogs().chooseFile(*dialog);
    if (chosen) {
        dialog->setProperty("lastDir", dialog->directory().absolutePath());
        dialog->setProperty("lastFile", QFileInfo(*chosen).fileName());
        dialog->setProperty("lastFilter", SelectedFilterIndex(dialog));
    }
    return chosen;
}

}  // namespace

// ---- Window definition ----------------------------------------------------

TForm1::TForm1(std::optional<std::string> firstArgument, const WindowSettings& settings, QWidget* parent)
    : TForm1(std::move(firstArgument), Start::Now, settings, parent) {}

TForm1::TForm1(std::optional<std::string> firstArgument, Start when, const WindowSettings& settings, QWidget* parent)
    : QMainWindow(parent), settings_(settings), offersLeftEdits_(when != Start::Restoring) {
    session_ = std::make_unique<Session>(*this, settings_, SessionCalls());
    CreateComponents();
    if (settings_.keepSettings) RestoreKeptSettings();
    // Menu shortcuts are looked up before the focused control sees a key.
    qApp->installEventFilter(this);
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) { CommitData(manager); });
    if (when != Start::WhenShown)
        RunHandler([&] { FormCreate(firstArgument); });
    else
        startWhenShown_ = std::move(firstArgument);
    setAcceptDrops(true);
}

SessionHost TForm1::SessionCalls() {
    SessionHost calls;
    calls.ask = [this](const MessageRequest& request) { return Dialogs().message(this, request); };
    calls.newEditor = [this](const std::string& caption) { return NewEditor(caption); };
    calls.editLog = EditLogCalls();
    return calls;
}

EditLogHost TForm1::EditLogCalls() {
    EditLogHost calls;
    calls.ask = [this](const MessageRequest& request) { return Dialogs().message(this, request); };
    calls.otherWindowEditing = [this](bool elsewhere) { ShowOtherWindowBar(elsewhere); };
    calls.keepingFailed = [this](const QString& reason) { ShowKeepingBar(reason); };
    calls.keepingWorks = [this] { ShowKeepingBar(QString()); };
    calls.newWindow = [this] {
        auto* window = new TForm1(std::nullopt, Start::Restoring, settings_);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show();
        return &window->session();
    };
    return calls;
}

// A bar above the pages, as the change bar is; the newest on top.
QLabel* TForm1::MakeBar(const QString& name, const QString& text) {
    auto* bar = new QLabel(text, ChangeBar1->parentWidget());
    bar->setObjectName(name);
    bar->setFrameShape(QFrame::StyledPanel);
    bar->setTextFormat(Qt::PlainText);
    bar->setWordWrap(true);
    bar->setTextInteractionFlags(Qt::TextSelectableByMouse);
    bar->setMargin(4);
    if (auto* layout = qobject_cast<QBoxLayout*>(ChangeBar1->parentWidget()->layout())) layout->insertWidget(0, bar);
    return bar;
}

void TForm1::ShowOtherWindowBar(bool show) {
    if (!show) {
        if (otherWindowBar_) otherWindowBar_->hide();
        return;
    }
    if (!otherWindowBar_) {
        otherWindowBar_ = MakeBar(QStringLiteral("OtherWindowBar"),
                                  QStringLiteral("このファイルは別のウィンドウでも編集中です。保存すると、"
                                                 "そちらの編集と食い違うことがあります。"));
    }
    otherWindowBar_->show();
}

void TForm1::ShowKeepingBar(const QString& reason) {
    if (reason.isEmpty()) {
        if (keepingBar_) keepingBar_->hide();
        return;
    }
    if (!keepingBar_) {
        keepingBar_ = MakeBar(QStringLiteral("KeepingBar"), QString());
        // Coloured as the change bar: a thing to act on, not a passing note.
        keepingBar_->setAutoFillBackground(true);
        QPalette palette = keepingBar_->palette();
        palette.setColor(QPalette::Window, palette.color(QPalette::ToolTipBase));
        palette.setColor(QPalette::WindowText, palette.color(QPalette::ToolTipText));
        keepingBar_->setPalette(palette);
    }
    keepingBar_->setText(QStringLiteral("入力した内容を記録できていません。保存するまでは、プログラムが異常終了すると"
                                        "入力した内容が失われます。\n理由: ") +
                         reason);
    keepingBar_->show();
}

void TForm1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!startWhenShown_) return;
    // After the events that paint the window for the first time.
    QTimer::singleShot(0, this, [this] {
        if (!startWhenShown_) return;
        const std::optional<std::string> argument = std::move(*startWhenShown_);
        startWhenShown_.reset();
        RunHandler([&] { FormCreate(argument); });
    });
}

TForm1::~TForm1() {
    // Its work and its log end while the pages they look at are still there.
    session_.reset();
    qApp->removeEventFilter(this);
}

void TForm1::CreateComponents() {
    setObjectName(QStringLiteral("Form1"));
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    setFont(font);
    pagesFont_ = font;

    Pages = new PageControl(session_->document(), this);
    PageControl1 = Pages;
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    // The scroll buttons would otherwise take the Tab key's focus between
    // the tab strip and the editor.
    for (QToolButton* button : PageControl1->tabBar()->findChildren<QToolButton*>())
        button->setFocusPolicy(Qt::NoFocus);
    setCentralWidget(PageControl1);
    session_->attach(*PageControl1);
    ChangeBar1 = ChangeBar::Install(this, PageControl1, &session_->stamps(), [this] { return session_->fileName(); });
    connect(ChangeBar1, &ChangeBar::reloadRequested, this, [this] { RunHandler([this] { session_->reload(); }); });
    connect(ChangeBar1, &ChangeBar::changesFound, this,
            [this](const std::vector<ForeignChange>& changes) { session_->markPagesOffDisk(&changes); });
    connect(session_.get(), &Session::stampsTaken, ChangeBar1, &ChangeBar::rewatch);
    connect(session_.get(), &Session::reloaded, ChangeBar1, &ChangeBar::survey);
    connect(session_.get(), &Session::busyChanged, this, &TForm1::ShowBusy);
    connect(session_.get(), &Session::workFinished, this, &TForm1::WorkOver);
    connect(session_.get(), &Session::fileNameChanged, this, &TForm1::ShowFileName);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(true);
    StatusBar1->setFixedHeight(19);
    StatusBar1->setFont(QApplication::font());
    setStatusBar(StatusBar1);
    // Kept in the bar after the open's message, short enough to fit beside
    // the bar's own fields, the whole reason in its tip: the pages shown may
    // not be all of the file's streams.
    connect(session_.get(), &Session::listingFailed, StatusBar1, [this](const QString& brief, const QString& whole) {
        StatusBar1->showMessage(brief);
        StatusBar1->setToolTip(whole);
    });
    connect(session_.get(), &Session::pagesCleared, StatusBar1, [this] {
        StatusBar1->clearMessage();
        StatusBar1->setToolTip(QString());
    });
    StatusLine1 = new StatusLine(StatusBar1, PageControl1);
    FindBar1 = FindBar::Install(this, PageControl1);
    FindResults1 = FindResults::Install(this, PageControl1);
    connect(FindBar1, &FindBar::streamSearchRequested, this,
            [this] { RunHandler([this] { FindResults1->search(FindBar1->query()); }); });
    StreamList1 = StreamList::Install(this, PageControl1);
    connect(PageControl1, &PageControl::listRequested, this, [this] { StreamList1->showFiltered(); });
    connect(StreamList1, &StreamList::pageChosen, this, [this](int index) {
        PageControl1->setCurrentIndex(index);
        if (TMemo* shown = activePage()) shown->setFocus(Qt::OtherFocusReason);
    });
    TabMenu::Install(PageControl1,
                     [this](TabCommand command, int index) { RunHandler([&] { RunTabCommand(command, index); }); });
    DownloadMarkBar1 =
        DownloadMarkBar::Install(this, PageControl1, [this](int index) { RunHandler([&] { Unblock(index); }); });

    CreateMenus();
    // The file dialogs are made when first needed: each builds a whole
    // widget tree and a model of its folder, which doubled the start-up.
    // Both start from the user's documents until a file is open.

    // The client area, below the menu bar, is 511 x 331.
    resize(511, 331 + MainMenu1->sizeHint().height());
}

void TForm1::CreateMenus() {
    MainMenu1 = new QMenuBar(this);
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    MainMenu1->setFont(QApplication::font());
    setMenuBar(MainMenu1);

    // An item without a caption is a separator.
    struct Item {
        QAction* TForm1::*field;
        const char* name;
        const char* caption;
        QKeySequence shortcut;
        void (TForm1::*handler)();
    };
    // onShow brings the items' state up to date before the menu opens.
    struct Menu {
        QMenu* TForm1::*field;
        const char* name;
        const char* caption;
        void (TForm1::*onShow)();
        std::vector<Item> items;
    };
    const Menu menus[] = {
        {&TForm1::File1,
         "File1",
         "ファイル(&F)",
         &TForm1::File1Click,
         {
             {&TForm1::New1, "New1", "新規作成(&N)", Qt::CTRL | Qt::Key_N, &TForm1::New1Click},
             {&TForm1::Open1, "Open1", "開く(&O)...", Qt::CTRL | Qt::Key_O, &TForm1::Open1Click},
             {&TForm1::Save1, "Save1", "上書き保存(&S)", Qt::CTRL | Qt::Key_S, &TForm1::Save1Click},
             {&TForm1::SaveAs1, "SaveAs1", "名前をつけて保存(&A)...", Qt::Key_F12, &TForm1::SaveAs1Click},
             {&TForm1::FindFilesWithStreams1,
              "FindFilesWithStreams1",
              "ストリームのあるファイルを探す(&T)...",
              {},
              &TForm1::FindFilesWithStreams1Click},
             {&TForm1::N1, "N1", nullptr, {}, nullptr},
             {&TForm1::Exit1, "Exit1", "終了(&X)", {}, &TForm1::Exit1Click},
         }},
        {&TForm1::Edit1,
         "Edit1",
         "編集(&E)",
         nullptr,
         {
             {&TForm1::Undo1, "Undo1", "元に戻す(&U)", Qt::CTRL | Qt::Key_Z, &TForm1::Undo1Click},
             {&TForm1::Redo1, "Redo1", "やり直し(&R)", Qt::CTRL | Qt::Key_Y, &TForm1::Redo1Click},
             {&TForm1::N5, "N5", nullptr, {}, nullptr},
             {&TForm1::Cut1, "Cut1", "切り取り(&T)", Qt::CTRL | Qt::Key_X, &TForm1::Cut1Click},
             {&TForm1::Copy1, "Copy1", "コピー(&C)", Qt::CTRL | Qt::Key_C, &TForm1::Copy1Click},
             {&TForm1::Paste1, "Paste1", "貼り付け(&P)", Qt::CTRL | Qt::Key_V, &TForm1::Paste1Click},
             {&TForm1::N3, "N3", nullptr, {}, nullptr},
             {&TForm1::mn_SelectAll1, "mn_SelectAll1", "全て選択(&A)", Qt::CTRL | Qt::Key_A,
              &TForm1::mn_SelectAll1Click},
             {&TForm1::N4, "N4", nullptr, {}, nullptr},
             {&TForm1::Find1, "Find1", "検索(&F)...", Qt::CTRL | Qt::Key_F, &TForm1::Find1Click},
             {&TForm1::Replace1, "Replace1", "置換(&R)...", Qt::CTRL | Qt::Key_H, &TForm1::Replace1Click},
             {&TForm1::FindNext1, "FindNext1", "次を検索(&N)", Qt::Key_F3, &TForm1::FindNext1Click},
             {&TForm1::FindPrev1, "FindPrev1", "前を検索(&V)", Qt::SHIFT | Qt::Key_F3, &TForm1::FindPrev1Click},
             {&TForm1::FindInStreams1, "FindInStreams1", "全ストリームから検索(&S)...",
              Qt::CTRL | Qt::SHIFT | Qt::Key_F, &TForm1::FindInStreams1Click},
             {&TForm1::N6, "N6", nullptr, {}, nullptr},
             {&TForm1::GoToLine1, "GoToLine1", "行へ移動(&G)...", Qt::CTRL | Qt::Key_G, &TForm1::GoToLine1Click},
         }},
        {&TForm1::mn_Stream0,
         "mn_Stream0",
         "ストリーム(&S)",
         &TForm1::mn_Stream0Click,
         {
             {&TForm1::mn_StreamAdd1, "mn_StreamAdd1", "追加(&A)...", {}, &TForm1::mn_StreamAdd1Click},
             {&TForm1::mn_StreamAddFile1,
              "mn_StreamAddFile1",
              "ファイルから追加(&F)...",
              {},
              &TForm1::mn_StreamAddFile1Click},
             {&TForm1::mn_StreamDel1, "mn_StreamDel1", "削除(&D)...", {}, &TForm1::mn_StreamDel1Click},
             {&TForm1::mn_StreamRename1, "mn_StreamRename1", "名前の変更(&M)...", Qt::Key_F2,
              &TForm1::mn_StreamRename1Click},
             {&TForm1::mn_StreamImport1,
              "mn_StreamImport1",
              "ファイルから読み込み(&I)...",
              {},
              &TForm1::mn_StreamImport1Click},
             {&TForm1::mn_StreamExport1,
              "mn_StreamExport1",
              "ファイルへ書き出し(&E)...",
              {},
              &TForm1::mn_StreamExport1Click},
             {&TForm1::N9, "N9", nullptr, {}, nullptr},
             {&TForm1::mn_StreamShowInList1,
              "mn_StreamShowInList1",
              "一覧に表示(&L)",
              {},
              &TForm1::mn_StreamShowInList1Click},
             {&TForm1::mn_StreamFind1, "mn_StreamFind1", "一覧から選ぶ(&C)...", Qt::CTRL | Qt::Key_E,
              &TForm1::mn_StreamFind1Click},
             {&TForm1::N2, "N2", nullptr, {}, nullptr},
             {&TForm1::mn_NextStream1, "mn_NextStream1", "次のストリーム(&N)", Qt::CTRL | Qt::Key_F6,
              &TForm1::mn_NextStream1Click},
             {&TForm1::mn_PrevStream1, "mn_PrevStream1", "前のストリーム(&P)", Qt::CTRL | Qt::SHIFT | Qt::Key_F6,
              &TForm1::mn_PrevStream1Click},
         }},
        {&TForm1::View1,
         "View1",
         "表示(&V)",
         &TForm1::View1Click,
         {
             {&TForm1::WordWrap1, "WordWrap1", "折り返し(&W)", {}, &TForm1::WordWrap1Click},
             {&TForm1::HexView1, "HexView1", "16進表示(&H)", {}, &TForm1::HexView1Click},
             {&TForm1::LineNumbers1, "LineNumbers1", "行番号(&L)", {}, &TForm1::LineNumbers1Click},
             {&TForm1::ShowBlanks1, "ShowBlanks1", "タブ・全角スペース・改行を表示(&B)", {}, &TForm1::ShowBlanks1Click},
             {&TForm1::StreamListShown1, "StreamListShown1", "ストリーム一覧(&T)", {}, &TForm1::StreamListShown1Click},
             {&TForm1::N7, "N7", nullptr, {}, nullptr},
             {&TForm1::ZoomIn1, "ZoomIn1", "拡大(&I)", Qt::CTRL | Qt::Key_Plus, &TForm1::ZoomIn1Click},
             {&TForm1::ZoomOut1, "ZoomOut1", "縮小(&O)", Qt::CTRL | Qt::Key_Minus, &TForm1::ZoomOut1Click},
             {&TForm1::ZoomReset1, "ZoomReset1", "元の大きさ(&Z)", Qt::CTRL | Qt::Key_0, &TForm1::ZoomReset1Click},
             {&TForm1::N8, "N8", nullptr, {}, nullptr},
             {&TForm1::Font1, "Font1", "フォント(&F)...", {}, &TForm1::Font1Click},
         }},
        {&TForm1::Help1,
         "Help1",
         "ヘルプ(&H)",
         nullptr,
         {
             {&TForm1::About1, "About1", "バージョン情報(&A)...", {}, &TForm1::About1Click},
         }},
    };

    for (const Menu& entry : menus) {
        QMenu* menu = MainMenu1->addMenu(QString::fromUtf8(entry.caption));
        menu->setObjectName(QLatin1String(entry.name));
        this->*entry.field = menu;
        if (entry.onShow)
            connect(menu, &QMenu::aboutToShow, this, [this, handler = entry.onShow] { RunMember(handler); });
        for (const Item& item : entry.items) {
            QAction* action = item.caption ? menu->addAction(QString::fromUtf8(item.caption)) : menu->addSeparator();
            action->setObjectName(QLatin1String(item.name));
            if (!item.shortcut.isEmpty()) action->setShortcut(item.shortcut);
            if (item.handler)
                connect(action, &QAction::triggered, this, [this, handler = item.handler] { RunMember(handler); });
            this->*item.field = action;
        }
    }
    Recent1 = new QMenu(QStringLiteral("最近使ったファイル(&R)"), File1);
    Recent1->setObjectName(QStringLiteral("Recent1"));
    File1->insertMenu(N1, Recent1);
    WordWrap1->setCheckable(true);
    HexView1->setCheckable(true);
    LineNumbers1->setCheckable(true);
    ShowBlanks1->setCheckable(true);
    StreamListShown1->setCheckable(true);
    // Where "+" needs Shift, Ctrl+= is the same key.
    ZoomIn1->setShortcuts({Qt::CTRL | Qt::Key_Plus, Qt::CTRL | Qt::Key_Equal});
    CodeMenuHost codes;
    codes.window = this;
    codes.activePage = [this] { return pageCount() > 0 ? activePage() : nullptr; };
    codes.activeIndex = [this] { return pageCount() > 0 ? PageControl1->currentIndex() : -1; };
    codes.readStream = [this](int index) -> platform::ErrorOr<std::string> {
        if (fileName().empty()) return platform::Error{0, "", "", "ファイルがありません"};
        return session_->store().read(fileName(), session_->document().streamName(index), kEditorLimitBytes);
    };
    codes.reloaded = [this](int index, const QString& reason) {
        session_->rereadInCode(index, reason);
        StatusLine1->updateNow();
    };
    codes.unreadable = [this](int index) { return session_->document().pageUnreadable(index); };
    codes.codeField = StatusBar1->findChild<QLabel*>(QStringLiteral("StatusCodePage"));
    new CodeMenu(*View1, N7, std::move(codes));
}

void TForm1::RunMember(void (TForm1::*handler)()) {
    RunHandler([this, handler] { (this->*handler)(); });
}

namespace {

QStringList FileDialogFilters() {
    return {
        // The text before the last parentheses is what the dialog shows; "*"
        // matches every file here, as "*.*" does on Windows.
        QStringLiteral("テキストファイル(*.txt) (*.txt)"),
        QStringLiteral("全て(*.*) (*)"),
    };
}

}  // namespace

QFileDialog* TForm1::OpenDialog() {
    if (OpenDialog1) return OpenDialog1;
    OpenDialog1 = new QFileDialog(this, QStringLiteral("開く"), DocumentsFolder());
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog1->setFileMode(QFileDialog::ExistingFile);
    OpenDialog1->setNameFilters(FileDialogFilters());
    OpenDialog1->setOption(QFileDialog::HideNameFilterDetails, true);
    return OpenDialog1;
}

QFileDialog* TForm1::SaveDialog() {
    if (SaveDialog1) return SaveDialog1;
    SaveDialog1 = new QFileDialog(this, QStringLiteral("名前をつけて保存"), DocumentsFolder());
    SaveDialog1->setObjectName(QStringLiteral("SaveDialog1"));
    SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog1->setFileMode(QFileDialog::AnyFile);
    SaveDialog1->setDefaultSuffix(QStringLiteral("txt"));
    SaveDialog1->setNameFilters(FileDialogFilters());
    SaveDialog1->setOption(QFileDialog::HideNameFilterDetails, true);
    SaveDialog1->setOption(QFileDialog::DontConfirmOverwrite, false);
    return SaveDialog1;
}

void TForm1::FormCreate(const std::optional<std::string>& firstArgument) {
    if (!firstArgument || !session_->store().exists(*firstArgument, std::string())) {
        NewDocument();
        if (firstArgument) SayNotADocument(*firstArgument);
        if (!firstArgument && offersLeftEdits_) editLog()->offerAtStart();
        return;
    }
    try {
        OpenDocument(*firstArgument);
    } catch (...) {
        // A file turned away before its opening began leaves no page; the
        // window starts with a new document instead.
        if (pageCount() == 0) NewDocument();
        throw;
    }
}

// ---- Error report ---------------------------------------------------------

void TForm1::RunHandler(const std::function<void()>& handler) {
    if (const std::optional<QString> failure = FailureOf(handler))
        Ask(this, MessageKind::Error, ApplicationTitle(), *failure, ButtonOk);
}

// ---- Pages ----------------------------------------------------------------

int TForm1::pageCount() const { return PageControl1->count(); }

TMemo* TForm1::page(int index) const { return static_cast<TMemo*>(PageControl1->widget(index)); }

TMemo* TForm1::activePage() const { return static_cast<TMemo*>(PageControl1->currentWidget()); }

void TForm1::SetFileName(const std::string& path) { session_->setFileName(path); }

void TForm1::ShowFileName(const std::string& path) {
    QString caption = ApplicationTitle();
    if (!path.empty()) caption = ToQString(path) + QStringLiteral(" - ") + caption;
    // "[*]" would otherwise be taken for the modified marker.
    caption.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    setWindowTitle(caption);
    if (!path.empty()) RememberRecent(path);
}

TMemo* TForm1::NewEditor(const std::string& caption) {
    auto* editor = new TMemo();
    editor->setCaption(caption);
    editor->setTextFont(pagesFont_);
    editor->setFrameShape(QFrame::NoFrame);
    if (wordWrap_) editor->setWrapMode(QsciScintilla::WrapWord);
    editor->setLineNumbers(lineNumbers_);
    editor->setBlanksShown(blanksShown_);
    if (zoom_ != 0) editor->zoomTo(zoom_);
    return editor;
}

TMemo* TForm1::AddStreamPage(const std::string& name) { return session_->addStreamPage(name); }

void TForm1::ClearPages() { session_->clearPages(); }

bool TForm1::IsModified() const { return session_->isModified(); }

QString TForm1::ModifiedPagesText() const {
    // A list the dialog can hold: past this many, only how many more.
    constexpr int kNamed = 10;
    QStringList names;
    int more = 0;
    for (int i = 0; i < pageCount(); ++i) {
        if (!session_->document().pageModified(i)) continue;
        if (names.size() < kNamed)
            names << QStringLiteral("  ") + TabText(session_->document().caption(i));
        else
            ++more;
    }
    if (more > 0) names << QStringLiteral("  ほか %1 ページ").arg(more);
    return QStringLiteral("変更されたページ:\n") + names.join(QLatin1Char('\n'));
}

bool TForm1::StreamPageExists(const std::string& name) const { return session_->streamPageExists(name); }

bool TForm1::IsValidStreamName(const std::string& bareName) const {
    return core::IsValidBareName(bareName, NameCodePage());
}

bool TForm1::IsReservedStream(const std::string& streamName) { return core::IsReservedStreamName(streamName); }

void TForm1::NewDocument() { session_->newDocument(); }

// The end of every work, once nothing keeps the window busy any more.
void TForm1::WorkOver() {
    emit workFinished();
    if (closeWhenIdle_) {
        closeWhenIdle_ = false;
        close();
    }
}

void TForm1::ShowBusy(bool busy) {
    if (busy)
        BeginBusy();
    else
        EndBusy();
}

void TForm1::BeginBusy() {
    // No command and no edit may start while the document is half read or
    // half written; the window repaints and answers meanwhile.
    focusBeforeWork_ = focusWidget();
    centralWidget()->setEnabled(false);
    MainMenu1->setEnabled(false);
    ChangeBar1->setHeld(true);
    QApplication::setOverrideCursor(Qt::BusyCursor);
}

void TForm1::EndBusy() {
    QApplication::restoreOverrideCursor();
    centralWidget()->setEnabled(true);
    MainMenu1->setEnabled(true);
    ChangeBar1->setHeld(false);
    if (focusBeforeWork_ && focusBeforeWork_->isVisible() && focusBeforeWork_->isEnabled())
        focusBeforeWork_->setFocus();
    else if (isActiveWindow() && (!focusWidget() || focusWidget() == this))
        focusNextChild();
}

// ---- Saving ---------------------------------------------------------------

bool TForm1::IsNTFSDrive(const std::string& path) {
    try {
        return platform::VolumeHoldsNamedStreams(path);
    } catch (const std::exception& e) {
        LogFailure("volume check", path, e.what());
        return false;
    }
}

bool TForm1::OpenDocument(const std::string& path) { return session_->open(path); }

void TForm1::SaveDocumentTo(const std::string& dest, Next next) { session_->saveTo(dest, std::move(next)); }

void TForm1::SayNotADocument(const std::string& path) {
    if (const std::optional<QString> why = NotADocument(path))
        Ask(this, MessageKind::Information, QStringLiteral("情報"), *why, ButtonOk);
}

// Runs step, which calls its continuation at once, later or never; true when
// it ran at once. Run later, it calls later instead.
bool TForm1::RanAtOnce(const std::function<void(Next)>& step, Next later) {
    struct State {
        bool returned = false;
        bool ran = false;
    };
    auto state = std::make_shared<State>();
    step([state, later = std::move(later)] {
        if (!state->returned)
            state->ran = true;
        else if (later)
            later();
    });
    state->returned = true;
    return state->ran;
}

bool TForm1::SaveDocumentTo(const std::string& dest) {
    return RanAtOnce([&](Next next) { SaveDocumentTo(dest, std::move(next)); });
}

bool TForm1::SaveDocument() {
    return RanAtOnce([this](Next next) { SaveDocument(std::move(next)); });
}

void TForm1::SaveDocument(Next next) {
    // A stream deleted on its own is the change bar's to find (and the
    // close question's); the file gone or replaced is looked for here.
    session_->markPagesOffDisk(nullptr, Session::Look::FileOnly);
    if (!IsModified()) {
        next();
        return;
    }
    if (!fileName().empty()) {
        SaveDocumentTo(fileName(), std::move(next));
        return;
    }
    SaveDocumentAs(std::move(next));
}

bool TForm1::SaveDocumentAs() {
    return RanAtOnce([this](Next next) { SaveDocumentAs(std::move(next)); });
}

void TForm1::SaveDocumentAs(Next next) {
    if (session_->refuseCopy()) return;
    std::optional<QString> chosen = RunFileDialog(SaveDialog(), ToQString(fileName()));
    if (!chosen) return;
    SaveDocumentTo(ExactNameOrThrow(*chosen), std::move(next));
}

bool TForm1::QuerySave() {
    return RanAtOnce([this](Next next) { QuerySave(std::move(next)); });
}

void TForm1::QuerySave(Next next) {
    session_->markPagesOffDisk(nullptr);
    if (!IsModified()) {
        next();
        return;
    }
    MessageRequest question{MessageKind::Confirmation, QStringLiteral("確認"),
                            QStringLiteral("ファイルが変更されています.上書き保存しますか？"),
                            ButtonYes | ButtonNo | ButtonCancel};
    question.informative = ModifiedPagesText();
    switch (Dialogs().message(this, question)) {
    case ButtonYes:
        SaveDocument(std::move(next));
        return;
    case ButtonNo:
        next();
        return;
    default:
        return;
    }
}

void TForm1::File1Click() {
    Save1->setEnabled(pageCount() > 0);
    SaveAs1->setEnabled(Save1->isEnabled());
    FillRecentMenu();
}

void TForm1::RememberRecent(const std::string& path) {
    if (!settings_.keepSettings) return;
    // Only a path its text gives back byte for byte: another would open
    // some other file, or none.
    const QString text = ToQString(path);
    if (ExactName(text) != path) return;
    const std::unique_ptr<QSettings> kept = KeptSettings();
    // The open file saved again is first already: nothing to write or sync.
    if (const QStringList recent = RecentFiles(*kept); !recent.isEmpty() && recent.front() == text) return;
    AddRecentFile(*kept, text);
    SyncKeptSettings(*kept);
}

void TForm1::FillRecentMenu() {
    Recent1->clear();
    const QStringList files = settings_.keepSettings ? RecentFiles(*KeptSettings()) : QStringList();
    for (int i = 0; i < files.size(); ++i) {
        // &1 to &9, then &0 for the tenth; "&" in a path is no access key.
        QString label = files[i];
        label.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction* item = Recent1->addAction(QStringLiteral("&%1 ").arg((i + 1) % 10) + label);
        connect(item, &QAction::triggered, this,
                [this, path = files[i]] { RunHandler([&] { RecentFileClick(path); }); });
    }
    Recent1->setEnabled(!files.isEmpty());
}

void TForm1::RecentFileClick(const QString& path) {
    const std::optional<std::string> name = ExactName(path);
    if (!name || !session_->store().exists(*name, std::string())) {
        const std::unique_ptr<QSettings> kept = KeptSettings();
        RemoveRecentFile(*kept, path);
        SyncKeptSettings(*kept);
        Ask(this, MessageKind::Warning, QStringLiteral("警告"),
            QStringLiteral("「") + path + QStringLiteral("」が見つかりません.最近使ったファイルから削除しました."),
            ButtonOk);
        return;
    }
    QuerySave([this, file = *name] {
        WaitCursor wait;
        OpenDocument(file);
    });
}

void TForm1::Save1Click() {
    if (pageCount() > 0) SaveDocument();
}

void TForm1::SaveAs1Click() {
    if (pageCount() > 0) SaveDocumentAs();
}

// ---- Streams --------------------------------------------------------------

void TForm1::mn_Stream0Click() {
    const int index = PageControl1->currentIndex();
    mn_StreamDel1->setEnabled(index > 0);
    mn_StreamRename1->setEnabled(TabCommandEnabled(session_->document(), index, TabCommand::Rename));
    mn_StreamImport1->setEnabled(TabCommandEnabled(session_->document(), index, TabCommand::Import));
    mn_StreamExport1->setEnabled(TabCommandEnabled(session_->document(), index, TabCommand::Export));
}

void TForm1::RunTabCommand(TabCommand command, int index) {
    if (busy() || index < 0 || index >= pageCount()) return;
    switch (command) {
    case TabCommand::ShowInList:
        StreamList1->showPage(index);
        return;
    case TabCommand::Rename:
        RenameStreamPage(*this, session_->document(), index);
        return;
    case TabCommand::Delete:
        // The question and the deletion are the Stream menu's, on that page.
        PageControl1->setCurrentIndex(index);
        mn_StreamDel1Click();
        return;
    case TabCommand::Import:
        ImportIntoPage(*this, session_->document(), index);
        return;
    case TabCommand::Export:
        ExportPage(*this, session_->document(), index);
        return;
    }
}

void TForm1::FindFilesWithStreams1Click() {
    QFileDialog folders(this, QStringLiteral("ストリームのあるファイルを探すフォルダー"),
                        fileName().empty() ? DocumentsFolder() : QFileInfo(ToQString(fileName())).absolutePath());
    folders.setObjectName(QStringLiteral("FolderDialog1"));
    folders.setFileMode(QFileDialog::Directory);
    folders.setOption(QFileDialog::ShowDirsOnly, true);
    const std::optional<QString> chosen = Dialogs().chooseFile(folders);
    if (!chosen) return;
    if (!StreamFinder1) {
        StreamFinder1 = new StreamFinder(this);
        connect(StreamFinder1, &StreamFinder::openRequested, this, [this](const QString& path) {
            RunHandler([&] {
                const std::string file = ExactNameOrThrow(path);
                QuerySave([this, file] {
                    WaitCursor wait;
                    OpenDocument(file);
                });
            });
        });
    }
    StreamFinder1->show();
    StreamFinder1->raise();
    StreamFinder1->start(ExactNameOrThrow(*chosen));
}

void TForm1::mn_StreamAddFile1Click() { ImportAsNewStream(*this, session_->document()); }

void TForm1::mn_StreamRename1Click() { RunTabCommand(TabCommand::Rename, PageControl1->currentIndex()); }

void TForm1::mn_StreamImport1Click() { RunTabCommand(TabCommand::Import, PageControl1->currentIndex()); }

void TForm1::mn_StreamExport1Click() { RunTabCommand(TabCommand::Export, PageControl1->currentIndex()); }

void TForm1::mn_StreamShowInList1Click() { RunTabCommand(TabCommand::ShowInList, PageControl1->currentIndex()); }

void TForm1::mn_StreamFind1Click() { StreamList1->showFiltered(); }

void TForm1::StreamListShown1Click() { StreamList1->setVisible(!StreamList1->isVisible()); }

void TForm1::Unblock(int index) {
    if (busy() || index <= 0 || index >= pageCount()) return;
    const MarkKind kind = MarkKindOf(session_->document().streamName(index));
    if (kind == MarkKind::None) return;
    const QString name = fileName().empty() ? ToQString(kNoName) : ToQString(session_->FileNamePartOf(fileName()));
    if (Ask(this, MessageKind::Confirmation, QStringLiteral("確認"), UnblockQuestion(kind, name),
            ButtonYes | ButtonNo) != ButtonYes)
        return;
    for (const std::string& stream : MarkStreams(kind))
        for (int i = pageCount() - 1; i >= 1; --i)
            if (MarkKindOf(session_->document().streamName(i)) == MarkKindOf(stream)) {
                // A copy: the page and its name go with the deletion.
                const std::string name = session_->document().streamName(i);
                DeleteStream(name);
            }
}

void TForm1::mn_StreamAdd1Click() {
    for (;;) {
        const std::optional<QString> entry = Dialogs().input(
            this, QStringLiteral("追加 - ストリーム"), QStringLiteral("追加するストリーム名を入力して下さい."), 255);
        std::string bare = entry ? ExactNameOrThrow(*entry) : std::string();
        if (!bare.empty() && bare.front() == ':') bare.erase(0, 1);
        if (bare.empty()) return;
        const std::string name = ":" + bare;
        if (StreamPageExists(name)) continue;
        if (!IsValidStreamName(bare)) continue;
        if (IsReservedStream(name)) continue;
        AddStreamPage(name)->setModified(true);
        session_->setActivePage(pageCount() - 1);
        return;
    }
}

void TForm1::mn_StreamDel1Click() {
    if (PageControl1->currentIndex() <= 0) return;
    const std::string name = session_->document().streamName(PageControl1->currentIndex());
    if (IsReservedStream(name)) return;
    const QString text = QStringLiteral("ストリーム「") + ToQString(name) +
                         QStringLiteral("」を削除していいですか？\n(この操作は、元に戻す事が出来ません)");
    if (Ask(this, MessageKind::Confirmation, QStringLiteral("確認"), text, ButtonYes | ButtonNo) == ButtonYes)
        DeleteStream(name);
}

void TForm1::DeleteStream(const std::string& name) { session_->deleteStream(name); }

// ---- Commands and window events ---------------------------------------------

void TForm1::New1Click() {
    QuerySave([this] { NewDocument(); });
}

void TForm1::Open1Click() {
    QuerySave([this] {
        std::optional<QString> chosen = RunFileDialog(OpenDialog(), ToQString(fileName()));
        if (!chosen) return;
        WaitCursor wait;
        OpenDocument(ExactNameOrThrow(*chosen));
    });
}

void TForm1::Exit1Click() { close(); }

bool TForm1::FormCloseQuery() { return QuerySave(); }

void TForm1::closeEvent(QCloseEvent* event) {
    // During an open or a save the window closes once the work is over: an
    // open is cancelled first, a save runs to its end. The close then asks
    // its question, if one is left to ask.
    if (busy()) {
        session_->cancelOpen();
        closeWhenIdle_ = true;
        event->ignore();
        return;
    }
    bool mayClose = false;
    // A save that goes on beside the window closes it when it succeeds.
    RunHandler([&] { mayClose = RanAtOnce([this](Next next) { QuerySave(std::move(next)); }, [this] { close(); }); });
    if (mayClose) editLog()->discard();
    if (mayClose && keeper_) keeper_->flush();
    event->setAccepted(mayClose);
}

void TForm1::CommitData(QSessionManager& manager) {
    // Whatever the answer, the edits are on disk before the session may end.
    editLog()->sync();
    // The question needs the session manager's leave to interact (on Windows
    // asking for it also lets the user's input through again). Without it
    // nobody could answer, so unsaved edits stop the session from ending;
    // so does an open or a save still running.
    if (!manager.allowsInteraction() || busy()) {
        if (IsModified() || busy()) manager.cancel();
        return;
    }
    bool mayGoOn = false;
    RunHandler([&] { mayGoOn = FormCloseQuery(); });
    if (!mayGoOn) manager.cancel();
}

void TForm1::WMDropFiles(const QStringList& localFiles) {
    if (localFiles.isEmpty() || busy()) return;
    // The whole name: a name cut short could name another, existing file.
    const std::string name = ExactNameOrThrow(localFiles.constFirst());
    if (!session_->store().exists(name, std::string())) {
        SayNotADocument(name);
        return;
    }
    // Refused before the question: answering it would be for nothing.
    Session::RefuseUnloadable(name, session_->store());
    QuerySave([this, name] { OpenDocument(name); });
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    if (!busy() && HasLocalFiles(event->mimeData())) event->acceptProposedAction();
}

void TForm1::dragMoveEvent(QDragMoveEvent* event) {
    if (!busy() && HasLocalFiles(event->mimeData())) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
    QStringList files;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) files << url.toLocalFile();
    if (files.isEmpty() || busy()) return;
    event->acceptProposedAction();
    RunHandler([&] { WMDropFiles(files); });
}

QsciScintilla* TForm1::ActiveEditControl() const { return qobject_cast<QsciScintilla*>(focusWidget()); }

// The find bar's fields are edit controls too.
QLineEdit* TForm1::ActiveLineEdit() const { return qobject_cast<QLineEdit*>(focusWidget()); }

void TForm1::Undo1Click() {
    if (QsciScintilla* edit = ActiveEditControl()) edit->undo();
    if (QLineEdit* line = ActiveLineEdit()) line->undo();
}

void TForm1::Redo1Click() {
    if (QsciScintilla* edit = ActiveEditControl()) edit->redo();
    if (QLineEdit* line = ActiveLineEdit()) line->redo();
}

void TForm1::Cut1Click() {
    if (QsciScintilla* edit = ActiveEditControl()) edit->cut();
    if (QLineEdit* line = ActiveLineEdit()) line->cut();
}

void TForm1::Copy1Click() {
    if (QsciScintilla* edit = ActiveEditControl()) edit->copy();
    if (QLineEdit* line = ActiveLineEdit()) line->copy();
}

void TForm1::Paste1Click() {
    if (QsciScintilla* edit = ActiveEditControl()) edit->paste();
    if (QLineEdit* line = ActiveLineEdit()) line->paste();
}

void TForm1::mn_SelectAll1Click() {
    if (QsciScintilla* edit = ActiveEditControl()) edit->selectAll(true);
    if (QLineEdit* line = ActiveLineEdit()) line->selectAll();
}

void TForm1::mn_NextStream1Click() {
    const int n = pageCount();
    if (n < 2) return;
    const int a = PageControl1->currentIndex();
    session_->setActivePage(a < n - 1 ? a + 1 : 0);
}

void TForm1::mn_PrevStream1Click() {
    const int n = pageCount();
    if (n < 2) return;
    const int a = PageControl1->currentIndex();
    session_->setActivePage(a == 0 ? n - 1 : a - 1);
}

// The first start keeps the window as it is made; later ones take what the
// last window closed with. No editor exists yet: each takes these when made.
void TForm1::RestoreKeptSettings() {
    const std::unique_ptr<QSettings> kept = KeptSettings();
    if (kept->contains(QStringLiteral("window/geometry"))) {
        restoreGeometry(kept->value(QStringLiteral("window/geometry")).toByteArray());
        restoreState(kept->value(QStringLiteral("window/state")).toByteArray());
        // The panel of a search holds no hits at a start: shown empty, it
        // would only take the place and the focus the page should have.
        if (FindResults1) FindResults1->hide();
    }
    wordWrap_ = kept->value(QStringLiteral("view/wordWrap"), wordWrap_).toBool();
    lineNumbers_ = kept->value(QStringLiteral("view/lineNumbers"), lineNumbers_).toBool();
    blanksShown_ = kept->value(QStringLiteral("view/blanksShown"), blanksShown_).toBool();
    zoom_ = std::clamp(kept->value(QStringLiteral("view/zoom"), zoom_).toInt(), -8, 20);
    const auto option = [&](QCheckBox* box, const char* key) {
        box->setChecked(kept->value(QLatin1String(key), box->isChecked()).toBool());
    };
    option(FindBar1->matchCaseBox(), "find/matchCase");
    option(FindBar1->wholeWordBox(), "find/wholeWord");
    option(FindBar1->regexBox(), "find/regex");
    if (QFont chosen; kept->contains(QStringLiteral("view/font")) &&
                      chosen.fromString(kept->value(QStringLiteral("view/font")).toString()))
        pagesFont_ = chosen;
    keeper_ = new KeptSettingsWriter(this, [this] { return ViewValues(); });
    keeper_->settle();
    for (QCheckBox* box : {FindBar1->matchCaseBox(), FindBar1->wholeWordBox(), FindBar1->regexBox()})
        connect(box, &QCheckBox::toggled, this, &TForm1::KeepSoon);
}

KeptValues TForm1::ViewValues() const {
    return {
        {QStringLiteral("window/geometry"), saveGeometry()},
        {QStringLiteral("window/state"), saveState()},
        {QStringLiteral("view/wordWrap"), wordWrap_},
        {QStringLiteral("view/lineNumbers"), lineNumbers_},
        {QStringLiteral("view/blanksShown"), blanksShown_},
        {QStringLiteral("view/zoom"), zoom_},
        {QStringLiteral("view/font"), pagesFont_.toString()},
        {QStringLiteral("find/matchCase"), FindBar1->matchCaseBox()->isChecked()},
        {QStringLiteral("find/wholeWord"), FindBar1->wholeWordBox()->isChecked()},
        {QStringLiteral("find/regex"), FindBar1->regexBox()->isChecked()},
    };
}

void TForm1::KeepSoon() {
    if (keeper_) keeper_->schedule();
}

void TForm1::View1Click() {
    WordWrap1->setChecked(wordWrap_);
    LineNumbers1->setChecked(lineNumbers_);
    ShowBlanks1->setChecked(blanksShown_);
    StreamListShown1->setChecked(StreamList1->isVisible());
    TMemo* shown = pageCount() > 0 ? activePage() : nullptr;
    HexView1->setEnabled(shown != nullptr);
    HexView1->setChecked(shown && shown->hexView());
}

void TForm1::WordWrap1Click() {
    // Wrapping lays out every line of a page anew; pages without an editor
    // yet take it when they get one.
    wordWrap_ = !wordWrap_;
    for (int i = 0; i < pageCount(); ++i)
        if (TMemo* editor = PageControl1->madeWidget(i))
            editor->setWrapMode(wordWrap_ ? QsciScintilla::WrapWord : QsciScintilla::WrapNone);
    WordWrap1->setChecked(wordWrap_);
    KeepSoon();
}

// As wrapping: the pages with an editor now, the others when they get one.
void TForm1::LineNumbers1Click() {
    lineNumbers_ = !lineNumbers_;
    for (int i = 0; i < pageCount(); ++i)
        if (TMemo* editor = PageControl1->madeWidget(i)) editor->setLineNumbers(lineNumbers_);
    LineNumbers1->setChecked(lineNumbers_);
    KeepSoon();
}

void TForm1::ShowBlanks1Click() {
    blanksShown_ = !blanksShown_;
    for (int i = 0; i < pageCount(); ++i)
        if (TMemo* editor = PageControl1->madeWidget(i)) editor->setBlanksShown(blanksShown_);
    ShowBlanks1->setChecked(blanksShown_);
    KeepSoon();
}

void TForm1::HexView1Click() {
    if (pageCount() == 0) return;
    TMemo* shown = activePage();
    shown->setHexView(!shown->hexView());
    HexView1->setChecked(shown->hexView());
}

// ---- Finding, going to a line, zoom ------------------------------------------

void TForm1::Find1Click() { FindBar1->open(FindBar::Mode::Find); }

void TForm1::Replace1Click() { FindBar1->open(FindBar::Mode::Replace); }

// After a search of every page, until Ctrl+F or Ctrl+H asks for the page's.
void TForm1::FindNext1Click() {
    const bool streams = FindBar1->mode() == FindBar::Mode::Streams;
    if (!streams || !FindResults1->step(FindBar1->query(), false)) FindBar1->findNext(false);
}

void TForm1::FindPrev1Click() {
    const bool streams = FindBar1->mode() == FindBar::Mode::Streams;
    if (!streams || !FindResults1->step(FindBar1->query(), true)) FindBar1->findNext(true);
}

void TForm1::FindInStreams1Click() { FindBar1->open(FindBar::Mode::Streams); }

void TForm1::GoToLine1Click() {
    if (pageCount() > 0) GoToLine(this, activePage());
}

// Every page shares one zoom, as it shares the font.
void TForm1::ApplyZoom() {
    for (int i = 0; i < pageCount(); ++i)
        if (TMemo* editor = PageControl1->madeWidget(i)) editor->zoomTo(zoom_);
    KeepSoon();
}

void TForm1::ZoomIn1Click() {
    zoom_ = std::min(zoom_ + 1, 20);
    ApplyZoom();
}

void TForm1::ZoomOut1Click() {
    zoom_ = std::max(zoom_ - 1, -8);
    ApplyZoom();
}

void TForm1::ZoomReset1Click() {
    zoom_ = 0;
    ApplyZoom();
}

// As the zoom: one font for every page, those made later too.
void TForm1::Font1Click() {
    const std::optional<QFont> chosen = Dialogs().chooseFont(this, pagesFont_);
    if (!chosen) return;
    pagesFont_ = *chosen;
    for (int i = 0; i < pageCount(); ++i)
        if (TMemo* editor = PageControl1->madeWidget(i)) editor->setTextFont(pagesFont_);
    KeepSoon();
}

void TForm1::About1Click() { ShowAbout(this); }

// ---- Shortcut routing -------------------------------------------------------

QAction* TForm1::ShortcutItem(const QKeyEvent* event) const {
    if (event->key() == 0 || event->key() == Qt::Key_unknown) return nullptr;
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const QKeyCombination pressed(modifiers, Qt::Key(event->key()));
    // A symbol ("+") takes Shift on some layouts and not on others; its
    // shortcut is the symbol's, whichever it took.
    const int key = event->key();
    const bool symbol = key < 0x7f && key > 0x20 && !(key >= Qt::Key_A && key <= Qt::Key_Z);
    const QKeyCombination unshifted(modifiers & ~Qt::ShiftModifier, Qt::Key(key));
    for (QMenu* menu : {File1, Edit1, mn_Stream0, View1})
        for (QAction* action : menu->actions())
            for (const QKeySequence& shortcut : action->shortcuts())
                if (!shortcut.isEmpty() && (shortcut[0] == pressed || (symbol && shortcut[0] == unshifted)))
                    return action;
    return nullptr;
}

void TForm1::RunShortcut(QAction* item) {
    RunHandler([&] {
        if (File1->actions().contains(item)) File1Click();
        if (mn_Stream0->actions().contains(item)) mn_Stream0Click();
        if (View1->actions().contains(item)) View1Click();
    });
    // trigger() runs the item's handler only while the item is enabled.
    if (item->isEnabled()) item->trigger();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    // Qt would give the focus back to the window itself after its editor
    // went; coming back with no control holding it, the first control of the
    // tab order takes it, as at start-up.
    if (watched == this && event->type() == QEvent::WindowActivate && focusWidget() == this && !busy())
        focusNextChild();
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
        return QMainWindow::eventFilter(watched, event);
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != this) return QMainWindow::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // F10 opens the menu bar at its first menu, as desktops do.
    if (key->key() == Qt::Key_F10 && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        key->accept();
        if (event->type() == QEvent::KeyPress && !busy()) MainMenu1->setActiveAction(File1->menuAction());
        return true;
    }
    QAction* item = ShortcutItem(key);
    if (!item) return QMainWindow::eventFilter(watched, event);
    // Claiming the override keeps Qt's own shortcut map out; the key press
    // that follows is ours and goes no further.
    // While an open or a save runs, no command starts: it would meet a
    // document half read or half written.
    key->accept();
    if (event->type() == QEvent::KeyPress && !busy()) RunShortcut(item);
    return true;
}

}  // namespace quorvent::app
