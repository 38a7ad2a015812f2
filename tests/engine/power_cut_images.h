#pragma once
// The disk a power cut may leave: from the files as they stood on disk
// before an operation (synced, their folder too) and what the operation
// asked of the disk, in order, the images the three files of a database
// (the file itself, its journal, its large-object file) may hold after a
// cut at a given point. What a sync of a file covered is kept; each later
// write is lost, kept, or kept in part at 512-byte sectors, each later
// length change kept or not; a file created or deleted after the last sync
// of its folder is there or not.
//
// What must stay true:
// - An image holds every write, length change and entry of a file that a
//   sync before the cut covered, exactly.
// - The same recording, cut and choice give the same image on any machine
//   (the mixes come from a seed, by raw 64-bit draws).
// - Every write and length change still pending at the cut is applied, or
//   not, in the order it was made: a disk never shows a write undone by an
//   older one.

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace power_cut {

// The watched files, by index.
enum WatchedFile { DatabaseFile = 0, JournalFile = 1, LargeObjectFile = 2, WatchedFiles = 3 };

enum class EventKind : uint8_t { Write, SetLength, SyncFile, Create, Delete, SyncFolder, Acknowledged };

// One thing the operation asked of the disk (or, Acknowledged, the moment a
// section of it reported success).
struct Event {
  EventKind kind = EventKind::Write;
  int8_t file = -1;       // a WatchedFile; -1 for SyncFolder and Acknowledged
  int64_t position = 0;   // Write: where; SetLength: the new length
  std::vector<uint8_t> bytes;
};

struct FileImage {
  bool present = false;
  std::vector<uint8_t> bytes;
  bool operator==(const FileImage&) const = default;
};
using DiskImage = std::array<FileImage, WatchedFiles>;

struct Recording {
  DiskImage base;             // on disk, synced, before the first event
  std::vector<Event> events;  // in the order they were made
};

// Which of the writes, length changes and entries still pending at the cut
// reach the disk: none, all (what a killed process leaves), or a seeded mix.
enum class Keep : uint8_t { None, All, Mix };
struct Choice {
  Keep keep = Keep::None;
  uint64_t seed = 0;
};

inline constexpr int64_t kSectorSize = 512;

// The cut points of a recording: before each event that asks something of
// the disk, and after the last one. A cut before event i leaves the events
// [0, i) made.
inline std::vector<size_t> CutPoints(const Recording& recording) {
  std::vector<size_t> cuts;
  for (size_t i = 0; i < recording.events.size(); ++i) {
    if (recording.events[i].kind != EventKind::Acknowledged) cuts.push_back(i);
  }
  cuts.push_back(recording.events.size());
  return cuts;
}

// How many sections reported success before the cut.
inline int AcknowledgedBefore(const Recording& recording, size_t cut) {
  int acknowledged = 0;
  for (size_t i = 0; i < cut && i < recording.events.size(); ++i) {
    acknowledged += recording.events[i].kind == EventKind::Acknowledged ? 1 : 0;
  }
  return acknowledged;
}

namespace detail {

inline void WriteInto(std::vector<uint8_t>& bytes, int64_t position, const uint8_t* from, int64_t length) {
  if (length <= 0) return;
  const size_t end = static_cast<size_t>(position + length);
  if (bytes.size() < end) bytes.resize(end, 0);
  std::memcpy(bytes.data() + position, from, static_cast<size_t>(length));
}

inline void ApplyWhole(std::vector<uint8_t>& bytes, const Event& e) {
  if (e.kind == EventKind::SetLength) {
    bytes.resize(static_cast<size_t>(e.position), 0);
  } else {
    WriteInto(bytes, e.position, e.bytes.data(), static_cast<int64_t>(e.bytes.size()));
  }
}

// The sectors of a write, each kept with a chance of one half.
inline void ApplyInPart(std::vector<uint8_t>& bytes, const Event& e, std::mt19937_64& draw) {
  const int64_t end = e.position + static_cast<int64_t>(e.bytes.size());
  for (int64_t from = e.position; from < end;) {
    const int64_t to = std::min(end, (from / kSectorSize + 1) * kSectorSize);
    if ((draw() & 1) != 0) WriteInto(bytes, from, e.bytes.data() + (from - e.position), to - from);
    from = to;
  }
}

// One life of a file's name: made (or there at the start), written, synced.
struct Incarnation {
  std::vector<uint8_t> durable;
  std::vector<const Event*> pending;
};

}  // namespace detail

// The image a cut before event `cut` may leave, by the choice.
inline DiskImage BuildImage(const Recording& recording, size_t cut, Choice choice) {
  using detail::Incarnation;
  std::mt19937_64 draw(choice.seed * 0x9E3779B97F4A7C15ull + cut);
  std::array<std::vector<Incarnation>, WatchedFiles> lives;
  std::array<int, WatchedFiles> current{};         // index into lives, -1: no file by the name
  std::array<int, WatchedFiles> durableEntry{};    // as the folder's last sync left the name
  for (int f = 0; f < WatchedFiles; ++f) {
    current[f] = -1;
    if (recording.base[f].present) {
      lives[f].push_back({recording.base[f].bytes, {}});
      current[f] = 0;
    }
    durableEntry[f] = current[f];
  }
  for (size_t i = 0; i < cut && i < recording.events.size(); ++i) {
    const Event& e = recording.events[i];
    switch (e.kind) {
      case EventKind::Write:
      case EventKind::SetLength:
        if (current[e.file] >= 0) lives[e.file][current[e.file]].pending.push_back(&e);
        break;
      case EventKind::SyncFile:
        if (current[e.file] >= 0) {
          Incarnation& life = lives[e.file][current[e.file]];
          for (const Event* p : life.pending) detail::ApplyWhole(life.durable, *p);
          life.pending.clear();
        }
        break;
      case EventKind::Create:
        lives[e.file].push_back({});
        current[e.file] = static_cast<int>(lives[e.file].size()) - 1;
        break;
      case EventKind::Delete:
        current[e.file] = -1;
        break;
      case EventKind::SyncFolder:
        durableEntry = current;
        break;
      case EventKind::Acknowledged:
        break;
    }
  }
  DiskImage image;
  for (int f = 0; f < WatchedFiles; ++f) {
    int entry = current[f];
    if (durableEntry[f] != current[f]) {
      const bool keepNew = choice.keep == Keep::All || (choice.keep == Keep::Mix && (draw() & 1) != 0);
      entry = keepNew ? current[f] : durableEntry[f];
    }
    if (entry < 0) continue;
    const Incarnation& life = lives[f][entry];
    image[f].present = true;
    image[f].bytes = life.durable;
    for (const Event* p : life.pending) {
      if (choice.keep == Keep::None) break;
      if (choice.keep == Keep::All) {
        detail::ApplyWhole(image[f].bytes, *p);
        continue;
      }
      const uint64_t pick = draw() % 3;
      if (p->kind == EventKind::SetLength) {
        if (pick != 0) detail::ApplyWhole(image[f].bytes, *p);
      } else if (pick == 1) {
        detail::ApplyWhole(image[f].bytes, *p);
      } else if (pick == 2) {
        detail::ApplyInPart(image[f].bytes, *p, draw);
      }
    }
  }
  return image;
}

// Whether anything is pending at the cut: without, every choice gives the
// one image the syncs fixed.
inline bool AnythingPending(const Recording& recording, size_t cut) {
  return !(BuildImage(recording, cut, {Keep::None, 0}) == BuildImage(recording, cut, {Keep::All, 0}));
}

// A 64-bit digest of an image, to open each distinct image once.
inline uint64_t Digest(const DiskImage& image) {
  uint64_t h = 0x6A09E667F3BCC909ull;
  auto mix = [&h](uint64_t word) {
    h ^= word;
    h *= 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
  };
  for (const FileImage& f : image) {
    mix(f.present ? 1 : 0);
    mix(f.bytes.size());
    size_t n = 0;
    for (; n + 8 <= f.bytes.size(); n += 8) {
      uint64_t word;
      std::memcpy(&word, f.bytes.data() + n, 8);
      mix(word);
    }
    uint64_t tail = 0;
    for (size_t k = n; k < f.bytes.size(); ++k) tail |= uint64_t{f.bytes[k]} << (8 * (k - n));
    mix(tail);
  }
  return h;
}

}  // namespace power_cut
