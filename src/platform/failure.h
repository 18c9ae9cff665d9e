// Why a platform call failed, in the few kinds a user can act on. Each
// backend sorts its own error numbers.
#pragma once

#include "platform/result.h"

namespace quorvent::platform {

enum class FailureKind {
    VolumeFull,      // no space left on the volume (or the user's quota)
    ValueTooLarge,   // an attribute larger than the volume takes (ext4: about 4 KiB per file, 64 KiB per value)
    ReadOnlyVolume,  // the volume is mounted read-only or write-protected
    ReadOnlyFile,    // the file refuses writes (read-only, immutable)
    NoPermission,    // the user may not write there
    Gone,            // the file or its folder was deleted or moved
    VolumeGone,      // the volume went away (unplugged, unmounted, its daemon died)
    NoJournal,       // the old bytes could not be kept aside; the stream was left untouched
    Other,
};

FailureKind KindOf(const Error& error);

}  // namespace quorvent::platform
