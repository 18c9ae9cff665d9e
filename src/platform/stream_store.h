// The streams of files as one object that can be handed to the code using
// them: the system's volumes, or a store held in memory where tests need no
// volume, no root and faults of their choosing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/byte_source.h"
#include "core/names.h"
#include "platform/result.h"
#include "platform/stamp.h"
#include "platform/streams.h"

namespace quorvent::platform {

// Every call means what the free function of the same job in streams.h and
// stamp.h means; a store differs from another only in where the bytes are.
class StreamStore {
public:
    virtual ~StreamStore() = default;

    virtual ErrorOr<std::vector<core::StreamEntry>> listNamed(const std::string& file) = 0;
    virtual bool exists(const std::string& file, const std::string& stream) = 0;
    virtual Status checkReadable(const std::string& file, const std::string& stream, std::size_t limit) = 0;
    virtual ErrorOr<std::string> read(const std::string& file, const std::string& stream, std::size_t limit) = 0;
    virtual Status readInBlocks(const std::string& file, const std::string& stream, std::size_t limit,
                                const BlockSink& sink) = 0;
    virtual Status write(const std::string& file, const std::string& stream, std::string_view bytes) = 0;
    virtual Status write(const std::string& file, const std::string& stream, core::ByteSource& bytes) = 0;
    virtual Status deleteNamed(const std::string& file, const std::string& stream) = 0;
    virtual ErrorOr<std::optional<StreamStamp>> stamp(const std::string& file, const std::string& stream) = 0;
    // Whether the volume that holds path (a file, or the folder it would be
    // made in) keeps named streams.
    virtual bool holdsNamedStreams(const std::string& path) = 0;
    // The clock the stamps' change times are kept by, now.
    virtual std::int64_t clockNow() = 0;

protected:
    StreamStore() = default;
    StreamStore(const StreamStore&) = default;
    StreamStore& operator=(const StreamStore&) = default;
};

// The system's volumes, through the free functions: one for the process.
StreamStore& SystemStreamStore();

}  // namespace quorvent::platform
