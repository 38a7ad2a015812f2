#pragma once
// A writer killed with SIGKILL just before one chosen write: the child works
// on its own copy of a prepared database file and is stopped by the
// before-write hook; the test opens what it left behind.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "engine/file/journal.h"
#include "record_test_support.h"

namespace kill_child {

// Which write the child is killed before: by number, or the first that
// covers a position with a length.
struct KillPlan {
  int64_t atWrite = 0;  // 0: not by number
  int32_t atPosition = -1;
  int32_t withLength = 0;
};

inline KillPlan plan;
inline int64_t writesSeen = 0;
inline int64_t journalWritesSeen = 0;

inline void KillBeforeWrite(Database&, int32_t position, const uint8_t*, int32_t length) {
  ++writesSeen;
  const bool byNumber = plan.atWrite != 0 && writesSeen == plan.atWrite;
  const bool byPlace = plan.atPosition >= 0 && position == plan.atPosition && length == plan.withLength;
  if (byNumber || byPlace) kill(getpid(), SIGKILL);
}

// Writes to the journal count as write points too (by number only).
inline void KillBeforeJournalWrite(Database&, int32_t, const uint8_t*, int32_t) {
  ++writesSeen;
  ++journalWritesSeen;
  if (plan.atWrite != 0 && writesSeen == plan.atWrite) kill(getpid(), SIGKILL);
}

using Work = std::function<void(Database&)>;

// Runs `work` on the database at `path` in a child process under the plan.
// Returns the number of writes `work` made when it ran to its end (told
// through a pipe, so any count fits), -1 when the child was killed, -2 when
// it failed otherwise. The writes count those to the journal too; how many
// of them there were goes to `journalWrites` when given.
inline int RunChild(const std::u16string& path, const Work& work, KillPlan kill, int* journalWrites = nullptr) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return -2;
  const pid_t pid = fork();
  if (pid < 0) return -2;
  if (pid == 0) {
    close(pipeEnds[0]);
    auto db = OpenDatabase(path, 0, 1);
    if (!db) _exit(250);
    plan = kill;
    writesSeen = 0;
    journalWritesSeen = 0;
    SetBeforeWriteHook(KillBeforeWrite);
    SetBeforeJournalWriteHook(KillBeforeJournalWrite);
    work(*db);
    SetBeforeWriteHook(nullptr);
    SetBeforeJournalWriteHook(nullptr);
    const int64_t writes[2] = {writesSeen, journalWritesSeen};
    CloseDatabase(std::move(db), 1);
    const bool told = write(pipeEnds[1], writes, sizeof writes) == static_cast<ssize_t>(sizeof writes);
    _exit(told ? 0 : 252);
  }
  close(pipeEnds[1]);
  int64_t writes[2] = {-1, 0};
  const bool heard = read(pipeEnds[0], writes, sizeof writes) == static_cast<ssize_t>(sizeof writes);
  close(pipeEnds[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -2;
  // What the child left is opened alone, once its handle is gone too.
  if (!storage_test::WaitUntilNoHandleIsOpen(path)) {
    ADD_FAILURE() << "the child's handle outlives it";
    return -2;
  }
  if (WIFSIGNALED(status)) return WTERMSIG(status) == SIGKILL ? -1 : -2;
  if (WEXITSTATUS(status) != 0 || !heard) return -2;
  if (journalWrites != nullptr) *journalWrites = static_cast<int>(writes[1]);
  return static_cast<int>(writes[0]);
}

// A fresh copy of `base` in the folder, named by a running number.
inline std::u16string CopyOf(storage_test::TempFolder& folder, const std::u16string& base, int& copies) {
  const std::u16string copy = folder.File("copy-" + std::to_string(++copies) + ".dbs");
  std::filesystem::copy_file(std::filesystem::path(base), std::filesystem::path(copy));
  return copy;
}

// Puts the cursor on the record whose column 2 holds `n`; false when none.
inline bool MoveToN(Recordset& rs, int32_t n) {
  for (int32_t c = MoveFirst(&rs); c != 0; c = MoveNext(rs)) {
    FieldValue v;
    GetFieldValue(rs, 2, v);
    if (v.state == StatusPresent && PayloadInt32(v) == n) return true;
  }
  return false;
}

}  // namespace kill_child
