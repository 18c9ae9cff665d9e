// The work on one document: open, save, Save As, reload, the stamps and the
// checks behind them, long work and the edit log.
#include "app/session.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "app/failure_log.h"
#include "app/page_code.h"
#include "app/page_content.h"
#include "app/page_control.h"
#include "app/page_editor.h"
#include "app/page_room.h"
#include "app/save_report.h"
#include "app/text_bridge.h"
#include "app/wait_cursor.h"
#include "core/names.h"
#include "platform/stamp.h"
#include "platform/streams.h"

namespace quorvent::app {

namespace {

const char* const kNoName = "NoName";

// The load's errors: the editor's own when the stream is larger than an
// editor takes, the file-open error with the system's reason otherwise.
[[noreturn]] void ThrowLoadError(const platform::Error& error, const std::string& file, const std::string& stream) {
    if (error.kind == platform::Error::Kind::OverLimit)
        throw EInvalidOperation("文字列の大きさがメモの制限を越えました");
    const QString message = QStringLiteral("ファイル %1 は開けません。 %2 ")
                                .arg(ToQString(platform::StreamPathForDisplay(file, stream)), ToQString(error.text));
    throw EFOpenError(message.toStdString());
}

// A file that is no regular file, or whose size is past what an editor
// takes, could never be loaded; it is turned away before the document is
// given up for it.
}  // namespace

QString ApplicationTitle() { return QStringLiteral("Quorvent"); }

QString ErrorReportText(const QString& message) {
    const QByteArray bytes = message.toUtf8();
    if (!bytes.isEmpty() && static_cast<unsigned char>(bytes.back()) > '.') return message + QLatin1Char('.');
    return message;
}

std::optional<QString> FailureOf(const std::function<void()>& handler) {
    try {
        handler();
        return std::nullopt;
    } catch (const std::exception& e) {
        return ErrorReportText(QString::fromUtf8(e.what()));
    } catch (...) {
        return ErrorReportText(QStringLiteral("不明なエラーが発生しました"));
    }
}

void Session::RefuseUnloadable(const std::string& path, platform::StreamStore& store) {
    const platform::Status readable = store.checkReadable(path, std::string(), kEditorLimitBytes);
    if (!readable) ThrowLoadError(readable.error(), path, std::string());
    const platform::Status room = CheckRoomForPage(path, std::string());
    if (!room) ThrowLoadError(room.error(), path, std::string());
}

Session::Session(QWidget& window, const WindowSettings& settings, SessionHost host, platform::StreamStore& store)
    : QObject(&window), window_(window), settings_(settings), host_(std::move(host)), store_(store), document_(store) {
    editLog_ = new EditLog(*this, document_, settings_.editLog, host_.editLog);
    connect(&document_, &Document::stateChanged, this, &Session::ShowPageState);
}

Session::~Session() {
    work_.reset();
    delete editLog_;
}

void Session::attach(PageControl& pages) {
    pages_ = &pages;
    pages_->setEditorMaker([this](PendingPage& pending) { return MakeEditor(pending); });
}

MessageButton Session::Ask(MessageKind kind, const QString& title, const QString& text, int buttons,
                           const QString& details) const {
    return host_.ask(MessageRequest{kind, title, text, buttons, details});
}

void Session::run(const std::function<void()>& handler) {
    if (const std::optional<QString> failure = FailureOf(handler))
        Ask(MessageKind::Error, ApplicationTitle(), *failure, ButtonOk);
}

int Session::pageCount() const { return pages_->count(); }

TMemo* Session::page(int index) const { return pages_->widget(index); }

int Session::indexOf(const TMemo* editor) const { return pages_->indexOf(editor); }

std::string Session::FileNamePartOf(const std::string& path) const {
    return core::FileNamePart(path, platform::PathDelimiters(), NameCodePage());
}

void Session::setFileName(const std::string& path) {
    document_.setPath(path);
    if (pageCount() > 0) {
        document_.setCaption(0, FileNamePartOf(path));
        // Setting a tab's text lays out every tab again; saving under the
        // same name leaves the text as it is, so that costs nothing.
        const QString text = TabText(document_.caption(0));
        if (pages_->tabText(0) != text) pages_->setTabText(0, text);
    }
    emit fileNameChanged(path);
}

std::string Session::CaptionFor(const std::string& streamName) const {
    if (!streamName.empty()) return streamName;
    if (!fileName().empty()) return FileNamePartOf(fileName());
    return kNoName;
}

TMemo* Session::NewEditor(const std::string& caption) {
    TMemo* editor = host_.newEditor(caption);
    editLog_->watch(editor);
    return editor;
}

// The editor a loaded page would have had from the start; the page's tab
// has had its tooltip since then.
TMemo* Session::MakeEditor(PendingPage& pending) {
    TMemo* editor = NewEditor(pending.caption);
    if (pending.origin) {
        editor->setOrigin(*pending.origin);
        editor->loadBytes(pending.bytes);
        std::string().swap(pending.bytes);
    }
    if (pending.readOnly) GreyOut(editor);
    if (pending.hexView) editor->setHexView(true);
    return editor;
}

TMemo* Session::addStreamPage(const std::string& name) {
    TMemo* editor = NewEditor(CaptionFor(name));
    const int index = pages_->addTab(editor, TabText(editor->caption()));
    if (core::IsReservedStreamName(name)) MarkReadOnly(index, ReadOnlyReason(Fidelity::Exact, true));
    return editor;
}

// A page whose editor waits until the page is first shown or asked for.
int Session::AddPendingPage(const std::string& name) {
    auto pending = std::make_unique<PendingPage>();
    pending->caption = CaptionFor(name);
    const QString text = TabText(pending->caption);
    const int index = pages_->addTab(std::move(pending), text);
    if (core::IsReservedStreamName(name)) MarkReadOnly(index, ReadOnlyReason(Fidelity::Exact, true));
    return index;
}

void Session::removePage(int index) {
    TMemo* editor = pages_->madeWidget(index);
    // A freed editor leaves the keyboard focus with the window itself rather
    // than passing it on to the next page's editor.
    if (QWidget* focus = window_.focusWidget(); focus && editor && editor->isAncestorOf(focus)) window_.setFocus();
    pages_->removeTab(index);
    delete editor;
    const int count = pageCount();
    if (count > 0) setActivePage(index < count ? index : 0);
}

void Session::setActivePage(int index) { pages_->setCurrentIndex(index); }

void Session::clearPages() {
    editLog_->discard();
    listingFailed_.reset();
    emit pagesCleared();
    const TabStripBatch batch(*pages_);
    const int count = pageCount();
    for (int i = count - 1; i >= 0; --i) removePage(i);
}

bool Session::isModified() const {
    for (int i = pageCount() - 1; i >= 0; --i)
        if (document_.pageModified(i)) return true;
    return false;
}

bool Session::streamPageExists(const std::string& name) const {
    for (int i = pageCount() - 1; i >= 1; --i)
        if (core::NamesEqual(document_.streamName(i), name)) return true;
    return false;
}

void Session::newDocument() {
    setFileName(std::string());
    clearPages();
    addStreamPage(std::string());
    stamps_.reset(std::string());
    emit stampsTaken();
}

namespace {

// Pages this big are written with the window going on beside the write.
constexpr std::size_t kWriteAsideBytes = std::size_t{4} << 20;
// An open of more streams than this goes aside at once.
constexpr std::size_t kManyStreams = 256;
// Pages made in one go while an open goes on: a few milliseconds.
constexpr std::size_t kPagesPerSlice = 200;

}  // namespace

// What an open or a reload reads, and the loaders its big streams go into.
struct Session::ReadJob {
    std::vector<StreamRead> reads;
    std::vector<std::unique_ptr<DocumentLoader>> loaders;  // one per read, null for a small one
};

// The named pages of an open still to be made, in order.
struct Session::PagesToMake {
    explicit PagesToMake(QObject* owner) : slices(new QTimer(owner)) {}
    // It may go while its timer's signal is being sent.
    ~PagesToMake() { slices->deleteLater(); }
    PagesToMake(const PagesToMake&) = delete;
    PagesToMake& operator=(const PagesToMake&) = delete;

    // The open's reads, which name the streams: those of the named pages
    // come after the main page's.
    std::shared_ptr<const ReadJob> job;
    std::size_t count() const { return job && !job->reads.empty() ? job->reads.size() - 1 : 0; }
    const std::string& name(std::size_t i) const { return job->reads[i + 1].stream; }
    std::size_t next = 0;
    std::unique_ptr<TabStripBatch> batch;
    QTimer* slices;
    // What the open does once every page is made, when its reading ended first.
    std::function<void()> then;
};

// What a save writes, and what each written page was before.
struct Session::SaveJob {
    std::vector<PageWrite> writes;
    std::vector<bool> wasReadOnly;
};

void Session::RunWork(LongWork::Kind kind, const QString& name, LongWork::Job job, bool big,
                      std::function<void(bool cancelled)> done) {
    work_ = std::make_unique<LongWork>(&window_, kind, name, std::move(job), settings_.work);
    LongWork* running = work_.get();
    connect(running, &LongWork::finished, this, [this, done = std::move(done)]() mutable {
        // What follows may start the next work.
        std::unique_ptr<LongWork> over = std::move(work_);
        // What done holds goes when it has run, not with the work, which
        // may outlast the window.
        const std::function<void(bool)> then = std::exchange(done, {});
        WorkOver([&] {
            over->rethrow();
            then(over->cancelled());
        });
        // It is still sending this signal.
        over.release()->deleteLater();
    });
    // Short work has reported by now, and the window never looked busy.
    if (running->start(big)) BeginBusy();
}

void Session::WorkOver(const std::function<void()>& then) {
    // A question or an error report that follows must not find the window
    // disabled under a busy cursor.
    EndBusy();
    run(then);
    // The pages of an open still being made, or another work begun.
    if (busy()) return;
    for (const std::function<void()>& then : std::exchange(whenIdle_, {})) then();
    emit workFinished();
}

void Session::BeginBusy() {
    if (busy_) return;
    busy_ = true;
    emit busyChanged(true);
}

void Session::EndBusy() {
    if (!busy_) return;
    busy_ = false;
    emit busyChanged(false);
}

void Session::cancelOpen() {
    if (work_ && work_->kind() == LongWork::Kind::Open) work_->cancel();
}

std::shared_ptr<Session::ReadJob> Session::PlanRead(std::vector<StreamRead> reads) {
    auto job = std::make_shared<ReadJob>();
    job->reads = std::move(reads);
    job->loaders.reserve(job->reads.size());
    for (StreamRead& read : job->reads) {
        std::unique_ptr<DocumentLoader> loader;
        if (read.expectedSize >= kLoadIntoEditorBytes) {
            // One byte more than the stream: the component's buffer grows,
            // copying itself whole, when a block would fill its room exactly.
            loader =
                std::make_unique<DocumentLoader>(std::min<std::uint64_t>(read.expectedSize, kEditorLimitBytes) + 1);
            read.sink = loader.get();
        }
        job->loaders.push_back(std::move(loader));
    }
    return job;
}

void Session::ReadPages(const std::shared_ptr<ReadJob>& job, const std::string& file,
                        std::function<void(bool cancelled)> done) {
    // Each stream costs the volume a call or two, so many small ones take
    // as long as a big one.
    bool big = job->reads.size() > kManyStreams;
    qint64 total = 0;
    for (const StreamRead& read : job->reads) {
        big = big || read.sink;
        total += static_cast<qint64>(read.expectedSize);
    }
    RunWork(
        LongWork::Kind::Open, TabText(FileNamePartOf(file)),
        [job, file, total, store = &store_](WorkToken& token) {
            token.expect(total);
            Document::Read(file, job->reads, token, *store);
        },
        big, std::move(done));
}

void Session::ApplyReads(ReadJob& job, const std::string& file, int keepUpTo, std::vector<std::string>* applied) {
    const ReadEnd end = Document::EndOfReads(job.reads, keepUpTo);
    std::optional<std::size_t> firstFailure;
    for (std::size_t i = 0; i < end.reached; ++i) {
        StreamRead& read = job.reads[i];
        const int index = read.page;
        if (!read.status || read.refused) {
            // Nothing of the stream is in its page, and the page says so:
            // an empty page that could be typed into and saved would write
            // over what could not be read.
            job.loaders[i].reset();
            if (!firstFailure) firstFailure = i;
            MarkUnreadable(index, read);
            if (applied) applied->push_back(read.stream);
            continue;
        }
        if (DocumentLoader* loader = job.loaders[i].get()) {
            TMemo* editor = page(index);
            editor->takeDocument(read.origin, loader->finish());
            job.loaders[i].reset();
            if (read.hexView) editor->setHexView(true);
        } else if (!document_.keepRead(index, read)) {
            TMemo* editor = page(index);
            editor->takeBytes(read.origin, read.bytes);
            std::string().swap(read.bytes);
            if (read.hexView) editor->setHexView(true);
        }
        if (document_.pageUnreadable(index)) MarkReadable(index);
        const QString reason = ReadOnlyReason(read.origin, core::IsReservedStreamName(read.stream));
        if (!reason.isEmpty()) MarkReadOnly(index, reason);
        document_.setOffDisk(index, false);
        document_.pageReloaded(index);
        if (applied) applied->push_back(read.stream);
    }
    if (!end.drop.empty()) {
        const TabStripBatch batch(*pages_);
        for (int index : end.drop) removePage(index);
    }
    // The main stream's failure ends the reading at its read.
    if (end.failed && !firstFailure) firstFailure = end.reached;
    // The reads are spent: what came of them is the pages' now. Let go of
    // them before what follows an open (the stamps of every stream) adds
    // its own.
    std::vector<StreamRead> spent;
    spent.swap(job.reads);
    if (!firstFailure) return;
    const StreamRead& read = spent[*firstFailure];
    if (!read.status) ThrowLoadError(read.status.error(), file, read.stream);
    // The component could not take the text: the editor's own error.
    throw EInvalidOperation("文字列の大きさがメモの制限を越えました");
}

// A page whose stream could not be read whole: read-only, with the reason.
void Session::MarkUnreadable(int index, const StreamRead& read) {
    document_.setUnreadable(index);
    // A page read again keeps nothing of what it showed before.
    if (TMemo* editor = pages_->madeWidget(index)) {
        editor->takeNothing();
    } else if (PendingPage* pending = document_.pending(index)) {
        std::string().swap(pending->bytes);
        pending->origin.reset();
    }
    document_.pageReloaded(index);
    QString why = QStringLiteral("文字列の大きさがメモの制限を越えました");
    if (!read.status) {
        const platform::Error& error = read.status.error();
        why = error.kind == platform::Error::Kind::OverLimit ? why : ToQString(error.text);
    }
    MarkReadOnly(index, QStringLiteral("このストリームは読み込めなかったため、編集できません (%1)").arg(why));
}

// The size a stream of the open file has now, to know how to read it; 0
// when it cannot be told, and the read finds out.
std::uint64_t Session::SizeOnDisk(const std::string& streamName) const {
    const platform::ErrorOr<std::optional<platform::StreamStamp>> stamp = store_.stamp(fileName(), streamName);
    return stamp && *stamp ? (*stamp)->size : 0;
}

void Session::rereadInCode(int index, const QString& reason) {
    const bool reserved = core::IsReservedStreamName(document_.streamName(index));
    if (reason.isEmpty() && !reserved)
        MarkReadable(index);
    else if (!reason.isEmpty())
        MarkReadOnly(index, ReadOnlyReason(*page(index)->origin(), reserved));
    document_.pageReloaded(index);
}

void Session::MarkReadOnly(int index, const QString& reason) {
    document_.setReadOnlyReason(index, reason);
    if (TMemo* editor = pages_->madeWidget(index)) GreyOut(editor);
}

// A stream that could not be read came back whole: its page is its own
// again, as any page read whole, to edit and to save.
void Session::MarkReadable(int index) {
    document_.setUnreadable(index, false);
    document_.setReadOnlyReason(index, QString());
    if (PendingPage* pending = document_.pending(index)) pending->readOnly = false;
    if (TMemo* editor = pages_->madeWidget(index)) {
        editor->setReadOnly(false);
        // The colours a new editor takes.
        editor->setPalette(QApplication::palette(editor));
        editor->setPaper(QApplication::palette(editor).color(QPalette::Base));
    }
}

void Session::GreyOut(TMemo* editor) {
    editor->setReadOnly(true);
    QPalette palette = editor->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    editor->setPalette(palette);
    editor->setPaper(palette.color(QPalette::Button));
}

bool Session::open(const std::string& path) {
    if (busy()) return false;
    // Stamps taken after the reading vouch for the bytes read only when
    // nothing changed since this moment.
    const std::int64_t since = store_.clockNow();
    const bool exists = store_.exists(path, std::string());
    if (exists) RecoverInterruptedSaves(path);
    if (exists) RefuseUnloadable(path, store_);
    clearPages();
    if (!exists) return false;
    setFileName(path);
    std::vector<StreamRead> reads;
    auto named = std::make_shared<PagesToMake>(this);
    {
        const platform::SameFileScope sameFile;
        // The named streams' pages follow the main page in this order, made
        // while their streams are read. The lists are made to size: grown
        // by doubling, they would hold twice the room, and for a moment
        // three times, with thousands of streams.
        std::vector<core::StreamEntry> entries = Document::ListStreams(path, &listingFailed_, store_);
        // Kept in the bar after the open's message, short enough to fit
        // beside the bar's own fields, the whole reason in its tip: the
        // pages shown may not be all of the file's streams.
        if (listingFailed_) {
            emit listingFailed(QStringLiteral("ストリームの一覧なし"), ListingFailureText());
        }
        reads.reserve(entries.size() + 1);
        pages_->reserve(static_cast<int>(entries.size()) + 1);
        StreamRead main;
        main.page = pages_->indexOf(addStreamPage(std::string()));
        main.expectedSize = SizeOnDisk(std::string());
        reads.push_back(std::move(main));
        for (core::StreamEntry& entry : entries) {
            StreamRead read;
            read.page = static_cast<int>(reads.size());
            read.stream = std::move(entry.name);
            read.expectedSize = entry.size;
            reads.push_back(std::move(read));
        }
    }
    const std::shared_ptr<ReadJob> job = PlanRead(std::move(reads));
    named->job = job;
    ReadPages(job, path, [this, job, path, since, named](bool cancelled) {
        if (cancelled) {
            // Nothing was written; the half-read document goes.
            named->slices->stop();
            named->batch.reset();
            pagesToMake_.reset();
            newDocument();
            return;
        }
        auto finish = [this, job, path, since] {
            std::exception_ptr failure;
            try {
                ApplyReads(*job, path, 0, nullptr);
            } catch (...) {
                failure = std::current_exception();
            }
            RememberDisk(path, since);
            if (failure) {
                // Without the main stream there is no document to go on with.
                if (pageCount() == 0 || !document_.origin(0)) std::rethrow_exception(failure);
                // A named stream failed alone and its page says why: the
                // failure is told, and the open goes on as for any other file.
                run([&] { std::rethrow_exception(failure); });
            }
            if (listingFailed_) {
                Ask(MessageKind::Warning, QStringLiteral("警告"),
                    ListingFailureText() +
                        QStringLiteral("\n\n表示しているページだけを開きました. 上書き保存はそのページだけを書き、"
                                       "ほかのストリームはそのまま残ります. 別の名前では保存できません."),
                    ButtonOk);
            }
            editLog_->offerAtOpen(path);
        };
        if (pagesToMake_ && named->next < named->count()) {
            // The streams were read before their pages were all made: the
            // window stays busy until they are.
            named->then = std::move(finish);
            BeginBusy();
            return;
        }
        MakePages(*named, named->count());
        pagesToMake_.reset();
        finish();
    });
    // Thousands of pages take a while to make too: a slice at a time from
    // the event loop while the streams are read, the window answering in
    // between.
    if (busy() && named->next < named->count()) {
        pagesToMake_ = named;
        connect(named->slices, &QTimer::timeout, this, [this, pages = named.get()] {
            MakePages(*pages, std::min(pages->next + kPagesPerSlice, pages->count()));
        });
        named->slices->start(0);
    }
    return true;
}

void Session::MakePages(PagesToMake& pages, std::size_t upTo) {
    if (pages.next >= upTo) return;
    if (!pages.batch) pages.batch = std::make_unique<TabStripBatch>(*pages_);
    for (; pages.next < upTo; ++pages.next) AddPendingPage(pages.name(pages.next));
    if (pages.next < pages.count()) return;
    pages.slices->stop();
    pages.batch.reset();
    if (!pages.then) return;
    // The open's reading ended first and waits for its pages.
    const std::function<void()> then = std::move(pages.then);
    const std::shared_ptr<PagesToMake> made = std::move(pagesToMake_);
    WorkOver(then);
}

bool Session::holdsStreams(const std::string& path) const {
    try {
        return store_.holdsNamedStreams(path);
    } catch (const std::exception& e) {
        LogFailure("volume check", path, e.what());
        return false;
    }
}

void Session::RecoverInterruptedSaves(const std::string& path) {
    bool warning = false;
    const QString message = RecoveryMessage(path, Document::RecoverInterruptedSaves(path), warning);
    if (message.isEmpty()) return;
    if (warning)
        Ask(MessageKind::Warning, QStringLiteral("警告"), message, ButtonOk);
    else
        Ask(MessageKind::Information, QStringLiteral("情報"), message, ButtonOk);
}

QString Session::ListingFailureText() const {
    return QStringLiteral("「%1」の名前付きストリームの一覧を読めませんでした（%2: %3）.")
        .arg(ToQString(fileName()), ToQString(listingFailed_->call), ToQString(listingFailed_->text));
}

bool Session::refuseCopy() {
    if (!listingFailed_) return false;
    Ask(MessageKind::Warning, QStringLiteral("警告"),
        ListingFailureText() + QStringLiteral("\n\n一覧にないストリームを失うため、別の名前では保存できません."),
        ButtonOk);
    return true;
}

void Session::saveTo(const std::string& dest, std::function<void()> next) {
    if (busy()) return;
    // A copy made from pages that may miss some of the streams would pass
    // for the whole file.
    if (dest != fileName() && refuseCopy()) return;
    if (!MayOverwrite(dest)) return;
    bool streamsKept = true;
    {
        const WaitCursor wait;
        streamsKept = pageCount() <= 1 || holdsStreams(dest);
    }
    if (!streamsKept) {
        Ask(MessageKind::Information, QStringLiteral("情報"), QStringLiteral("保存先は、NTFSドライブではありません"),
            ButtonOk);
        return;
    }
    if (dest != fileName() && !UnreadableCanBeCopied()) return;
    const std::shared_ptr<SaveJob> job = PlanWrites(dest);
    bool big = false;
    qint64 total = 0;
    for (const PageWrite& write : job->writes) {
        big = big || static_cast<std::size_t>(write.amount) >= kWriteAsideBytes;
        total += write.amount;
    }
    const DiskStamps::Before before = stamps_.beforeOwnWrite(dest);
    const std::string source = fileName();
    RunWork(
        LongWork::Kind::Save, TabText(FileNamePartOf(dest)),
        [job, source, dest, total, store = &store_](WorkToken& token) {
            token.expect(total);
            Document::Write(source, dest, job->writes, token, *store);
        },
        big,
        [this, job, dest, before, next = std::move(next)](bool) {
            if (FinishSave(*job, dest, before) && next) next();
        });
}

// A copy of the document carries every stream or none: a stream that could
// not be read when the file was opened is read again for it, and when that
// fails too nothing is written.
bool Session::UnreadableCanBeCopied() {
    QStringList refused;
    QString details;
    for (int i = 0; i < pageCount(); ++i) {
        if (!document_.pageUnreadable(i)) continue;
        const std::string& stream = document_.streamName(i);
        const WaitCursor wait;
        // Read through and let go a block at a time: the copy reads it again.
        const platform::Status readable =
            stamps_.store().readInBlocks(fileName(), stream, kEditorLimitBytes, [](std::string_view) { return true; });
        if (readable) continue;
        refused << TabText(document_.caption(i));
        details += ToQString(platform::StreamPathForDisplay(fileName(), stream)) + QStringLiteral(": ") +
                   ToQString(readable.error().text) + QLatin1Char('\n');
    }
    if (refused.isEmpty()) return true;
    Ask(MessageKind::Warning, QStringLiteral("警告"),
        QStringLiteral("次のストリームを読み込めないため、保存できません.何も書き込んでいません.\n\n  ") +
            refused.join(QStringLiteral("\n  ")),
        ButtonOk, details.trimmed());
    return false;
}

std::shared_ptr<Session::SaveJob> Session::PlanWrites(const std::string& dest) {
    // Saving under another name writes every page, so the new file carries
    // all of the document's streams, not only the edited ones; the unedited
    // ones as exact copies. A page never shown has no editor, and none is
    // made for it: it is unedited, so copied.
    auto job = std::make_shared<SaveJob>();
    job->writes = document_.planWrites(dest != fileName());
    for (PageWrite& write : job->writes) {
        write.amount = PageAmount(write.page);
        bool wasReadOnly = false;
        if (!write.copy) {
            // The document's own bytes go to disk as the component holds
            // them, on either side of its gap (joining them would move most
            // of the text on the window's thread), or through the code page
            // where the document holds their UTF-8 form. Nothing may change
            // or move them while they are written.
            TMemo* editor = pages_->madeWidget(write.page);
            if (!editor) {
                // A page never shown is modified only by being off disk: its
                // bytes are the stream's as read, and no editor is made to
                // write them (a file of thousands of streams may be gone).
                if (const PendingPage* pending = document_.pending(write.page); pending && pending->origin) {
                    write.bytes = pending->bytes;
                    job->wasReadOnly.push_back(false);
                    continue;
                }
                editor = page(write.page);
            }
            try {
                if (editor->holdsStreamBytes()) {
                    const std::array<std::string_view, 2> pieces = editor->holdBytes();
                    write.bytes = pieces[0];
                    write.bytesAfter = pieces[1];
                } else {
                    // A character the page's code cannot hold: the page is
                    // not written, and says where.
                    TextBytes converted = editor->encodedText();
                    if (converted.refusal)
                        throw std::runtime_error(FromQString(
                            WriteRefusalText(*converted.refusal, editor->textCode(), ToQString(editor->caption()))));
                    write.converted = std::move(converted.bytes);
                }
            } catch (const std::exception& e) {
                // The page fails alone; the others are still written.
                write.status = platform::Error{0, "", platform::StreamPathForDisplay(dest, write.stream), e.what()};
                write.done = true;
            }
            wasReadOnly = editor->isReadOnly();
            editor->setReadOnly(true);
        }
        job->wasReadOnly.push_back(wasReadOnly);
    }
    return job;
}

bool Session::FinishSave(SaveJob& job, const std::string& dest, const DiskStamps::Before& before) {
    const std::vector<int> reached = document_.settleWrites(job.writes);
    std::vector<PageFailure> failures;
    for (std::size_t n = 0; n < job.writes.size(); ++n) {
        const PageWrite& write = job.writes[n];
        // A page written from the bytes it held unshown has no editor.
        TMemo* editor = write.copy ? nullptr : pages_->madeWidget(write.page);
        if (editor) {
            editor->releaseBytes();
            editor->setReadOnly(job.wasReadOnly[n]);
        }
        if (!write.status) {
            LogFailure(write.status.error());
            failures.push_back({platform::StreamPathForDisplay(dest, write.stream), write.status.error()});
        } else if (write.modified && editor) {
            editor->setModified(false);
        }
    }
    AfterOwnWrite(dest, before, reached, !failures.empty());
    editLog_->afterSave();
    // A page that failed is reported with the others' fate: the error alone
    // would not say that part of the document is not on disk.
    if (!failures.empty()) {
        Ask(MessageKind::Warning, QStringLiteral("警告"), QStringLiteral("保存に失敗しました."), ButtonOk,
            SaveFailureDetails(failures));
        return false;
    }
    setFileName(dest);
    return true;
}

// ---- Changes on disk behind the window's back --------------------------------

bool Session::MayOverwrite(const std::string& dest) {
    if (!settings_.overwriteCheck || dest.empty() || dest != fileName()) return true;
    std::vector<ForeignChange> changes;
    {
        const WaitCursor wait;
        changes = FindForeignChanges(stamps_, dest, PagesOf(document_, true));
    }
    if (changes.empty()) return true;
    MessageRequest request{MessageKind::Confirmation, QStringLiteral("確認"), OverwriteQuestion(changes),
                           ButtonOverwrite | ButtonCancel};
    request.defaultButton = ButtonCancel;
    return host_.ask(request) == ButtonOverwrite;
}

bool Session::markPagesOffDisk(const std::vector<ForeignChange>* known, Look look) {
    if (fileName().empty()) return false;
    std::vector<int> gone;
    if (known) {
        for (const ForeignChange& c : *known)
            if (c.change == DiskChange::Deleted || c.change == DiskChange::Replaced) gone.push_back(c.page.index);
    } else {
        const WaitCursor wait;
        // One look at the file and one listing of its streams: cheap enough
        // for every question before the document goes.
        if (stamps_.gone(fileName())) {
            for (int i = 0; i < pageCount(); ++i) gone.push_back(i);
        } else if (look == Look::EveryStream) {
            // A listing costs a call per stream: a save does without it.
            gone = PagesWithoutStream(fileName(), document_, stamps_.store());
        }
    }
    bool any = false;
    for (int i : gone) {
        // A page never on disk is modified anyway; one that could not be
        // read has nothing of its stream to write.
        if (i < 0 || i >= pageCount() || !document_.origin(i) || document_.pageUnreadable(i)) continue;
        any = true;
        document_.setOffDisk(i, true);
    }
    return any;
}

void Session::ShowPageState(int index) {
    QString tip = document_.readOnlyReason(index);
    if (tip.isEmpty() && document_.pageOffDisk(index))
        tip = QStringLiteral("このページのストリームはディスク上にありません. 保存すると書き込まれます.");
    if (pages_->tabToolTip(index) != tip) pages_->setTabToolTip(index, tip);
}

void Session::RememberDisk(const std::string& file, std::int64_t since) {
    stamps_.reset(file);
    const platform::SameFileScope sameFile;
    stamps_.rememberEach(
        file, pageCount(), [&](int i) -> const std::string& { return document_.streamName(i); }, since);
    emit stampsTaken();
}

void Session::RememberReloaded(const std::string& file, const std::vector<std::string>& streams, std::int64_t since) {
    stamps_.rememberEach(
        file, static_cast<int>(streams.size()),
        [&](int i) -> const std::string& { return streams[static_cast<std::size_t>(i)]; }, since);
}

void Session::AfterOwnWrite(const std::string& dest, const DiskStamps::Before& before, const std::vector<int>& written,
                            bool failed) {
    const std::int64_t since = store_.clockNow();
    if (dest != fileName()) {
        // Another file becomes the document only when every page reached it.
        if (!failed) RememberDisk(dest, since);
        return;
    }
    stamps_.afterOwnWrite(dest, before);
    const platform::SameFileScope sameFile;
    stamps_.rememberEach(
        dest, static_cast<int>(written.size()),
        [&](int k) -> const std::string& { return document_.streamName(written[static_cast<std::size_t>(k)]); }, since);
    emit stampsTaken();
}

void Session::reload() {
    const std::string file = fileName();
    if (file.empty() || !store_.exists(file, std::string())) return;
    const std::vector<ForeignChange> changes = FindForeignChanges(stamps_, file, PagesOf(document_, false));
    const std::vector<std::string> fresh = NewStreams(file, document_, stamps_.store());
    std::vector<ForeignChange> edited;
    // Only what was typed is lost by reading again; a page whose stream is
    // gone has nothing of the user's that the disk does not show.
    for (const ForeignChange& c : changes)
        if (document_.pageEdited(c.page.index)) edited.push_back(c);
    if (!edited.empty()) {
        MessageRequest request{MessageKind::Confirmation, QStringLiteral("確認"), ReloadQuestion(edited),
                               ButtonYes | ButtonNo};
        request.defaultButton = ButtonNo;
        if (host_.ask(request) != ButtonYes) return;
    }
    // Another file at the path: all of it is new, so all of it is read.
    for (const ForeignChange& c : changes) {
        if (c.change != DiskChange::Replaced) continue;
        const int active = pages_->currentIndex();
        const WaitCursor wait;
        open(file);
        auto restore = [this, active] {
            if (active >= 0 && active < pageCount()) setActivePage(active);
            emit reloaded();
        };
        // A big or many-streamed file is still being read: its pages are
        // there only once the open is over.
        if (busy())
            whenIdle_.push_back(std::move(restore));
        else
            restore();
        return;
    }
    const std::int64_t since = store_.clockNow();
    std::vector<StreamRead> reads;
    int keepUpTo = 0;
    {
        const platform::SameFileScope sameFile;
        // From the last page to the first: a page removed moves none of
        // those still to come, only those already planned.
        for (auto c = changes.rbegin(); c != changes.rend(); ++c) {
            const int i = c->page.index;
            if (c->change == DiskChange::Deleted) {
                if (i > 0) {
                    removePage(i);
                    for (StreamRead& read : reads)
                        if (read.page > i) --read.page;
                }
                stamps_.forget(c->page.stream);
                continue;
            }
            StreamRead read;
            read.page = i;
            read.stream = c->page.stream;
            read.expectedSize = SizeOnDisk(c->page.stream);
            reads.push_back(std::move(read));
        }
        keepUpTo = pageCount() - 1;
        const TabStripBatch batch(*pages_);
        for (const std::string& name : fresh) {
            StreamRead read;
            read.page = AddPendingPage(name);
            read.stream = name;
            read.expectedSize = SizeOnDisk(name);
            reads.push_back(std::move(read));
        }
    }
    const std::shared_ptr<ReadJob> job = PlanRead(std::move(reads));
    ReadPages(job, file, [this, job, file, since, keepUpTo](bool) {
        // Cancelled, what was read so far stays; the bar still shows the rest.
        std::vector<std::string> read;
        try {
            ApplyReads(*job, file, keepUpTo, &read);
        } catch (...) {
            RememberReloaded(file, read, since);
            emit reloaded();
            throw;
        }
        RememberReloaded(file, read, since);
        emit reloaded();
    });
}

// How much of a save's progress a page counts for.
qint64 Session::PageAmount(int index) const {
    if (const PendingPage* pending = document_.pending(index)) return static_cast<qint64>(pending->bytes.size());
    return static_cast<qint64>(page(index)->byteLength());
}

void Session::deleteStream(const std::string& name) {
    // Only stream pages, and only the one with exactly these bytes: on a
    // case-sensitive volume ":Notes" and ":notes" are two streams, and the
    // main page's file name may itself start with a colon.
    const int count = pageCount();
    for (int i = count - 1; i >= 1; --i)
        if (document_.streamName(i) == name) removePage(i);
    if (fileName().empty() || !store_.exists(fileName(), name)) return;
    if (const platform::Status deleted = store_.deleteNamed(fileName(), name); !deleted) LogFailure(deleted.error());
}

}  // namespace quorvent::app
