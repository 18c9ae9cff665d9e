#include "app/download_mark.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include "app/page_control.h"
#include "app/page_editor.h"
#include "core/names.h"

namespace quorvent::app {

MarkKind MarkKindOf(std::string_view stream) {
    if (core::NamesEqual(stream, ":Zone.Identifier")) return MarkKind::Zone;
    if (stream == ":xdg.origin.url") return MarkKind::Origin;
    if (stream == ":xdg.referrer.url") return MarkKind::Referrer;
    return MarkKind::None;
}

QString ZoneName(int zoneId) {
    switch (zoneId) {
    case 0:
        return QStringLiteral("このコンピューター");
    case 1:
        return QStringLiteral("イントラネット");
    case 2:
        return QStringLiteral("信頼済みサイト");
    case 3:
        return QStringLiteral("インターネット");
    case 4:
        return QStringLiteral("制限付きサイト");
    default:
        return {};
    }
}

namespace {

// The value of "key=value" among the mark's lines (CR LF or LF), empty when
// absent.
QString ValueOf(const QString& text, const QString& key) {
    for (QString line : text.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.startsWith(key + QLatin1Char('='), Qt::CaseInsensitive)) return line.mid(key.size() + 1).trimmed();
    }
    return {};
}

}  // namespace

QString MarkExplanation(MarkKind kind, std::string_view bytes) {
    const QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    if (kind == MarkKind::Zone) {
        QStringList lines;
        lines << QStringLiteral(
            "ダウンロードの印 (Zone.Identifier): ブラウザーやメールソフトが、ダウンロードしたファイルに"
            "付けたものです. Windows はこの印を見て、ファイルを開く前に「別のコンピューターから取得"
            "したファイル」として警告します.");
        bool ok = false;
        const int zone = ValueOf(text, QStringLiteral("ZoneId")).toInt(&ok);
        const QString name = ok ? ZoneName(zone) : QString();
        if (!name.isEmpty())
            lines << QStringLiteral("ゾーン: %1 (%2)").arg(name).arg(zone);
        else if (ok)
            lines << QStringLiteral("ゾーン: 不明 (%1)").arg(zone);
        if (const QString host = ValueOf(text, QStringLiteral("HostUrl")); !host.isEmpty())
            lines << QStringLiteral("取得元: ") + host;
        if (const QString referrer = ValueOf(text, QStringLiteral("ReferrerUrl")); !referrer.isEmpty())
            lines << QStringLiteral("参照元のページ: ") + referrer;
        return lines.join(QLatin1Char('\n'));
    }
    const QString url = text.trimmed();
    if (kind == MarkKind::Origin)
        return QStringLiteral(
                   "ダウンロードの印 (xdg.origin.url): Linux のブラウザーが、ダウンロードしたファイルに"
                   "取得元の URL を記録したものです.\n取得元: ") +
               url;
    if (kind == MarkKind::Referrer)
        return QStringLiteral(
                   "ダウンロードの印 (xdg.referrer.url): Linux のブラウザーが、ダウンロードしたファイルに"
                   "リンクのあったページの URL を記録したものです.\n参照元のページ: ") +
               url;
    return {};
}

QString UnblockQuestion(MarkKind kind, const QString& fileName) {
    if (kind == MarkKind::Zone)
        return QStringLiteral(
                   "「%1」のダウンロードの印 (ストリーム Zone.Identifier) を削除して、ブロックを解除しますか？\n"
                   "Windows はこのファイルを開くときに、別のコンピューターから取得したファイルとしての警告を"
                   "しなくなり、どこから来たかの記録も消えます.\n(この操作は、元に戻す事が出来ません)")
            .arg(fileName);
    return QStringLiteral(
               "「%1」のダウンロードの印 (xdg.origin.url と xdg.referrer.url) を削除しますか？\n"
               "ファイルをどこから取得したかの記録が消えます.\n(この操作は、元に戻す事が出来ません)")
        .arg(fileName);
}

std::vector<std::string> MarkStreams(MarkKind kind) {
    if (kind == MarkKind::Zone) return {":Zone.Identifier"};
    if (kind == MarkKind::None) return {};
    return {":xdg.origin.url", ":xdg.referrer.url"};
}

DownloadMarkBar* DownloadMarkBar::Install(QMainWindow* window, PageControl* pages, std::function<void(int)> unblock) {
    // The central widget is the holder the change bar made (or the pages):
    // the bar goes right above the pages, inside it.
    QWidget* parent = pages->parentWidget();
    auto* bar = new DownloadMarkBar(parent ? parent : window, pages, std::move(unblock));
    if (auto* layout = parent ? qobject_cast<QVBoxLayout*>(parent->layout()) : nullptr)
        layout->insertWidget(layout->indexOf(pages), bar);
    bar->hide();
    return bar;
}

DownloadMarkBar::DownloadMarkBar(QWidget* parent, PageControl* pages, std::function<void(int)> unblock)
    : QFrame(parent),
      pages_(pages),
      run_(std::move(unblock)),
      text_(new QLabel(this)),
      unblock_(new QPushButton(QStringLiteral("ブロックの解除(&B)"), this)) {
    setObjectName(QStringLiteral("DownloadMarkBar1"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::ToolTipBase));
    palette.setColor(QPalette::WindowText, palette.color(QPalette::ToolTipText));
    setPalette(palette);
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    unblock_->setFocusPolicy(Qt::NoFocus);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 3, 6, 3);
    layout->addWidget(text_, 1);
    layout->addWidget(unblock_, 0, Qt::AlignTop);
    connect(unblock_, &QPushButton::clicked, this, [this] {
        const int index = pages_->currentIndex();
        if (index > 0) run_(index);
    });
    connect(pages_->tabBar(), &TabStrip::currentChanged, this, [this] { update(); });
    connect(pages_, &PageControl::pagesChanged, this, [this] { update(); });
}

void DownloadMarkBar::update() {
    const int index = pages_->currentIndex();
    const MarkKind kind = index > 0 ? MarkKindOf(pages_->document().streamName(index)) : MarkKind::None;
    const TMemo* editor = kind == MarkKind::None ? nullptr : pages_->madeWidget(index);
    if (!editor) {
        hide();
        return;
    }
    text_->setText(MarkExplanation(kind, editor->streamBytes()));
    show();
}

}  // namespace quorvent::app
