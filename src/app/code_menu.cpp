// Reopening a page in another character code and converting it to another.
#include "app/code_menu.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QMouseEvent>

#include "app/dialogs.h"
#include "app/page_code.h"
#include "app/page_content.h"
#include "app/page_editor.h"
#include "app/text_bridge.h"
#include "core/fingerprint.h"

namespace quorvent::app {

// The three conversion submenus are each put into two menus, the given one and field_, so one Fill
// or one check update serves both places. All four menus and this object are children of menu and
// are destroyed with it.
CodeMenu::CodeMenu(QMenu& menu, QAction* before, CodeMenuHost host)
    : QObject(&menu),
      host_(std::move(host)),
      reopen_(new QMenu(QStringLiteral("文字コードを指定して開き直す(&E)"), &menu)),
      convert_(new QMenu(QStringLiteral("文字コードを変換(&C)"), &menu)),
      lineBreak_(new QMenu(QStringLiteral("改行コードを変換(&K)"), &menu)),
      field_(new QMenu(&menu)) {
    reopen_->setObjectName(QStringLiteral("ReopenInCode1"));
    convert_->setObjectName(QStringLiteral("ConvertCode1"));
    lineBreak_->setObjectName(QStringLiteral("ConvertLineBreak1"));
    menu.insertMenu(before, reopen_);
    menu.insertMenu(before, convert_);
    menu.insertMenu(before, lineBreak_);
    // Both code lists are rebuilt each time they are about to open, because the checked code and
    // the enabled state depend on the page on view at that moment.
    connect(reopen_, &QMenu::aboutToShow, this, [this] { Fill(reopen_, true); });
    connect(convert_, &QMenu::aboutToShow, this, [this] { Fill(convert_, false); });
    // LF is added before CR LF, and the aboutToShow handler below relies on that order: actions[0]
    // is LF and actions[1] is CR LF.
    for (const bool lf : {true, false}) {
        QAction* action = lineBreak_->addAction(lf ? QStringLiteral("LF") : QStringLiteral("CR LF"));
        action->setObjectName(lf ? QStringLiteral("LineBreakLf1") : QStringLiteral("LineBreakCrLf1"));
        action->setCheckable(true);
        connect(action, &QAction::triggered, this, [this, lf] { convertLineBreaks(lf); });
    }
    connect(lineBreak_, &QMenu::aboutToShow, this, [this] {
        const TMemo* page = host_.activePage();
        const QList<QAction*> actions = lineBreak_->actions();
        for (QAction* action : actions) action->setEnabled(page && !page->isReadOnly());
        actions[0]->setChecked(page && page->lineBreak() == core::LineBreak::Lf);
        actions[1]->setChecked(page && page->lineBreak() == core::LineBreak::CrLf);
    });
    field_->setObjectName(QStringLiteral("CodeFieldMenu"));
    field_->addMenu(reopen_);
    field_->addMenu(convert_);
    field_->addMenu(lineBreak_);
    // The code field is optional. Without one the event filter is not installed, and the submenus
    // are reached through the given menu alone.
    if (host_.codeField) {
        host_.codeField->installEventFilter(this);
        host_.codeField->setCursor(Qt::PointingHandCursor);
        host_.codeField->setToolTip(
            QStringLiteral("クリックすると文字コードを指定して開き直す・変換することができます"));
    }
    // Filled once so that the items are there to be found before the menu
    // first opens (keyboard users, tests).
    Fill(reopen_, true);
    Fill(convert_, false);
}

// Opens the field's menu on a left button release, and only while a page is on view; other events
// go on to the base class. Returning true keeps the release from the field itself.
bool CodeMenu::eventFilter(QObject* watched, QEvent* event) {
    if (watched == host_.codeField && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && host_.activePage()) {
        // The menu opens upward, its bottom edge at the field's top: with the field's top at y 700
        // and a menu 90 high, it pops up at y 610.
        field_->popup(host_.codeField->mapToGlobal(QPoint(0, 0)) - QPoint(0, field_->sizeHint().height()));
        return true;
    }
    return QObject::eventFilter(watched, event);
}

// clear() also deletes the previous round's actions, since the menu owns them, so their
// connections go too. With no page on view the items are still listed, but disabled and unchecked,
// and the short-circuit on page keeps the host from being asked about index -1.
void CodeMenu::Fill(QMenu* menu, bool reopening) {
    menu->clear();
    const TMemo* page = host_.activePage();
    const int index = host_.activeIndex();
    for (const core::TextCode& code : ChoosableTextCodes()) {
        QAction* action = menu->addAction(TextCodeName(code));
        action->setCheckable(true);
        action->setChecked(page && page->textCode() == code);
        // A page that cannot be edited can still be read in another code;
        // its text cannot be converted.
        action->setEnabled(page && (reopening ? !host_.unreadable(index) : !page->isReadOnly()));
        // The code is captured by value because the loop's reference is gone when the item is
        // clicked. The page's place is asked for at the click, not remembered from the fill.
        connect(action, &QAction::triggered, this, [this, code, reopening] {
            const int at = host_.activeIndex();
            if (at < 0) return;
            if (reopening)
                reopen(at, code);
            else
                convert(code);
        });
    }
}

// The request keeps its default buttons, OK alone, so there is no answer to look at.
void CodeMenu::Say(const QString& text) {
    MessageRequest request;
    request.kind = MessageKind::Warning;
    request.text = text;
    Dialogs().message(host_.window, request);
}

// The page comes from activePage() while index goes to the host's callbacks, so index must be the
// place of the page on view, as it is when Fill's handler calls. Each false return comes before
// the page is touched.
bool CodeMenu::reopen(int index, const core::TextCode& code) {
    TMemo* page = host_.activePage();
    if (!page || host_.unreadable(index)) return false;
    const QString name = ToQString(page->caption());
    if (page->isModified()) {
        MessageRequest request;
        request.kind = MessageKind::Confirmation;
        request.text = QStringLiteral("「%1」は変更されています。変更を破棄して %2 で開き直しますか?")
                           .arg(name, TextCodeName(code));
        request.buttons = ButtonYes | ButtonCancel;
        request.defaultButton = ButtonCancel;
        if (Dialogs().message(host_.window, request) != ButtonYes) return false;
    }
    const std::optional<StreamOrigin>& origin = page->origin();
    if (!origin) {
        // Nothing was read: the page's text is written in the code from now on.
        page->setTextCode(code);
        return true;
    }
    // An unedited page read exactly gives its bytes back from its text; any
    // other reads them from disk, where they must still be what it read.
    std::string bytes;
    // A page whose edits the user just agreed to discard still counts as modified here, so it
    // skips this branch, leaves bytes empty and is read from disk below.
    if (!page->isModified() && !origin->refusal) {
        if (page->holdsStreamBytes()) {
            bytes.assign(page->documentBytes());
        } else {
            TextBytes back = page->encodedText();
            if (back.refusal) return false;
            bytes = std::move(back.bytes);
        }
    }
    // Empty bytes mean either that nothing was taken from the page or that the stream itself is
    // empty; both go to disk. A fingerprint mismatch means the text did not give back exactly what
    // was read, so it cannot be decoded again in another code.
    if (bytes.empty() || core::FingerprintOf(bytes) != origin->fingerprint) {
        platform::ErrorOr<std::string> read = host_.readStream(index);
        if (!read) {
            Say(QStringLiteral("「%1」を読み込めません: %2").arg(name, ToQString(read.error().text)));
            return false;
        }
        // The disk's bytes must be those the page was read from. Otherwise reopening would quietly
        // bring in another program's change as if only the code had changed.
        if (core::FingerprintOf(*read) != origin->fingerprint) {
            Say(QStringLiteral("「%1」のストリームは読み込んだ後で変更されています。開き直しませんでした。").arg(name));
            return false;
        }
        bytes = std::move(*read);
    }
    const StreamOrigin reread = OriginOf(bytes, code);
    const bool hex = page->hexView();
    // Hex view is off while the new bytes are taken, and comes back afterwards if the page was in
    // it or if the bytes, read in the new code, call for it.
    if (hex) page->setHexView(false);
    page->takeBytes(reread, bytes);
    if (ShownAsHex(bytes, reread) || hex) page->setHexView(true);
    host_.reloaded(index, ReadOnlyReason(reread, false));
    return true;
}

// Choosing the code the page already has returns false without marking the page modified.
bool CodeMenu::convert(const core::TextCode& code) {
    TMemo* page = host_.activePage();
    if (!page || page->isReadOnly() || page->textCode() == code) return false;
    const QString name = ToQString(page->caption());
    // The editor holds UTF-8 whatever the code (or the stream's own bytes,
    // which for UTF-8 are that text): only the code changes.
    const TextBytes bytes = BytesOfText(page->documentBytes(), code);
    if (bytes.refusal) {
        Say(WriteRefusalText(*bytes.refusal, code, name) + QStringLiteral("。変換しませんでした。"));
        return false;
    }
    // The encoded bytes are decoded again and compared with the text. This catches characters the
    // code accepts but reads back as different ones, which a refusal does not report; the user may
    // still go on.
    const ShownText back = TextOfBytes(bytes.bytes, code);
    if (back.utf8 != page->documentBytes()) {
        MessageRequest request;
        request.kind = MessageKind::Confirmation;
        request.text = QStringLiteral("「%1」には %2 で別の文字として読み戻される文字があります。変換しますか?")
                           .arg(name, TextCodeName(code));
        request.buttons = ButtonYes | ButtonCancel;
        request.defaultButton = ButtonCancel;
        if (Dialogs().message(host_.window, request) != ButtonYes) return false;
    }
    page->setTextCode(code);
    // Changing the code leaves the editor's text as it was, so the page is marked modified
    // explicitly to show that its next save will write different bytes.
    page->setModified(true);
    return true;
}

void CodeMenu::convertLineBreaks(bool lf) {
    TMemo* page = host_.activePage();
    if (!page || page->isReadOnly() || page->hexView()) return;
    // One undo step; the page types the new break from now on.
    page->SendScintilla(QsciScintillaBase::SCI_CONVERTEOLS,
                        lf ? QsciScintillaBase::SC_EOL_LF : QsciScintillaBase::SC_EOL_CRLF);
    page->reportEdit();
    if (page->origin()) {
        // The origin is replaced by a copy in which only lineBreak differs, so its fingerprint,
        // which reopen() compares, still describes the bytes once read.
        StreamOrigin origin = *page->origin();
        origin.lineBreak = lf ? core::LineBreak::Lf : core::LineBreak::CrLf;
        page->setOrigin(origin);
    }
}

}  // namespace quorvent::app
