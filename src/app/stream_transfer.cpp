#include "app/stream_transfer.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>
#include <memory>

#include "app/Unit1.h"
#include "app/dialogs.h"
#include "app/document.h"
#include "app/page_code.h"
#include "app/page_editor.h"
#include "app/save_report.h"
#include "app/stream_rename.h"
#include "app/text_bridge.h"
#include "core/names.h"
#include "platform/streams.h"

namespace quorvent::app {

namespace {

// Starts in the open file's folder, else in the user's documents.
std::unique_ptr<QFileDialog> FileDialog(TForm1& form, const Document& document, const char* name, const QString& title,
                                        bool save) {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!document.path().empty()) folder = QFileInfo(ToQString(document.path())).absolutePath();
    auto dialog = std::make_unique<QFileDialog>(&form, title, folder);
    dialog->setObjectName(QLatin1String(name));
    dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog->setNameFilter(QStringLiteral("全て(*.*) (*)"));
    return dialog;
}

std::optional<std::string> ChooseFile(QFileDialog& dialog) {
    const std::optional<QString> chosen = Dialogs().chooseFile(dialog);
    if (!chosen) return std::nullopt;
    return ExactName(*chosen);
}

QString Figure(std::uint64_t bytes) { return QLocale::system().toString(static_cast<qulonglong>(bytes)); }

}  // namespace

void ReplaceBytes(TMemo& editor, std::string_view bytes) {
    std::string converted;
    // In the page's own code, as its stream's bytes are read.
    if (!editor.holdsStreamBytes()) {
        converted = TextOfBytes(bytes, editor.textCode()).utf8;
        bytes = converted;
    }
    // The hex view's document is a dump, never edited: the text takes the
    // bytes and the dump is made of them again.
    const bool hex = editor.hexView();
    if (hex) editor.setHexView(false);
    editor.SendScintilla(QsciScintillaBase::SCI_BEGINUNDOACTION);
    editor.SendScintilla(QsciScintillaBase::SCI_CLEARALL);
    if (!bytes.empty())
        editor.SendScintilla(QsciScintillaBase::SCI_APPENDTEXT, static_cast<std::uintptr_t>(bytes.size()),
                             bytes.data());
    editor.SendScintilla(QsciScintillaBase::SCI_ENDUNDOACTION);
    editor.SendScintilla(QsciScintillaBase::SCI_GOTOPOS, 0);
    editor.reportEdit();
    if (hex) editor.setHexView(true);
}

QString ImportRefusal(const std::string& file, const std::string& stream, std::uint64_t size) {
    if (stream.empty() || file.empty()) return {};
    const std::optional<std::uint64_t> limit = platform::NamedStreamSizeLimit(file, stream);
    if (!limit || size <= *limit) return {};
    return QStringLiteral("このボリュームのストリーム「%1」は %2 バイトまでしか持てません (ファイルは %3 バイト以上).")
        .arg(ToQString(stream), Figure(*limit), Figure(size));
}

ImportBytes ReadForImport(platform::StreamStore& store, const std::string& source, const std::string& documentFile,
                          const std::string& stream) {
    std::size_t limit = kEditorLimitBytes;
    if (!stream.empty() && !documentFile.empty())
        if (const std::optional<std::uint64_t> bound = platform::NamedStreamSizeLimit(documentFile, stream))
            limit = static_cast<std::size_t>(std::min<std::uint64_t>(*bound, limit));
    platform::ErrorOr<std::string> read = store.read(source, std::string(), limit);
    ImportBytes out;
    if (read) {
        out.bytes = std::move(*read);
        return out;
    }
    if (read.error().kind == platform::Error::Kind::OverLimit) {
        out.refusal = ImportRefusal(documentFile, stream, std::uint64_t{limit} + 1);
        if (out.refusal.isEmpty())
            out.refusal = QStringLiteral("ページに入る %1 バイトを超えています.").arg(Figure(limit));
        return out;
    }
    out.refusal = FailureReason(read.error());
    return out;
}

TextBytes PageBytes(const TForm1& form, const Document& document, int index) {
    if (const PendingPage* pending = document.pending(index)) return TextBytes{pending->bytes, std::nullopt};
    const TMemo* editor = form.page(index);
    if (editor->holdsStreamBytes()) return TextBytes{std::string(editor->documentBytes()), std::nullopt};
    return editor->encodedText();
}

void ImportIntoPage(TForm1& form, Document& document, int index, platform::StreamStore& store) {
    if (form.busy() || index < 0 || index >= document.pageCount()) return;
    if (!document.readOnlyReason(index).isEmpty()) return;
    const std::string stream = document.streamName(index);
    auto dialog = FileDialog(form, document, "ImportDialog1", QStringLiteral("ファイルから読み込み"), false);
    const std::optional<std::string> source = ChooseFile(*dialog);
    if (!source) return;
    const ImportBytes read = ReadForImport(store, *source, document.path(), stream);
    if (!read.refusal.isEmpty()) {
        Warn(&form, QStringLiteral("「%1」を読み込めません.ページは変更していません.\n理由: %2")
                        .arg(ToQString(*source), read.refusal));
        return;
    }
    TMemo* editor = form.page(index);
    // A page in another code holds text: bytes that would not come back
    // from it the same are not taken in as something else.
    if (!editor->holdsStreamBytes()) {
        if (const ShownText shown = TextOfBytes(read.bytes, editor->textCode()); shown.refusal) {
            Warn(&form, QStringLiteral("「%1」を読み込めません.ページは変更していません.\n理由: %2")
                            .arg(ToQString(*source), ReadRefusalText(*shown.refusal, editor->textCode())));
            return;
        }
    }
    ReplaceBytes(*editor, read.bytes);
    form.PageControl1->setCurrentIndex(index);
}

void ImportAsNewStream(TForm1& form, Document& document, platform::StreamStore& store) {
    if (form.busy()) return;
    auto dialog = FileDialog(form, document, "ImportDialog1", QStringLiteral("ファイルから追加"), false);
    const std::optional<std::string> source = ChooseFile(*dialog);
    if (!source) return;
    QString typed = QFileInfo(ToQString(*source)).fileName();
    std::string name;
    for (;;) {
        const std::optional<QString> entry =
            Dialogs().inputWith(&form, QStringLiteral("ファイルから追加 - ストリーム"),
                                QStringLiteral("追加するストリーム名を入力して下さい."), 255, typed);
        if (!entry) return;
        typed = *entry;
        QString refusal;
        if (const std::optional<std::string> exact = ExactName(typed); !exact) {
            refusal = QStringLiteral("コードページ %1 で表せない文字を含みます.")
                          .arg(QString::fromLatin1(NameCodePage().iconvName()));
        } else {
            std::string bare = *exact;
            if (!bare.empty() && bare.front() == ':') bare.erase(0, 1);
            if (bare.empty()) return;
            name = ":" + bare;
            // The rules of adding: no page of the name, a valid name, no
            // reserved one. As a new page, index -1 stands for none.
            refusal = RenameRefusal(document, -1, name);
        }
        if (refusal.isEmpty()) break;
        Warn(&form, QStringLiteral("「%1」という名前では追加できません.\n理由: %2").arg(typed, refusal));
    }
    const ImportBytes read = ReadForImport(store, *source, document.path(), name);
    if (!read.refusal.isEmpty()) {
        Warn(&form, QStringLiteral("「%1」を読み込めません.ストリームは追加していません.\n理由: %2")
                        .arg(ToQString(*source), read.refusal));
        return;
    }
    TMemo* editor = form.AddStreamPage(name);
    editor->setModified(true);
    ReplaceBytes(*editor, read.bytes);
    form.PageControl1->setCurrentIndex(form.pageCount() - 1);
}

void ExportPage(TForm1& form, const Document& document, int index, platform::StreamStore& store) {
    if (form.busy() || index < 0 || index >= document.pageCount() || document.pageUnreadable(index)) return;
    auto dialog = FileDialog(form, document, "ExportDialog1", QStringLiteral("ファイルへ書き出し"), true);
    QString suggested = TabText(document.caption(index));
    if (suggested.startsWith(QLatin1Char(':'))) suggested.remove(0, 1);
    dialog->selectFile(suggested);
    const std::optional<std::string> dest = ChooseFile(*dialog);
    if (!dest) return;
    // The open file itself would change under its pages without their
    // knowing it.
    if (!document.path().empty() && QFileInfo(ToQString(*dest)) == QFileInfo(ToQString(document.path()))) {
        Warn(&form, QStringLiteral("開いているファイル自身には書き出せません.何も書き込んでいません."));
        return;
    }
    const TextBytes bytes = PageBytes(form, document, index);
    if (bytes.refusal) {
        Warn(&form, WriteRefusalText(*bytes.refusal, form.page(index)->textCode(), TabText(document.caption(index))) +
                        QStringLiteral(".\n何も書き込んでいません."));
        return;
    }
    if (const platform::Status written = store.write(*dest, std::string(), bytes.bytes); !written)
        Warn(&form,
             QStringLiteral("「%1」に書き出せませんでした.\n%2").arg(ToQString(*dest), FailureReason(written.error())));
}

}  // namespace quorvent::app
