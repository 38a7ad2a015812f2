#pragma once
// A simulated power cut. A child process runs an operation on copies of a
// database's files while the file layer tells it of every write, length
// change, sync, creation and deletion of the database, its journal and its
// large-object file; the work marks each section that reported success.
// Then, for a cut before each of those events and after the last, the
// images the disk may hold (power_cut_images.h: none of the pending writes
// kept, all kept, seeded mixes) are written to fresh files and each is
// opened in a fresh process and checked as the kill sweeps check: it opens,
// every table walks with its header's count, shared-text counts are exact,
// no free area holds a reachable byte, and the whole database reads as it
// stood before the section under way or after it, never before a section
// that had reported success.

#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/file/journal.h"
#include "engine/store/large_object.h"
#include "engine/table/database_open.h"
#include "platform/core/file.h"
#include "power_cut_images.h"
#include "section_census.h"
#include "storage_fixture.h"
#include "values/utf8.h"

namespace power_cut {

// The three paths of a database, as the file layer names them (UTF-8).
inline std::array<std::string, WatchedFiles> PathsOf(const std::u16string& database) {
  return {ToUtf8(database), ToUtf8(JournalPathFor(database)), ToUtf8(BigDataPathFor(database))};
}

inline std::string WithoutSeparator(std::string_view folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  return std::string(folder);
}

// ---- Recording, in the child ------------------------------------------------

namespace watch {
inline std::array<std::string, WatchedFiles> paths;
inline std::string folder;
inline std::vector<Event>* events = nullptr;

inline void Tell(const platform::DiskEvent& d) {
  if (events == nullptr) return;
  Event e;
  switch (d.kind) {
    case platform::DiskEventKind::Write: e.kind = EventKind::Write; break;
    case platform::DiskEventKind::SetLength: e.kind = EventKind::SetLength; break;
    case platform::DiskEventKind::SyncFile: e.kind = EventKind::SyncFile; break;
    case platform::DiskEventKind::Create: e.kind = EventKind::Create; break;
    case platform::DiskEventKind::Delete: e.kind = EventKind::Delete; break;
    case platform::DiskEventKind::SyncFolder: e.kind = EventKind::SyncFolder; break;
  }
  if (e.kind == EventKind::SyncFolder) {
    if (WithoutSeparator(d.path) != folder) return;
  } else {
    for (int f = 0; f < WatchedFiles; ++f) {
      if (d.path == paths[f]) e.file = static_cast<int8_t>(f);
    }
    if (e.file < 0) return;
  }
  e.position = d.position;
  e.bytes.assign(d.bytes.begin(), d.bytes.end());
  events->push_back(std::move(e));
}
}  // namespace watch

// Called by the work, in the child, when a section has reported success
// (the outermost unlock, the statement or the save returned).
inline void Acknowledge() {
  if (watch::events != nullptr) watch::events->push_back({EventKind::Acknowledged, -1, 0, {}});
}

inline DiskImage ReadImage(const std::u16string& database) {
  DiskImage image;
  const std::array<std::string, WatchedFiles> paths = PathsOf(database);
  for (int f = 0; f < WatchedFiles; ++f) {
    image[f].present = std::filesystem::exists(std::filesystem::path(paths[f]));
    if (image[f].present) image[f].bytes = storage_test::ReadWholeFile(FromUtf8(paths[f]));
  }
  return image;
}

inline void WriteImage(const std::u16string& database, const DiskImage& image) {
  const std::array<std::string, WatchedFiles> paths = PathsOf(database);
  for (int f = 0; f < WatchedFiles; ++f) {
    std::error_code ignored;
    std::filesystem::remove(std::filesystem::path(paths[f]), ignored);
    if (!image[f].present) continue;
    std::FILE* out = std::fopen(paths[f].c_str(), "wb");
    ASSERT_NE(out, nullptr) << paths[f];
    const std::vector<uint8_t>& bytes = image[f].bytes;
    if (!bytes.empty()) EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
    std::fclose(out);
  }
}

inline void RemoveImage(const std::u16string& database) {
  for (const std::string& p : PathsOf(database)) {
    std::error_code ignored;
    std::filesystem::remove(std::filesystem::path(p), ignored);
  }
}

// What the child does while it is watched: opens, works, closes. False when
// the work did not do what it should (the child then ends with 253).
using Body = std::function<bool(const std::u16string& database)>;

// Runs `body` in a child on a copy of `image` at `database` and returns
// what it asked of the disk. `base` is the image as it stood before.
inline Recording Record(const storage_test::TempFolder& folder, const std::u16string& database,
                        const DiskImage& base, const Body& body) {
  Recording recording;
  recording.base = base;
  WriteImage(database, base);
  const std::u16string logPath = folder.File("events.log");
  const pid_t pid = fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork";
    return recording;
  }
  if (pid == 0) {
    std::vector<Event> events;
    watch::paths = PathsOf(database);
    watch::folder = WithoutSeparator(ToUtf8(platform::FolderPart(database)));
    watch::events = &events;
    platform::SetDiskEventHook(watch::Tell);
    const bool done = body(database);
    platform::SetDiskEventHook(nullptr);
    watch::events = nullptr;
    if (!done) _exit(253);
    std::FILE* out = std::fopen(std::filesystem::path(logPath).c_str(), "wb");
    if (out == nullptr) _exit(252);
    for (const Event& e : events) {
      const uint8_t head[2] = {static_cast<uint8_t>(e.kind), static_cast<uint8_t>(e.file)};
      const uint64_t length = e.bytes.size();
      std::fwrite(head, 1, 2, out);
      std::fwrite(&e.position, sizeof e.position, 1, out);
      std::fwrite(&length, sizeof length, 1, out);
      if (length != 0) std::fwrite(e.bytes.data(), 1, length, out);
    }
    _exit(std::fclose(out) == 0 ? 0 : 252);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "the watched child failed, status " << status;
    return recording;
  }
  const std::vector<uint8_t> log = storage_test::ReadWholeFile(logPath);
  for (size_t at = 0; at + 18 <= log.size();) {
    Event e;
    e.kind = static_cast<EventKind>(log[at]);
    e.file = static_cast<int8_t>(log[at + 1]);
    uint64_t length = 0;
    std::memcpy(&e.position, log.data() + at + 2, 8);
    std::memcpy(&length, log.data() + at + 10, 8);
    at += 18;
    e.bytes.assign(log.begin() + static_cast<std::ptrdiff_t>(at), log.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
    recording.events.push_back(std::move(e));
  }
  std::filesystem::remove(std::filesystem::path(logPath));
  RemoveImage(database);
  return recording;
}

// Opens the database in the child, runs `work` on it and closes it; the
// work marks its sections itself.
inline Body OnOpenDatabase(std::function<bool(Database&)> work) {
  return [work](const std::u16string& database) {
    auto db = OpenDatabase(database, 0, 1);
    if (!db) return false;
    const bool done = work(*db);
    CloseDatabase(std::move(db), 1);
    return done;
  };
}

// ---- Checking an image, in a fresh process ----------------------------------

struct Verdict {
  bool opened = false;
  bool ended = false;        // the checking process ended normally
  std::string census;        // the whole database as text
  std::string failures;      // what the whole-file checks found
};

inline std::string CensusText(Database& db) {
  std::string text;
  for (const std::u16string& line : section_census::Census(db)) text += ToUtf8(line) + "\n";
  return text;
}

inline Verdict CheckImage(const storage_test::TempFolder& folder, const DiskImage& image) {
  static int images = 0;
  const std::u16string database = folder.File("image-" + std::to_string(++images) + ".dbs");
  WriteImage(database, image);
  Verdict verdict;
  int ends[2];
  if (pipe(ends) != 0) return verdict;
  const pid_t pid = fork();
  if (pid < 0) return verdict;
  if (pid == 0) {
    close(ends[0]);
    std::string said;
    {
      ::testing::TestPartResultArray results;
      ::testing::ScopedFakeTestPartResultReporter quiet(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
      OpenRefusal refusal;
      auto db = OpenDatabase(database, 0, 1, &refusal);
      std::string census, failures;
      const bool opened = db != nullptr;
      if (opened) {
        census = CensusText(*db);
        section_census::ExpectWhole(*db);
        CloseDatabase(std::move(db), 1);
      } else {
        failures = "not opened: refusal " + std::to_string(refusal.code) + " " + ToUtf8(refusal.text) + "\n";
      }
      for (int i = 0; i < results.size(); ++i) failures += results.GetTestPartResult(i).message() + std::string("\n");
      const uint64_t lengths[3] = {opened ? 1u : 0u, census.size(), failures.size()};
      said.append(reinterpret_cast<const char*>(lengths), sizeof lengths);
      said += census;
      said += failures;
    }
    size_t at = 0;
    while (at < said.size()) {
      const ssize_t n = write(ends[1], said.data() + at, said.size() - at);
      if (n <= 0) _exit(252);
      at += static_cast<size_t>(n);
    }
    _exit(0);
  }
  close(ends[1]);
  std::string heard;
  char chunk[65536];
  for (ssize_t n; (n = read(ends[0], chunk, sizeof chunk)) > 0;) heard.append(chunk, static_cast<size_t>(n));
  close(ends[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  RemoveImage(database);
  uint64_t lengths[3] = {};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || heard.size() < sizeof lengths) {
    verdict.failures = "the checking process ended with status " + std::to_string(status) + "\n";
    return verdict;
  }
  std::memcpy(lengths, heard.data(), sizeof lengths);
  if (heard.size() != sizeof lengths + lengths[1] + lengths[2]) {
    verdict.failures = "the checking process told too little\n";
    return verdict;
  }
  verdict.ended = true;
  verdict.opened = lengths[0] == 1;
  verdict.census = heard.substr(sizeof lengths, lengths[1]);
  verdict.failures = heard.substr(sizeof lengths + lengths[1], lengths[2]);
  return verdict;
}

// ---- The sweep ---------------------------------------------------------------

struct Plan {
  int mixes = 4;          // seeded mixes per cut, beside none and all kept
  uint64_t seed = 1;
  bool changes = true;    // the operation changes what the database reads as
  int shown = 3;          // faulty images described in full
};

struct Figures {
  int sections = 0;           // that reported success
  int cuts = 0;
  int images = 0;             // built, over all cuts (a cut with nothing pending has one)
  int opened = 0;             // distinct images opened
  int faulty = 0;
  int acknowledgedLost = 0;   // images that lack a section that had reported success
};

inline const char* KindName(EventKind kind) {
  switch (kind) {
    case EventKind::Write: return "write";
    case EventKind::SetLength: return "length change";
    case EventKind::SyncFile: return "sync";
    case EventKind::Create: return "creation";
    case EventKind::Delete: return "deletion";
    case EventKind::SyncFolder: return "folder sync";
    case EventKind::Acknowledged: return "success";
  }
  return "?";
}

inline std::string DescribeCut(const Recording& recording, size_t cut) {
  static const char* const files[] = {"database", "journal", "large-object file"};
  if (cut >= recording.events.size()) return "after the last event";
  const Event& e = recording.events[cut];
  std::string text = "before event " + std::to_string(cut) + " of " + std::to_string(recording.events.size()) +
                     ", a " + KindName(e.kind);
  if (e.file >= 0) text += std::string(" of the ") + files[e.file];
  if (e.kind == EventKind::Write) {
    text += " at " + std::to_string(e.position) + " of " + std::to_string(e.bytes.size()) + " bytes";
  }
  return text;
}

// Cuts the recording at every point, opens every image and counts what
// fails; prints the figures on a line of their own and records them as
// properties of the test, named by `operation`.
inline Figures Sweep(const storage_test::TempFolder& folder, const Recording& recording, const Plan& plan,
                     const std::string& operation) {
  Figures figures;
  EXPECT_FALSE(recording.events.empty()) << operation << ": nothing recorded";
  if (recording.events.empty()) return figures;
  // What the database reads as before the work and after each section: the
  // base opened, and what a kill just after each success leaves.
  std::vector<std::string> states;
  {
    const Verdict before = CheckImage(folder, recording.base);
    EXPECT_TRUE(before.opened && before.failures.empty()) << operation << ": the base image\n" << before.failures;
    states.push_back(before.census);
  }
  for (size_t i = 0; i < recording.events.size(); ++i) {
    if (recording.events[i].kind != EventKind::Acknowledged) continue;
    const Verdict after = CheckImage(folder, BuildImage(recording, i + 1, {Keep::All, 0}));
    EXPECT_TRUE(after.opened && after.failures.empty())
        << operation << ": the image of section " << states.size() << " done\n" << after.failures;
    states.push_back(after.census);
  }
  figures.sections = static_cast<int>(states.size()) - 1;
  EXPECT_GT(figures.sections, 0) << operation << ": no section reported success";
  if (plan.changes) EXPECT_NE(states.front(), states.back()) << operation << ": the work changes the database";

  std::map<uint64_t, Verdict> seen;
  int shown = 0;
  for (const size_t cut : CutPoints(recording)) {
    ++figures.cuts;
    const int acknowledged = AcknowledgedBefore(recording, cut);
    std::vector<Choice> choices = {{Keep::None, 0}, {Keep::All, 0}};
    if (AnythingPending(recording, cut)) {
      for (int m = 0; m < plan.mixes; ++m) choices.push_back({Keep::Mix, plan.seed * 1000003u + cut * 131u + m});
    } else {
      choices.resize(1);
    }
    for (const Choice& choice : choices) {
      ++figures.images;
      const DiskImage image = BuildImage(recording, cut, choice);
      const uint64_t digest = Digest(image);
      auto found = seen.find(digest);
      if (found == seen.end()) {
        found = seen.emplace(digest, CheckImage(folder, image)).first;
        ++figures.opened;
      }
      const Verdict& verdict = found->second;
      const bool asBefore = verdict.census == states[acknowledged];
      const bool asAfter = acknowledged + 1 < static_cast<int>(states.size()) && verdict.census == states[acknowledged + 1];
      bool lost = false;
      for (int j = 0; j < acknowledged && !asBefore && !asAfter; ++j) lost = lost || verdict.census == states[j];
      const bool whole = verdict.opened && verdict.failures.empty();
      if (whole && (asBefore || asAfter)) continue;
      ++figures.faulty;
      if (lost) ++figures.acknowledgedLost;
      if (shown++ < plan.shown) {
        const char* keep = choice.keep == Keep::None ? "none kept" : choice.keep == Keep::All ? "all kept" : "a mix";
        ADD_FAILURE() << operation << ": faulty image, cut " << DescribeCut(recording, cut) << ", " << keep
                      << " (seed " << choice.seed << "), " << acknowledged << " sections acknowledged\n"
                      << (lost ? "a section that reported success is lost\n" : "")
                      << (!asBefore && !asAfter && !lost && verdict.opened ? "reads as no state of the work\n" : "")
                      << verdict.failures;
      }
    }
  }
  std::printf("power cut: %s: %d sections, %d cuts, %d images (%d distinct opened), %d faulty, %d acknowledged "
              "sections lost\n",
              operation.c_str(), figures.sections, figures.cuts, figures.images, figures.opened, figures.faulty,
              figures.acknowledgedLost);
  std::fflush(stdout);
  ::testing::Test::RecordProperty(operation + ".cuts", figures.cuts);
  ::testing::Test::RecordProperty(operation + ".images", figures.images);
  ::testing::Test::RecordProperty(operation + ".faulty", figures.faulty);
  ::testing::Test::RecordProperty(operation + ".acknowledgedLost", figures.acknowledgedLost);
  EXPECT_EQ(figures.faulty, 0) << operation;
  EXPECT_EQ(figures.acknowledgedLost, 0) << operation;
  return figures;
}

}  // namespace power_cut
