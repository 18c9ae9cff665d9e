// A store of files and their streams held in memory: what the logic above the
// platform is tested with where no real volume matters. It keeps the rules
// the system's volumes keep (a named stream's write makes its missing file, a
// write moves the file's change time, a read over its limit takes nothing) and fails the
// calls a test asks it to, stream by stream and call by call.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/stream_store.h"

namespace quorvent::platform {

class MemoryStreamStore final : public StreamStore {
public:
    // The calls, to fail and to count.
    enum class Call { List, Exists, CheckReadable, Read, ReadInBlocks, Write, Delete, Stamp };

    struct Settings {
        // The pieces readInBlocks hands over.
        std::size_t blockSize = std::size_t{64} * 1024;
        // The most a named stream may hold, as an attribute's value is bounded
        // on most volumes; a write over it fails with E2BIG.
        std::size_t valueLimit = kNoReadLimit;
        // How coarse the change times are: a stamp vouches for its stream
        // only once the clock has moved this far past the change.
        std::int64_t clockStep = 1;
        std::uint64_t volume = 1;
        // Whether its files keep named streams, as a volume may not.
        bool namedStreams = true;
    };

    struct Fault {
        Call call = Call::Read;
        std::string file;                   // empty: every file
        std::optional<std::string> stream;  // nothing: every stream of the file
        int code = EIO;
        Error::Kind kind = Error::Kind::Call;
        int strikes = -1;  // how many calls it fails; below 0, every one
    };

    using Streams = std::vector<std::pair<std::string, std::string>>;  // named streams with their bytes

    MemoryStreamStore();
    explicit MemoryStreamStore(Settings settings);

    // What another program does to the files, uncounted and never failed.
    // Puts the bytes into the file, making it when it is not there; a
    // stream not named here stays as it was.
    void put(const std::string& file, const std::string& stream, std::string bytes);
    // A new file stands at the path (another identity), holding these
    // streams alone, as when one was renamed over it.
    void replaceFile(const std::string& file, std::string main, const Streams& named = {});
    void removeFile(const std::string& file);
    void removeStream(const std::string& file, const std::string& stream);
    // The bytes as they are, or nothing for a missing file or stream.
    std::optional<std::string> bytes(const std::string& file, const std::string& stream) const;
    // Time passes without any change.
    void advanceClock(std::int64_t by);

    void inject(Fault fault);
    void clearFaults();
    // How many times the call was made on the file's stream (an empty file:
    // on any file; nothing for stream: on any stream of it).
    std::size_t calls(Call call, const std::string& file = std::string(),
                      const std::optional<std::string>& stream = std::nullopt) const;
    void resetCounts();

    ErrorOr<std::vector<core::StreamEntry>> listNamed(const std::string& file) override;
    bool exists(const std::string& file, const std::string& stream) override;
    Status checkReadable(const std::string& file, const std::string& stream, std::size_t limit) override;
    ErrorOr<std::string> read(const std::string& file, const std::string& stream, std::size_t limit) override;
    Status readInBlocks(const std::string& file, const std::string& stream, std::size_t limit,
                        const BlockSink& sink) override;
    Status write(const std::string& file, const std::string& stream, std::string_view bytes) override;
    Status write(const std::string& file, const std::string& stream, core::ByteSource& bytes) override;
    Status deleteNamed(const std::string& file, const std::string& stream) override;
    ErrorOr<std::optional<StreamStamp>> stamp(const std::string& file, const std::string& stream) override;
    bool holdsNamedStreams(const std::string& path) override;
    std::int64_t clockNow() override;

private:
    struct File {
        std::uint64_t id = 0;
        std::int64_t changed = 0;
        std::string main;
        std::map<std::string, std::string> named;
    };
    struct Made {
        Call call;
        std::string file;
        std::string stream;
    };

    // With the lock held: counts the call, and gives the error of the first
    // fault that strikes it.
    std::optional<Error> Enter(Call call, const std::string& file, const std::string& stream);
    // The stream's bytes, or the error a read of it gives.
    ErrorOr<const std::string*> Find(const char* name, const std::string& file, const std::string& stream) const;
    Status Store(const std::string& file, const std::string& stream, std::string bytes);
    File& Make(const std::string& file);

    Settings settings_;
    mutable std::mutex mutex_;
    std::map<std::string, File> files_;
    std::vector<Fault> faults_;
    std::vector<Made> made_;
    std::int64_t clock_ = 0;
    std::uint64_t nextId_ = 1;
};

}  // namespace quorvent::platform
