#include "engine/table/database_open.h"

#include <cassert>

#include <atomic>
#include <vector>

#include "engine/store/blob.h"
#include "engine/table/catalog.h"
#include "engine/database.h"
#include "engine/record/field_access.h"
#include "engine/table/format_conversion.h"
#include "engine/table/free_area_scan.h"
#include "engine/file/journal.h"
#include "engine/store/large_object.h"
#include "engine/record/table_layout.h"
#include "engine/store/text_store.h"
#include "engine/upward_calls.h"
#include "platform/core/case_map.h"
#include "platform/core/clock.h"
#include "platform/core/file.h"
#include "platform/core/random.h"
#include "platform/core/thread.h"
#include "values/number_text.h"

namespace {

std::int32_t CloseHandle(std::unique_ptr<Database> db, std::int8_t quick);

constexpr std::int32_t FirstTemporarySlot = 66;
constexpr std::int32_t LastTemporarySlot = 124;
// A counter above (UncleanOpenLimit - slot) means many opens without close.
constexpr std::int32_t UncleanOpenLimit = 71;
constexpr std::int32_t UncleanOpenAfterScan = 65;

using HeaderBytes = std::vector<std::uint8_t>;

std::atomic<OpenRetryHook> openRetryHook{nullptr};

constexpr std::u16string_view JournalRefusal = u"Journaldatei kann nicht geöffnet werden";

std::nullptr_t Refuse(OpenRefusal* refusal, std::int32_t code, std::u16string text) {
  if (refusal != nullptr) {
    refusal->code = code;
    refusal->text = std::move(text);
  }
  return nullptr;
}

HeaderBytes ReadWholeHeader(Database& db) {
  HeaderBytes header(kFileHeaderSize);
  ReadAt(db, 0, header.data(), kFileHeaderSize);
  return header;
}

bool IsCurrentHeader(const HeaderBytes& header) {
  return ReadU32(header.data() + HeaderMagicOffset) == HeaderMagic &&
         header[HeaderFormatVersionOffset] == CurrentFormatVersion;
}

// Why a header that is not current is refused.
std::nullptr_t RefuseHeader(OpenRefusal* refusal, const HeaderBytes& header) {
  if (ReadU32(header.data() + HeaderMagicOffset) != HeaderMagic)
    return Refuse(refusal, ErrDamagedData, u"keine Datenbankdatei");
  return Refuse(refusal, ErrFormatVersion, u"Formatversion " + FormatIntegerText(header[HeaderFormatVersionOffset]));
}

// Opens the database file, sharing it unless the open is exclusive. A
// handle held without sharing is waited for a bounded number of pauses:
// another process's first-opener probe holds it only for a moment, while
// an exclusive open holds it until its close.
std::unique_ptr<platform::File> OpenSharedFile(std::u16string_view path, std::int8_t exclusive,
                                               OpenRefusal* refusal) {
  const platform::FileShare share = exclusive == 0 ? platform::FileShare::Shared
                                                   : platform::FileShare::Exclusive;
  for (int pause = 1;; ++pause) {
    platform::OpenFailure failure = platform::OpenFailure::None;
    std::unique_ptr<platform::File> file =
        platform::OpenFile(path, platform::FileAccess::ReadWrite, share, &failure);
    if (file) return file;
    if (failure != platform::OpenFailure::ShareConflict)
      return Refuse(refusal, ErrFileAccess, u"Datei kann nicht geöffnet werden");
    if (pause > OpenShareRetries)
      return Refuse(refusal, ErrFileAccess, u"Datei von einem anderen Benutzer exklusiv geöffnet");
    if (OpenRetryHook hook = openRetryHook.load()) hook(pause);
    platform::SleepMs(OpenSharePauseMs);
  }
}

// The first opener has the file to itself: registrations left by processes
// that ended without closing are dropped and the catalog version restarts.
// A file that is no database of the current format is left untouched.
enum class Probe { Refused, FirstOpener, Shared };

// The probe holds the file without sharing, so every other opener waits
// while it runs: it does no more than one read and two small writes, which
// other processes see at once without a disk sync. Everything that can
// refuse the open without the lock is decided before those writes, the
// journal among it: a refused open leaves the file as it was.
Probe ProbeFirstOpener(Database& db, std::u16string_view path, OpenRefusal* refusal) {
  std::unique_ptr<platform::File> file =
      platform::OpenFile(path, platform::FileAccess::ReadWrite, platform::FileShare::Exclusive);
  if (!file) return Probe::Shared;
  HeaderBytes header(kFileHeaderSize);
  if (platform::ReadFileAt(*file, 0, header) < static_cast<std::int64_t>(HeaderFormatVersionOffset + 1)) {
    Refuse(refusal, ErrFileAccess, u"Datei kann nicht gelesen werden");
    return Probe::Refused;
  }
  // An older format is converted once this process has registered; its
  // version byte is left as it is until the conversion has passed it.
  if (!IsCurrentHeader(header) && !IsConvertibleHeader(header)) {
    RefuseHeader(refusal, header);
    return Probe::Refused;
  }
  // The journal this open may have just created is in its folder on the
  // disk before the first byte of the file is written beside it.
  if (!OpenJournal(db, path) || !SyncJournalFolder(db)) {
    Refuse(refusal, ErrFileAccess, std::u16string(JournalRefusal));
    return Probe::Refused;
  }
  std::uint8_t zeros[9] = {};
  std::uint8_t version[4];
  WriteI32(version, 1);
  if (!platform::WriteFileAt(*file, kHeaderUserMask, std::span<const std::uint8_t>(zeros, 9)) ||
      !platform::WriteFileAt(*file, HeaderCatalogVersionOffset, version)) {
    Refuse(refusal, ErrFileAccess, u"Datei kann nicht geschrieben werden");
    return Probe::Refused;
  }
  return Probe::FirstOpener;
}

// The highest slot whose bit is clear, 0 when all 64 are taken.
std::int32_t FreeUserSlot(std::uint64_t mask) {
  for (std::int32_t s = MaxUserSlots; s >= 1; --s) {
    if ((mask & (std::uint64_t{1} << (s - 1))) == 0) return s;
  }
  return 0;
}

void UnlockFully(Database& db) {
  while (db.file.lockDepth > 0) UnlockDatabase(db);
}

// Stale use counts belong to processes that ended without closing their
// recordsets; only the first opener can know that no one else holds them.
void ResetUseCounts(Database& db) {
  RefreshCatalog(db);
  for (const CatalogEntry& e : db.table.tables) {
    if (LoadUseCount(db, e.position) != 0) StoreUseCount(db, e.position, 0);
  }
}

// The saved-query table with every column it must have: a file that an
// older program left with the table made and its columns missing (it made
// them in a step of their own) gets them now.
void EnsureSysQueries(Database& db) {
  if (FindTable(db, SysQueriesName) == 0) {
    CreateTable(db, SysQueriesName, DefaultTableKind, u"", u"", OwnSourceKind, u"");
  }
  TableInfo info;
  if (ReadTableInfo(db, SysQueriesName, info, false) == 0) return;
  if (info.header.columnCount == 0) {
    AddColumns(db, SysQueriesName, SysQueriesColumns);
    return;
  }
  // The list holds name and type in turn.
  std::vector<std::u16string> parts{std::u16string()};
  for (const char16_t c : SysQueriesColumns) {
    if (c == u',') {
      parts.emplace_back();
    } else {
      parts.back().push_back(c);
    }
  }
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    bool found = false;
    for (int k = 1; k <= info.header.columnCount && !found; ++k) {
      found = platform::EqualsIgnoreCase(info.texts[static_cast<std::size_t>(k)], parts[i]);
    }
    int type = 0;
    for (const char16_t c : parts[i + 1]) type = type * 10 + (c - u'0');
    if (!found) AddColumn(db, SysQueriesName, parts[i], static_cast<FieldType>(type), false);
  }
}

}  // namespace

void SetOpenRetryHook(OpenRetryHook hook) { openRetryHook.store(hook); }

std::unique_ptr<Database> OpenDatabase(std::u16string_view path, std::int8_t exclusive, std::int8_t quiet,
                                       OpenRefusal* refusal) {
  if (refusal != nullptr) *refusal = OpenRefusal{};
  const std::int64_t size = platform::FileSizeByName(path);
  if (size < 0) return Refuse(refusal, ErrFileAccess, u"Datei nicht gefunden");
  if (size < kHeaderReservedByte) return Refuse(refusal, ErrDamagedData, u"Datei kürzer als ein Dateikopf");
  auto db = std::make_unique<Database>();
  const Probe probe = ProbeFirstOpener(*db, path, refusal);
  if (probe == Probe::Refused) return nullptr;
  bool firstOpener = probe == Probe::FirstOpener;

  std::unique_ptr<platform::File> file = OpenSharedFile(path, exclusive, refusal);
  if (!file) return nullptr;
  TakeDatabaseFile(db->file, std::move(file), exclusive, ComputeMaxCachedPages());
  // Without its journal no section could be undone after a kill. The first
  // opener's probe has opened it already.
  if (!db->file.journal.file && !OpenJournal(*db, path)) return Refuse(refusal, ErrFileAccess, std::u16string(JournalRefusal));
  // The handle of an idle procedure's thread that has ended: the first
  // closer of a linked database finds nothing to wait for, as it would
  // once such a thread had run, and the open starts no thread of its own.
  db->table.closerThread = platform::EndedThread();

  HeaderBytes header = ReadWholeHeader(*db);
  if (!IsCurrentHeader(header) && !(firstOpener && IsConvertibleHeader(header)))
    return RefuseHeader(refusal, header);

  // Registration runs under the lock, with a temporary number in place of a
  // slot until one is found.
  UseUserSlot(db->file, static_cast<std::int8_t>(platform::RandomInRange(FirstTemporarySlot, LastTemporarySlot)));
  LockDatabase(*db);
  if (db->file.journal.unrecovered) {
    // What a killed section left half done cannot be put back: the file is
    // not opened as if nothing had happened.
    OpenRefusal failed{ErrFileAccess, u"Journal nicht zurückgeschrieben: " + db->lastErrorText};
    UnlockFully(*db);
    return Refuse(refusal, failed.code, std::move(failed.text));
  }
  header = ReadWholeHeader(*db);
  const std::uint64_t mask = ReadU64(header.data() + kHeaderUserMask);
  const std::int32_t slot = FreeUserSlot(mask);
  if (slot == 0) {
    // Taking the lock may have moved the header's free-area pool into this
    // handle's list; it goes back before the handle is dropped.
    PutFreeAreasIntoHeader(*db, header);
    WriteAt(*db, kHeaderFreeAreaTable, header.data() + kHeaderFreeAreaTable,
            kFreeAreaTableEntries * 8);
    UnlockFully(*db);
    return Refuse(refusal, ErrNoUserSlot, u"alle 64 Benutzerplätze belegt");
  }
  // A process that started at the same moment may have probed after this
  // one and registered first: then this one is not alone with the file and
  // must leave the use counts of that process alone.
  if (mask != 0) firstOpener = false;
  UseUserSlot(db->file, static_cast<std::int8_t>(slot));
  WriteU64(header.data() + kHeaderUserMask, mask | (std::uint64_t{1} << (slot - 1)));
  header[kHeaderLockOwner] = static_cast<std::uint8_t>(slot);
  TakeFreeAreasFromHeader(*db, header);
  ConsolidateFreeAreas(*db, true);

  const std::int32_t unclean = ReadI32(header.data() + HeaderUncleanOpenOffset) + 1;
  WriteI32(header.data() + HeaderUncleanOpenOffset, unclean);
  bool scan = false;
  if (unclean > UncleanOpenLimit - slot && firstOpener && quiet == 0) {
    scan = AskUser(u"Datenbank häufig abgestürzt",
                   u"Soll die Datenbank jetzt gleich nach freien Bereichen untersucht werden");
  }
  WriteAt(*db, 0, header.data(), kFileHeaderSize);
  // What registration found (a damaged free-area pool, a failed write) is
  // reported on the handle; opening SysQueries below clears the error
  // fields, as every open by name does.
  const std::int32_t registrationError = db->lastError;
  const std::u16string registrationErrorText = db->lastErrorText;

  NameDatabaseFile(db->file, platform::FilePart(path), platform::FolderPart(path), BigDataPathFor(path));
  TakeTextFlags(db->store, header[HeaderCompressTextsOffset], header[HeaderDirectTextsOffset]);

  // Only a process alone with the file converts it; a file that another
  // process registered for meanwhile has been converted by that one.
  if (header[HeaderFormatVersionOffset] != CurrentFormatVersion) {
    if (!firstOpener || !ConvertOlderFormat(*db, header[HeaderFormatVersionOffset])) {
      OpenRefusal failed{ErrFormatVersion, u"Formatversion " + FormatIntegerText(header[HeaderFormatVersionOffset])};
      if (firstOpener) failed = {db->lastError, db->lastErrorText};
      CloseHandle(std::move(db), 1);
      return Refuse(refusal, failed.code, std::move(failed.text));
    }
  }

  // Stale use counts go first, so that nothing below refuses a table for
  // a count that no living process holds.
  if (firstOpener) ResetUseCounts(*db);
  EnsureSysQueries(*db);

  KeepSavedQueryRecordset(*db, OpenTableByName(*db, SysQueriesName, u"", 0, 0));
  db->table.catalogVersion = 0;
  UnlockDatabase(*db);
  LockDatabase(*db);
  UnlockDatabase(*db);
  if (exclusive != 0) LockDatabase(*db);

  if (quiet == 0) {
    if (scan) {
      LockDatabase(*db);
      ScanFreeAreas(*db, false);
      std::uint8_t counter[4];
      WriteI32(counter, UncleanOpenAfterScan - slot);
      WriteAt(*db, HeaderUncleanOpenOffset, counter, 4);
      UnlockDatabase(*db);
    } else {
      AskTreeMaintenance(db->store);
      MaintainTextTree(*db, false);
    }
  }
  if (db->lastError == 0 && registrationError != 0) {
    db->lastError = registrationError;
    db->lastErrorText = registrationErrorText;
  }
  return db;
}

namespace {

// The close itself, also for a handle whose open gave up while it still
// held the open's own lock.
std::int32_t CloseHandle(std::unique_ptr<Database> db, std::int8_t quick) {
  if (!db) return 0;
  LockDatabase(*db);
  while (!db->record.recordsets.empty()) CloseRecordset(db->record.recordsets.front().get());
  for (LinkedDatabase& linked : db->table.linkedDatabases) {
    if (linked.sourceKind == 1 && linked.database) CloseInBackground(*db, std::move(linked.database));
  }
  db->table.linkedDatabases.clear();
  if (quick == 0) MaintainTextTree(*db, false);

  HeaderBytes header = ReadWholeHeader(*db);
  header[HeaderCompressTextsOffset] = db->store.compressTexts != 0 ? 0xFF : 0x00;
  header[HeaderDirectTextsOffset] = db->store.directTexts != 0 ? 0xFF : 0x00;
  const std::int32_t unclean = ReadI32(header.data() + HeaderUncleanOpenOffset);
  if (unclean > 0) WriteI32(header.data() + HeaderUncleanOpenOffset, unclean - 1);
  if (db->file.userSlot >= 1 && db->file.userSlot <= MaxUserSlots) {
    const std::uint64_t mask = ReadU64(header.data() + kHeaderUserMask);
    const std::uint64_t others = mask & ~(std::uint64_t{1} << (db->file.userSlot - 1));
    WriteU64(header.data() + kHeaderUserMask, others);
    // The last user leaves no old contents of rows in the journal.
    if (others == 0) CutJournalAfterCommit(*db);
  }
  PutFreeAreasIntoHeader(*db, header);
  WriteAt(*db, 0, header.data(), kFileHeaderSize);
  UnlockFully(*db);

  DropPageCache(*db);
  ReleaseDatabaseFile(db->file);
  if (db->table.closerThread) platform::WaitThread(*db->table.closerThread);
  return 0;
}

}  // namespace

std::int32_t CloseDatabase(std::unique_ptr<Database> db, std::int8_t quick) {
  // Every lock taken on the handle was released by the time it is closed
  // (an exclusive handle keeps the one its open took): a section left open
  // means a caller lost track of it, and its writes would have waited in
  // memory for a release that only this close gives them.
  assert((!db || db->file.lockDepth == (db->file.exclusive != 0 ? 1 : 0)) &&
         "every LockDatabase pairs with an UnlockDatabase before the close");
  return CloseHandle(std::move(db), quick);
}

std::int32_t CloseDatabaseThread(std::unique_ptr<Database> db) { return CloseDatabase(std::move(db), 0); }

void CloseInBackground(Database& owner, std::unique_ptr<Database> attached) {
  if (owner.table.closerThread) platform::WaitThread(*owner.table.closerThread);
  auto holder = std::make_shared<std::unique_ptr<Database>>(std::move(attached));
  std::unique_ptr<platform::Thread> closer =
      platform::StartThread([holder] { CloseDatabaseThread(std::move(*holder)); });
  if (closer) {
    owner.table.closerThread = std::move(closer);
  } else if (*holder) {
    CloseDatabase(std::move(*holder), 1);
  }
}

std::unique_ptr<Database> CreateDatabase(std::u16string_view path, std::int8_t compressTexts,
                                         std::int8_t directTexts) {
  HeaderBytes header(kFileHeaderSize, 0);
  WriteU32(header.data() + HeaderMagicOffset, HeaderMagic);
  WriteI32(header.data() + HeaderCatalogVersionOffset, 1);
  header[HeaderCompressTextsOffset] = static_cast<std::uint8_t>(compressTexts);
  header[HeaderDirectTextsOffset] = static_cast<std::uint8_t>(directTexts);
  header[HeaderFormatVersionOffset] = CurrentFormatVersion;

  {
    // The file is emptied only once no other handle has it open: a database
    // in use elsewhere is never cut short.
    std::unique_ptr<platform::File> file =
        platform::OpenFile(path, platform::FileAccess::ReadWrite, platform::FileShare::Exclusive);
    if (!file) return nullptr;
    // A journal left beside an earlier file of that name belongs to it: it
    // is emptied on the disk before the new file is, so that no cut leaves
    // it to be written back into the new one.
    if (platform::FileExists(JournalPathFor(path))) {
      std::unique_ptr<platform::File> journal =
          platform::OpenFile(JournalPathFor(path), platform::FileAccess::ReadWrite, platform::FileShare::Shared);
      if (!journal || !platform::SetFileLength(*journal, 0) || !platform::FlushFile(*journal)) return nullptr;
    }
    // The new file is on the disk by its name before anybody uses it.
    if (!platform::SetFileLength(*file, 0) || !platform::WriteFileAt(*file, 0, header) ||
        !platform::FlushFile(*file) || !platform::FlushFolder(platform::FolderPart(path)))
      return nullptr;
  }
  if (!platform::FileExists(path)) return nullptr;
  std::unique_ptr<Database> db = OpenDatabase(path, 0, 0);
  // Large objects of an earlier file of that name are gone for good before
  // the new file names any of its own.
  if (db && platform::FileExists(db->file.bigDataPath) && platform::DeleteFileByName(db->file.bigDataPath)) {
    platform::FlushFolder(platform::FolderPart(path));
  }
  return db;
}
