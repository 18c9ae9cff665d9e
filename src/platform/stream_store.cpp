// The system's store: each call goes to the backend's free function as it
// is, so that code handed this store behaves as it did calling them.
#include "platform/stream_store.h"

namespace quorvent::platform {

namespace {

// Adapts the free functions of streams.h and stamp.h to the StreamStore interface, so that callers
// can be handed this store or another one. It has no fields: nothing is kept between calls, and
// one instance can serve every caller.
class SystemStore final : public StreamStore {
public:
    // Entries keep the order the platform reports; a caller that needs them by name sorts them
    // itself, as WalkForStreams does.
    ErrorOr<std::vector<core::StreamEntry>> listNamed(const std::string& file) override {
        return ListNamedStreams(file);
    }
    bool exists(const std::string& file, const std::string& stream) override { return StreamExists(file, stream); }
    // Unlike the free function, the interface gives limit no default: a caller wanting no bound
    // passes kNoReadLimit.
    Status checkReadable(const std::string& file, const std::string& stream, std::size_t limit) override {
        return CheckReadable(file, stream, limit);
    }
    ErrorOr<std::string> read(const std::string& file, const std::string& stream, std::size_t limit) override {
        return ReadStream(file, stream, limit);
    }
    Status readInBlocks(const std::string& file, const std::string& stream, std::size_t limit,
                        const BlockSink& sink) override {
        return ReadStreamInBlocks(file, stream, limit, sink);
    }
    Status write(const std::string& file, const std::string& stream, std::string_view bytes) override {
        return WriteStream(file, stream, bytes);
    }
    // The source is taken by non-const reference, since a stream rewritten in place goes over it
    // twice.
    Status write(const std::string& file, const std::string& stream, core::ByteSource& bytes) override {
        return WriteStream(file, stream, bytes);
    }
    Status deleteNamed(const std::string& file, const std::string& stream) override {
        return DeleteNamedStream(file, stream);
    }
    ErrorOr<std::optional<StreamStamp>> stamp(const std::string& file, const std::string& stream) override {
        return StampStream(file, stream);
    }
    bool holdsNamedStreams(const std::string& path) override { return VolumeHoldsNamedStreams(path); }
    std::int64_t clockNow() override { return StampClockNow(); }
};

}  // namespace

StreamStore& SystemStreamStore() {
    // Built on the first call, once even when threads race for it, and kept until the process
    // exits; callers borrow the reference and must not delete it.
    static SystemStore store;
    return store;
}

}  // namespace quorvent::platform
