#pragma once
// What a test sees of the order on disk: every write, length change, sync,
// creation and deletion the file layer reports while a `Watch` lives, and a
// check of that list against the order a power cut needs (journal.h):
// 1. no byte the watched run began with (but the lock bytes, which no
//    journal holds) is overwritten in the database file while a write to
//    the journal is not yet synced, nor while the journal was created after
//    its folder's last sync;
// 2. the journal is made invalid (8 zero bytes at 0, or cut to 0) only
//    with every write to the database file and the large-object file
//    synced;
// 3. at the end of the run nothing of the journal or the database file
//    (lock bytes aside) is unsynced (the large-object file may hold the
//    deletions that wait for the commit: one that is lost leaks its slot);
// and the syncs of each kind, counted.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "engine/stored_format.h"
#include "platform/core/file.h"

namespace disk_order {

struct Event {
  platform::DiskEventKind kind = platform::DiskEventKind::Write;
  std::string path;
  int64_t position = 0;
  int64_t length = 0;
  bool zeros = false;  // a write of zero bytes only
};

inline std::mutex eventsMutex;
inline std::vector<Event> events;

inline void Record(const platform::DiskEvent& e) {
  Event copy;
  copy.kind = e.kind;
  copy.path = std::string(e.path);
  copy.position = e.position;
  copy.length = static_cast<int64_t>(e.bytes.size());
  copy.zeros = true;
  for (const uint8_t b : e.bytes) copy.zeros = copy.zeros && b == 0;
  std::lock_guard<std::mutex> hold(eventsMutex);
  events.push_back(std::move(copy));
}

// Records from its making to its end (or to Take).
struct Watch {
  Watch() {
    std::lock_guard<std::mutex> hold(eventsMutex);
    events.clear();
    platform::SetDiskEventHook(Record);
  }
  ~Watch() { platform::SetDiskEventHook(nullptr); }
  std::vector<Event> Take() {
    platform::SetDiskEventHook(nullptr);
    std::lock_guard<std::mutex> hold(eventsMutex);
    return std::move(events);
  }
};

inline std::string Utf8(const std::u16string& path) {
  std::string out;
  for (const char16_t c : path) out.push_back(static_cast<char>(c));  // the tests' paths are ASCII
  return out;
}

// The files of one database, by the UTF-8 paths the events name.
struct Files {
  std::string database;
  std::string journal;
  std::string bigData;
  std::string folder;  // as FlushFolder names it: with its trailing separator
  explicit Files(const std::u16string& databasePath) {
    database = Utf8(databasePath);
    journal = database + "-journal";
    bigData = database.substr(0, database.size() - 3) + "dbd";
    folder = database.substr(0, database.rfind('/') + 1);
  }
};

struct Verdict {
  std::vector<std::string> faults;
  int journalSyncs = 0;
  int databaseSyncs = 0;
  int bigDataSyncs = 0;
  int folderSyncs = 0;
  int Syncs() const { return journalSyncs + databaseSyncs + bigDataSyncs + folderSyncs; }
  std::string Faults() const {
    std::string all;
    for (const std::string& f : faults) all += f + "\n";
    return all;
  }
};

inline bool LockBytesOnly(const Event& e) {
  return e.position >= kHeaderUserMask && e.position + e.length <= kHeaderCommitNumber + kHeaderCommitNumberSize;
}

// `startLength`: the database file's length when the run began.
inline Verdict Check(const std::vector<Event>& list, const Files& f, int64_t startLength) {
  using K = platform::DiskEventKind;
  Verdict v;
  bool journalUnsynced = false;
  bool journalFolderUnsynced = false;  // created since its folder's last sync
  bool databaseUnsynced = false;
  bool bigDataUnsynced = false;
  const char* trace = std::getenv("VARNIO_DISK_ORDER_TRACE");
  for (size_t i = 0; i < list.size(); ++i) {
    const Event& e = list[i];
    const std::string at = "event " + std::to_string(i) + ": ";
    const bool journal = e.path == f.journal;
    const bool database = e.path == f.database;
    const bool bigData = e.path == f.bigData;
    if (trace != nullptr) {
      std::fprintf(stderr, "%zu %d %s %lld %lld\n", i, static_cast<int>(e.kind), e.path.c_str(),
                   static_cast<long long>(e.position), static_cast<long long>(e.length));
    }
    switch (e.kind) {
      case K::SyncFolder:
        if (e.path == f.folder || e.path + "/" == f.folder) {
          ++v.folderSyncs;
          journalFolderUnsynced = false;
        }
        break;
      case K::SyncFile:
        if (journal) ++v.journalSyncs, journalUnsynced = false;
        if (database) ++v.databaseSyncs, databaseUnsynced = false;
        if (bigData) ++v.bigDataSyncs, bigDataUnsynced = false;
        break;
      case K::Create:
        if (journal) journalFolderUnsynced = true;
        break;
      case K::Delete:
        break;
      case K::Write:
      case K::SetLength:
        if (journal) {
          const bool invalidates = (e.kind == K::Write && e.position == 0 && e.length == 8 && e.zeros) ||
                                   (e.kind == K::SetLength && e.position == 0);
          if (invalidates && databaseUnsynced) v.faults.push_back(at + "journal made invalid before the database file was synced");
          if (invalidates && bigDataUnsynced) v.faults.push_back(at + "journal made invalid before the large-object file was synced");
          journalUnsynced = true;
        } else if (database && !(e.kind == K::Write && LockBytesOnly(e))) {
          if (e.kind == K::Write && e.position < startLength) {
            if (journalUnsynced) {
              v.faults.push_back(at + "database byte " + std::to_string(e.position) +
                                 " overwritten before the journal was synced");
            }
            if (journalFolderUnsynced) {
              v.faults.push_back(at + "database byte " + std::to_string(e.position) +
                                 " overwritten before the new journal's folder was synced");
            }
          }
          databaseUnsynced = true;
        } else if (bigData) {
          bigDataUnsynced = true;
        }
        break;
    }
  }
  if (journalUnsynced) v.faults.push_back("the run ended with the journal unsynced");
  if (databaseUnsynced) v.faults.push_back("the run ended with the database file unsynced");
  return v;
}

}  // namespace disk_order
