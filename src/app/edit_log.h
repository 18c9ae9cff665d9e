// The window's edit log: every byte edit of its pages goes to a log in the
// user's state folder as the editor reports it, reaches the disk within
// moments, and is offered back when the window died before it could save.
#pragma once

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/dialogs.h"
#include "app/window_settings.h"
#include "core/edit_log.h"
#include "platform/edit_log_file.h"

namespace quorvent::app {

class Document;
class Session;
class TMemo;
struct PageEdit;

// What the log asks of the window whose pages it logs: the window puts the
// questions and the bar on screen and makes windows, the log only decides.
struct EditLogHost {
    // The offer of edits left behind, or the report that a log cannot be
    // read; the user's answer.
    std::function<MessageButton(const MessageRequest& request)> ask;
    // Whether another window edits the same file now.
    std::function<void(bool elsewhere)> otherWindowEditing;
    // What is typed cannot be made safe for now (no usable state folder, a
    // full volume, a failing disk), and why; or it can again.
    std::function<void(const QString& reason)> keepingFailed;
    std::function<void()> keepingWorks;
    // A new empty window of its own for pages given back beside the
    // document, its log theirs; it offers nothing itself.
    std::function<Session*()> newWindow;
};

class EditLog : public QObject {
    Q_OBJECT
public:
    // A child of the session, fed by the editors' edits and by the
    // document, whose pages it logs. Off in settings, it writes, finds and
    // offers nothing.
    EditLog(Session& session, Document& document, const EditLogSettings& settings, EditLogHost host);
    // Writes what is buffered and keeps the log: a window that goes without
    // being closed has not given its edits up.
    ~EditLog() override;
    EditLog(const EditLog&) = delete;
    EditLog& operator=(const EditLog&) = delete;

    // From now on the system's request to end the process (SIGTERM) syncs
    // the log of every window the application has before the process goes.
    static void SyncOnTermination();
    static void SyncAll();

    // The window's hooks.
    void watch(TMemo* editor);
    // The document goes (closed, replaced, or its edits given up): so does its log.
    void discard();
    // A save ended: the pages it wrote are the log's new base; with nothing
    // left modified the log goes.
    void afterSave();
    // A page's stream took another name: its edits go on under that name.
    void renamed(const std::string& from, const std::string& to);
    // Everything typed so far on disk now.
    void sync();
    void offerAtStart();
    // After the document at path was opened; the offer comes once the
    // opening has ended.
    void offerAtOpen(const std::string& path);

    // As a crash would leave it: what is not on disk yet is lost, the file
    // stays. For tests.
    void abandon();
    // The log's file, empty while it has none.
    std::string path() const { return log_ ? log_->path() : std::string(); }

    // What is typed is on disk this long after typing pauses, and at the
    // latest this long after it was typed while typing goes on, unless the
    // settings give other figures (a test of long typing need not take
    // minutes).
    static constexpr int kPauseMs = 2000;
    static constexpr int kLongestMs = 15000;
    // Pages up to this size have a copy of their bytes in the log, so that
    // their text comes back even after another program changed them.
    static constexpr std::uint64_t kBaseCopyLimit = std::uint64_t{16} << 20;

private:
    struct Page {
        std::uint32_t id = 0;
        bool fromDisk = false;
        core::Fingerprint base;
        bool edited = false;
        bool copied = false;
    };

    void Edited(TMemo* editor, const PageEdit& edit);
    // The page took its stream's bytes anew: they are its base, and what
    // was typed into it before is gone.
    void Rebased(int index);
    // Edits made with the editor telling nobody, as if it had reported each.
    void Logged(TMemo* editor, const std::vector<core::Edit>& edits);
    void Start();
    Page& PageFor(TMemo* editor);
    void Reconcile();
    void CopyBases();
    bool Flush();
    void Reset();
    MessageButton AskRestore(const QString& text) const;
    void Failed(const platform::Error& error);
    void Works();

    bool Offer(platform::FoundEditLog& found, bool atStart);
    void Forget(platform::FoundEditLog& found);
    bool ReplayInPlace(const core::EditLogReading& reading);
    bool ReplayAsNoName(const core::EditLogReading& reading, bool fileOpen);
    std::optional<std::string> BaseOf(const core::LoggedPage& page, bool fileOpen) const;

    Session& session_;
    Document& document_;
    const bool enabled_;
    const EditLogHost host_;
    bool started_ = false;
    std::string buffer_;
    std::optional<platform::EditLogFile> log_;
    std::string file_;
    platform::FileIdentity identity_;
    std::unordered_map<std::string, Page> pages_;
    std::uint32_t nextId_ = 0;
    // Whether an editor is the main page's, found on its first edit.
    std::unordered_map<const TMemo*, bool> main_;
    std::unordered_set<TMemo*> watched_;
    QTimer pause_;
    QTimer longest_;
    bool skipOffer_ = false;
    // Why the last try to keep the typing failed; empty while it works.
    QString failing_;
};

}  // namespace quorvent::app
