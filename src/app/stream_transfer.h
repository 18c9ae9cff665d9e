// A file's bytes into a page (over its text, one undo step, or as a new
// stream) and a page's bytes out to a file, exactly as the page's stream
// would get them, never converted. Through the platform's streams.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/page_code.h"
#include "platform/result.h"
#include "platform/stream_store.h"

namespace quorvent::app {

class Document;
class TForm1;
class TMemo;

// Replaces the page's whole text by the bytes as one step of its undo.
void ReplaceBytes(TMemo& editor, std::string_view bytes);

// Why a file of `size` bytes cannot go into stream `stream` of `file` (the
// volume's bound, named with the figure), or empty.
QString ImportRefusal(const std::string& file, const std::string& stream, std::uint64_t size);

// The bytes of `source`, or why they cannot go into the page's stream:
// over the volume's bound (nothing read past it) or unreadable.
struct ImportBytes {
    std::string bytes;
    QString refusal;
};
ImportBytes ReadForImport(platform::StreamStore& store, const std::string& source, const std::string& documentFile,
                          const std::string& stream);

// The bytes a page's stream would be written with, or why they cannot be
// (a character its code cannot hold): never a lossy conversion of them.
TextBytes PageBytes(const TForm1& form, const Document& document, int index);

// The commands. They ask for the file in a file dialog (through the dialog
// seam), refuse with the reason and change nothing when they cannot.
void ImportIntoPage(TForm1& form, Document& document, int index,
                    platform::StreamStore& store = platform::SystemStreamStore());
void ImportAsNewStream(TForm1& form, Document& document, platform::StreamStore& store = platform::SystemStreamStore());
void ExportPage(TForm1& form, const Document& document, int index,
                platform::StreamStore& store = platform::SystemStreamStore());

}  // namespace quorvent::app
