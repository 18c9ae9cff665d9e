#include "app/stream_rename.h"

#include "app/Unit1.h"
#include "app/dialogs.h"
#include "app/document.h"
#include "app/edit_log.h"
#include "app/failure_log.h"
#include "app/save_report.h"
#include "app/text_bridge.h"
#include "core/names.h"
#include "platform/streams.h"

namespace quorvent::app {

namespace {

const QString kRenameCaption = QStringLiteral("名前の変更 - ストリーム");
const QString kRenamePrompt = QStringLiteral("新しいストリーム名を入力して下さい.");
constexpr std::size_t kNameBytes = 255;

platform::Error RenameError(const std::string& call, const std::string& path, const std::string& text) {
    platform::Error error;
    error.call = call;
    error.path = path;
    error.text = text;
    return error;
}

// A failed step leaves the stream it was about as it was: the copy under
// the new name goes again. Its own failure leaves both names, which is
// logged: the user is told of the step that failed.
void TakeBackCopy(platform::StreamStore& store, const std::string& file, const std::string& to) {
    if (!store.exists(file, to)) return;
    if (const platform::Status removed = store.deleteNamed(file, to); !removed) LogFailure(removed.error());
}

}  // namespace

void Warn(QWidget* parent, const QString& text) {
    Dialogs().message(parent, MessageRequest{MessageKind::Warning, QStringLiteral("警告"), text, ButtonOk});
}

QString RenameRefusal(const Document& document, int index, const std::string& name) {
    const std::string bare = name.size() > 1 ? name.substr(1) : std::string();
    if (bare.empty()) return QStringLiteral("名前が空です.");
    const std::string own = index >= 1 && index < document.pageCount() ? document.streamName(index) : std::string();
    for (int i = 1; i < document.pageCount(); ++i)
        if (i != index && core::NamesEqual(document.streamName(i), name))
            return QStringLiteral("同じ名前のストリーム「%1」がすでにあります (大文字と小文字は区別しません).")
                .arg(ToQString(document.streamName(i)));
    if (!core::IsValidBareName(bare, NameCodePage()))
        return QStringLiteral("ストリーム名には : / \\ * ? < > | \" の文字を使えません.");
    if (core::IsReservedStreamName(name)) return QStringLiteral("予約されたストリーム名です.");
    // A volume that ignores the letters' case would take the new name for
    // the old stream: its removal would then remove the only copy.
    if (!own.empty() && core::NamesEqual(own, name))
        return QStringLiteral(
            "大文字と小文字だけが違う名前には変更できません (ボリュームによっては同じストリームを指すため).");
    return {};
}

platform::Status RenameOnDisk(platform::StreamStore& store, const std::string& file, const std::string& from,
                              const std::string& to, const std::function<void()>& betweenSteps) {
    if (store.exists(file, to)) return RenameError("rename", file + to, "a stream of the new name is there already");
    platform::ErrorOr<std::string> bytes = store.read(file, from, platform::kNoReadLimit);
    if (!bytes) return bytes.error();
    if (platform::Status written = store.write(file, to, *bytes); !written) {
        TakeBackCopy(store, file, to);
        return written;
    }
    // What a later removal leaves must be the stream's bytes: they are read
    // back before the old name goes.
    platform::ErrorOr<std::string> back = store.read(file, to, bytes->size() + 1);
    if (!back || *back != *bytes) {
        TakeBackCopy(store, file, to);
        if (!back) return back.error();
        return RenameError("rename", file + to, "the bytes read back differ from those written");
    }
    if (betweenSteps) betweenSteps();
    return store.deleteNamed(file, from);
}

void RenameStreamPage(TForm1& form, Document& document, int index, platform::StreamStore& store) {
    if (form.busy() || index <= 0 || index >= document.pageCount()) return;
    const std::string old = document.streamName(index);
    if (core::IsReservedStreamName(old)) return;
    if (document.pageUnreadable(index)) {
        Warn(&form,
             QStringLiteral("ストリーム「%1」は読み込めなかったため、名前を変更できません.").arg(ToQString(old)));
        return;
    }
    const std::string& file = document.path();
    QString typed = ToQString(old.substr(1));
    std::string name;
    for (;;) {
        const std::optional<QString> entry =
            Dialogs().inputWith(&form, kRenameCaption, kRenamePrompt, kNameBytes, typed);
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
            if (name == old) return;
            refusal = RenameRefusal(document, index, name);
            if (refusal.isEmpty() && !file.empty() && store.exists(file, name))
                refusal = QStringLiteral("ファイルにはこの名前のストリームがすでにあります (開いた後に作られたもの).");
        }
        if (refusal.isEmpty()) break;
        Warn(&form, QStringLiteral("「%1」という名前には変更できません.\n理由: %2").arg(typed, refusal));
    }

    std::int64_t since = store.clockNow();
    // A stream on disk is renamed at once, as a deletion is: a rename kept
    // for the next save would leave the old name to be written again by
    // a save of the page and a crash before it with the old name alone.
    if (!file.empty() && store.exists(file, old)) {
        const DiskStamps::Before before = document.stamps().beforeOwnWrite(file);
        since = store.clockNow();
        const platform::Status renamed = RenameOnDisk(store, file, old, name);
        const bool copied = store.exists(file, name);
        if (copied || renamed) document.stamps().afterOwnWrite(file, before);
        if (!renamed && !copied) {
            Warn(&form, QStringLiteral("ストリーム「%1」の名前を変更できませんでした.何も変更していません.\n%2")
                            .arg(ToQString(old), FailureReason(renamed.error())));
            return;
        }
        if (!renamed)
            Warn(&form,
                 QStringLiteral("ストリーム「%1」を新しい名前「%2」で書き込みましたが、元のストリームを削除できません"
                                "でした.ファイルには両方の名前があります.\n%3")
                     .arg(ToQString(old), ToQString(name), FailureReason(renamed.error())));
    }
    document.renameStream(index, name, since);
    form.PageControl1->setTabText(index, TabText(name));
    if (EditLog* log = form.editLog()) log->renamed(old, name);
    form.PageControl1->notePagesChanged();
}

}  // namespace quorvent::app
