// The store in memory: files by path, each with its identity, change time,
// main bytes and named streams; faults and counts by call.
#include "platform/memory_stream_store.h"

#include <algorithm>
#include <cstring>

namespace quorvent::platform {

namespace {

// Read and ReadInBlocks both give "read", so an error from either names the same call, and only
// the counts of calls tell the two apart.
const char* CallName(MemoryStreamStore::Call call) {
    switch (call) {
    case MemoryStreamStore::Call::List:
        return "list";
    case MemoryStreamStore::Call::Exists:
        return "exists";
    case MemoryStreamStore::Call::CheckReadable:
        return "check";
    case MemoryStreamStore::Call::Read:
        return "read";
    case MemoryStreamStore::Call::ReadInBlocks:
        return "read";
    case MemoryStreamStore::Call::Write:
        return "write";
    case MemoryStreamStore::Call::Delete:
        return "delete";
    case MemoryStreamStore::Call::Stamp:
        return "stat";
    }
    return "?";
}

// The message text comes from strerror(code), so it follows from the code alone; a caller passes
// kind only where the error is not a plain failed call.
Error MakeError(int code, const char* call, const std::string& file, const std::string& stream,
                Error::Kind kind = Error::Kind::Call) {
    return Error{code, call, StreamPathForDisplay(file, stream), std::strerror(code), kind};
}

// The separate kind lets a caller tell a stream refused for its size from a call that failed.
Error OverLimit(const char* call, const std::string& file, const std::string& stream) {
    return MakeError(EFBIG, call, file, stream, Error::Kind::OverLimit);
}

// An empty stream name means the main stream and needs no further check. Other names must pass the
// core's rule, with a second colon taken as part of the name. A file path must be non-empty and
// free of NUL bytes.
bool Addressable(const std::string& file, const std::string& stream) {
    return !file.empty() && file.find('\0') == std::string::npos &&
           (stream.empty() || core::IsNamedStreamName(stream, core::SecondColon::PartOfName));
}

}  // namespace

MemoryStreamStore::MemoryStreamStore() : MemoryStreamStore(Settings()) {}

MemoryStreamStore::MemoryStreamStore(Settings settings) : settings_(settings) {}

// Expects mutex_ to be held. An existing file keeps its identity and bytes; only a newly made
// entry takes the next id, so overwriting a file does not make it look like another one.
MemoryStreamStore::File& MemoryStreamStore::Make(const std::string& file) {
    auto [at, made] = files_.try_emplace(file);
    if (made) at->second.id = nextId_++;
    return at->second;
}

// Goes round Enter and Store: the change is not counted, meets no injected fault and is not held
// to the value limit.
void MemoryStreamStore::put(const std::string& file, const std::string& stream, std::string bytes) {
    const std::lock_guard lock(mutex_);
    File& f = Make(file);
    (stream.empty() ? f.main : f.named[stream]) = std::move(bytes);
    f.changed = ++clock_;
}

// Gives the path a new identity even if it was taken, unlike put, which changes the file already
// there. Named streams of the old file that are not in named are gone afterwards.
void MemoryStreamStore::replaceFile(const std::string& file, std::string main, const Streams& named) {
    const std::lock_guard lock(mutex_);
    File fresh;
    fresh.id = nextId_++;
    fresh.changed = ++clock_;
    fresh.main = std::move(main);
    for (const auto& [name, bytes] : named) fresh.named[name] = bytes;
    files_[file] = std::move(fresh);
}

void MemoryStreamStore::removeFile(const std::string& file) {
    const std::lock_guard lock(mutex_);
    files_.erase(file);
}

// The change time moves only if a stream was really erased; a missing file or stream leaves
// everything as it was.
void MemoryStreamStore::removeStream(const std::string& file, const std::string& stream) {
    const std::lock_guard lock(mutex_);
    const auto at = files_.find(file);
    if (at == files_.end() || at->second.named.erase(stream) == 0) return;
    at->second.changed = ++clock_;
}

// Uncounted and free of faults, so looking at the result does not disturb the counts. A missing
// file, a missing stream and an unusable name all give nullopt.
std::optional<std::string> MemoryStreamStore::bytes(const std::string& file, const std::string& stream) const {
    const std::lock_guard lock(mutex_);
    ErrorOr<const std::string*> found = Find("read", file, stream);
    if (!found) return std::nullopt;
    return **found;
}

// Stamps already given to files stay; only the changes that follow carry the moved time.
void MemoryStreamStore::advanceClock(std::int64_t by) {
    const std::lock_guard lock(mutex_);
    clock_ += by;
}

void MemoryStreamStore::inject(Fault fault) {
    const std::lock_guard lock(mutex_);
    faults_.push_back(std::move(fault));
}

void MemoryStreamStore::clearFaults() {
    const std::lock_guard lock(mutex_);
    faults_.clear();
}

// An empty file matches every path and an unset stream every stream, but a stream set to the empty
// string matches the main stream alone. Calls that failed are counted too.
std::size_t MemoryStreamStore::calls(Call call, const std::string& file,
                                     const std::optional<std::string>& stream) const {
    const std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(made_.begin(), made_.end(), [&](const Made& m) {
        return m.call == call && (file.empty() || m.file == file) && (!stream || m.stream == *stream);
    }));
}

// Faults stay in place with the strikes they have left.
void MemoryStreamStore::resetCounts() {
    const std::lock_guard lock(mutex_);
    made_.clear();
}

// Expects mutex_ to be held, and runs first in each counted call. The call is recorded before the
// faults are tried, so a failed one still counts. The first fault that matches, in order of
// injection, decides. With strikes at 2 it fails two matching calls and then lets them pass; a
// negative number never runs out.
std::optional<Error> MemoryStreamStore::Enter(Call call, const std::string& file, const std::string& stream) {
    made_.push_back({call, file, stream});
    for (Fault& fault : faults_) {
        if (fault.call != call || fault.strikes == 0) continue;
        if (!fault.file.empty() && fault.file != file) continue;
        if (fault.stream && *fault.stream != stream) continue;
        if (fault.strikes > 0) --fault.strikes;
        return MakeError(fault.code, CallName(call), file, stream, fault.kind);
    }
    return std::nullopt;
}

// The pointer leads into files_, so it holds only while mutex_ is held and the stream is
// unchanged. A bad name gives EINVAL before any lookup, a missing file ENOENT, and a missing named
// stream of an existing file ENODATA.
ErrorOr<const std::string*> MemoryStreamStore::Find(const char* name, const std::string& file,
                                                    const std::string& stream) const {
    if (!Addressable(file, stream)) return MakeError(EINVAL, "name", file, stream);
    const auto at = files_.find(file);
    if (at == files_.end()) return MakeError(ENOENT, name, file, stream);
    if (stream.empty()) return &at->second.main;
    const auto named = at->second.named.find(stream);
    if (named == at->second.named.end()) return MakeError(ENODATA, name, file, stream);
    return &named->second;
}

// The main stream is not listed, so a file without named streams gives an empty list, while a
// missing file is an error.
ErrorOr<std::vector<core::StreamEntry>> MemoryStreamStore::listNamed(const std::string& file) {
    const std::lock_guard lock(mutex_);
    if (std::optional<Error> fault = Enter(Call::List, file, std::string())) return *fault;
    const auto at = files_.find(file);
    if (at == files_.end()) return MakeError(ENOENT, "list", file, std::string());
    std::vector<core::StreamEntry> out;
    out.reserve(at->second.named.size());
    for (const auto& [name, bytes] : at->second.named) out.push_back({name, static_cast<std::uint32_t>(bytes.size())});
    return out;
}

bool MemoryStreamStore::exists(const std::string& file, const std::string& stream) {
    const std::lock_guard lock(mutex_);
    // A look that fails finds nothing, as the system's does.
    if (Enter(Call::Exists, file, stream)) return false;
    return Find("exists", file, stream).ok();
}

Status MemoryStreamStore::checkReadable(const std::string& file, const std::string& stream, std::size_t limit) {
    const std::lock_guard lock(mutex_);
    if (std::optional<Error> fault = Enter(Call::CheckReadable, file, stream)) return *fault;
    ErrorOr<const std::string*> found = Find("check", file, stream);
    if (!found) return found.error();
    // The limit itself is allowed: with a limit of 10, a stream of 10 bytes passes and one of 11
    // is refused.
    if ((*found)->size() > limit) return OverLimit("check", file, stream);
    return {};
}

ErrorOr<std::string> MemoryStreamStore::read(const std::string& file, const std::string& stream, std::size_t limit) {
    const std::lock_guard lock(mutex_);
    if (std::optional<Error> fault = Enter(Call::Read, file, stream)) return *fault;
    ErrorOr<const std::string*> found = Find("read", file, stream);
    if (!found) return found.error();
    if ((*found)->size() > limit) return OverLimit("read", file, stream);
    return **found;
}

// The sink is fed from a copy, so it sees one state of the stream even if it writes to that stream
// meanwhile. With a block size of 4, 10 bytes arrive as 4, 4 and 2. An empty stream never calls
// the sink, and a sink that stops early still gives success.
Status MemoryStreamStore::readInBlocks(const std::string& file, const std::string& stream, std::size_t limit,
                                       const BlockSink& sink) {
    std::string copy;
    {
        // The sink runs unlocked: it may call the store again.
        const std::lock_guard lock(mutex_);
        if (std::optional<Error> fault = Enter(Call::ReadInBlocks, file, stream)) return *fault;
        ErrorOr<const std::string*> found = Find("read", file, stream);
        if (!found) return found.error();
        if ((*found)->size() > limit) return OverLimit("read", file, stream);
        copy = **found;
    }
    // A block size of 0 would keep the loop below from ever advancing.
    const std::size_t block = std::max<std::size_t>(settings_.blockSize, 1);
    for (std::size_t at = 0; at < copy.size(); at += block)
        if (!sink(std::string_view(copy).substr(at, block))) break;
    return {};
}

// Expects mutex_ to be held. Every check comes before Make, which may create the file. The value
// limit binds named streams only; the main stream takes any size.
Status MemoryStreamStore::Store(const std::string& file, const std::string& stream, std::string bytes) {
    if (std::optional<Error> fault = Enter(Call::Write, file, stream)) return *fault;
    if (!Addressable(file, stream)) return MakeError(EINVAL, "name", file, stream);
    // A named stream of a missing file brings the file into being, empty;
    // a write that fails leaves no file behind.
    if (!stream.empty() && bytes.size() > settings_.valueLimit) return MakeError(E2BIG, "setxattr", file, stream);
    File& f = Make(file);
    (stream.empty() ? f.main : f.named[stream]) = std::move(bytes);
    f.changed = ++clock_;
    return {};
}

Status MemoryStreamStore::write(const std::string& file, const std::string& stream, std::string_view bytes) {
    const std::lock_guard lock(mutex_);
    return Store(file, stream, std::string(bytes));
}

Status MemoryStreamStore::write(const std::string& file, const std::string& stream, core::ByteSource& bytes) {
    // Gathered before anything changes: a source that throws leaves the
    // stream as it was.
    std::string value;
    // The size only saves reallocation; the loop below runs until the first empty piece, whatever
    // was announced.
    if (const std::optional<std::uint64_t> size = bytes.size()) value.reserve(static_cast<std::size_t>(*size));
    // A source that was partly read before would otherwise yield only its remainder.
    bytes.rewind();
    for (std::string_view piece = bytes.next(); !piece.empty(); piece = bytes.next()) value.append(piece);
    // Taken before value is moved into the store, and handed to the source only once the write has
    // succeeded.
    const core::Fingerprint fingerprint = core::FingerprintOf(value);
    const std::lock_guard lock(mutex_);
    Status stored = Store(file, stream, std::move(value));
    if (stored) bytes.setFingerprint(fingerprint);
    return stored;
}

Status MemoryStreamStore::deleteNamed(const std::string& file, const std::string& stream) {
    const std::lock_guard lock(mutex_);
    if (std::optional<Error> fault = Enter(Call::Delete, file, stream)) return *fault;
    // Find would accept the empty name as the main stream, which cannot be deleted on its own.
    if (stream.empty()) return MakeError(EINVAL, "name", file, stream);
    ErrorOr<const std::string*> found = Find("removexattr", file, stream);
    if (!found) return found.error();
    // Find has just met this file under the same lock, so at() does not throw.
    File& f = files_.at(file);
    f.named.erase(stream);
    f.changed = ++clock_;
    return {};
}

// A stream that cannot be found is no error but an empty optional; only an injected fault gives an
// error.
ErrorOr<std::optional<StreamStamp>> MemoryStreamStore::stamp(const std::string& file, const std::string& stream) {
    const std::lock_guard lock(mutex_);
    if (std::optional<Error> fault = Enter(Call::Stamp, file, stream)) return *fault;
    ErrorOr<const std::string*> found = Find("stat", file, stream);
    if (!found) return std::optional<StreamStamp>();
    const File& f = files_.at(file);
    StreamStamp out;
    out.volume = settings_.volume;
    out.file = f.id;
    out.size = (*found)->size();
    // The change time belongs to the whole file, so writing one stream alters the stamps of its
    // other streams too.
    out.changed = f.changed;
    out.step = settings_.clockStep;
    return std::optional<StreamStamp>(out);
}

// Answers from the settings alone; the other calls do not consult this value and handle named
// streams either way.
bool MemoryStreamStore::holdsNamedStreams(const std::string&) { return settings_.namedStreams; }

std::int64_t MemoryStreamStore::clockNow() {
    // Every look at the clock finds it moved on, as a fine clock would.
    const std::lock_guard lock(mutex_);
    return ++clock_;
}

}  // namespace quorvent::platform
