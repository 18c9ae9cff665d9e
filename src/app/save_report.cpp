// The texts of the save warning's details, of the message after an opening
// settled an interrupted save, of the state folder's notice, and of why the
// typing is not being kept.
#include "app/save_report.h"

#include <QFileInfo>
#include <QStringList>

#include <cerrno>

#include "app/text_bridge.h"
#include "core/edit_log.h"
#include "platform/failure.h"
#include "platform/streams.h"

namespace quorvent::app {
namespace {

using StateFolderReason = platform::StateFolderNotice::Reason;

// FailureReason and KeepingFailureReason share these sentences. Other leaves the switch for the
// general sentence at the end, which names no cause, so a caller has to add the system's own text
// for the reader to learn more.
QString KindText(platform::FailureKind kind) {
    using platform::FailureKind;
    switch (kind) {
    case FailureKind::VolumeFull:
        return QStringLiteral("ボリュームの空き容量が足りません。");
    case FailureKind::ValueTooLarge:
        return QStringLiteral(
            "値がこのボリュームで許される大きさを超えています"
            "（ext4 では属性はファイルあたり合わせて約 4 KiB、値は 64 KiB まで、"
            "ntfs-3g の xattr インターフェースでは 64 KiB まで）。");
    case FailureKind::ReadOnlyVolume:
        return QStringLiteral("ボリュームが読み取り専用です。");
    case FailureKind::ReadOnlyFile:
        return QStringLiteral("ファイルが読み取り専用です（変更できない設定になっています）。");
    case FailureKind::NoPermission:
        return QStringLiteral("書き込む権限がありません。");
    case FailureKind::Gone:
        return QStringLiteral("ファイルが削除されたか、移動されました。");
    case FailureKind::VolumeGone:
        return QStringLiteral("ボリュームが見つかりません（取り外されたか、接続が切れました）。");
    case FailureKind::NoJournal:
        return QStringLiteral("保存前の内容を控えておくジャーナルを書けなかったため、ファイルには手を付けていません。");
    case FailureKind::Other:
        break;
    }
    return QStringLiteral("書き込みに失敗しました。");
}

// The wording is shared by the notice at start and by the message about typing that is not kept.
// Only the last sentence uses error; the other three reasons explain themselves.
QString RefusalText(StateFolderReason reason, const platform::Error& error) {
    switch (reason) {
    case StateFolderReason::Link:
        return QStringLiteral("フォルダーの代わりにシンボリックリンクが置かれています。");
    case StateFolderReason::NotAFolder:
        return QStringLiteral("フォルダーの代わりにファイルが置かれています。");
    case StateFolderReason::NotOwned:
        return QStringLiteral("ほかのユーザーのフォルダーです。");
    case StateFolderReason::NotTightened:
    // None lands here too, so a refusal without a specific reason still gives a full sentence
    // carrying the system's text.
    case StateFolderReason::None:
        break;
    }
    return QStringLiteral("ほかのユーザーにも開かれていて、設定を改められませんでした（%1）。")
        .arg(ToQString(error.text));
}

}  // namespace

QString FailureReason(const platform::Error& error) {
    // The kind's sentence comes first and the technical line goes below it, indented four spaces
    // so that it sits under the stream's name in the lists built further down.
    QString text = KindText(platform::KindOf(error));
    // The system's words, the call and where, for whoever looks further.
    text +=
        QStringLiteral("\n    %1（%2: %3）").arg(ToQString(error.text), ToQString(error.call), ToQString(error.path));
    return text;
}

QString SaveFailureDetails(const std::vector<PageFailure>& failures) {
    QStringList entries;
    for (const PageFailure& failure : failures) {
        // Both values go into one arg call, which fills the places in a single pass: a path
        // containing "%2" is shown as it is and not taken for a place to fill.
        entries << QStringLiteral("%1\n  %2").arg(ToQString(failure.streamPath), FailureReason(failure.error));
    }
    return entries.join(QStringLiteral("\n\n"));
}

// Reports are sorted by outcome into three lists, and each list that is not empty becomes one
// paragraph, in the order restored, kept, failed, whatever order the reports came in. With two
// streams rolled back and one failed, the text has two paragraphs and warning is true.
QString RecoveryMessage(const std::string& file, const std::vector<platform::Recovery>& reports, bool& warning) {
    // Cleared first, so a value left by the caller does not survive an empty list of reports.
    warning = false;
    QStringList restored;
    QStringList kept;
    QStringList failed;
    for (const platform::Recovery& r : reports) {
        const QString stream = ToQString(platform::StreamPathForDisplay(file, r.stream));
        switch (r.outcome) {
        case platform::Recovery::Outcome::RolledBack:
            // No journal path is given here, unlike the other two outcomes, where the user may
            // still need the earlier content.
            restored << QStringLiteral("  ") + stream;
            break;
        case platform::Recovery::Outcome::Kept:
            kept << QStringLiteral("  %1\n    保存前の内容: %2").arg(stream, ToQString(r.journal));
            break;
        case platform::Recovery::Outcome::Failed:
            // A failure may come without an error; its reason line is then blank, and the
            // journal's path still follows.
            failed << QStringLiteral("  %1\n    %2\n    保存前の内容: %3")
                          .arg(stream, r.error ? FailureReason(*r.error) : QString(), ToQString(r.journal));
            break;
        }
    }
    QStringList parts;
    if (!restored.isEmpty()) {
        parts << QStringLiteral("前回の保存が途中で止まっていたため、次のストリームを保存前の内容に戻しました。\n") +
                     restored.join(QLatin1Char('\n'));
    }
    if (!kept.isEmpty()) {
        parts << QStringLiteral(
                     "前回の保存が途中で止まったあと、ほかのプログラムが次のストリームを書き換えています。"
                     "そのため元には戻していません。保存前の内容は次のファイルに残してあります。\n") +
                     kept.join(QLatin1Char('\n'));
    }
    if (!failed.isEmpty()) {
        parts << QStringLiteral(
                     "前回の保存が途中で止まっていましたが、次のストリームを保存前の内容に戻せませんでした。"
                     "保存前の内容は次のファイルに残してあります (削除はしていません)。"
                     "読めない・壊れている・大きすぎると書かれたものは、中身を確かめてから不要なら"
                     "削除してください。\n") +
                     failed.join(QLatin1Char('\n'));
    }
    // Streams that were all rolled back need nothing from the user, so they alone do not raise the
    // warning.
    warning = !kept.isEmpty() || !failed.isEmpty();
    return parts.join(QStringLiteral("\n\n"));
}

QString StateFolderMessage(const platform::StateFolderNotice& notice) {
    using Notice = platform::StateFolderNotice;
    const QString folder = ToQString(notice.folder);
    // Any kind other than Tightened is told as a refused folder, with the consequences for saving.
    if (notice.kind == Notice::Kind::Tightened) {
        // The old mode is printed in octal to match the 700 beside it: a value of 493 reads as
        // 755.
        return QStringLiteral(
                   "保存途中の内容と保存されていない編集の記録を置くフォルダー %1 が、ほかのユーザーにも"
                   "開かれた設定 (%2) になっていたため、あなただけが使える設定 (700) に改めました。")
            .arg(folder, QString::number(notice.oldMode, 8));
    }
    const QString why = RefusalText(notice.reason, notice.error);
    return QStringLiteral(
               "保存途中の内容と保存されていない編集の記録を置くフォルダー %1 を使いません。%2\n"
               "その中のものは読みも書きもしません。このままでは保存されていない編集は記録されず、"
               "上書き保存はできません（新しいファイルやストリームへの保存はできます）。\n"
               "そのフォルダーを取り除くか、あなただけのフォルダーに置き換えてから、起動し直してください。")
        .arg(folder, why);
}

QString KeepingFailureReason(const platform::Error& error) {
    if (error.kind == platform::Error::Kind::Refused) {
        // Only the POSIX folder check refuses; it tells its finding by the
        // call's error number.
        StateFolderReason reason = StateFolderReason::NotTightened;
        // The three numbers exclude each other, so the order of the tests does not matter. Any
        // other number keeps NotTightened, whose sentence includes the system's text.
        if (error.code == ELOOP) reason = StateFolderReason::Link;
        if (error.code == ENOTDIR) reason = StateFolderReason::NotAFolder;
        if (error.code == EPERM) reason = StateFolderReason::NotOwned;
        return QStringLiteral("記録を置くフォルダー %1 を使えません。%2")
            .arg(ToQString(error.path), RefusalText(reason, error));
    }
    // The folder, not the log's long name: it says which volume is meant.
    const QString path = ToQString(error.path);
    // A path ending in the log's suffix is cut to its folder; any other path is shown whole.
    const QString place = path.endsWith(QLatin1String(core::kEditLogSuffix)) ? QFileInfo(path).absolutePath() : path;
    const platform::FailureKind kind = platform::KindOf(error);
    // A kind without a plain name of its own keeps the system's words.
    const QString why = kind == platform::FailureKind::Other
                            ? QStringLiteral("書き込みに失敗しました（%1）。").arg(ToQString(error.text))
                            : KindText(kind);
    // Each possible reason ends with its own full stop, so the place can follow directly on the
    // same line.
    return why + QStringLiteral("記録の置き場所: ") + place;
}

}  // namespace quorvent::app
