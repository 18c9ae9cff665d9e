// The editor of one page: a byte editor (QScintilla) whose document holds
// its stream's bytes as they are.
#pragma once

#include <Qsci/qsciscintilla.h>
#include <QPointer>
#include <QString>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/document.h"
#include "app/page_content.h"

// The component's loader interface, as its documentation gives it. It must
// carry the component's own name: the loader is called through it, and a
// class of another name would be a different type with the same layout.
class ILoader {
public:
    virtual int Release() = 0;
    virtual int AddData(const char* data, std::ptrdiff_t length) = 0;
    virtual void* ConvertToDocument() = 0;

protected:
    ~ILoader() = default;
};

namespace quorvent::app {

// One edit of a page's bytes, as the page reports it once it is made.
struct PageEdit {
    std::size_t position = 0;
    std::size_t length = 0;
    bool insert = false;
    // Made with undo collected: typed, pasted, replaced, undone or redone,
    // not a load.
    bool undoable = false;
    // The bytes put in (an insertion), valid while the edit is reported.
    std::string_view bytes;
};

// A document of the component, made away from any editor (on a worker
// thread) and owned until an editor takes it. Holds one reference, which
// the editor that asked for the loader gives back.
class LoadedDocument {
public:
    LoadedDocument() = default;
    LoadedDocument(void* document, QsciScintillaBase& releaser) : document_(document), releaser_(&releaser) {}
    LoadedDocument(LoadedDocument&& other) noexcept
        : document_(std::exchange(other.document_, nullptr)), releaser_(std::move(other.releaser_)) {}
    LoadedDocument& operator=(LoadedDocument&& other) noexcept;
    LoadedDocument(const LoadedDocument&) = delete;
    LoadedDocument& operator=(const LoadedDocument&) = delete;
    ~LoadedDocument();

    explicit operator bool() const { return document_ != nullptr; }
    void* get() const { return document_; }

private:
    void* document_ = nullptr;
    QPointer<QsciScintillaBase> releaser_;
};

// Fills a document of the component with bytes given a block at a time.
// Made on the window's thread (the component is asked through a widget of
// its own made there); the component's loader itself is made at the first
// block, fed and finished on any one thread, so that making it (it fills a
// buffer the size of the stream) does not hold up the window.
class DocumentLoader final : public BlockSink {
public:
    explicit DocumentLoader(std::size_t expectedBytes);
    ~DocumentLoader();
    DocumentLoader(const DocumentLoader&) = delete;
    DocumentLoader& operator=(const DocumentLoader&) = delete;

    // False when the component could not take the block (out of memory).
    bool add(std::string_view block) override;
    LoadedDocument finish();

private:
    bool Make();

    // Asked for the loader from the worker: making one makes a document and
    // touches nothing of the widget.
    std::unique_ptr<QsciScintillaBase> maker_;
    std::size_t expected_;
    ILoader* loader_ = nullptr;
};

// One page of the document: the editor of one stream. The page's caption is
// kept as the stream name's own bytes; the tab shows a display form of it.
//
// The component's document holds the stream's bytes exactly when the code
// page is UTF-8 (zero bytes and bytes that are no UTF-8 show as marks and
// stay as they are); in any other code page it holds their UTF-8 form and
// the page is written back through the code page.
class TMemo : public QsciScintilla, public PageView {
    Q_OBJECT
public:
    explicit TMemo(QWidget* parent = nullptr);

    const std::string& caption() const override { return caption_; }
    void setCaption(std::string caption) override { caption_ = std::move(caption); }

    // The component's save point, or a page that was never on disk (a new
    // stream) whatever its text.
    bool isModified() const override;
    void setModified(bool modified) override;

    void setReadOnly(bool readOnly) override;
    // A read-only page's text and selection stay as they are.
    void cut() override;
    void paste() override;

    // What the page knows of its stream's bytes since it last read or wrote
    // them; nothing for a page that has never been read or written.
    const std::optional<StreamOrigin>& origin() const override { return origin_; }
    void setOrigin(const StreamOrigin& origin) override;
    // The line break the page's text is written with.
    core::LineBreak lineBreak() const { return origin_ ? origin_->lineBreak : core::LineBreak::CrLf; }

    // Whether the document holds the stream's own bytes, not a conversion.
    static bool HoldsStreamBytes();

    // How many bytes the document holds (in the hex view too).
    std::size_t byteLength() const;
    // The document's bytes, valid until the document changes. The component
    // makes them one run for this, moving the gap it keeps for insertions to
    // the end: up to a copy of the whole text. Never asked while the bytes
    // are held for a write.
    std::string_view documentBytes() const;
    // The document's bytes as the component holds them, before and after
    // its gap, one after the other: nothing of the text moves for them.
    std::array<std::string_view, 2> documentPieces() const;
    // Those from from on, at most length of them, never across the gap:
    // fewer come back when the range reaches it, the rest from the gap on.
    // Nothing moves for them; valid until the document changes.
    std::string_view documentRange(std::size_t from, std::size_t length) const;
    // Those from from on, length of them (fewer at the end) in one run:
    // in the document where they lie on one side of the gap, otherwise
    // copied into copy. Nothing moves for them.
    std::string_view documentSpan(std::size_t from, std::size_t length, std::string& copy) const;

    // While a write reads the document's pieces on another thread, nothing
    // may move or reallocate them: the page is read-only meanwhile and no
    // one may ask for documentBytes (an assertion in debug builds; a build
    // without one gets a copy).
    std::array<std::string_view, 2> holdBytes();
    void releaseBytes();
    bool bytesHeld() const { return held_; }
    // The bytes the page's stream gets when it is written.
    std::string streamBytes() const;

    // Loads a stream's bytes as the page's unedited content: no undo step,
    // the cursor at the start, the page unmodified.
    void loadBytes(std::string_view bytes);
    // Takes a document made by a loader as the page's unedited content.
    void loadDocument(LoadedDocument document);
    // The page's stream read (again): what it knows of the bytes and the
    // bytes themselves, in that order, after the last edit made before them
    // has been reported against what the page knew until now.
    void takeBytes(const StreamOrigin& origin, std::string_view bytes);
    // None of its stream's bytes and no base: the stream could not be read.
    void takeNothing();
    void takeDocument(const StreamOrigin& origin, LoadedDocument document);

    // The text as Unicode; setting it is an edit of the whole text.
    QString toPlainText() const;
    void setPlainText(const QString& text);

    // A read-only hex dump of the bytes instead of the text; the text comes
    // back unchanged when it goes.
    bool hexView() const { return textHolder_ != nullptr; }
    void setHexView(bool on);

    // The font of the page's text. The hex view keeps the system's font of
    // one width at the chosen size: its columns line up only in such a font,
    // and the size is what a choice of font is mostly for.
    QFont textFont() const;
    void setTextFont(const QFont& font);

    // A margin of line numbers, and the blanks drawn: tabs as arrows,
    // spaces as dots, full-width spaces as a box and each line break as
    // its kind (LF, CR LF, CR). The hex dump shows neither: its offsets
    // number its rows and every byte is already drawn.
    bool lineNumbers() const { return lineNumbers_; }
    void setLineNumbers(bool on);
    bool blanksShown() const { return blanksShown_; }
    void setBlanksShown(bool on);

    // Reports the edit made last if it is not reported yet (edited and
    // textChanged); done by itself before the next edit, at the end of a
    // key or input event and from the event loop.
    void reportEdit();

signals:
    // Each edit of the text, once made: the document holds its after-state.
    void edited(const quorvent::app::PageEdit& edit);
    // A document made by a loader has become the page's text: no edit was
    // made, so the component reports none.
    void documentLoaded();
    // setReadOnly changed whether the page takes edits (a save holds a page
    // read-only while it writes it); the component says nothing of it.
    void readOnlyChanged();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    // Files dropped on an editor belong to the window, not into the text.
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    // The component's own menu has no Japanese; this one does.
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    // The component tells of an edit before making it; the edit is reported
    // after, by reportEdit.
    void BeforeEdit(int position, int type, int length);
    void Settle();
    void ApplyDocumentSettings();
    void ApplyMarginAndBlanks();
    void FitNumberMargin();
    // The line break Return types: the page's own.
    void ApplyLineBreak();
    // The editor whose document is the page's text: this one, or while the
    // hex view shows, the hidden one that holds the text meanwhile.
    QsciScintillaBase& TextEditor() const;

    std::string caption_;
    std::optional<StreamOrigin> origin_;
    bool neverSaved_ = false;
    bool readOnly_ = false;
    bool lineNumbers_ = false;
    bool blanksShown_ = false;
    int numberDigits_ = 0;  // the margin's width in digits
    // Owned, so that a page closed in the hex view takes its text along.
    std::unique_ptr<QsciScintillaBase> textHolder_;
    QFont textFont_;

    struct PendingEdit {
        PageEdit edit;
        // For assistive technology, only while one listens.
        int offset = 0;
        QString removed;
        // The text's length before the edit.
        std::size_t lengthBefore = 0;
    };
    std::optional<PendingEdit> pending_;
    bool reportQueued_ = false;
    bool held_ = false;
    // What documentBytes gives while the bytes are held.
    mutable std::string heldCopy_;
};

}  // namespace quorvent::app
