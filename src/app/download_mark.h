// The mark a browser or mail program leaves on what it downloaded: the
// stream Zone.Identifier on Windows (the reason Windows warns that a file
// came from another computer), user.xdg.origin.url and user.xdg.referrer.url
// on Linux. A page that holds one says above its text what it means, and
// offers to remove it (what Windows calls unblocking).
#pragma once

#include <QFrame>
#include <QString>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QLabel;
class QMainWindow;
class QPushButton;

namespace quorvent::app {

class PageControl;

enum class MarkKind { None, Zone, Origin, Referrer };

// Which mark the stream is (Zone.Identifier in any case of its letters, as
// NTFS takes it).
MarkKind MarkKindOf(std::string_view stream);

// The zone's name for a ZoneId (インターネット, …), empty for none known.
QString ZoneName(int zoneId);

// What the mark says, in Japanese: what it is, the zone and where the file
// came from (HostUrl, ReferrerUrl; the URL an xdg mark holds).
QString MarkExplanation(MarkKind kind, std::string_view bytes);

// The question before the mark is removed, saying what the removal does.
QString UnblockQuestion(MarkKind kind, const QString& fileName);

// The streams the removal deletes: Zone.Identifier alone, or both xdg marks
// (those of them the document has).
std::vector<std::string> MarkStreams(MarkKind kind);

class DownloadMarkBar : public QFrame {
    Q_OBJECT
public:
    // Above the pages (and under the bars already there); shown while the
    // current page is a mark. unblock(index) removes the mark of page index.
    static DownloadMarkBar* Install(QMainWindow* window, PageControl* pages, std::function<void(int)> unblock);

    QLabel* text() const { return text_; }
    QPushButton* unblockButton() const { return unblock_; }
    // Looks at the current page again.
    void update();

private:
    DownloadMarkBar(QWidget* parent, PageControl* pages, std::function<void(int)> unblock);

    PageControl* pages_;
    std::function<void(int)> run_;
    QLabel* text_;
    QPushButton* unblock_;
};

}  // namespace quorvent::app
