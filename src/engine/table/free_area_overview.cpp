/*
 * Draws one pixel per file byte in two passes over a picture that the caller keeps. StartOverview
 * paints the listed free areas red on white, and PaintOverview then turns each pixel into its
 * final colour from that colour and the usage bit. The pixels alone carry the old free list from
 * one pass to the other, so the second pass must run just once: repeated, it would turn listed
 * free bytes green.
 */
#include "engine/table/free_area_overview.h"

#include <algorithm>
#include <utility>

#include "engine/database.h"
#include "engine/upward_calls.h"
#include "platform/core/drawing_hooks.h"
#include "platform/core/memory_status.h"

namespace {

// The picture must leave this much memory to the rest of the program.
constexpr std::int64_t MemoryReserve = 64 * 1024 * 1024;

// Pixel n of the picture stands for byte n of the file.
std::uint8_t* PixelOfByte(platform::PlainPicture& picture, std::int64_t n) {
  // Counts on rows without gaps: byte 1,620 starts the second row, at offset 4,860.
  return picture.pixels.data() + static_cast<std::size_t>(n) * 3;
}

bool PixelIs(const std::uint8_t* p, std::int32_t color) {
  return p[0] == (color & 255) && p[1] == ((color >> 8) & 255) && p[2] == ((color >> 16) & 255);
}

// The lowest colour byte goes first: 0x0000FF is stored as 255, 0, 0.
void PaintPixel(std::uint8_t* p, std::int32_t color) {
  p[0] = color & 255;
  p[1] = (color >> 8) & 255;
  p[2] = (color >> 16) & 255;
}

}  // namespace

std::int64_t OverviewRows(std::int64_t fileLength) {
  // 3,000 bytes give 1 + 2 = 3 rows, so a partly filled last row always fits.
  return std::max<std::int64_t>(fileLength, 0) / OverviewWidth + 2;
}

bool StartOverview(Database& db, std::int64_t fileLength, platform::PlainPicture& picture) {
  picture = platform::PlainPicture{};
  const std::int64_t rows = OverviewRows(fileLength);
  // Refuses files from 30,998 * 1,620 = 50,216,760 bytes on, without setting `lastError`.
  if (rows >= OverviewRowLimit) return false;
  const std::int64_t bytes = std::int64_t{OverviewWidth} * rows * 3;
  if (platform::GetMemoryStatus().availableMemory < bytes + MemoryReserve ||
      !platform::CreatePlainPicture(picture, OverviewWidth, static_cast<std::int32_t>(rows),
                                    OverviewListedFree)) {
    SetError(db, ErrOutOfMemory);
    db.lastErrorText = u"Übersicht der freien Bereiche";
    picture = platform::PlainPicture{};
    return false;
  }
  const std::int64_t pixels = std::int64_t{picture.width} * picture.height;
  for (const FreeArea& area : db.file.freeAreas) {
    const std::int64_t from = std::max<std::int64_t>(area.position, 0);
    // Added in 64 bits, so that a damaged area cannot overflow; one wholly outside the picture
    // paints nothing.
    const std::int64_t to = std::min<std::int64_t>(std::int64_t{area.position} + area.length, pixels);
    for (std::int64_t n = from; n < to; ++n) PaintPixel(PixelOfByte(picture, n), OverviewListedInUse);
  }
  return true;
}

void PaintOverview(platform::PlainPicture& picture, const std::vector<std::uint8_t>& usage,
                   std::int64_t length) {
  const std::int64_t end =
      std::min({length, std::int64_t{picture.width} * picture.height,
                static_cast<std::int64_t>(usage.size()) * 8});
  for (std::int64_t n = 0; n < end; ++n) {
    std::uint8_t* p = PixelOfByte(picture, n);
    // Lowest bit first: byte 10 is bit 2 of usage[1].
    const bool used = (usage[static_cast<std::size_t>(n / 8)] >> (n % 8)) & 1;
    if (used) {
      // A used byte that is red stays red.
      if (PixelIs(p, OverviewListedFree)) PaintPixel(p, OverviewUsed);
    } else if (PixelIs(p, OverviewListedFree)) {
      PaintPixel(p, OverviewLostFree);
    } else if (PixelIs(p, OverviewListedInUse)) {
      PaintPixel(p, OverviewListedFree);
    }
  }
}

void ShowOverview(platform::PlainPicture picture) {
  if (picture.width == 0) {
    // The scan itself is done; only its picture is missing (when memory
    // was short, StartOverview has left that in `lastError`).
    NotifyUser(u"Achtung", u"Datei ist zu groß Bild kann nicht mehr angezeigt werden");
    return;
  }
  platform::ShowPictureUntilClosed(u"Übersicht", 0, 0, std::move(picture));
}
