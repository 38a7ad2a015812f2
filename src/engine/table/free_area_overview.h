#pragma once
// The overview picture of the free-area scan: one pixel for each byte of
// the file, 1,620 bytes to a row from the top left, so that a glance shows
// where the file is used and where its free list is wrong.
//
// What must stay true:
// 1. The picture is made only while the scan holds the lock, before the list
//    is replaced: red marks what the old list held.
// 2. The colours say, for every byte: used (black), free and listed (white),
//    free but lost to the list (green), listed although in use (red).
// 3. A picture of 31,000 rows or more is never made; the scan goes on
//    without it and says so.

#include <cstdint>
#include <vector>

#include "platform/core/plain_picture.h"

struct Database;

inline constexpr std::int32_t OverviewWidth = 1620;
inline constexpr std::int32_t OverviewRowLimit = 31000;

inline constexpr std::int32_t OverviewUsed = 0x000000;         // black
inline constexpr std::int32_t OverviewListedFree = 0xFFFFFF;   // white
inline constexpr std::int32_t OverviewLostFree = 0x00FF00;     // green
inline constexpr std::int32_t OverviewListedInUse = 0x0000FF;  // red

// The rows the overview of a file of this length takes: length / 1,620 + 2.
std::int64_t OverviewRows(std::int64_t fileLength);

// A white picture for the file with every area of the current free list
// painted red (cut off at the picture's edge). False, with the picture
// empty, when it would take 31,000 rows or more, or when the memory for it
// is missing (then `lastError` 113).
bool StartOverview(Database& db, std::int64_t fileLength, platform::PlainPicture& picture);

// Paints each of the first `length` bytes from the usage bitmap: a used
// byte black where the picture is white, an unused one green where it is
// white and white where it is red.
void PaintOverview(platform::PlainPicture& picture, const std::vector<std::uint8_t>& usage,
                   std::int64_t length);

// Shows the picture in the window "Übersicht" at 0, 0 until the user closes
// it; without a picture, the message that the file is too large for one.
void ShowOverview(platform::PlainPicture picture);
