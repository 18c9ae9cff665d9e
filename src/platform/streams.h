// The data streams of one file and the volume that holds it. A stream is
// addressed as a pair: the file's path and a stream name (":notes"), the
// empty name standing for the file's ordinary content. Paths and names are
// 8-bit text: UTF-8 on Windows, whose system holds them in UTF-16 (see
// NamesAreUnicode), the bytes the system keeps elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/byte_source.h"
#include "core/codepage.h"
#include "core/names.h"
#include "platform/result.h"

namespace quorvent::platform {

// True when a file (not a folder) exists at the path, or, for a stream name,
// when that named stream exists on the file.
bool StreamExists(const std::string& file, const std::string& streamName);

// The file's named streams with their sizes, in the order the platform
// reports them.
ErrorOr<std::vector<core::StreamEntry>> ListNamedStreams(const std::string& file);

// No bound on a read but the memory the system gives.
inline constexpr std::size_t kNoReadLimit = static_cast<std::size_t>(-1) / 2;

// Whether ReadStream would read the stream, asked without opening or reading
// it: the stream is a regular file (no device, socket or pipe) and holds no
// more than limit bytes. The error is the one ReadStream would give.
Status CheckReadable(const std::string& file, const std::string& streamName, std::size_t limit = kNoReadLimit);

// The whole content of the stream, when it is a regular file of at most limit
// bytes. A stream that is larger, or that keeps growing while it is read, or
// whose size is not told beforehand (files under /proc) and turns out larger,
// is an error with overLimit set; no more than limit + 1 bytes are ever taken
// from it. Something other than a regular file is an error and is not read.
ErrorOr<std::string> ReadStream(const std::string& file, const std::string& streamName,
                                std::size_t limit = kNoReadLimit);

// The same bytes handed to sink a block at a time as they are read, so that
// no whole copy of a big stream is made; sink returns false to stop reading.
// A stream that proves larger than limit is an error, after the blocks so
// far were handed over.
using BlockSink = std::function<bool(std::string_view block)>;
Status ReadStreamInBlocks(const std::string& file, const std::string& streamName, std::size_t limit,
                          const BlockSink& sink);

// Replaces the stream's content with bytes: an existing stream is opened and
// rewritten in place (never created anew), a missing one is created. Every
// byte is written, the stream is cut to bytes.size() and flushed to disk
// before this returns success.
Status WriteStream(const std::string& file, const std::string& streamName, std::string_view bytes);
// The same with bytes made as they are written. A stream rewritten in place
// goes over them twice (their fingerprints go into the rollback journal
// before the first byte is overwritten); an attribute, written in one call,
// gathers them first.
Status WriteStream(const std::string& file, const std::string& streamName, core::ByteSource& bytes);

// Deletes one named stream; never the file, never another stream.
Status DeleteNamedStream(const std::string& file, const std::string& streamName);

// Opening a document lists and reads every stream of one file in a row.
// While one of these lives on a thread, how a file's named streams are
// reached is worked out once per file instead of on every call (on ntfs-3g
// each asking makes the volume build the file's whole stream list).
class SameFileScope {
public:
    SameFileScope();
    ~SameFileScope();
    SameFileScope(const SameFileScope&) = delete;
    SameFileScope& operator=(const SameFileScope&) = delete;
};

// True when the volume that holds path (or, for a path that does not exist
// yet, the folder that would hold it) can carry named streams.
bool VolumeHoldsNamedStreams(const std::string& path);

// The most bytes the named stream can hold on the volume of `file`, where
// the volume sets a bound below what a page can hold; nothing where it does
// not (NTFS streams, Windows).
std::optional<std::uint64_t> NamedStreamSizeLimit(const std::string& file, const std::string& streamName);

// How the stream is named in messages: the file path followed by the name.
std::string StreamPathForDisplay(const std::string& file, const std::string& streamName);

// The system's code page: GetACP(), or the locale's codeset.
core::CodePage SystemCodePage();

// True where paths, stream names and the system's messages are UTF-8 for
// every code page (Windows); false where they are bytes in the system code
// page, as the pages are.
bool NamesAreUnicode();

// The bytes that separate a path's folders from its file name.
std::string_view PathDelimiters();

// The user's locale order, ignoring case, for sorting stream names.
int LocaleCompareIgnoreCase(std::string_view a, std::string_view b);

// Conversions between 8-bit text in a code page and UTF-8, for the editor.
// Bytes that have no form in the target become its replacement character.
std::string CodePageToUtf8(std::string_view bytes, const core::CodePage& cp);
std::string Utf8ToCodePage(std::string_view utf8, const core::CodePage& cp);

}  // namespace quorvent::platform
