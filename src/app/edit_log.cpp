// The window's edit log: recording the editors' byte edits, writing them
// out, and offering a log left by a window that died.
#include "app/edit_log.h"

#include <QApplication>
#include <cstdint>
#include <cstdlib>
#include <unordered_set>
#include <vector>

#include "app/dialogs.h"
#include "app/failure_log.h"
#include "app/page_code.h"
#include "app/page_editor.h"
#include "app/save_report.h"
#include "app/session.h"
#include "app/text_bridge.h"
#include "platform/failure.h"
#include "platform/file_ops.h"
#include "platform/streams.h"
#include "platform/termination.h"

namespace quorvent::app {

namespace {

// A timer that writes by a deadline fires this much before it, so that the
// write and its sync are done by then. Precise, since a coarse timer may
// fire 5 % late: 750 ms of typing at 15 s.
void WriteBy(QTimer& timer, int deadlineMs) {
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(deadlineMs - deadlineMs / 10);
}
platform::FileOps& Ops() { return platform::SystemFileOps(); }

QString Named(const std::string& file) {
    return file.empty() ? QStringLiteral("新しい文書 (NoName)") : QStringLiteral("「%1」").arg(ToQString(file));
}

// Puts bytes into a page as an edit at offset, zero bytes and all.
void InsertBytes(TMemo* editor, std::uint64_t offset, std::string_view bytes) {
    editor->SendScintilla(QsciScintillaBase::SCI_SETTARGETRANGE, static_cast<unsigned long>(offset),
                          static_cast<long>(offset));
    editor->SendScintilla(QsciScintillaBase::SCI_REPLACETARGET, static_cast<std::uintptr_t>(bytes.size()),
                          bytes.data());
}

// Replays the edits on the page as one step of its undo, condensed
// (core::Condensed: in a big page each place the edits go to moves the
// component's gap); gives back the edits made, or nothing, with nothing
// changed, when they do not fit its text. The component reports none of
// them while they go in: for every edit it reports, its accessibility
// support counts the characters before it, which for thousands of edits in
// a big page takes minutes. The window's listeners hear of the change once
// at the end, and the log is given the edits whole (EditLog::Logged).
std::optional<std::vector<core::Edit>> Replay(TMemo* editor, const std::vector<core::Edit>& edits) {
    if (editor->isReadOnly()) return std::nullopt;
    const long length = editor->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    if (length < 0 || !core::EditsFit(static_cast<std::uint64_t>(length), edits)) return std::nullopt;
    std::vector<core::Edit> made = core::Condensed(static_cast<std::uint64_t>(length), edits);
    editor->reportEdit();
    const long reported = editor->SendScintilla(QsciScintillaBase::SCI_GETMODEVENTMASK);
    editor->SendScintilla(QsciScintillaBase::SCI_SETMODEVENTMASK, 0UL);
    editor->SendScintilla(QsciScintillaBase::SCI_BEGINUNDOACTION);
    for (const core::Edit& e : made) {
        if (e.insert)
            InsertBytes(editor, e.offset, e.bytes);
        else
            editor->SendScintilla(QsciScintillaBase::SCI_DELETERANGE, static_cast<unsigned long>(e.offset),
                                  static_cast<long>(e.length));
    }
    editor->SendScintilla(QsciScintillaBase::SCI_ENDUNDOACTION);
    editor->SendScintilla(QsciScintillaBase::SCI_SETMODEVENTMASK, static_cast<unsigned long>(reported));
    emit editor->textChanged();
    return made;
}

// An added page that was never on disk counts even with no edits, because its existence is itself
// unsaved. A page that was merely listed when the log began, and never edited, is passed over.
bool Wanted(const core::LoggedPage& p) { return !p.deleted && (!p.edits.empty() || (p.added && !p.page.fromDisk)); }

}  // namespace

EditLog::EditLog(Session& session, Document& document, const EditLogSettings& settings, EditLogHost host)
    : QObject(&session), session_(session), document_(document), enabled_(settings.enabled), host_(std::move(host)) {
    connect(&document_, &Document::rebased, this, &EditLog::Rebased);
    WriteBy(pause_, settings.pauseMs > 0 ? settings.pauseMs : kPauseMs);
    WriteBy(longest_, settings.longestMs > 0 ? settings.longestMs : kLongestMs);
    connect(&pause_, &QTimer::timeout, this, [this] { Flush(); });
    connect(&longest_, &QTimer::timeout, this, [this] { Flush(); });
}

EditLog::~EditLog() {
    if (started_) Flush();
}

void EditLog::SyncAll() {
    // Each log belongs to its window's session.
    for (QWidget* window : QApplication::topLevelWidgets())
        for (Session* session : window->findChildren<Session*>(Qt::FindDirectChildrenOnly))
            if (EditLog* log = session->editLog()) log->sync();
}

// Needs the QApplication to exist already, since the polling timer is its child and runs in its
// event loop.
void EditLog::SyncOnTermination() {
    platform::CatchTerminationRequests();
    // A handler may do nothing but set a flag; the flag is looked at here.
    auto* watch = new QTimer(qApp);
    connect(watch, &QTimer::timeout, qApp, [] {
        if (!platform::TerminationRequested()) return;
        // The logs must be on disk before the exit below, because _Exit runs no destructors and so
        // no EditLog would flush itself. The status is 143, which is 128 plus the number of
        // SIGTERM, as shells report it.
        SyncAll();
        // Nothing waits for an answer now: the logs hold the edits, and a
        // save cut short is rolled back by its journal.
        std::_Exit(128 + 15);
    });
    // A request is noticed within about 200 ms, or later if the event loop is busy.
    watch->start(200);
}

// ---- Recording ----------------------------------------------------------------

void EditLog::watch(TMemo* editor) {
    connect(editor, &TMemo::edited, this, [this, editor](const PageEdit& edit) { Edited(editor, edit); });
    watched_.insert(editor);
    connect(editor, &QObject::destroyed, this, [this, editor] {
        main_.erase(editor);
        watched_.erase(editor);
    });
}

void EditLog::Edited(TMemo* editor, const PageEdit& edit) {
    if (!enabled_) return;
    // The hex view's document is made, never typed into; a page's bytes
    // are loaded without undo, and a load is no edit.
    if (editor->hexView() || !edit.undoable) return;
    if (!started_) Start();
    Page& page = PageFor(editor);
    const auto at = static_cast<std::uint64_t>(edit.position);
    if (edit.insert)
        core::AppendInsert(buffer_, page.id, at, edit.bytes);
    else
        core::AppendDelete(buffer_, page.id, at, static_cast<std::uint64_t>(edit.length));
    page.edited = true;
    pause_.start();
    if (!longest_.isActive()) longest_.start();
}

void EditLog::Rebased(int index) {
    if (!started_ || !enabled_) return;
    const auto found = pages_.find(document_.streamName(index));
    if (found == pages_.end()) return;
    const std::optional<StreamOrigin>& origin = document_.origin(index);
    Page& page = found->second;
    page.fromDisk = origin.has_value();
    page.base = origin ? origin->fingerprint : core::Fingerprint{};
    page.copied = false;
    page.edited = false;
    core::AppendRebase(buffer_, page.id, page.fromDisk, page.base);
    pause_.start();
    if (!longest_.isActive()) longest_.start();
}

void EditLog::renamed(const std::string& from, const std::string& to) {
    if (!started_ || !enabled_) return;
    const auto found = pages_.find(from);
    if (found == pages_.end()) return;
    Page page = found->second;
    pages_.erase(found);
    core::AppendPageRenamed(buffer_, page.id, to);
    pages_[to] = page;
    pause_.start();
    if (!longest_.isActive()) longest_.start();
}

void EditLog::Logged(TMemo* editor, const std::vector<core::Edit>& edits) {
    if (!enabled_ || edits.empty()) return;
    if (!started_) Start();
    Page& page = PageFor(editor);
    for (const core::Edit& e : edits) {
        if (e.insert)
            core::AppendInsert(buffer_, page.id, e.offset, e.bytes);
        else
            core::AppendDelete(buffer_, page.id, e.offset, e.length);
    }
    page.edited = true;
}

void EditLog::Start() {
    started_ = true;
    file_ = session_.fileName();
    core::EditLogHeader header;
    if (!file_.empty()) {
        header.file = Ops().absolute(file_);
        if (auto id = Ops().identity(file_)) identity_ = *id;
        header.device = identity_.volume;
        header.fileIndex = identity_.index;
    }
    const Document& pages = document_;
    for (int i = 0; i < pages.pageCount(); ++i) {
        Page page;
        page.id = nextId_++;
        const std::optional<StreamOrigin>& origin = pages.origin(i);
        page.fromDisk = origin.has_value();
        if (origin) page.base = origin->fingerprint;
        const std::string stream = pages.streamName(i);
        header.pages.push_back({page.id, stream, page.fromDisk, page.base});
        pages_[stream] = page;
    }
    core::AppendLogStart(buffer_, header);
    // The log is made at the first pause; a folder it cannot go in is
    // told at the first key.
    if (auto folder = Ops().journalFolder(true); !folder) Failed(folder.error());
}

EditLog::Page& EditLog::PageFor(TMemo* editor) {
    auto known = main_.find(editor);
    if (known == main_.end()) known = main_.emplace(editor, session_.indexOf(editor) == 0).first;
    const std::string stream = known->second ? std::string() : editor->caption();
    const std::optional<StreamOrigin>& origin = editor->origin();
    const bool fromDisk = origin.has_value();
    const core::Fingerprint base = origin ? origin->fingerprint : core::Fingerprint{};
    auto found = pages_.find(stream);
    if (found == pages_.end()) {
        Page page;
        page.id = nextId_++;
        page.fromDisk = fromDisk;
        page.base = base;
        core::AppendPageAdded(buffer_, {page.id, stream, fromDisk, base});
        return pages_[stream] = page;
    }
    Page& page = found->second;
    // Saved or read again since its last edit: what came before is in its
    // bytes now.
    if (page.fromDisk != fromDisk || page.base != base) {
        page.fromDisk = fromDisk;
        page.base = base;
        page.copied = false;
        core::AppendRebase(buffer_, page.id, fromDisk, base);
    }
    return page;
}

// Pages saved, read again or deleted since the last look.
void EditLog::Reconcile() {
    const Document& pages = document_;
    std::unordered_set<std::string> present;
    for (int i = 0; i < pages.pageCount(); ++i) {
        const std::string stream = pages.streamName(i);
        present.insert(stream);
        auto found = pages_.find(stream);
        if (found == pages_.end()) continue;
        const std::optional<StreamOrigin>& origin = pages.origin(i);
        const bool fromDisk = origin.has_value();
        const core::Fingerprint base = origin ? origin->fingerprint : core::Fingerprint{};
        Page& page = found->second;
        if (page.fromDisk == fromDisk && page.base == base) continue;
        // Only a page that is not modified has its edits in its bytes.
        if (pages.pageModified(i)) continue;
        page.fromDisk = fromDisk;
        page.base = base;
        page.copied = false;
        page.edited = false;
        core::AppendRebase(buffer_, page.id, fromDisk, base);
    }
    for (auto it = pages_.begin(); it != pages_.end();) {
        if (present.count(it->first) != 0) {
            ++it;
            continue;
        }
        core::AppendPageDeleted(buffer_, it->second.id);
        it = pages_.erase(it);
    }
}

// The bytes edited pages were read from, copied once.
void EditLog::CopyBases() {
    const std::string file = session_.fileName();
    if (file.empty()) return;
    for (auto& [stream, page] : pages_) {
        if (!page.edited || page.copied || !page.fromDisk || page.base.size > kBaseCopyLimit) continue;
        page.copied = true;
        platform::ErrorOr<std::string> bytes = session_.store().read(file, stream, kBaseCopyLimit);
        // Changed on disk meanwhile: the copy would be of other bytes.
        if (!bytes || core::FingerprintOf(*bytes) != page.base) continue;
        core::AppendBaseCopy(buffer_, page.id, *bytes);
    }
}

bool EditLog::Flush() {
    // An edit the editor has not reported yet goes with the others.
    for (TMemo* editor : watched_) editor->reportEdit();
    pause_.stop();
    longest_.stop();
    if (!started_ || !enabled_) return true;
    Reconcile();
    CopyBases();
    if (buffer_.empty()) return true;
    if (!log_) {
        const std::string prefix = file_.empty() ? std::string(platform::kNoNameEditLogPrefix)
                                                 : platform::EditLogPrefix(Ops().absolute(file_));
        auto made = platform::EditLogFile::Create(Ops(), prefix);
        if (!made) {
            // Kept in memory and tried again with the next edits.
            Failed(made.error());
            return false;
        }
        log_.emplace(std::move(*made));
    }
    platform::Status written = log_->append(buffer_);
    if (written) written = log_->sync();
    if (!written) {
        Failed(written.error());
        pause_.start();
        return false;
    }
    buffer_.clear();
    Works();
    return true;
}

void EditLog::Failed(const platform::Error& error) {
    const QString reason = KeepingFailureReason(error);
    // Tried again every pause: the same failure is logged and shown once.
    if (reason == failing_) return;
    LogFailure(error);
    failing_ = reason;
    host_.keepingFailed(reason);
}

void EditLog::Works() {
    if (failing_.isEmpty()) return;
    failing_.clear();
    host_.keepingWorks();
}

// Back to the state before the first edit; the next one starts a new log with ids from 0. It only
// lets go of log_ and does not delete its file. main_ stays, since it describes editors, which
// outlive a log.
void EditLog::Reset() {
    pause_.stop();
    longest_.stop();
    started_ = false;
    buffer_.clear();
    log_.reset();
    file_.clear();
    identity_ = {};
    pages_.clear();
    nextId_ = 0;
}

void EditLog::discard() {
    if (log_) {
        if (platform::Status removed = log_->remove(); !removed) LogFailure(removed.error());
    }
    Reset();
    host_.otherWindowEditing(false);
    // Nothing typed is at stake any more.
    Works();
}

void EditLog::afterSave() {
    if (!started_) return;
    if (!session_.isModified()) {
        discard();
        return;
    }
    Flush();
}

void EditLog::sync() {
    if (started_) Flush();
}

void EditLog::abandon() { Reset(); }

// ---- Offering back ------------------------------------------------------------

MessageButton EditLog::AskRestore(const QString& text) const {
    MessageRequest request{MessageKind::Confirmation, QStringLiteral("確認"), text,
                           ButtonRestore | ButtonDiscard | ButtonLater};
    request.defaultButton = ButtonRestore;
    return host_.ask(request);
}

void EditLog::offerAtStart() {
    if (!enabled_) return;
    auto found = platform::FindEditLogs(Ops(), std::string());
    if (!found) {
        LogFailure(found.error());
        return;
    }
    for (platform::FoundEditLog& log : *found) {
        if (log.inUse) continue;
        if (Offer(log, true)) return;
    }
}

void EditLog::offerAtOpen(const std::string& path) {
    if (!enabled_) return;
    if (skipOffer_) {
        skipOffer_ = false;
        return;
    }
    // Once the opening has ended and the window shows the document.
    QTimer::singleShot(0, this, [this, path] {
        if (session_.fileName() != path) return;
        // Found by the path, so that a file replaced since still finds
        // its typing; Offer restores it in place only onto the same bytes.
        auto found = platform::FindEditLogs(Ops(), platform::EditLogPrefix(Ops().absolute(path)));
        if (!found) {
            LogFailure(found.error());
            return;
        }
        // The window's own log, begun since, is no other window's.
        const std::string own = this->path();
        std::erase_if(*found, [&own](const platform::FoundEditLog& log) { return log.path == own; });
        bool inUse = false;
        for (platform::FoundEditLog& log : *found) inUse = inUse || log.inUse;
        host_.otherWindowEditing(inUse);
        for (platform::FoundEditLog& log : *found) {
            if (log.inUse) continue;
            if (Offer(log, false)) return;
        }
    });
}

void EditLog::Forget(platform::FoundEditLog& found) {
    if (platform::Status removed = platform::RemoveEditLog(Ops(), found); !removed) LogFailure(removed.error());
}

// The bytes a page's edits apply to, when they are still to be had.
std::optional<std::string> EditLog::BaseOf(const core::LoggedPage& p, bool fileOpen) const {
    if (!p.page.fromDisk) return std::string();
    if (p.baseCopy) return *p.baseCopy;
    if (!fileOpen) return std::nullopt;
    const int index = document_.pageOfStream(p.page.stream);
    if (index < 0 || !document_.origin(index) || document_.origin(index)->fingerprint != p.page.base)
        return std::nullopt;
    platform::ErrorOr<std::string> bytes = session_.store().read(session_.fileName(), p.page.stream, kEditorLimitBytes);
    if (!bytes || core::FingerprintOf(*bytes) != p.page.base) return std::nullopt;
    return std::move(*bytes);
}

bool EditLog::Offer(platform::FoundEditLog& found, bool atStart) {
    if (found.error) {
        const bool tooLarge = found.error->kind == platform::Error::Kind::OverLimit;
        host_.ask({MessageKind::Warning, QStringLiteral("警告"),
                   tooLarge ? QStringLiteral("保存されていない編集の記録 %1 は大きすぎるため、読み込みませんでした。\n"
                                             "記録はそのまま残してあります。要らなければ削除してください。")
                                  .arg(ToQString(found.path))
                            : QStringLiteral("保存されていない編集の記録 %1 を読み込めませんでした。\n"
                                             "記録はそのまま残してあります。")
                                  .arg(ToQString(found.path)),
                   ButtonOk, ToQString(found.error->call + ": " + found.error->text)});
        return false;
    }
    const core::EditLogReading reading = core::ReadEditLog(found.bytes);
    if (reading.state == core::EditLogReading::State::Unreadable) {
        host_.ask({MessageKind::Warning, QStringLiteral("警告"),
                   QStringLiteral("保存されていない編集の記録 %1 を読み込めませんでした (%2)。\n"
                                  "記録はそのまま残してあります。")
                       .arg(ToQString(found.path), ToQString(reading.why)),
                   ButtonOk});
        return false;
    }
    // Nothing typed ever reached it, or every edit was saved or undone.
    if (reading.state == core::EditLogReading::State::Empty || !reading.holdsEdits()) {
        Forget(found);
        return false;
    }

    // The file the log names is the one at its path: another file that
    // took over its number is not it, and one put at the path since is,
    // its pages restored in place only where their bytes are the log's base.
    const auto sameFile = [&] {
        if (reading.file.empty() || session_.fileName().empty()) return false;
        return reading.file == Ops().absolute(session_.fileName());
    };
    bool fileOpen = sameFile();
    bool asked = false;
    if (atStart && !reading.file.empty() && !fileOpen) {
        if (Ops().identity(reading.file)) {
            const MessageButton answer =
                AskRestore(Named(reading.file) + QStringLiteral("に保存されていない編集が残っています。\n"
                                                                "ファイルを開いて復元しますか？"));
            if (answer == ButtonDiscard) Forget(found);
            if (answer != ButtonRestore) return false;
            skipOffer_ = true;
            session_.open(reading.file);
            skipOffer_ = false;
            fileOpen = sameFile();
            asked = true;
        }
    }

    bool inPlace = fileOpen;
    for (const core::LoggedPage& p : reading.pages) {
        if (!inPlace || !Wanted(p)) continue;
        const int index = document_.pageOfStream(p.page.stream);
        if (!p.page.fromDisk) {
            inPlace = index < 0;
        } else {
            const std::optional<StreamOrigin>& origin = index < 0 ? std::nullopt : document_.origin(index);
            inPlace = origin && origin->fingerprint == p.page.base;
        }
    }
    if (inPlace) {
        const MessageButton answer =
            asked ? ButtonRestore
                  : AskRestore(Named(reading.file) + QStringLiteral("に保存されていない編集が残っています。\n"
                                                                    "復元しますか？ (保存するまでファイルには"
                                                                    "書き込まれません)"));
        if (answer == ButtonDiscard) Forget(found);
        if (answer != ButtonRestore) return false;
        if (ReplayInPlace(reading)) Forget(found);
        return true;
    }

    QStringList lost;
    for (const core::LoggedPage& p : reading.pages)
        if (Wanted(p) && !BaseOf(p, fileOpen)) lost << TabText(p.page.stream.empty() ? "(main)" : p.page.stream);
    QString text;
    if (reading.file.empty()) {
        text = QStringLiteral("新しい文書 (NoName) に保存されていない編集が残っています。\n復元しますか？");
    } else if (auto reached = Ops().identity(reading.file); !reached) {
        // Not there to be changed: deleted, moved, or on a volume that is
        // not mounted now.
        const bool gone = platform::KindOf(reached.error()) == platform::FailureKind::Gone;
        text = Named(reading.file) +
               (gone ? QStringLiteral("に保存されていない編集が残っていますが、そのファイルが見つかりません"
                                      "（削除・移動されたか、ファイルのあるボリュームが接続されていません）。")
                     : QStringLiteral("に保存されていない編集が残っていますが、そのファイルにアクセスできません"
                                      "（%1）。")
                           .arg(FailureReason(reached.error()).simplified())) +
               QStringLiteral("\n編集は新しい文書 (NoName) のページとして復元しますか？");
    } else {
        text = Named(reading.file) + QStringLiteral(
                                         "に保存されていない編集が残っていますが、ファイルはその後変更されて"
                                         "います。\n編集はファイルに重ねず、新しい文書 (NoName) のページとして"
                                         "復元しますか？");
    }
    if (!lost.isEmpty())
        text += QStringLiteral("\n次のページは元の内容が残っていないため復元できません: ") +
                lost.join(QStringLiteral(", "));
    const MessageButton answer = AskRestore(text);
    if (answer == ButtonDiscard) Forget(found);
    if (answer != ButtonRestore) return false;
    // The log stays while part of it could not be given back.
    if (ReplayAsNoName(reading, fileOpen) && lost.isEmpty()) Forget(found);
    return true;
}

bool EditLog::ReplayInPlace(const core::EditLogReading& reading) {
    bool whole = true;
    for (const core::LoggedPage& p : reading.pages) {
        if (!Wanted(p)) continue;
        TMemo* editor = nullptr;
        if (p.page.fromDisk) {
            editor = session_.page(document_.pageOfStream(p.page.stream));
        } else {
            editor = session_.addStreamPage(p.page.stream);
            editor->setModified(true);
        }
        if (auto made = Replay(editor, p.edits))
            Logged(editor, *made);
        else
            whole = false;
    }
    // The old log goes only once the new one holds what it held.
    return Flush() && whole;
}

bool EditLog::ReplayAsNoName(const core::EditLogReading& reading, bool fileOpen) {
    // Bases are read before this window's document might go.
    std::vector<std::pair<const core::LoggedPage*, std::string>> pages;
    for (const core::LoggedPage& p : reading.pages) {
        if (!Wanted(p)) continue;
        if (std::optional<std::string> base = BaseOf(p, fileOpen)) pages.emplace_back(&p, std::move(*base));
    }
    Session* target = &session_;
    const bool emptyHere = session_.fileName().empty() && !session_.isModified() && session_.pageCount() == 1 &&
                           session_.page(0)->byteLength() == 0;
    if (!emptyHere) {
        target = host_.newWindow();
    }
    bool whole = true;
    for (auto& [p, base] : pages) {
        TMemo* editor = nullptr;
        if (p->page.stream.empty()) {
            editor = target->page(0);
        } else {
            if (target->streamPageExists(p->page.stream)) continue;
            editor = target->addStreamPage(p->page.stream);
        }
        // The base goes in as an edit, so that this document's own log has it,
        // in its own code, which the page keeps for its save.
        const core::TextCode code = TextCodeOf(base);
        editor->setTextCode(code);
        if (!HoldsBytesAsTheyAre(code)) base = TextOfBytes(base, code).utf8;
        std::vector<core::Edit> edits;
        edits.reserve(p->edits.size() + 1);
        if (!base.empty()) edits.push_back({true, 0, 0, std::move(base)});
        edits.insert(edits.end(), p->edits.begin(), p->edits.end());
        if (auto made = Replay(editor, edits))
            target->editLog()->Logged(editor, *made);
        else
            whole = false;
        editor->setModified(true);
    }
    return target->editLog()->Flush() && whole;
}

}  // namespace quorvent::app
