#pragma once
// Opening, creating and closing a database file: registration of this
// process in one of the 64 user slots of the file header, the header's
// free-area pool, the unclean-open counter, the saved-query table
// `SysQueries` and the background closer of linked databases.
//
// What must stay true:
// 1. A process is registered (its `UserMask` bit set) from its open to its
//    close; an open that fails leaves nothing registered, no lock held and
//    the header pool as it found it, and says why in its `OpenRefusal`.
// 2. What can refuse an open before it holds the lock (a file that is no
//    database, a journal that cannot be opened) refuses it before the first
//    write: such a refused file is left byte for byte as it was.
// 3. The first opener (the only process with the file open) clears stale
//    registrations and stale table use counts before anything refuses a
//    table for them.
// 4. `closerThread` always holds a thread that can be awaited; a new closer
//    starts only after the previous one ended.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/stored_format.h"

struct Database;

// Why OpenDatabase refused a file. There is no handle to carry the error, so
// the caller that wants to know passes one of these; code 0 after an open.
//   ErrFileAccess (90)  "Datei nicht gefunden", "Datei kann nicht geöffnet
//                       werden", "Datei von einem anderen Benutzer exklusiv
//                       geöffnet" (still so after OpenShareRetries pauses)
//   ErrDamagedData (93) "Datei kürzer als ein Dateikopf", "keine Datenbankdatei"
//   ErrFormatVersion    "Formatversion <n>": a format this build cannot read,
//                       or an older one while another process has the file open
//   ErrDamagedData      "Formatumwandlung auf Version <n>: ...": an older file
//                       that cannot be converted (format_conversion.h)
//   ErrNoUserSlot       "alle 64 Benutzerplätze belegt"
//   ErrFileAccess       "Journaldatei kann nicht geöffnet werden": the
//                       journal beside the file cannot be opened or made
struct OpenRefusal {
  std::int32_t code = 0;
  std::u16string text;
};

// A handle held without sharing (the first opener's short probe, or an
// exclusive open) keeps the file from being opened: the opener looks again
// after each of this many pauses of OpenSharePauseMs before it gives up.
inline constexpr int OpenShareRetries = 100;
inline constexpr std::int64_t OpenSharePauseMs = 5;

// None on failure, with the reason in `refusal` when given. Every caller of
// the program passes exclusive 0, quiet 1.
std::unique_ptr<Database> OpenDatabase(std::u16string_view path, std::int8_t exclusive, std::int8_t quiet,
                                       OpenRefusal* refusal = nullptr);

// Called before each pause of an opener that found the file held without
// sharing, with the number of the pause (1, 2, ...); none by default. Tests
// let the holder go from it.
using OpenRetryHook = void (*)(int pause);
void SetOpenRetryHook(OpenRetryHook hook);
// Writes a new, empty database file (an existing file is emptied) and opens it.
std::unique_ptr<Database> CreateDatabase(std::u16string_view path, std::int8_t compressTexts,
                                         std::int8_t directTexts);
// The handle is gone afterwards. quick 1 skips the text-tree maintenance.
std::int32_t CloseDatabase(std::unique_ptr<Database> db, std::int8_t quick);
// Thread procedure of the background closer: CloseDatabase (db, 0).
std::int32_t CloseDatabaseThread(std::unique_ptr<Database> db);
// Waits for `owner`'s previous closer, then closes `attached` on a new one.
void CloseInBackground(Database& owner, std::unique_ptr<Database> attached);
