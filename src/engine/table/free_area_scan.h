#pragma once
// The free-area scan: with the database to itself, a process marks every
// byte of the file that the database still reaches and rebuilds its free
// list from the bytes that nothing reaches.
//
// What must stay true:
// 1. It runs only in single-user mode: no other process may hold areas or
//    write while the bitmap is built and the list replaced.
// 2. Reachable means read on the way from the header through the catalog,
//    the shared-string tree, every table's definition, records, texts and
//    BLOBs; every byte read meanwhile is marked (ReadAt marks while
//    `usageBitmap` is set). The 65,584 header bytes are always marked.
// 3. The bitmap lives in `usageBitmap` only while it is built; a scan that
//    cannot have one changes nothing.

#include <cstdint>
#include <vector>

struct Database;

// One bit per byte of the file (byte n / 8, mask 1 << n % 8), set for every
// byte that is reachable. Empty when refused (not single-user, with the
// message "Funktion nur als SingleUser möglich", `lastError` 99 and the
// message as `lastErrorText`), when there is no memory for it (`lastError`
// 113), or when a stored table cannot be read whole (being restructured or
// damaged; `lastError` says why, `lastErrorText` names the table), since
// its bytes would be taken for free space.
std::vector<std::uint8_t> BuildUsageBitmap(Database& db);

// Replaces the free list by the runs of unreachable bytes. Returns 1 when
// the list was rebuilt, 0 when the scan was refused, with `lastError` set
// as by BuildUsageBitmap. With showOverview the picture of the file
// (free_area_overview.h) is shown in the window "Übersicht" until the user
// closes it; a file too large for it gets the message "Datei ist zu groß
// Bild kann nicht mehr angezeigt werden" and the scan is done all the same.
std::int32_t ScanFreeAreas(Database& db, bool showOverview);
