// The page's byte editor: its document, loading, the hex view and its menu.
#include "app/page_editor.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontDatabase>
#include <QMenu>
#include <QMimeData>
#include <QUrl>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <utility>

#include "app/text_bridge.h"
#include "core/text.h"
#include "platform/streams.h"

namespace quorvent::app {

namespace {

QFont HexFont(const QFont& text) {
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (text.pointSizeF() > 0)
        fixed.setPointSizeF(text.pointSizeF());
    else if (text.pixelSize() > 0)
        fixed.setPixelSize(text.pixelSize());
    return fixed;
}

// One local file among the URLs is enough. The three drag and drop handlers share this test, so
// they agree on which drags the editor leaves alone.
bool HasLocalFiles(const QMimeData* mime) {
    if (!mime || !mime->hasUrls()) return false;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile()) return true;
    return false;
}

// Documents without style bytes take half the memory; pages have no lexer.
// Where the component's positions are 64 bits wide, the large-text option
// lets a document pass 2 GiB (its line index then takes 8 bytes a line, not
// 4); where they are 32, it would change nothing.
constexpr long kDocumentOptions =
    QsciScintillaBase::SC_DOCUMENTOPTION_STYLES_NONE |
    (sizeof(long) > 4 ? static_cast<long>(QsciScintillaBase::SC_DOCUMENTOPTION_TEXT_LARGE) : 0L);

// The component's notices of an edit made (SC_MOD_INSERTTEXT,
// SC_MOD_DELETETEXT) make it count every character before the edit for its
// accessibility support, listened to or not: 0.2 s an edit 50 MiB into a
// page. Its notices before an edit cost nothing, and the page reports its
// edits from those. The flags of how an edit was made go too: a notice
// passes when any of its flags is in the mask.
constexpr unsigned long kReportedModifications =
    QsciScintillaBase::SC_MODEVENTMASKALL &
    ~static_cast<unsigned long>(QsciScintillaBase::SC_MOD_INSERTTEXT | QsciScintillaBase::SC_MOD_DELETETEXT |
                                QsciScintillaBase::SC_PERFORMED_USER | QsciScintillaBase::SC_PERFORMED_UNDO |
                                QsciScintillaBase::SC_PERFORMED_REDO | QsciScintillaBase::SC_MULTISTEPUNDOREDO |
                                QsciScintillaBase::SC_LASTSTEPINUNDOREDO | QsciScintillaBase::SC_MULTILINEUNDOREDO |
                                QsciScintillaBase::SC_STARTACTION);

// Qt makes a page's accessible object whenever it would tell of the page
// (its focus, its name), listened to or not, and the component counts every
// character before the cursor for that object on every update of the view:
// 0.2 s a key in the middle of 100 MiB. While nothing listens a page's
// object is a plain one, which the component does not know; when an
// assistive technology comes, those go and the component's own are made.
class PlainPageAccessible final : public QAccessibleWidget {
public:
    explicit PlainPageAccessible(QWidget* page) : QAccessibleWidget(page, QAccessible::EditableText) {}
};

QAccessibleInterface* PageAccessible(const QString&, QObject* object) {
    if (QAccessible::isActive()) return nullptr;
    auto* page = qobject_cast<TMemo*>(object);
    return page ? new PlainPageAccessible(page) : nullptr;
}

class ListenerComing final : public QAccessible::ActivationObserver {
public:
    void accessibilityActiveChanged(bool active) override {
        if (!active) return;
        for (QWidget* widget : QApplication::allWidgets()) {
            if (!qobject_cast<TMemo*>(widget)) continue;
            QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget);
            if (dynamic_cast<PlainPageAccessible*>(made))
                QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
        }
    }
};

void InstallPageAccessible() {
    static const bool installed = [] {
        // Asked before the component's factory, which a page's base made.
        QAccessible::installFactory(PageAccessible);
        static ListenerComing observer;
        QAccessible::installActivationObserver(&observer);
        return true;
    }();
    (void)installed;
}

}  // namespace

// ---- Documents made away from an editor -----------------------------------

LoadedDocument& LoadedDocument::operator=(LoadedDocument&& other) noexcept {
    if (this != &other) {
        // The old document moves into a local whose destructor gives its reference back at the end
        // of the block. Without the check for self-assignment, that would release the document
        // still wanted.
        LoadedDocument gone(std::move(*this));
        document_ = std::exchange(other.document_, nullptr);
        releaser_ = std::move(other.releaser_);
    }
    return *this;
}

// A moved-from object holds null and releases nothing, so each reference is given back once.
LoadedDocument::~LoadedDocument() {
    if (!document_) return;
    if (releaser_) {
        releaser_->SendScintilla(QsciScintillaBase::SCI_RELEASEDOCUMENT, 0, document_);
        return;
    }
    // The editor is gone before its document came to a page; any editor
    // gives the reference back.
    QsciScintillaBase releaser;
    releaser.SendScintilla(QsciScintillaBase::SCI_RELEASEDOCUMENT, 0, document_);
}

// The component's buffer keeps a gap for insertions; asked for a pointer to
// the whole text (every search and every save does) it wants more than one
// byte of gap left, and an insertion wants more than its own length; either
// otherwise copies the whole text to a bigger buffer, 60 ms at 100 MiB. Room
// for the first 64 KiB typed keeps that copy out of the first keys and saves.
constexpr std::size_t kLoaderSpareRoom = std::size_t{64} << 10;

DocumentLoader::DocumentLoader(std::size_t expectedBytes)
    : maker_(std::make_unique<QsciScintillaBase>()), expected_(expectedBytes + kLoaderSpareRoom) {}

// The loader is made on first need, by add or finish, so finishing without any block still gives
// an empty document. The expected size only lets Scintilla reserve room ahead.
bool DocumentLoader::Make() {
    if (!loader_)
        loader_ = reinterpret_cast<ILoader*>(maker_->SendScintilla(
            QsciScintillaBase::SCI_CREATELOADER, static_cast<unsigned long>(expected_), kDocumentOptions));
    return loader_ != nullptr;
}

DocumentLoader::~DocumentLoader() {
    // Still set only when finish did not convert the loader, as when a load is given up halfway.
    if (loader_) loader_->Release();
}

// False when the loader cannot be made or does not take the block.
bool DocumentLoader::add(std::string_view block) {
    return Make() &&
           loader_->AddData(block.data(), static_cast<std::ptrdiff_t>(block.size())) == QsciScintillaBase::SC_STATUS_OK;
}

LoadedDocument DocumentLoader::finish() {
    if (!Make()) throw std::bad_alloc();
    // Converting hands the loader's text over and ends the loader.
    void* document = loader_->ConvertToDocument();
    // Cleared before the check below can throw, or the destructor would release a loader that has
    // already ended.
    loader_ = nullptr;
    if (!document) throw std::bad_alloc();
    // The maker belongs to this loader. If the loader goes before the document does,
    // LoadedDocument's destructor uses an editor of its own.
    return LoadedDocument(document, *maker_);
}

// ---- The page's editor ----------------------------------------------------

TMemo::TMemo(QWidget* parent) : QsciScintilla(parent) {
    InstallPageAccessible();
    // A plain text page: no margins, no folding, nothing drawn but the text.
    for (int margin = 0; margin < 5; ++margin) setMarginWidth(margin, 0);
    // The caret on the first column would otherwise hide its character's edge.
    SendScintilla(SCI_SETMARGINLEFT, 0, 3L);
    SendScintilla(SCI_SETSCROLLWIDTHTRACKING, 1);
    SendScintilla(SCI_SETSCROLLWIDTH, 1);
    // Each page's text is a document of its own, without style bytes.
    const long document = SendScintilla(SCI_CREATEDOCUMENT, 0, kDocumentOptions);
    SendScintilla(SCI_SETDOCPOINTER, 0, reinterpret_cast<void*>(document));
    SendScintilla(SCI_RELEASEDOCUMENT, 0, reinterpret_cast<void*>(document));
    ApplyDocumentSettings();
    connect(this, &QsciScintilla::linesChanged, this, [this] { FitNumberMargin(); });
    SendScintilla(SCI_SETMODEVENTMASK, kReportedModifications);
    connect(this, &QsciScintillaBase::SCN_MODIFIED, this,
            [this](int position, int type, const char*, int length, int, int, int, int, int, int) {
                BeforeEdit(position, type, length);
            });
    connect(this, &QsciScintillaBase::SCN_UPDATEUI, this, [this] { reportEdit(); });
    // The base class answers each caret move with the caret's column for a
    // signal no one here takes, and counts it from the line's start: 40 ms
    // a key at the end of a 10 MiB line. Its other work, brace matching, is
    // off on pages.
    disconnect(this, SIGNAL(SCN_UPDATEUI(int)), this, SLOT(handleUpdateUI(int)));
}

namespace {

// The component's notices carry positions and lengths as `int`, cut to
// their low 32 bits past 2 GiB. A position is one of the places with those
// low bits within the text; below 4 GiB there is one, beyond it the one
// nearest the caret or the target, where every edit but an undo is made.
std::size_t WholePosition(int position, std::size_t textLength, std::size_t caret, std::size_t target) {
    const std::size_t low = static_cast<std::uint32_t>(position);
    if (textLength < (std::size_t{1} << 31)) return static_cast<std::size_t>(std::max(position, 0));
    constexpr std::size_t kStep = std::size_t{1} << 32;
    std::size_t best = low;
    const auto distance = [](std::size_t a, std::size_t b) { return a > b ? a - b : b - a; };
    for (std::size_t at = low; at <= textLength; at += kStep) {
        const std::size_t near = std::min(distance(at, caret), distance(at, target));
        if (near < std::min(distance(best, caret), distance(best, target))) best = at;
    }
    return best;
}

}  // namespace

void TMemo::BeforeEdit(int position, int type, int length) {
    const bool insert = (type & SC_MOD_BEFOREINSERT) != 0;
    if (!insert && (type & SC_MOD_BEFOREDELETE) == 0) return;
    // The component makes one edit at a time: a notice before this one
    // means the last one is made.
    reportEdit();
    PendingEdit pending;
    const std::size_t before = static_cast<std::size_t>(std::max(0L, SendScintilla(SCI_GETLENGTH)));
    pending.edit.position = WholePosition(position, before, static_cast<std::size_t>(SendScintilla(SCI_GETCURRENTPOS)),
                                          static_cast<std::size_t>(SendScintilla(SCI_GETTARGETSTART)));
    pending.edit.length = static_cast<std::size_t>(static_cast<std::uint32_t>(length));
    pending.lengthBefore = before;
    pending.edit.insert = insert;
    pending.edit.undoable = SendScintilla(SCI_GETUNDOCOLLECTION) != 0;
    if (QAccessible::isActive()) {
        // Characters before the edit stay as they are; the bytes to go are
        // still there.
        pending.offset = static_cast<int>(SendScintilla(SCI_COUNTCHARACTERS, 0UL, static_cast<long>(position)));
        if (!insert) {
            const auto* bytes = reinterpret_cast<const char*>(
                SendScintilla(SCI_GETRANGEPOINTER, static_cast<unsigned long>(position), static_cast<long>(length)));
            pending.removed = QString::fromUtf8(bytes, length);
        }
    }
    pending_ = std::move(pending);
    if (reportQueued_) return;
    reportQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            reportQueued_ = false;
            reportEdit();
        },
        Qt::QueuedConnection);
}

void TMemo::reportEdit() {
    if (!pending_) return;
    const PendingEdit pending = std::move(*pending_);
    pending_.reset();
    PageEdit edit = pending.edit;
    // The length the notice cut to 32 bits is the change in the text's.
    const std::size_t after = static_cast<std::size_t>(std::max(0L, SendScintilla(SCI_GETLENGTH)));
    if (pending.lengthBefore >= (std::size_t{1} << 31))
        edit.length = edit.insert ? after - pending.lengthBefore : pending.lengthBefore - after;
    if (edit.insert && edit.length > 0) {
        // The edit's own document, the hex dump's too: the bytes just put in.
        const auto* bytes = reinterpret_cast<const char*>(SendScintilla(
            SCI_GETRANGEPOINTER, static_cast<unsigned long>(edit.position), static_cast<long>(edit.length)));
        edit.bytes = std::string_view(bytes, edit.length);
    }
    if (QAccessible::isActive()) {
        if (edit.insert) {
            QAccessibleTextInsertEvent event(
                this, pending.offset, QString::fromUtf8(edit.bytes.data(), static_cast<qsizetype>(edit.bytes.size())));
            QAccessible::updateAccessibility(&event);
        } else {
            QAccessibleTextRemoveEvent event(this, pending.offset, pending.removed);
            QAccessible::updateAccessibility(&event);
        }
    }
    emit edited(edit);
    emit textChanged();
}

void TMemo::keyPressEvent(QKeyEvent* e) {
    QsciScintilla::keyPressEvent(e);
    reportEdit();
}

void TMemo::inputMethodEvent(QInputMethodEvent* e) {
    QsciScintilla::inputMethodEvent(e);
    reportEdit();
}

bool TMemo::HoldsStreamBytes() { return CodePage().id() == core::CodePage::kUtf8; }

// In the hex view this editor shows the dump, and the text's document sits in the holder. Reading
// the bytes or the modified state goes through here, so both mean the text in either view.
QsciScintillaBase& TMemo::TextEditor() const {
    if (textHolder_) return *textHolder_;
    return const_cast<TMemo&>(*this);
}

void TMemo::ApplyDocumentSettings() {
    // Code page, line break and read-only are the document's, not the view's.
    SendScintilla(SCI_SETCODEPAGE, SC_CP_UTF8);
    ApplyLineBreak();
    QsciScintilla::setReadOnly(readOnly_ || hexView());
    ApplyMarginAndBlanks();
}

void TMemo::setLineNumbers(bool on) {
    if (on == lineNumbers_) return;
    lineNumbers_ = on;
    ApplyMarginAndBlanks();
}

void TMemo::setBlanksShown(bool on) {
    if (on == blanksShown_) return;
    blanksShown_ = on;
    ApplyMarginAndBlanks();
}

void TMemo::ApplyMarginAndBlanks() {
    const bool numbers = lineNumbers_ && !hexView();
    setMarginType(0, QsciScintilla::NumberMargin);
    setMarginLineNumbers(0, numbers);
    numberDigits_ = 0;
    if (numbers)
        FitNumberMargin();
    else
        setMarginWidth(0, 0);
    const bool blanks = blanksShown_ && !hexView();
    setWhitespaceVisibility(blanks ? QsciScintilla::WsVisible : QsciScintilla::WsInvisible);
    setEolVisibility(blanks);
    // A full-width space looks like nothing at all, and like a pair of
    // spaces when spaces are drawn: it gets a box of its own. Drawn, not
    // held: the page's bytes stay as they are.
    static const char kIdeographicSpace[] = "\xe3\x80\x80";
    static const char kBox[] = "\xe2\x96\xa1";  // □
    if (blanks)
        SendScintilla(SCI_SETREPRESENTATION, reinterpret_cast<std::uintptr_t>(kIdeographicSpace), kBox);
    else
        SendScintilla(SCI_CLEARREPRESENTATION, reinterpret_cast<std::uintptr_t>(kIdeographicSpace),
                      static_cast<const char*>(nullptr));
}

// As wide as the page's last line number and one digit more, never below
// four: the margin widens only when a page grows past a power of ten.
void TMemo::FitNumberMargin() {
    if (!lineNumbers_ || hexView()) return;
    int digits = 4;
    for (long n = SendScintilla(SCI_GETLINECOUNT); n >= 10000; n /= 10) ++digits;
    if (digits == numberDigits_) return;
    numberDigits_ = digits;
    setMarginWidth(0, QString(digits + 1, QLatin1Char('9')));
}

void TMemo::ApplyLineBreak() {
    // Any line break other than Lf is typed as CR LF. The mode affects new lines only; those
    // already in the text stay as they are.
    SendScintilla(SCI_SETEOLMODE, lineBreak() == core::LineBreak::Lf ? SC_EOL_LF : SC_EOL_CRLF);
}

void TMemo::setOrigin(const StreamOrigin& origin) {
    origin_ = origin;
    // In the hex view the current document is the dump; the text gets its line break from
    // ApplyDocumentSettings when it returns.
    if (!hexView()) ApplyLineBreak();
}

bool TMemo::isModified() const { return neverSaved_ || TextEditor().SendScintilla(SCI_GETMODIFY) != 0; }

void TMemo::setModified(bool modified) {
    const bool was = isModified();
    // Scintilla can be told that a text is saved but not that it is modified, so this flag carries
    // a modified state without any edit. Scintilla does not report a change of the flag, hence the
    // signal below.
    neverSaved_ = modified;
    if (!modified) TextEditor().SendScintilla(SCI_SETSAVEPOINT);
    if (isModified() != was) emit modificationChanged(isModified());
}

void TMemo::setReadOnly(bool readOnly) {
    const bool was = readOnly_;
    readOnly_ = readOnly;
    QsciScintilla::setReadOnly(readOnly_ || hexView());
    if (readOnly_ != was) emit readOnlyChanged();
}

void TMemo::cut() {
    if (!isReadOnly()) QsciScintilla::cut();
}

void TMemo::paste() {
    // The component would still drop the selection of a read-only text.
    if (!isReadOnly()) QsciScintilla::paste();
}

std::size_t TMemo::byteLength() const {
    return static_cast<std::size_t>(std::max(0L, TextEditor().SendScintilla(SCI_GETLENGTH)));
}

std::string_view TMemo::documentBytes() const {
    Q_ASSERT_X(!held_, "TMemo::documentBytes", "the bytes are held for a write: moving them would tear it");
    if (held_) {
        const std::array<std::string_view, 2> pieces = documentPieces();
        heldCopy_.assign(pieces[0]);
        heldCopy_.append(pieces[1]);
        return heldCopy_;
    }
    QsciScintillaBase& editor = TextEditor();
    const long length = editor.SendScintilla(SCI_GETLENGTH);
    if (length <= 0) return {};
    const auto* bytes = reinterpret_cast<const char*>(editor.SendScintilla(SCI_GETCHARACTERPOINTER));
    return std::string_view(bytes, static_cast<std::size_t>(length));
}

std::array<std::string_view, 2> TMemo::documentPieces() const {
    QsciScintillaBase& editor = TextEditor();
    const std::size_t size = byteLength();
    const auto gap = std::min(size, static_cast<std::size_t>(std::max(0L, editor.SendScintilla(SCI_GETGAPPOSITION))));
    // A range that ends at the gap or begins there lies on one side of it,
    // which the component gives without moving anything.
    const auto piece = [&](std::size_t from, std::size_t length) {
        if (length == 0) return std::string_view();
        const auto* bytes = reinterpret_cast<const char*>(
            editor.SendScintilla(SCI_GETRANGEPOINTER, static_cast<unsigned long>(from), static_cast<long>(length)));
        return std::string_view(bytes, length);
    };
    return {piece(0, gap), piece(gap, size - gap)};
}

std::string_view TMemo::documentRange(std::size_t from, std::size_t length) const {
    const std::array<std::string_view, 2> pieces = documentPieces();
    if (from < pieces[0].size()) return pieces[0].substr(from, length);
    from = std::min(from - pieces[0].size(), pieces[1].size());
    return pieces[1].substr(from, length);
}

std::string_view TMemo::documentSpan(std::size_t from, std::size_t length, std::string& copy) const {
    const std::string_view first = documentRange(from, length);
    if (first.size() == length || first.empty()) return first;
    const std::string_view rest = documentRange(from + first.size(), length - first.size());
    if (rest.empty()) return first;
    copy.assign(first);
    copy.append(rest);
    return copy;
}

std::array<std::string_view, 2> TMemo::holdBytes() {
    // An edit not yet reported would read its bytes while they are held.
    reportEdit();
    held_ = true;
    return documentPieces();
}

void TMemo::releaseBytes() {
    held_ = false;
    std::string().swap(heldCopy_);
}

// The bytes to save, as a copy that outlives later edits; outside UTF-8 they are converted back to
// the code page.
std::string TMemo::streamBytes() const {
    if (HoldsStreamBytes()) return std::string(documentBytes());
    return platform::Utf8ToCodePage(documentBytes(), CodePage());
}

// Makes the loaded text the clean starting point: undo cannot go back past the load. The flag is
// cleared before the save point is set, so a listener told of that already finds the page
// unmodified.
void TMemo::Settle() {
    SendScintilla(SCI_EMPTYUNDOBUFFER);
    SendScintilla(SCI_GOTOPOS, 0);
    neverSaved_ = false;
    SendScintilla(SCI_SETSAVEPOINT);
}

void TMemo::loadBytes(std::string_view bytes) {
    std::string converted;
    if (!HoldsStreamBytes()) {
        converted = platform::CodePageToUtf8(bytes, CodePage());
        bytes = converted;
    }
    QsciScintilla::setReadOnly(false);
    SendScintilla(SCI_SETUNDOCOLLECTION, 0);
    SendScintilla(SCI_CLEARALL);
    if (!bytes.empty()) SendScintilla(SCI_APPENDTEXT, static_cast<std::uintptr_t>(bytes.size()), bytes.data());
    SendScintilla(SCI_SETUNDOCOLLECTION, 1);
    ApplyDocumentSettings();
    Settle();
}

void TMemo::loadDocument(LoadedDocument document) {
    reportEdit();
    SendScintilla(SCI_SETDOCPOINTER, 0, document.get());
    // A loader's document comes without undo, and so without a save point
    // that edits could leave.
    SendScintilla(SCI_SETUNDOCOLLECTION, 1);
    ApplyDocumentSettings();
    Settle();
    emit documentLoaded();
}

void TMemo::takeBytes(const StreamOrigin& origin, std::string_view bytes) {
    reportEdit();
    setOrigin(origin);
    loadBytes(bytes);
}

void TMemo::takeNothing() {
    reportEdit();
    origin_.reset();
    loadBytes({});
}

void TMemo::takeDocument(const StreamOrigin& origin, LoadedDocument document) {
    reportEdit();
    setOrigin(origin);
    loadDocument(std::move(document));
}

QString TMemo::toPlainText() const {
    const std::string_view bytes = documentBytes();
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

void TMemo::setPlainText(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    const bool wasReadOnly = isReadOnly();
    QsciScintilla::setReadOnly(false);
    SendScintilla(SCI_BEGINUNDOACTION);
    SendScintilla(SCI_CLEARALL);
    if (!utf8.isEmpty()) SendScintilla(SCI_APPENDTEXT, static_cast<std::uintptr_t>(utf8.size()), utf8.constData());
    SendScintilla(SCI_ENDUNDOACTION);
    QsciScintilla::setReadOnly(wasReadOnly);
}

void TMemo::setHexView(bool on) {
    if (on == hexView()) return;
    // What is reported is read from the document the edit went to.
    reportEdit();
    if (on) {
        const std::string dump = core::HexDump(documentBytes());
        textHolder_ = std::make_unique<QsciScintillaBase>();
        const long text = SendScintilla(SCI_GETDOCPOINTER);
        textHolder_->SendScintilla(SCI_SETDOCPOINTER, 0, reinterpret_cast<void*>(text));
        const long hex = SendScintilla(SCI_CREATEDOCUMENT, 0, kDocumentOptions);
        SendScintilla(SCI_SETDOCPOINTER, 0, reinterpret_cast<void*>(hex));
        SendScintilla(SCI_RELEASEDOCUMENT, 0, reinterpret_cast<void*>(hex));
        SendScintilla(SCI_SETUNDOCOLLECTION, 0);
        SendScintilla(SCI_APPENDTEXT, static_cast<std::uintptr_t>(dump.size()), dump.data());
        SendScintilla(SCI_SETUNDOCOLLECTION, 1);
        SendScintilla(SCI_GOTOPOS, 0);
        textFont_ = QWidget::font();
        QsciScintilla::setFont(HexFont(textFont_));
    } else {
        const long text = textHolder_->SendScintilla(SCI_GETDOCPOINTER);
        SendScintilla(SCI_SETDOCPOINTER, 0, reinterpret_cast<void*>(text));
        textHolder_.reset();
        QsciScintilla::setFont(textFont_);
    }
    ApplyDocumentSettings();
}

QFont TMemo::textFont() const { return hexView() ? textFont_ : QWidget::font(); }

void TMemo::setTextFont(const QFont& font) {
    if (hexView()) {
        textFont_ = font;
        QsciScintilla::setFont(HexFont(font));
        return;
    }
    QsciScintilla::setFont(font);
    // The margin's width was measured in the font before.
    numberDigits_ = 0;
    FitNumberMargin();
}

void TMemo::dragEnterEvent(QDragEnterEvent* e) {
    if (HasLocalFiles(e->mimeData())) {
        // An ignored drag is offered to the parent widget, so files dropped on a page can be
        // handled outside the editor, while dragged text stays with it.
        e->ignore();
        return;
    }
    QsciScintilla::dragEnterEvent(e);
}

void TMemo::dragMoveEvent(QDragMoveEvent* e) {
    if (HasLocalFiles(e->mimeData())) {
        e->ignore();
        return;
    }
    QsciScintilla::dragMoveEvent(e);
}

void TMemo::dropEvent(QDropEvent* e) {
    if (HasLocalFiles(e->mimeData())) {
        e->ignore();
        return;
    }
    QsciScintilla::dropEvent(e);
    reportEdit();
}

void TMemo::contextMenuEvent(QContextMenuEvent* e) {
    const bool writable = !isReadOnly();
    const bool selected = hasSelectedText();
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("PageMenu"));
    // popup returns at once and the menu stays open, so it has to free itself when it closes. The
    // items' enabled states are those of the moment it opened.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto add = [&](const char* caption, bool enabled, auto action) {
        QAction* item = menu->addAction(QString::fromUtf8(caption), this, action);
        item->setEnabled(enabled);
    };
    add("元に戻す(&U)", writable && isUndoAvailable(), [this] { undo(); });
    add("やり直し(&R)", writable && isRedoAvailable(), [this] { redo(); });
    menu->addSeparator();
    add("切り取り(&T)", writable && selected, [this] { cut(); });
    add("コピー(&C)", selected, [this] { copy(); });
    add("貼り付け(&P)", writable && SendScintilla(SCI_CANPASTE) != 0, [this] { paste(); });
    add("削除(&D)", writable && selected, [this] { removeSelectedText(); });
    menu->addSeparator();
    add("すべて選択(&A)", length() > 0, [this] { selectAll(); });
    menu->popup(e->globalPos());
}

}  // namespace quorvent::app
