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
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "app/about.h"
#include "app/change_bar.h"
#include "app/dialogs.h"
#include "app/edit_log.h"
#include "app/failure_log.h"
#include "app/find_bar.h"
#include "app/find_results.h"
#include "app/go_to_line.h"
#include "app/kept_settings.h"
#include "app/long_work.h"
#include "app/page_content.h"
#include "app/page_control.h"
#include "app/save_report.h"
#include "app/status_line.h"
#include "app/text_bridge.h"
#include "app/wait_cursor.h"
#include "core/fingerprint.h"
#include "core/names.h"
#include "core/text.h"
#include "platform/stamp.h"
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

// The load's errors: the editor's own when the stream is larger than an
// editor takes, the file-open error with the system's reason otherwise.
[[noreturn]] void ThrowLoadError(const platform::Error& error, const std::string& file, const std::string& stream) {
    if (error.kind == platform::Error::Kind::OverLimit)
        throw EInvalidOperation("文字列の大きさがメモの制限を越えました");
    const QString message = QStringLiteral("ファイル %1 は開けません。 %2 ")
                                .arg(ToQString(platform::StreamPathForDisplay(file, stream)), ToQString(error.text));
    throw EFOpenError(message.toStdString());
}

// A name whose bytes would read back as another name would open, save or
// add another file or stream than the one named, so it goes no further.
std::string ExactNameOrThrow(const QString& name) {
    if (std::optional<std::string> exact = ExactName(name)) return *exact;
    const QString message = QStringLiteral("「%1」はコードページ %2 で表せない文字を含むため、使えません。")
                                .arg(name, QString::fromLatin1(NameCodePage().iconvName()));
    throw EFOpenError(message.toStdString());
}

// A file that is no regular file, or whose size is past what an editor
// takes, could never be loaded; it is turned away before the document is
// given up for it.
void RefuseUnloadable(const std::string& path) {
    const platform::Status readable = platform::CheckReadable(path, std::string(), kEditorLimitBytes);
    if (!readable) ThrowLoadError(readable.error(), path, std::string());
    const platform::Status room = CheckRoomForPage(path, std::string());
    if (!room) ThrowLoadError(room.error(), path, std::string());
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

QString ApplicationTitle() { return QStringLiteral("Quorvent"); }

QString ErrorReportText(const QString& message) {
    const QByteArray bytes = message.toUtf8();
    if (!bytes.isEmpty() && static_cast<unsigned char>(bytes.back()) > '.') return message + QLatin1Char('.');
    return message;
}

// ---- Window definition ----------------------------------------------------

TForm1::TForm1(std::optional<std::string> firstArgument, const WindowSettings& settings, QWidget* parent)
    : TForm1(std::move(firstArgument), Start::Now, settings, parent) {}

TForm1::TForm1(std::optional<std::string> firstArgument, Start when, const WindowSettings& settings, QWidget* parent)
    : QMainWindow(parent), settings_(settings), offersLeftEdits_(when != Start::Restoring) {
    editLog_ = new EditLog(*this, document_, settings_.editLog, EditLogCalls());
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
        return window;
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
    // A work still running ends first: it reads or writes the pages.
    work_.reset();
    // While the pages it looks at are still there.
    delete editLog_;
    qApp->removeEventFilter(this);
}

void TForm1::CreateComponents() {
    setObjectName(QStringLiteral("Form1"));
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    setFont(font);
    pagesFont_ = font;

    Pages = new PageControl(document_, this);
    PageControl1 = Pages;
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    // The scroll buttons would otherwise take the Tab key's focus between
    // the tab strip and the editor.
    for (QToolButton* button : PageControl1->tabBar()->findChildren<QToolButton*>())
        button->setFocusPolicy(Qt::NoFocus);
    setCentralWidget(PageControl1);
    PageControl1->setEditorMaker([this](PendingPage& pending) { return MakeEditor(pending); });
    ChangeBar1 = ChangeBar::Install(this, PageControl1, &stamps_, [this] { return FFileName; });
    connect(ChangeBar1, &ChangeBar::reloadRequested, this, [this] { RunMember(&TForm1::ReloadFromDisk); });
    connect(ChangeBar1, &ChangeBar::changesFound, this,
            [this](const std::vector<ForeignChange>& changes) { MarkPagesOffDisk(&changes); });
    connect(&document_, &Document::offDiskChanged, this, &TForm1::ShowPageState);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(true);
    StatusBar1->setFixedHeight(19);
    StatusBar1->setFont(QApplication::font());
    setStatusBar(StatusBar1);
    StatusLine1 = new StatusLine(StatusBar1, PageControl1);
    FindBar1 = FindBar::Install(this, PageControl1);
    FindResults1 = FindResults::Install(this, PageControl1);
    connect(FindBar1, &FindBar::streamSearchRequested, this,
            [this] { RunHandler([this] { FindResults1->search(FindBar1->query()); }); });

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
             {&TForm1::mn_StreamDel1, "mn_StreamDel1", "削除(&D)...", {}, &TForm1::mn_StreamDel1Click},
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
    // Where "+" needs Shift, Ctrl+= is the same key.
    ZoomIn1->setShortcuts({Qt::CTRL | Qt::Key_Plus, Qt::CTRL | Qt::Key_Equal});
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
    if (!firstArgument || !platform::StreamExists(*firstArgument, std::string())) {
        NewDocument();
        if (firstArgument) SayNotADocument(*firstArgument);
        if (!firstArgument && offersLeftEdits_) editLog_->offerAtStart();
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
    QString message;
    try {
        handler();
        return;
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
    } catch (...) {
        message = QStringLiteral("不明なエラーが発生しました");
    }
    Ask(this, MessageKind::Error, ApplicationTitle(), ErrorReportText(message), ButtonOk);
}

// ---- Pages ----------------------------------------------------------------

int TForm1::pageCount() const { return PageControl1->count(); }

TMemo* TForm1::page(int index) const { return static_cast<TMemo*>(PageControl1->widget(index)); }

TMemo* TForm1::activePage() const { return static_cast<TMemo*>(PageControl1->currentWidget()); }

std::string TForm1::FileNamePartOf(const std::string& path) const {
    return core::FileNamePart(path, platform::PathDelimiters(), NameCodePage());
}

void TForm1::SetFileName(const std::string& path) {
    document_.setPath(path);
    if (pageCount() > 0) {
        document_.setCaption(0, FileNamePartOf(path));
        // Setting a tab's text lays out every tab again; saving under the
        // same name leaves the text as it is, so that costs nothing.
        const QString text = TabText(document_.caption(0));
        if (PageControl1->tabText(0) != text) PageControl1->setTabText(0, text);
    }
    QString caption = ApplicationTitle();
    if (!path.empty()) caption = ToQString(path) + QStringLiteral(" - ") + caption;
    // "[*]" would otherwise be taken for the modified marker.
    caption.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    setWindowTitle(caption);
    if (!path.empty()) RememberRecent(path);
}

std::string TForm1::CaptionFor(const std::string& streamName) const {
    if (!streamName.empty()) return streamName;
    if (!FFileName.empty()) return FileNamePartOf(FFileName);
    return kNoName;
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
    editLog_->watch(editor);
    return editor;
}

// The editor a loaded page would have had from the start; the page's tab
// has had its tooltip since then.
TMemo* TForm1::MakeEditor(PendingPage& pending) {
    TMemo* editor = NewEditor(pending.caption);
    if (pending.origin) {
        editor->setOrigin(*pending.origin);
        editor->loadBytes(pending.bytes);
        std::string().swap(pending.bytes);
    }
    if (pending.readOnly) GreyOut(editor);
    if (pending.hexView) editor->setHexView(true);
    return editor;
}

TMemo* TForm1::AddStreamPage(const std::string& name) {
    TMemo* editor = NewEditor(CaptionFor(name));
    const int index = PageControl1->addTab(editor, TabText(editor->caption()));
    if (IsReservedStream(name)) MarkReadOnly(index, ReadOnlyReason(Fidelity::Exact, true));
    return editor;
}

// A page whose editor waits until the page is first shown or asked for.
int TForm1::AddPendingPage(const std::string& name) {
    auto pending = std::make_unique<PendingPage>();
    pending->caption = CaptionFor(name);
    const QString text = TabText(pending->caption);
    const int index = PageControl1->addTab(std::move(pending), text);
    if (IsReservedStream(name)) MarkReadOnly(index, ReadOnlyReason(Fidelity::Exact, true));
    return index;
}

void TForm1::RemovePage(int index) {
    TMemo* editor = PageControl1->madeWidget(index);
    // A freed editor leaves the keyboard focus with the window itself rather
    // than passing it on to the next page's editor.
    if (QWidget* focus = focusWidget(); focus && editor && editor->isAncestorOf(focus)) setFocus();
    PageControl1->removeTab(index);
    delete editor;
    const int count = pageCount();
    if (count > 0) SetActivePage(index < count ? index : 0);
}

void TForm1::SetActivePage(int index) { PageControl1->setCurrentIndex(index); }

void TForm1::ClearPages() {
    editLog_->discard();
    listingFailed_.reset();
    StatusBar1->clearMessage();
    StatusBar1->setToolTip(QString());
    const TabStripBatch batch(*Pages);
    const int count = pageCount();
    for (int i = count - 1; i >= 0; --i) RemovePage(i);
}

bool TForm1::IsModified() const {
    for (int i = pageCount() - 1; i >= 0; --i)
        if (document_.pageModified(i)) return true;
    return false;
}

QString TForm1::ModifiedPagesText() const {
    // A list the dialog can hold: past this many, only how many more.
    constexpr int kNamed = 10;
    QStringList names;
    int more = 0;
    for (int i = 0; i < pageCount(); ++i) {
        if (!document_.pageModified(i)) continue;
        if (names.size() < kNamed)
            names << QStringLiteral("  ") + TabText(document_.caption(i));
        else
            ++more;
    }
    if (more > 0) names << QStringLiteral("  ほか %1 ページ").arg(more);
    return QStringLiteral("変更されたページ:\n") + names.join(QLatin1Char('\n'));
}

bool TForm1::StreamPageExists(const std::string& name) const {
    for (int i = pageCount() - 1; i >= 0; --i)
        if (core::NamesEqual(document_.caption(i), name)) return true;
    return false;
}

bool TForm1::IsValidStreamName(const std::string& bareName) const {
    return core::IsValidBareName(bareName, NameCodePage());
}

bool TForm1::IsReservedStream(const std::string& streamName) { return core::IsReservedStreamName(streamName); }

void TForm1::NewDocument() {
    SetFileName(std::string());
    ClearPages();
    AddStreamPage(std::string());
    stamps_.reset(std::string());
    ChangeBar1->rewatch();
}

namespace {

// Pages this big are written with the window going on beside the write.
constexpr std::size_t kWriteAsideBytes = std::size_t{4} << 20;
// An open of more streams than this goes aside at once.
constexpr std::size_t kManyStreams = 256;
// Pages made in one go while an open goes on: a few milliseconds.
constexpr std::size_t kPagesPerSlice = 200;

}  // namespace

// What an open or a reload reads, and the loaders its big streams go into.
struct TForm1::ReadJob {
    std::vector<StreamRead> reads;
    std::vector<std::unique_ptr<DocumentLoader>> loaders;  // one per read, null for a small one
};

// The named pages of an open still to be made, in order.
struct TForm1::PagesToMake {
    explicit PagesToMake(QObject* owner) : slices(new QTimer(owner)) {}
    // It may go while its timer's signal is being sent.
    ~PagesToMake() { slices->deleteLater(); }
    PagesToMake(const PagesToMake&) = delete;
    PagesToMake& operator=(const PagesToMake&) = delete;

    // The open's reads, which name the streams: those of the named pages
    // come after the main page's.
    std::shared_ptr<const ReadJob> job;
    std::size_t count() const { return job && !job->reads.empty() ? job->reads.size() - 1 : 0; }
    const std::string& name(std::size_t i) const { return job->reads[i + 1].stream; }
    std::size_t next = 0;
    std::unique_ptr<TabStripBatch> batch;
    QTimer* slices;
    // What the open does once every page is made, when its reading ended first.
    std::function<void()> then;
};

// What a save writes, and what each written page was before.
struct TForm1::SaveJob {
    std::vector<PageWrite> writes;
    std::vector<bool> wasReadOnly;
};

void TForm1::RunWork(LongWork::Kind kind, const QString& name, LongWork::Job job, bool big,
                     std::function<void(bool cancelled)> done) {
    work_ = std::make_unique<LongWork>(this, kind, name, std::move(job), settings_.work);
    LongWork* running = work_.get();
    connect(running, &LongWork::finished, this, [this, done = std::move(done)]() mutable {
        // What follows may start the next work.
        std::unique_ptr<LongWork> over = std::move(work_);
        // What done holds goes when it has run, not with the work, which
        // may outlast the window.
        const std::function<void(bool)> then = std::exchange(done, {});
        WorkOver([&] {
            over->rethrow();
            then(over->cancelled());
        });
        // It is still sending this signal.
        over.release()->deleteLater();
    });
    // Short work has reported by now, and the window never looked busy.
    if (running->start(big)) BeginBusy();
}

void TForm1::WorkOver(const std::function<void()>& then) {
    // A question or an error report that follows must not find the window
    // disabled under a busy cursor.
    EndBusy();
    RunHandler(then);
    // The pages of an open still being made, or another work begun.
    if (busy()) return;
    emit workFinished();
    if (closeWhenIdle_) {
        closeWhenIdle_ = false;
        close();
    }
}

void TForm1::BeginBusy() {
    if (busy_) return;
    busy_ = true;
    // No command and no edit may start while the document is half read or
    // half written; the window repaints and answers meanwhile.
    focusBeforeWork_ = focusWidget();
    centralWidget()->setEnabled(false);
    MainMenu1->setEnabled(false);
    ChangeBar1->setHeld(true);
    QApplication::setOverrideCursor(Qt::BusyCursor);
}

void TForm1::EndBusy() {
    if (!busy_) return;
    busy_ = false;
    QApplication::restoreOverrideCursor();
    centralWidget()->setEnabled(true);
    MainMenu1->setEnabled(true);
    ChangeBar1->setHeld(false);
    if (focusBeforeWork_ && focusBeforeWork_->isVisible() && focusBeforeWork_->isEnabled())
        focusBeforeWork_->setFocus();
    else if (isActiveWindow() && (!focusWidget() || focusWidget() == this))
        focusNextChild();
}

std::shared_ptr<TForm1::ReadJob> TForm1::PlanRead(std::vector<StreamRead> reads) {
    auto job = std::make_shared<ReadJob>();
    job->reads = std::move(reads);
    job->loaders.reserve(job->reads.size());
    for (StreamRead& read : job->reads) {
        std::unique_ptr<DocumentLoader> loader;
        if (read.expectedSize >= kLoadIntoEditorBytes) {
            // One byte more than the stream: the component's buffer grows,
            // copying itself whole, when a block would fill its room exactly.
            loader =
                std::make_unique<DocumentLoader>(std::min<std::uint64_t>(read.expectedSize, kEditorLimitBytes) + 1);
            read.sink = loader.get();
        }
        job->loaders.push_back(std::move(loader));
    }
    return job;
}

void TForm1::ReadPages(const std::shared_ptr<ReadJob>& job, const std::string& file,
                       std::function<void(bool cancelled)> done) {
    // Each stream costs the volume a call or two, so many small ones take
    // as long as a big one.
    bool big = job->reads.size() > kManyStreams;
    qint64 total = 0;
    for (const StreamRead& read : job->reads) {
        big = big || read.sink;
        total += static_cast<qint64>(read.expectedSize);
    }
    const bool native = TMemo::HoldsStreamBytes();
    RunWork(
        LongWork::Kind::Open, TabText(FileNamePartOf(file)),
        [job, file, native, total](WorkToken& token) {
            token.expect(total);
            Document::Read(file, job->reads, native, token);
        },
        big, std::move(done));
}

void TForm1::ApplyReads(ReadJob& job, const std::string& file, int keepUpTo, std::vector<std::string>* applied) {
    const ReadEnd end = Document::EndOfReads(job.reads, keepUpTo);
    std::optional<std::size_t> firstFailure;
    for (std::size_t i = 0; i < end.reached; ++i) {
        StreamRead& read = job.reads[i];
        const int index = read.page;
        if (!read.status || read.refused) {
            // Nothing of the stream is in its page, and the page says so:
            // an empty page that could be typed into and saved would write
            // over what could not be read.
            job.loaders[i].reset();
            if (!firstFailure) firstFailure = i;
            MarkUnreadable(index, read);
            if (applied) applied->push_back(read.stream);
            continue;
        }
        if (DocumentLoader* loader = job.loaders[i].get()) {
            TMemo* editor = page(index);
            editor->takeDocument(read.origin, loader->finish());
            job.loaders[i].reset();
            if (read.hexView) editor->setHexView(true);
        } else if (!document_.keepRead(index, read)) {
            TMemo* editor = page(index);
            editor->takeBytes(read.origin, read.bytes);
            std::string().swap(read.bytes);
            if (read.hexView) editor->setHexView(true);
        }
        if (document_.pageUnreadable(index)) MarkReadable(index);
        const QString reason = ReadOnlyReason(read.origin.fidelity, IsReservedStream(read.stream));
        if (!reason.isEmpty()) MarkReadOnly(index, reason);
        document_.setOffDisk(index, false);
        document_.pageReloaded(index);
        if (applied) applied->push_back(read.stream);
    }
    if (!end.drop.empty()) {
        const TabStripBatch batch(*Pages);
        for (int index : end.drop) RemovePage(index);
    }
    // The main stream's failure ends the reading at its read.
    if (end.failed && !firstFailure) firstFailure = end.reached;
    // The reads are spent: what came of them is the pages' now. Let go of
    // them before what follows an open (the stamps of every stream) adds
    // its own.
    std::vector<StreamRead> spent;
    spent.swap(job.reads);
    if (!firstFailure) return;
    const StreamRead& read = spent[*firstFailure];
    if (!read.status) ThrowLoadError(read.status.error(), file, read.stream);
    // The component could not take the text: the editor's own error.
    throw EInvalidOperation("文字列の大きさがメモの制限を越えました");
}

// A page whose stream could not be read whole: read-only, with the reason.
void TForm1::MarkUnreadable(int index, const StreamRead& read) {
    document_.setUnreadable(index);
    // A page read again keeps nothing of what it showed before.
    if (TMemo* editor = PageControl1->madeWidget(index)) {
        editor->takeNothing();
    } else if (PendingPage* pending = document_.pending(index)) {
        std::string().swap(pending->bytes);
        pending->origin.reset();
    }
    document_.pageReloaded(index);
    QString why = QStringLiteral("文字列の大きさがメモの制限を越えました");
    if (!read.status) {
        const platform::Error& error = read.status.error();
        why = error.kind == platform::Error::Kind::OverLimit ? why : ToQString(error.text);
    }
    MarkReadOnly(index, QStringLiteral("このストリームは読み込めなかったため、編集できません (%1)").arg(why));
}

// The size a stream of the open file has now, to know how to read it; 0
// when it cannot be told, and the read finds out.
std::uint64_t TForm1::SizeOnDisk(const std::string& streamName) const {
    const platform::ErrorOr<std::optional<platform::StreamStamp>> stamp = platform::StampStream(FFileName, streamName);
    return stamp && *stamp ? (*stamp)->size : 0;
}

void TForm1::MarkReadOnly(int index, const QString& reason) {
    document_.setReadOnlyReason(index, reason);
    if (TMemo* editor = PageControl1->madeWidget(index)) GreyOut(editor);
    ShowPageState(index);
}

// A stream that could not be read came back whole: its page is its own
// again, as any page read whole, to edit and to save.
void TForm1::MarkReadable(int index) {
    document_.setUnreadable(index, false);
    document_.setReadOnlyReason(index, QString());
    if (PendingPage* pending = document_.pending(index)) pending->readOnly = false;
    if (TMemo* editor = PageControl1->madeWidget(index)) {
        editor->setReadOnly(false);
        // The colours a new editor takes.
        editor->setPalette(QApplication::palette(editor));
        editor->setPaper(QApplication::palette(editor).color(QPalette::Base));
    }
    ShowPageState(index);
}

void TForm1::GreyOut(TMemo* editor) {
    editor->setReadOnly(true);
    QPalette palette = editor->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    editor->setPalette(palette);
    editor->setPaper(palette.color(QPalette::Button));
}

bool TForm1::OpenDocument(const std::string& path) {
    if (busy()) return false;
    // Stamps taken after the reading vouch for the bytes read only when
    // nothing changed since this moment.
    const std::int64_t since = platform::StampClockNow();
    const bool exists = platform::StreamExists(path, std::string());
    if (exists) RecoverInterruptedSaves(path);
    if (exists) RefuseUnloadable(path);
    ClearPages();
    if (!exists) return false;
    SetFileName(path);
    std::vector<StreamRead> reads;
    auto named = std::make_shared<PagesToMake>(this);
    {
        const platform::SameFileScope sameFile;
        // The named streams' pages follow the main page in this order, made
        // while their streams are read. The lists are made to size: grown
        // by doubling, they would hold twice the room, and for a moment
        // three times, with thousands of streams.
        std::vector<core::StreamEntry> entries = Document::ListStreams(path, &listingFailed_);
        // Kept in the bar after the open's message, short enough to fit
        // beside the bar's own fields, the whole reason in its tip: the
        // pages shown may not be all of the file's streams.
        if (listingFailed_) {
            StatusBar1->showMessage(QStringLiteral("ストリームの一覧なし"));
            StatusBar1->setToolTip(ListingFailureText());
        }
        reads.reserve(entries.size() + 1);
        PageControl1->reserve(static_cast<int>(entries.size()) + 1);
        StreamRead main;
        main.page = PageControl1->indexOf(AddStreamPage(std::string()));
        main.expectedSize = SizeOnDisk(std::string());
        reads.push_back(std::move(main));
        for (core::StreamEntry& entry : entries) {
            StreamRead read;
            read.page = static_cast<int>(reads.size());
            read.stream = std::move(entry.name);
            read.expectedSize = entry.size;
            reads.push_back(std::move(read));
        }
    }
    const std::shared_ptr<ReadJob> job = PlanRead(std::move(reads));
    named->job = job;
    ReadPages(job, path, [this, job, path, since, named](bool cancelled) {
        if (cancelled) {
            // Nothing was written; the half-read document goes.
            named->slices->stop();
            named->batch.reset();
            pagesToMake_.reset();
            NewDocument();
            return;
        }
        auto finish = [this, job, path, since] {
            std::exception_ptr failure;
            try {
                ApplyReads(*job, path, 0, nullptr);
            } catch (...) {
                failure = std::current_exception();
            }
            RememberDisk(path, since);
            if (failure) {
                // Without the main stream there is no document to go on with.
                if (pageCount() == 0 || !document_.origin(0)) std::rethrow_exception(failure);
                // A named stream failed alone and its page says why: the
                // failure is told, and the open goes on as for any other file.
                RunHandler([&] { std::rethrow_exception(failure); });
            }
            if (listingFailed_) {
                Ask(this, MessageKind::Warning, QStringLiteral("警告"),
                    ListingFailureText() +
                        QStringLiteral("\n\n表示しているページだけを開きました. 上書き保存はそのページだけを書き、"
                                       "ほかのストリームはそのまま残ります. 別の名前では保存できません."),
                    ButtonOk);
            }
            editLog_->offerAtOpen(path);
        };
        if (pagesToMake_ && named->next < named->count()) {
            // The streams were read before their pages were all made: the
            // window stays busy until they are.
            named->then = std::move(finish);
            BeginBusy();
            return;
        }
        MakePages(*named, named->count());
        pagesToMake_.reset();
        finish();
    });
    // Thousands of pages take a while to make too: a slice at a time from
    // the event loop while the streams are read, the window answering in
    // between.
    if (busy() && named->next < named->count()) {
        pagesToMake_ = named;
        connect(named->slices, &QTimer::timeout, this, [this, pages = named.get()] {
            MakePages(*pages, std::min(pages->next + kPagesPerSlice, pages->count()));
        });
        named->slices->start(0);
    }
    return true;
}

void TForm1::MakePages(PagesToMake& pages, std::size_t upTo) {
    if (pages.next >= upTo) return;
    if (!pages.batch) pages.batch = std::make_unique<TabStripBatch>(*Pages);
    for (; pages.next < upTo; ++pages.next) AddPendingPage(pages.name(pages.next));
    if (pages.next < pages.count()) return;
    pages.slices->stop();
    pages.batch.reset();
    if (!pages.then) return;
    // The open's reading ended first and waits for its pages.
    const std::function<void()> then = std::move(pages.then);
    const std::shared_ptr<PagesToMake> made = std::move(pagesToMake_);
    WorkOver(then);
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

void TForm1::RecoverInterruptedSaves(const std::string& path) {
    bool warning = false;
    const QString message = RecoveryMessage(path, Document::RecoverInterruptedSaves(path), warning);
    if (message.isEmpty()) return;
    if (warning)
        Ask(this, MessageKind::Warning, QStringLiteral("警告"), message, ButtonOk);
    else
        Ask(this, MessageKind::Information, QStringLiteral("情報"), message, ButtonOk);
}

QString TForm1::ListingFailureText() const {
    return QStringLiteral("「%1」の名前付きストリームの一覧を読めませんでした（%2: %3）.")
        .arg(ToQString(FFileName), ToQString(listingFailed_->call), ToQString(listingFailed_->text));
}

void TForm1::SayCopyRefused() {
    Ask(this, MessageKind::Warning, QStringLiteral("警告"),
        ListingFailureText() + QStringLiteral("\n\n一覧にないストリームを失うため、別の名前では保存できません."),
        ButtonOk);
}

void TForm1::SaveDocumentTo(const std::string& dest, Next next) {
    if (busy()) return;
    // A copy made from pages that may miss some of the streams would pass
    // for the whole file.
    if (listingFailed_ && dest != FFileName) {
        SayCopyRefused();
        return;
    }
    if (!MayOverwrite(dest)) return;
    bool holdsStreams = true;
    {
        const WaitCursor wait;
        holdsStreams = pageCount() <= 1 || IsNTFSDrive(dest);
    }
    if (!holdsStreams) {
        Ask(this, MessageKind::Information, QStringLiteral("情報"),
            QStringLiteral("保存先は、NTFSドライブではありません"), ButtonOk);
        return;
    }
    if (dest != FFileName && !UnreadableCanBeCopied()) return;
    const std::shared_ptr<SaveJob> job = PlanWrites(dest);
    bool big = false;
    qint64 total = 0;
    for (const PageWrite& write : job->writes) {
        big = big || static_cast<std::size_t>(write.amount) >= kWriteAsideBytes;
        total += write.amount;
    }
    const DiskStamps::Before before = stamps_.beforeOwnWrite(dest);
    const std::string source = FFileName;
    RunWork(
        LongWork::Kind::Save, TabText(FileNamePartOf(dest)),
        [job, source, dest, total](WorkToken& token) {
            token.expect(total);
            Document::Write(source, dest, job->writes, token);
        },
        big,
        [this, job, dest, before, next = std::move(next)](bool) {
            if (FinishSave(*job, dest, before) && next) next();
        });
}

// A copy of the document carries every stream or none: a stream that could
// not be read when the file was opened is read again for it, and when that
// fails too nothing is written.
bool TForm1::UnreadableCanBeCopied() {
    QStringList refused;
    QString details;
    for (int i = 0; i < pageCount(); ++i) {
        if (!document_.pageUnreadable(i)) continue;
        const std::string& stream = document_.streamName(i);
        const WaitCursor wait;
        // Read through and let go a block at a time: the copy reads it again.
        const platform::Status readable =
            stamps_.store().readInBlocks(FFileName, stream, kEditorLimitBytes, [](std::string_view) { return true; });
        if (readable) continue;
        refused << TabText(document_.caption(i));
        details += ToQString(platform::StreamPathForDisplay(FFileName, stream)) + QStringLiteral(": ") +
                   ToQString(readable.error().text) + QLatin1Char('\n');
    }
    if (refused.isEmpty()) return true;
    Ask(this, MessageKind::Warning, QStringLiteral("警告"),
        QStringLiteral("次のストリームを読み込めないため、保存できません.何も書き込んでいません.\n\n  ") +
            refused.join(QStringLiteral("\n  ")),
        ButtonOk, details.trimmed());
    return false;
}

std::shared_ptr<TForm1::SaveJob> TForm1::PlanWrites(const std::string& dest) {
    // Saving under another name writes every page, so the new file carries
    // all of the document's streams, not only the edited ones; the unedited
    // ones as exact copies. A page never shown has no editor, and none is
    // made for it: it is unedited, so copied.
    auto job = std::make_shared<SaveJob>();
    job->writes = document_.planWrites(dest != FFileName);
    for (PageWrite& write : job->writes) {
        write.amount = PageAmount(write.page);
        bool wasReadOnly = false;
        if (!write.copy) {
            // The document's own bytes go to disk as the component holds
            // them, on either side of its gap (joining them would move most
            // of the text on the window's thread), or through the code page
            // where the document holds their UTF-8 form. Nothing may change
            // or move them while they are written.
            TMemo* editor = PageControl1->madeWidget(write.page);
            if (!editor) {
                // A page never shown is modified only by being off disk: its
                // bytes are the stream's as read, and no editor is made to
                // write them (a file of thousands of streams may be gone).
                if (const PendingPage* pending = document_.pending(write.page); pending && pending->origin) {
                    write.bytes = pending->bytes;
                    job->wasReadOnly.push_back(false);
                    continue;
                }
                editor = page(write.page);
            }
            try {
                if (TMemo::HoldsStreamBytes()) {
                    const std::array<std::string_view, 2> pieces = editor->holdBytes();
                    write.bytes = pieces[0];
                    write.bytesAfter = pieces[1];
                } else {
                    write.converted = editor->streamBytes();
                    // A character the code page cannot hold would go to disk
                    // as another one (its default character): the page is
                    // not written, and says why.
                    if (platform::CodePageToUtf8(write.converted, CodePage()) != editor->documentBytes()) {
                        throw std::runtime_error(
                            FromQString(QStringLiteral("文字コード %1 で表せない文字を含むため、書き込みません")
                                            .arg(QString::fromLatin1(CodePage().iconvName()))));
                    }
                }
            } catch (const std::exception& e) {
                // The page fails alone; the others are still written.
                write.status = platform::Error{0, "", platform::StreamPathForDisplay(dest, write.stream), e.what()};
                write.done = true;
            }
            wasReadOnly = editor->isReadOnly();
            editor->setReadOnly(true);
        }
        job->wasReadOnly.push_back(wasReadOnly);
    }
    return job;
}

bool TForm1::FinishSave(SaveJob& job, const std::string& dest, const DiskStamps::Before& before) {
    const std::vector<int> reached = document_.settleWrites(job.writes);
    std::vector<PageFailure> failures;
    for (std::size_t n = 0; n < job.writes.size(); ++n) {
        const PageWrite& write = job.writes[n];
        // A page written from the bytes it held unshown has no editor.
        TMemo* editor = write.copy ? nullptr : PageControl1->madeWidget(write.page);
        if (editor) {
            editor->releaseBytes();
            editor->setReadOnly(job.wasReadOnly[n]);
        }
        if (!write.status) {
            LogFailure(write.status.error());
            failures.push_back({platform::StreamPathForDisplay(dest, write.stream), write.status.error()});
        } else if (write.modified && editor) {
            editor->setModified(false);
        }
    }
    AfterOwnWrite(dest, before, reached, !failures.empty());
    editLog_->afterSave();
    // A page that failed is reported with the others' fate: the error alone
    // would not say that part of the document is not on disk.
    if (!failures.empty()) {
        Ask(this, MessageKind::Warning, QStringLiteral("警告"), QStringLiteral("保存に失敗しました."), ButtonOk,
            SaveFailureDetails(failures));
        return false;
    }
    SetFileName(dest);
    return true;
}

// ---- Changes on disk behind the window's back --------------------------------

bool TForm1::MayOverwrite(const std::string& dest) {
    if (!settings_.overwriteCheck || dest.empty() || dest != FFileName) return true;
    std::vector<ForeignChange> changes;
    {
        const WaitCursor wait;
        changes = FindForeignChanges(stamps_, dest, PagesOf(document_, true));
    }
    if (changes.empty()) return true;
    MessageRequest request{MessageKind::Confirmation, QStringLiteral("確認"), OverwriteQuestion(changes),
                           ButtonOverwrite | ButtonCancel};
    request.defaultButton = ButtonCancel;
    return Dialogs().message(this, request) == ButtonOverwrite;
}

bool TForm1::MarkPagesOffDisk(const std::vector<ForeignChange>* known, Look look) {
    if (FFileName.empty()) return false;
    std::vector<int> gone;
    if (known) {
        for (const ForeignChange& c : *known)
            if (c.change == DiskChange::Deleted || c.change == DiskChange::Replaced) gone.push_back(c.page.index);
    } else {
        const WaitCursor wait;
        // One look at the file and one listing of its streams: cheap enough
        // for every question before the document goes.
        if (stamps_.gone(FFileName)) {
            for (int i = 0; i < pageCount(); ++i) gone.push_back(i);
        } else if (look == Look::EveryStream) {
            // A listing costs a call per stream: a save does without it.
            gone = PagesWithoutStream(FFileName, document_, stamps_.store());
        }
    }
    bool any = false;
    for (int i : gone) {
        // A page never on disk is modified anyway; one that could not be
        // read has nothing of its stream to write.
        if (i < 0 || i >= pageCount() || !document_.origin(i) || document_.pageUnreadable(i)) continue;
        any = true;
        document_.setOffDisk(i, true);
    }
    return any;
}

void TForm1::ShowPageState(int index) {
    QString tip = document_.readOnlyReason(index);
    if (tip.isEmpty() && document_.pageOffDisk(index))
        tip = QStringLiteral("このページのストリームはディスク上にありません. 保存すると書き込まれます.");
    if (PageControl1->tabToolTip(index) != tip) PageControl1->setTabToolTip(index, tip);
}

void TForm1::RememberDisk(const std::string& file, std::int64_t since) {
    stamps_.reset(file);
    const platform::SameFileScope sameFile;
    const std::string mainStream;
    stamps_.rememberEach(
        file, pageCount(), [&](int i) -> const std::string& { return i == 0 ? mainStream : document_.caption(i); },
        since);
    ChangeBar1->rewatch();
}

void TForm1::RememberReloaded(const std::string& file, const std::vector<std::string>& streams, std::int64_t since) {
    stamps_.rememberEach(
        file, static_cast<int>(streams.size()),
        [&](int i) -> const std::string& { return streams[static_cast<std::size_t>(i)]; }, since);
}

void TForm1::AfterOwnWrite(const std::string& dest, const DiskStamps::Before& before, const std::vector<int>& written,
                           bool failed) {
    const std::int64_t since = platform::StampClockNow();
    if (dest != FFileName) {
        // Another file becomes the document only when every page reached it.
        if (!failed) RememberDisk(dest, since);
        return;
    }
    stamps_.afterOwnWrite(dest, before);
    const platform::SameFileScope sameFile;
    const std::string mainStream;
    stamps_.rememberEach(
        dest, static_cast<int>(written.size()),
        [&](int k) -> const std::string& {
            const int i = written[static_cast<std::size_t>(k)];
            return i == 0 ? mainStream : document_.caption(i);
        },
        since);
    ChangeBar1->rewatch();
}

void TForm1::ReloadFromDisk() {
    const std::string file = FFileName;
    if (file.empty() || !platform::StreamExists(file, std::string())) return;
    const std::vector<ForeignChange> changes = FindForeignChanges(stamps_, file, PagesOf(document_, false));
    const std::vector<std::string> fresh = NewStreams(file, document_, stamps_.store());
    std::vector<ForeignChange> edited;
    // Only what was typed is lost by reading again; a page whose stream is
    // gone has nothing of the user's that the disk does not show.
    for (const ForeignChange& c : changes)
        if (document_.pageEdited(c.page.index)) edited.push_back(c);
    if (!edited.empty()) {
        MessageRequest request{MessageKind::Confirmation, QStringLiteral("確認"), ReloadQuestion(edited),
                               ButtonYes | ButtonNo};
        request.defaultButton = ButtonNo;
        if (Dialogs().message(this, request) != ButtonYes) return;
    }
    // Another file at the path: all of it is new, so all of it is read.
    for (const ForeignChange& c : changes) {
        if (c.change != DiskChange::Replaced) continue;
        const int active = PageControl1->currentIndex();
        const WaitCursor wait;
        OpenDocument(file);
        auto restore = [this, active] {
            if (active >= 0 && active < pageCount()) SetActivePage(active);
            ChangeBar1->survey();
        };
        // A big or many-streamed file is still being read: its pages are
        // there only once the open is over.
        if (busy())
            connect(this, &TForm1::workFinished, this, restore, Qt::SingleShotConnection);
        else
            restore();
        return;
    }
    const std::int64_t since = platform::StampClockNow();
    std::vector<StreamRead> reads;
    int keepUpTo = 0;
    {
        const platform::SameFileScope sameFile;
        // From the last page to the first: a page removed moves none of
        // those still to come, only those already planned.
        for (auto c = changes.rbegin(); c != changes.rend(); ++c) {
            const int i = c->page.index;
            if (c->change == DiskChange::Deleted) {
                if (i > 0) {
                    RemovePage(i);
                    for (StreamRead& read : reads)
                        if (read.page > i) --read.page;
                }
                stamps_.forget(c->page.stream);
                continue;
            }
            StreamRead read;
            read.page = i;
            read.stream = c->page.stream;
            read.expectedSize = SizeOnDisk(c->page.stream);
            reads.push_back(std::move(read));
        }
        keepUpTo = pageCount() - 1;
        const TabStripBatch batch(*Pages);
        for (const std::string& name : fresh) {
            StreamRead read;
            read.page = AddPendingPage(name);
            read.stream = name;
            read.expectedSize = SizeOnDisk(name);
            reads.push_back(std::move(read));
        }
    }
    const std::shared_ptr<ReadJob> job = PlanRead(std::move(reads));
    ReadPages(job, file, [this, job, file, since, keepUpTo](bool) {
        // Cancelled, what was read so far stays; the bar still shows the rest.
        std::vector<std::string> reloaded;
        try {
            ApplyReads(*job, file, keepUpTo, &reloaded);
        } catch (...) {
            RememberReloaded(file, reloaded, since);
            ChangeBar1->survey();
            throw;
        }
        RememberReloaded(file, reloaded, since);
        ChangeBar1->survey();
    });
}

void TForm1::SayNotADocument(const std::string& path) {
    if (const std::optional<QString> why = NotADocument(path))
        Ask(this, MessageKind::Information, QStringLiteral("情報"), *why, ButtonOk);
}

// How much of a save's progress a page counts for.
qint64 TForm1::PageAmount(int index) const {
    if (const PendingPage* pending = document_.pending(index)) return static_cast<qint64>(pending->bytes.size());
    return static_cast<qint64>(page(index)->byteLength());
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
    MarkPagesOffDisk(nullptr, Look::FileOnly);
    if (!IsModified()) {
        next();
        return;
    }
    if (!FFileName.empty()) {
        SaveDocumentTo(FFileName, std::move(next));
        return;
    }
    SaveDocumentAs(std::move(next));
}

bool TForm1::SaveDocumentAs() {
    return RanAtOnce([this](Next next) { SaveDocumentAs(std::move(next)); });
}

void TForm1::SaveDocumentAs(Next next) {
    if (listingFailed_) {
        SayCopyRefused();
        return;
    }
    std::optional<QString> chosen = RunFileDialog(SaveDialog(), ToQString(FFileName));
    if (!chosen) return;
    SaveDocumentTo(ExactNameOrThrow(*chosen), std::move(next));
}

bool TForm1::QuerySave() {
    return RanAtOnce([this](Next next) { QuerySave(std::move(next)); });
}

void TForm1::QuerySave(Next next) {
    MarkPagesOffDisk(nullptr);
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
    if (!name || !platform::StreamExists(*name, std::string())) {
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

void TForm1::mn_Stream0Click() { mn_StreamDel1->setEnabled(PageControl1->currentIndex() > 0); }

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
        SetActivePage(pageCount() - 1);
        return;
    }
}

void TForm1::mn_StreamDel1Click() {
    if (PageControl1->currentIndex() <= 0) return;
    const std::string name = activePage()->caption();
    if (IsReservedStream(name)) return;
    const QString text = QStringLiteral("ストリーム「") + ToQString(name) +
                         QStringLiteral("」を削除していいですか？\n(この操作は、元に戻す事が出来ません)");
    if (Ask(this, MessageKind::Confirmation, QStringLiteral("確認"), text, ButtonYes | ButtonNo) == ButtonYes)
        DeleteStream(name);
}

void TForm1::DeleteStream(const std::string& name) {
    // Only stream pages, and only the one with exactly these bytes: on a
    // case-sensitive volume ":Notes" and ":notes" are two streams, and the
    // main page's file name may itself start with a colon.
    const int count = pageCount();
    for (int i = count - 1; i >= 1; --i)
        if (document_.caption(i) == name) RemovePage(i);
    if (FFileName.empty() || !platform::StreamExists(FFileName, name)) return;
    if (const platform::Status deleted = platform::DeleteNamedStream(FFileName, name); !deleted)
        LogFailure(deleted.error());
}

// ---- Commands and window events ---------------------------------------------

void TForm1::New1Click() {
    QuerySave([this] { NewDocument(); });
}

void TForm1::Open1Click() {
    QuerySave([this] {
        std::optional<QString> chosen = RunFileDialog(OpenDialog(), ToQString(FFileName));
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
        if (work_ && work_->kind() == LongWork::Kind::Open) work_->cancel();
        closeWhenIdle_ = true;
        event->ignore();
        return;
    }
    bool mayClose = false;
    // A save that goes on beside the window closes it when it succeeds.
    RunHandler([&] { mayClose = RanAtOnce([this](Next next) { QuerySave(std::move(next)); }, [this] { close(); }); });
    if (mayClose) editLog_->discard();
    if (mayClose && keeper_) keeper_->flush();
    event->setAccepted(mayClose);
}

void TForm1::CommitData(QSessionManager& manager) {
    // Whatever the answer, the edits are on disk before the session may end.
    editLog_->sync();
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
    if (!platform::StreamExists(name, std::string())) {
        SayNotADocument(name);
        return;
    }
    // Refused before the question: answering it would be for nothing.
    RefuseUnloadable(name);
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
    SetActivePage(a < n - 1 ? a + 1 : 0);
}

void TForm1::mn_PrevStream1Click() {
    const int n = pageCount();
    if (n < 2) return;
    const int a = PageControl1->currentIndex();
    SetActivePage(a == 0 ? n - 1 : a - 1);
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
