// A stream's size against the component's limit and the memory free.
#include "app/page_room.h"

#include <QLocale>
#include <QString>

#include "app/text_bridge.h"
#include "platform/memory.h"
#include "platform/stamp.h"
#include "platform/streams.h"

namespace quorvent::app {

namespace {

// "3.0 GiB (3,221,225,472 バイト)": the unit a person reads, and the exact
// count that tells two near sizes apart.
QString SizeText(std::uint64_t bytes) {
    static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    QString grouped = QString::number(bytes);
    for (qsizetype at = grouped.size() - 3; at > 0; at -= 3) grouped.insert(at, QLatin1Char(','));
    if (bytes < 1024) return QStringLiteral("%1 バイト").arg(grouped);
    double value = static_cast<double>(bytes) / 1024;
    int unit = 0;
    while (value >= 1024 && unit + 1 < static_cast<int>(std::size(kUnits))) {
        value /= 1024;
        ++unit;
    }
    return QStringLiteral("%1 %2 (%3 バイト)").arg(value, 0, 'f', 1).arg(QLatin1String(kUnits[unit]), grouped);
}

platform::Error Refusal(const std::string& file, const std::string& stream, const QString& reason) {
    return platform::Error{0, "", platform::StreamPathForDisplay(file, stream), FromQString(reason)};
}

}  // namespace

std::uint64_t MemoryForPage(std::uint64_t size) { return size + size / 8 + (std::uint64_t{64} << 10); }

platform::Status RoomForPage(const std::string& file, const std::string& stream, std::uint64_t size, std::uint64_t free,
                             std::uint64_t limit) {
    if (size > limit)
        return Refusal(file, stream,
                       QStringLiteral("大きさ %1 は、この版のエディタが扱える %2 を越えています。")
                           .arg(SizeText(size), SizeText(limit)));
    if (MemoryForPage(size) > free)
        return Refusal(file, stream,
                       QStringLiteral("大きさ %1 に対して、空いているメモリが %2 しかありません。")
                           .arg(SizeText(size), SizeText(free)));
    return {};
}

platform::Status CheckRoomForPage(const std::string& file, const std::string& stream) {
    const platform::ErrorOr<std::optional<platform::StreamStamp>> stamp = platform::StampStream(file, stream);
    if (!stamp || !*stamp) return {};
    const std::uint64_t size = (*stamp)->size;
    // Small streams are not worth the system's look at its memory.
    if (size < (std::uint64_t{1} << 20)) return {};
    const platform::ErrorOr<std::uint64_t> free = platform::AvailableMemory();
    // Unknown, the memory is not the judge: the component's own refusal is.
    return RoomForPage(file, stream, size, free ? *free : std::uint64_t(-1));
}

}  // namespace quorvent::app
