// The main window: window definition, document operations and handlers.
#include "app/Unit1.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QSessionManager>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <future>
#include <stdexcept>
#include <vector>

#include "app/change_bar.h"
#include "app/dialogs.h"
#include "app/edit_log.h"
#include "app/failure_log.h"
#include "app/find_bar.h"
#include "app/find_results.h"
#include "app/go_to_line.h"
#include "app/long_work.h"
#include "app/page_content.h"
#include "app/page_control.h"
#include "app/save_report.h"
#include "app/status_line.h"
#include "app/text_bridge.h"
#include "app/wait_cursor.h"
#include "core/fingerprint.h"
#include "core/names.h"
#include "core/ordering.h"
#include "core/text.h"
#include "platform/QuorventUtils.h"
#include "platform/stamp.h"
#include "platform/streams.h"

namespace quorvent::app {

namespace {

// The most text bytes one editor is given; beyond it the load fails with the
// editor's own error rather than exhausting memory.
constexpr std::size_t kEditorLimitBytes = std::size_t{512} * 1024 * 1024;

const char* const kNoName = "NoName";

// Pages this big (in bytes or characters) are written on another thread
// while the window goes on.
constexpr std::size_t kWriteAsideBytes = std::size_t{4} << 20;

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

// A file that is no regular file, or whose size is past what an editor
// takes, could never be loaded; it is turned away before the document is
// given up for it.
void RefuseUnloadable(const std::string& path) {
    const platform::Status readable = platform::CheckReadable(path, std::string(), kEditorLimitBytes);
    if (!readable) ThrowLoadError(readable.error(), path, std::string());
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

// A file dialog starts from the file name, folder and filter of the last use
// that the user confirmed, not from wherever a cancelled use left it.
std::optional<QString> RunFileDialog(QFileDialog* dialog) {
    const QVariant lastDir = dialog->property("lastDir");
    if (lastDir.isValid()) {
        dialog->setDirectory(lastDir.toString());
        dialog->selectFile(dialog->property("lastFile").toString());
        dialog->selectNameFilter(dialog->nameFilters().value(dialog->property("lastFilter").toInt()));
    } else {
        dialog->selectNameFilter(dialog->nameFilters().constFirst());
    }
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

TForm1::TForm1(std::optional<std::string> firstArgument, QWidget* parent)
    : TForm1(std::move(firstArgument), Start::Now, parent) {}

TForm1::TForm1(std::optional<std::string> firstArgument, Start when, QWidget* parent) : QMainWindow(parent) {
    editLog_ = new EditLog(*this);
    CreateComponents();
    // Menu shortcuts are looked up before the focused control sees a key.
    qApp->installEventFilter(this);
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) { CommitData(manager); });
    if (when == Start::Now)
        RunHandler([&] { FormCreate(firstArgument); });
    else
        startWhenShown_ = std::move(firstArgument);
    setAcceptDrops(true);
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
    // While the pages it looks at are still there.
    delete editLog_;
    qApp->removeEventFilter(this);
}

void TForm1::CreateComponents() {
    setObjectName(QStringLiteral("Form1"));
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    setFont(font);

    Pages = new PageControl(this);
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
    // Both start from the folder the program was started in, as they would
    // had they been made now.
    startFolder_ = QDir::currentPath();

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
             {&TForm1::N7, "N7", nullptr, {}, nullptr},
             {&TForm1::ZoomIn1, "ZoomIn1", "拡大(&I)", Qt::CTRL | Qt::Key_Plus, &TForm1::ZoomIn1Click},
             {&TForm1::ZoomOut1, "ZoomOut1", "縮小(&O)", Qt::CTRL | Qt::Key_Minus, &TForm1::ZoomOut1Click},
             {&TForm1::ZoomReset1, "ZoomReset1", "元の大きさ(&Z)", Qt::CTRL | Qt::Key_0, &TForm1::ZoomReset1Click},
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
    WordWrap1->setCheckable(true);
    HexView1->setCheckable(true);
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
    OpenDialog1 = new QFileDialog(this, QString(), startFolder_);
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog1->setFileMode(QFileDialog::ExistingFile);
    OpenDialog1->setNameFilters(FileDialogFilters());
    OpenDialog1->setOption(QFileDialog::HideNameFilterDetails, true);
    return OpenDialog1;
}

QFileDialog* TForm1::SaveDialog() {
    if (SaveDialog1) return SaveDialog1;
    SaveDialog1 = new QFileDialog(this, QString(), startFolder_);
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
        if (!firstArgument) editLog_->offerAtStart();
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
    return core::FileNamePart(path, platform::PathDelimiters(), CodePage());
}

void TForm1::SetFileName(const std::string& path) {
    FFileName = path;
    if (pageCount() > 0) {
        PageControl1->setCaption(0, FileNamePartOf(path));
        // Setting a tab's text lays out every tab again; saving under the
        // same name leaves the text as it is, so that costs nothing.
        const QString text = TabText(PageControl1->caption(0));
        if (PageControl1->tabText(0) != text) PageControl1->setTabText(0, text);
    }
    QString caption = ApplicationTitle();
    if (!path.empty()) caption = ToQString(path) + QStringLiteral(" - ") + caption;
    // "[*]" would otherwise be taken for the modified marker.
    caption.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    setWindowTitle(caption);
}

std::string TForm1::CaptionFor(const std::string& streamName) const {
    if (!streamName.empty()) return streamName;
    if (!FFileName.empty()) return FileNamePartOf(FFileName);
    return kNoName;
}

TMemo* TForm1::NewEditor(const std::string& caption) {
    auto* editor = new TMemo();
    editor->setCaption(caption);
    editor->setFont(font());
    editor->setFrameShape(QFrame::NoFrame);
    if (wordWrap_) editor->setWrapMode(QsciScintilla::WrapWord);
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
    const TabStripBatch batch(*Pages);
    const int count = pageCount();
    for (int i = count - 1; i >= 0; --i) RemovePage(i);
}

bool TForm1::IsModified() const {
    for (int i = pageCount() - 1; i >= 0; --i)
        if (Pages->pageModified(i)) return true;
    return false;
}

bool TForm1::StreamPageExists(const std::string& name) const {
    for (int i = pageCount() - 1; i >= 0; --i)
        if (core::NamesEqual(PageControl1->caption(i), name)) return true;
    return false;
}

bool TForm1::IsValidStreamName(const std::string& bareName) const {
    return core::IsValidBareName(bareName, CodePage());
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

// Streams this big are read and put into a document on another thread while
// the window goes on.
constexpr std::size_t kLoadAsideBytes = std::size_t{1} << 20;
// The blocks a document is filled with: small enough that a cancel is
// heard soon.
constexpr std::size_t kLoadBlockBytes = std::size_t{4} << 20;

}  // namespace

void TForm1::LoadInto(int index, const std::string& streamName, std::uint64_t expectedSize, LongWork& work) {
    work.expect(static_cast<qint64>(expectedSize));
    const bool reserved = IsReservedStream(streamName);
    if (expectedSize < kLoadAsideBytes) {
        platform::ErrorOr<std::string> bytes = platform::ReadStream(FFileName, streamName, kEditorLimitBytes);
        if (!bytes) ThrowLoadError(bytes.error(), FFileName, streamName);
        const StreamOrigin origin = OriginOf(*bytes);
        const bool hex = MostlyNotText(*bytes);
        const auto size = static_cast<qint64>(bytes->size());
        if (PendingPage* pending = PageControl1->pending(index)) {
            pending->origin = origin;
            pending->hexView = hex;
            pending->bytes = std::move(*bytes);
        } else {
            TMemo* editor = page(index);
            editor->setOrigin(origin);
            editor->loadBytes(*bytes);
            if (hex) editor->setHexView(true);
        }
        const QString reason = ReadOnlyReason(origin.fidelity, reserved);
        if (!reason.isEmpty()) MarkReadOnly(index, reason);
        work.advance(size);
        return;
    }
    // A big stream goes from the volume into the component's loader a block
    // at a time on a worker, looked at as it passes, so that no second copy
    // of it is ever held; the window takes the finished document. A stream
    // the editor could not take is refused before anything is made for it.
    if (const platform::Status readable = platform::CheckReadable(FFileName, streamName, kEditorLimitBytes); !readable)
        ThrowLoadError(readable.error(), FFileName, streamName);
    TMemo* editor = page(index);
    // One byte more than the stream: the component's buffer grows, copying
    // itself whole, when a block would fill its room exactly.
    DocumentLoader loader(std::min<std::uint64_t>(expectedSize, kEditorLimitBytes) + 1);
    const bool native = TMemo::HoldsStreamBytes();
    const std::string file = FFileName;
    platform::Status read;
    StreamOrigin origin;
    std::string sample;
    bool refused = false;
    work.runAside([&] {
        core::FingerprintBuilder fingerprint;
        core::LineBreakScanner lineBreaks(CodePage());
        std::string whole;  // in a code page the editor does not hold natively
        read = platform::ReadStreamInBlocks(file, streamName, kEditorLimitBytes, [&](std::string_view block) {
            if (work.cancelled()) return false;
            if (sample.size() < kTextSampleBytes) sample.append(block.substr(0, kTextSampleBytes - sample.size()));
            if (!native) {
                whole.append(block);
                return true;
            }
            // The block is looked at on the other core while the component
            // takes it.
            std::future<void> looked = std::async(std::launch::async, [&] {
                fingerprint.add(block);
                lineBreaks.add(block);
            });
            refused = !loader.add(block);
            looked.get();
            return !refused;
        });
        if (!read || work.cancelled() || refused) return;
        if (native) {
            origin = StreamOrigin{fingerprint.result(), lineBreaks.result(), Fidelity::Exact};
            return;
        }
        origin = OriginOf(whole);
        const std::string utf8 = platform::CodePageToUtf8(whole, CodePage());
        std::string().swap(whole);
        for (std::size_t at = 0; at < utf8.size() && !refused; at += kLoadBlockBytes)
            refused = !loader.add(std::string_view(utf8).substr(at, kLoadBlockBytes));
    });
    if (!read) ThrowLoadError(read.error(), FFileName, streamName);
    // The component could not take the text: the editor's own error.
    if (refused) throw EInvalidOperation("文字列の大きさがメモの制限を越えました");
    work.poll();
    editor->setOrigin(origin);
    editor->loadDocument(loader.finish());
    const QString reason = ReadOnlyReason(origin.fidelity, reserved);
    if (!reason.isEmpty()) MarkReadOnly(index, reason);
    if (MostlyNotText(sample)) editor->setHexView(true);
    work.advance(static_cast<qint64>(origin.fingerprint.size));
}

// The size a stream of the open file has now, to know how to read it; 0
// when it cannot be told, and the read finds out.
std::uint64_t TForm1::SizeOnDisk(const std::string& streamName) const {
    const platform::ErrorOr<std::optional<platform::StreamStamp>> stamp = platform::StampStream(FFileName, streamName);
    return stamp && *stamp ? (*stamp)->size : 0;
}

void TForm1::MarkReadOnly(int index, const QString& reason) {
    if (TMemo* editor = PageControl1->madeWidget(index))
        GreyOut(editor);
    else
        PageControl1->pending(index)->readOnly = true;
    PageControl1->setTabToolTip(index, reason);
}

void TForm1::GreyOut(TMemo* editor) {
    editor->setReadOnly(true);
    QPalette palette = editor->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    editor->setPalette(palette);
    editor->setPaper(palette.color(QPalette::Button));
}

bool TForm1::OpenDocument(const std::string& path) {
    // Stamps taken after the reading vouch for the bytes read only when
    // nothing changed since this moment.
    const std::int64_t since = platform::StampClockNow();
    const platform::SameFileScope sameFile;
    const bool exists = platform::StreamExists(path, std::string());
    if (exists) RecoverInterruptedSaves(path);
    if (exists) RefuseUnloadable(path);
    ClearPages();
    if (!exists) return false;
    LongWork work(this, LongWork::Kind::Open, TabText(FileNamePartOf(path)));
    try {
        std::vector<core::StreamEntry> names;
        SetFileName(path);
        LoadInto(PageControl1->indexOf(AddStreamPage(std::string())), std::string(), SizeOnDisk(std::string()), work);
        // A file whose streams cannot be listed opens with its main page alone.
        if (const platform::Status listed = GetStreamNames(path, names); !listed) LogFailure(listed.error());
        core::OrderStreamNames(names, platform::LocaleCompareIgnoreCase);
        std::uint64_t total = 0;
        for (const core::StreamEntry& entry : names) total += entry.size;
        work.expect(static_cast<qint64>(total));
        const TabStripBatch batch(*Pages);
        for (const core::StreamEntry& entry : names) LoadInto(AddPendingPage(entry.name), entry.name, entry.size, work);
    } catch (const OpenCancelled&) {
        // Nothing was written; the half-loaded document goes.
        NewDocument();
        AfterLongWork();
        return false;
    } catch (...) {
        RememberDisk(path, since);
        AfterLongWork();
        throw;
    }
    RememberDisk(path, since);
    AfterLongWork();
    editLog_->offerAtOpen(path);
    return true;
}

void TForm1::AfterLongWork() {
    // What the work held back: the focus rule of a window that became
    // active meanwhile, and a close asked for meanwhile.
    if (activateAfterWork_) {
        activateAfterWork_ = false;
        if (isActiveWindow() && focusWidget() == this) focusNextChild();
    }
    if (closeAfterWork_) {
        closeAfterWork_ = false;
        QTimer::singleShot(0, this, [this] { close(); });
    }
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
    const QString message = RecoveryMessage(path, platform::RecoverInterruptedSaves(path), warning);
    if (message.isEmpty()) return;
    if (warning)
        Ask(this, MessageKind::Warning, QStringLiteral("警告"), message, ButtonOk);
    else
        Ask(this, MessageKind::Information, QStringLiteral("情報"), message, ButtonOk);
}

namespace {

// A failure of the window's own, in the platform's form.
platform::Error PageError(const std::string& file, const std::string& stream, const char* what) {
    return platform::Error{0, "", platform::StreamPathForDisplay(file, stream), what};
}

}  // namespace

platform::Status TForm1::WritePage(TMemo* editor, const std::string& dest, const std::string& streamName,
                                   LongWork& work) {
    // A stream belongs to a file. With nothing at dest (another program
    // deleted or renamed it since the opening) writing the stream would make
    // an empty file and count as saved without the main text or the other
    // streams. The main page, written first, is what makes the file anew.
    if (!streamName.empty() && !platform::StreamExists(dest, std::string())) {
        return platform::Error{ENOENT, "stat", dest, std::strerror(ENOENT)};
    }
    try {
        // The document's own bytes go to disk, through the code page where
        // the document holds their UTF-8 form. Nothing may change them while
        // they are written.
        std::string converted;
        std::string_view bytes;
        if (TMemo::HoldsStreamBytes()) {
            bytes = editor->documentBytes();
        } else {
            converted = editor->streamBytes();
            bytes = converted;
        }
        const bool wasReadOnly = editor->isReadOnly();
        editor->setReadOnly(true);
        core::Fingerprint fingerprint;
        platform::Status written;
        // What the page will remember of its bytes is worked out on the
        // other core while they are written; nothing changes them meanwhile.
        const auto writeAside = [&] {
            std::future<core::Fingerprint> remembered =
                std::async(std::launch::async, [bytes] { return core::FingerprintOf(bytes); });
            written = platform::WriteStream(dest, streamName, bytes);
            fingerprint = remembered.get();
        };
        try {
            if (bytes.size() < kWriteAsideBytes) {
                fingerprint = core::FingerprintOf(bytes);
                written = platform::WriteStream(dest, streamName, bytes);
            } else {
                work.runAside(writeAside);
            }
        } catch (...) {
            editor->setReadOnly(wasReadOnly);
            throw;
        }
        editor->setReadOnly(wasReadOnly);
        if (written) editor->setOrigin(StreamOrigin{fingerprint, editor->lineBreak(), Fidelity::Exact});
        work.advance(static_cast<qint64>(bytes.size()));
        return written;
    } catch (const std::exception& e) {
        return PageError(dest, streamName, e.what());
    }
}

// An unedited page goes to another file as the bytes its stream holds, not
// as the editor shows them: line breaks, bytes the code page cannot show and
// everything after a zero byte stay as they were. Those bytes are read again
// rather than kept, and must still be the ones the page was made from.
platform::Status TForm1::CopyPage(const StreamOrigin& origin, qint64 amount, const std::string& dest,
                                  const std::string& streamName, LongWork& work) {
    if (!streamName.empty() && !platform::StreamExists(dest, std::string()))
        return PageError(dest, std::string(), "ファイルがありません");
    try {
        platform::ErrorOr<std::string> bytes = platform::ReadStream(FFileName, streamName, kEditorLimitBytes);
        if (!bytes) return bytes.error();
        work.poll();
        if (core::FingerprintOf(*bytes) != origin.fingerprint)
            return PageError(FFileName, streamName, "読み込んだ後でストリームが変更されています");
        core::BytesInMemory source(*bytes);
        platform::Status written = WriteBytes(dest, streamName, source, bytes->size(), work);
        work.advance(amount);
        return written;
    } catch (const std::exception& e) {
        return PageError(dest, streamName, e.what());
    }
}

// A big write goes on beside the window, which meanwhile repaints and shows
// how the save is going.
platform::Status TForm1::WriteBytes(const std::string& dest, const std::string& streamName, core::ByteSource& bytes,
                                    std::size_t size, LongWork& work) {
    if (size < kWriteAsideBytes) return platform::WriteStream(dest, streamName, bytes);
    platform::Status written;
    work.runAside([&] { written = platform::WriteStream(dest, streamName, bytes); });
    return written;
}

bool TForm1::SaveDocumentTo(const std::string& dest) {
    if (!MayOverwrite(dest)) return false;
    bool holdsStreams = true;
    std::vector<PageFailure> failures;
    std::exception_ptr thrown;
    {
        const WaitCursor wait;
        holdsStreams = pageCount() <= 1 || IsNTFSDrive(dest);
        if (holdsStreams) {
            try {
                LongWork work(this, LongWork::Kind::Save, TabText(FileNamePartOf(dest)));
                WritePages(dest, failures, work);
            } catch (...) {
                thrown = std::current_exception();
            }
            AfterLongWork();
            editLog_->afterSave();
        }
    }
    if (!holdsStreams) {
        Ask(this, MessageKind::Information, QStringLiteral("情報"),
            QStringLiteral("保存先は、NTFSドライブではありません"), ButtonOk);
        return false;
    }
    // A page that failed before the error is reported as well: the error
    // alone would not say that part of the document is not on disk.
    if (!failures.empty())
        Ask(this, MessageKind::Warning, QStringLiteral("警告"), QStringLiteral("保存に失敗しました."), ButtonOk,
            SaveFailureDetails(failures));
    if (thrown) std::rethrow_exception(thrown);
    if (!failures.empty()) return false;
    SetFileName(dest);
    return true;
}

void TForm1::WritePages(const std::string& dest, std::vector<PageFailure>& failures, LongWork& work) {
    // Saving under another name writes every page, so the new file carries
    // all of the document's streams, not only the edited ones; the unedited
    // ones as exact copies.
    const bool everyPage = dest != FFileName;
    const DiskStamps::Before before = stamps_.beforeOwnWrite(dest);
    std::vector<int> reached;
    // A page never shown has no editor, and none is made for it: it is
    // unedited, so copied.
    struct Write {
        int index;
        bool modified;
    };
    std::vector<Write> writes;
    for (int i = 0; i < pageCount(); ++i) {
        const bool modified = Pages->pageModified(i);
        if (!modified && !everyPage) continue;
        writes.push_back({i, modified});
        work.expect(PageAmount(i));
    }
    for (const Write& write : writes) {
        const int i = write.index;
        const std::string stream = i == 0 ? std::string() : PageControl1->caption(i);
        const std::optional<StreamOrigin> origin = PageControl1->origin(i);
        const bool copy = !write.modified && origin;
        const platform::Status written =
            copy ? CopyPage(*origin, PageAmount(i), dest, stream, work) : WritePage(page(i), dest, stream, work);
        if (!written) {
            LogFailure(written.error());
            failures.push_back({platform::StreamPathForDisplay(dest, stream), written.error()});
        } else {
            reached.push_back(i);
            if (write.modified) page(i)->setModified(false);
        }
    }
    AfterOwnWrite(dest, before, reached, !failures.empty());
}

// ---- Changes on disk behind the window's back --------------------------------

bool TForm1::MayOverwrite(const std::string& dest) {
    if (!OverwriteCheckOn() || dest.empty() || dest != FFileName) return true;
    std::vector<ForeignChange> changes;
    {
        const WaitCursor wait;
        changes = FindForeignChanges(stamps_, dest, PagesOf(*PageControl1, true));
    }
    if (changes.empty()) return true;
    MessageRequest request{MessageKind::Confirmation, QStringLiteral("確認"), OverwriteQuestion(changes),
                           ButtonOverwrite | ButtonCancel};
    request.defaultButton = ButtonCancel;
    return Dialogs().message(this, request) == ButtonOverwrite;
}

void TForm1::RememberDisk(const std::string& file, std::int64_t since) {
    stamps_.reset(file);
    const platform::SameFileScope sameFile;
    for (int i = 0; i < pageCount(); ++i)
        stamps_.remember(file, i == 0 ? std::string() : PageControl1->caption(i), since);
    ChangeBar1->rewatch();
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
    for (int i : written) stamps_.remember(dest, i == 0 ? std::string() : PageControl1->caption(i), since);
    ChangeBar1->rewatch();
}

void TForm1::ReloadFromDisk() {
    const std::string file = FFileName;
    if (file.empty() || !platform::StreamExists(file, std::string())) return;
    const std::vector<ForeignChange> changes = FindForeignChanges(stamps_, file, PagesOf(*PageControl1, false));
    const std::vector<std::string> fresh = NewStreams(file, *PageControl1);
    std::vector<ForeignChange> edited;
    for (const ForeignChange& c : changes)
        if (c.page.modified) edited.push_back(c);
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
        if (active >= 0 && active < pageCount()) SetActivePage(active);
        ChangeBar1->survey();
        return;
    }
    const std::int64_t since = platform::StampClockNow();
    const platform::SameFileScope sameFile;
    std::vector<std::string> reloaded;
    {
        LongWork work(this, LongWork::Kind::Open, TabText(FileNamePartOf(file)));
        try {
            // From the last page to the first: a page removed moves none of
            // those still to come.
            for (auto c = changes.rbegin(); c != changes.rend(); ++c) {
                const int i = c->page.index;
                if (c->change == DiskChange::Deleted) {
                    if (i > 0) RemovePage(i);
                    stamps_.forget(c->page.stream);
                    continue;
                }
                page(i)->setPlainText(QString());
                LoadInto(i, c->page.stream, SizeOnDisk(c->page.stream), work);
                reloaded.push_back(c->page.stream);
            }
            const TabStripBatch batch(*Pages);
            for (const std::string& name : fresh) {
                LoadInto(AddPendingPage(name), name, SizeOnDisk(name), work);
                reloaded.push_back(name);
            }
        } catch (const OpenCancelled&) {
            // What was read so far stays; the bar still shows the rest.
        } catch (...) {
            AfterLongWork();
            throw;
        }
        AfterLongWork();
    }
    for (const std::string& stream : reloaded) stamps_.remember(file, stream, since);
    ChangeBar1->survey();
}

void TForm1::SayNotADocument(const std::string& path) {
    if (const std::optional<QString> why = NotADocument(path))
        Ask(this, MessageKind::Information, QStringLiteral("情報"), *why, ButtonOk);
}

// How much of a save's progress a page counts for.
qint64 TForm1::PageAmount(int index) const {
    if (const PendingPage* pending = PageControl1->pending(index)) return static_cast<qint64>(pending->bytes.size());
    return page(index)->length();
}

bool TForm1::SaveDocument() {
    if (!IsModified()) return true;
    if (!FFileName.empty()) return SaveDocumentTo(FFileName);
    return SaveDocumentAs();
}

bool TForm1::SaveDocumentAs() {
    std::optional<QString> chosen = RunFileDialog(SaveDialog());
    if (!chosen) return false;
    return SaveDocumentTo(FromQString(*chosen));
}

bool TForm1::QuerySave() {
    if (!IsModified()) return true;
    switch (Ask(this, MessageKind::Confirmation, QStringLiteral("確認"),
                QStringLiteral("ファイルが変更されています.上書き保存しますか？"),
                ButtonYes | ButtonNo | ButtonCancel)) {
    case ButtonYes:
        return SaveDocument();
    case ButtonNo:
        return true;
    default:
        return false;
    }
}

void TForm1::File1Click() {
    Save1->setEnabled(pageCount() > 0);
    SaveAs1->setEnabled(Save1->isEnabled());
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
        std::string bare = entry ? FromQString(*entry) : std::string();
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
        if (PageControl1->caption(i) == name) RemovePage(i);
    if (FFileName.empty() || !platform::StreamExists(FFileName, name)) return;
    if (const platform::Status deleted = platform::DeleteNamedStream(FFileName, name); !deleted)
        LogFailure(deleted.error());
}

// ---- Commands and window events ---------------------------------------------

void TForm1::New1Click() {
    if (QuerySave()) NewDocument();
}

void TForm1::Open1Click() {
    if (!QuerySave()) return;
    std::optional<QString> chosen = RunFileDialog(OpenDialog());
    if (!chosen) return;
    WaitCursor wait;
    OpenDocument(FromQString(*chosen));
}

void TForm1::Exit1Click() { close(); }

bool TForm1::FormCloseQuery() { return QuerySave(); }

void TForm1::closeEvent(QCloseEvent* event) {
    // During an open or a save: the open stops, and the close is asked
    // again, with its question, once the window holds a whole document.
    if (LongWork* work = LongWork::Current()) {
        work->cancel();
        closeAfterWork_ = true;
        event->ignore();
        return;
    }
    bool mayClose = false;
    RunHandler([&] { mayClose = FormCloseQuery(); });
    if (mayClose) editLog_->discard();
    event->setAccepted(mayClose);
}

void TForm1::CommitData(QSessionManager& manager) {
    // Whatever the answer, the edits are on disk before the session may end.
    editLog_->sync();
    // The question needs the session manager's leave to interact (on Windows
    // asking for it also lets the user's input through again). Without it
    // nobody could answer, so unsaved edits stop the session from ending.
    if (!manager.allowsInteraction()) {
        if (IsModified()) manager.cancel();
        return;
    }
    bool mayGoOn = false;
    RunHandler([&] { mayGoOn = FormCloseQuery(); });
    if (!mayGoOn) manager.cancel();
}

void TForm1::WMDropFiles(const QStringList& localFiles) {
    if (localFiles.isEmpty()) return;
    // The whole name: a name cut short could name another, existing file.
    const std::string name = FromQString(localFiles.constFirst());
    if (!platform::StreamExists(name, std::string())) {
        SayNotADocument(name);
        return;
    }
    // Refused before the question: answering it would be for nothing.
    RefuseUnloadable(name);
    if (QuerySave()) OpenDocument(name);
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    if (HasLocalFiles(event->mimeData())) event->acceptProposedAction();
}

void TForm1::dragMoveEvent(QDragMoveEvent* event) {
    if (HasLocalFiles(event->mimeData())) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
    QStringList files;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) files << url.toLocalFile();
    if (files.isEmpty()) return;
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

void TForm1::View1Click() {
    WordWrap1->setChecked(wordWrap_);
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

void TForm1::FindNext1Click() { FindBar1->findNext(false); }

void TForm1::FindPrev1Click() { FindBar1->findNext(true); }

void TForm1::FindInStreams1Click() { FindBar1->open(FindBar::Mode::Streams); }

void TForm1::GoToLine1Click() {
    if (pageCount() > 0) GoToLine(this, activePage());
}

// Every page shares one zoom, as it shares the font.
void TForm1::ApplyZoom() {
    for (int i = 0; i < pageCount(); ++i)
        if (TMemo* editor = PageControl1->madeWidget(i)) editor->zoomTo(zoom_);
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

bool TForm1::HeldBack(QObject* watched, QEvent* event) const {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        break;
    default:
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    return widget && widget->window() == this;
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    // While an open or a save runs, the window repaints but takes no input:
    // no command may start in the middle of one. Its progress dialog is a
    // window of its own and works.
    if (LongWork::Current()) {
        if (watched == this && event->type() == QEvent::WindowActivate && focusWidget() == this)
            activateAfterWork_ = true;
        if (HeldBack(watched, event)) {
            // An accepted override keeps the key from Qt's shortcuts too.
            if (event->type() == QEvent::ShortcutOverride) event->accept();
            return true;
        }
        return QMainWindow::eventFilter(watched, event);
    }
    // Qt would give the focus back to the window itself after its editor
    // went; coming back with no control holding it, the first control of the
    // tab order takes it, as at start-up.
    if (watched == this && event->type() == QEvent::WindowActivate && focusWidget() == this) focusNextChild();
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
        return QMainWindow::eventFilter(watched, event);
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != this) return QMainWindow::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    QAction* item = ShortcutItem(key);
    if (!item) return QMainWindow::eventFilter(watched, event);
    // Claiming the override keeps Qt's own shortcut map out; the key press
    // that follows is ours and goes no further.
    key->accept();
    if (event->type() == QEvent::KeyPress) RunShortcut(item);
    return true;
}

}  // namespace quorvent::app
