// A cheap look at a stream on disk (the file's identity, the stream's size,
// the file's change time) that tells, without reading it, that a stream is
// still as it was when last read or written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/result.h"

namespace quorvent::platform {

struct StreamStamp {
    std::uint64_t volume = 0;  // the volume the file is on (device, volume serial)
    std::uint64_t file = 0;    // the file on that volume (inode, file index)
    std::uint64_t size = 0;    // the stream's size in bytes
    // When the file's content, streams or attributes last changed, in the
    // platform's own units (nanoseconds on POSIX, 100 ns on Windows), and
    // the coarsest step in which the volume's clock for it may move.
    std::int64_t changed = 0;
    std::int64_t step = 0;

    // Two looks that agree here saw the same stream, unless a change fell
    // within one step of the clock as the first look was taken.
    bool sameAs(const StreamStamp& other) const {
        return volume == other.volume && file == other.file && size == other.size && changed == other.changed;
    }
};

// The stamp of a stream (the empty name: the file's own content), or nothing
// when no file, or no such stream of it, exists.
ErrorOr<std::optional<StreamStamp>> StampStream(const std::string& file, const std::string& streamName);

// True when the file's named streams have paths of their own ("file:name")
// that can be watched like files; otherwise watching the file covers them.
bool StreamsHaveOwnPaths(const std::string& file);

// The clock that change times are kept by, now, in the same units.
std::int64_t StampClockNow();

// A stamp vouches for the stream from the moment `since` on when its change
// time lay at least one step before then: a later change cannot carry the
// same change time. Taken any closer, only a read can tell.
inline bool VouchesFrom(const StreamStamp& stamp, std::int64_t since) { return since - stamp.changed >= stamp.step; }

}  // namespace quorvent::platform
