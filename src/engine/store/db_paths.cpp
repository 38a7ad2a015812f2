/*
 * Converts paths between their full form and a stored form relative to a folder. Collapsing only
 * compares and cuts text, while expanding puts the folder back, unifies the separators and then
 * looks at the disk for the real spelling. The two database functions pass the folder held in the
 * database to the general ones.
 */
#include "engine/store/db_paths.h"

#include <filesystem>
#include <system_error>

#include "engine/database.h"
#include "platform/core/case_map.h"
#include "platform/core/file.h"
#include "values/utf8.h"

namespace {

// The result is a view into the caller's text, so it lives no longer than that text.
std::u16string_view TrimBlanks(std::u16string_view text) {
  while (!text.empty() && text.front() == u' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
  return text;
}

std::filesystem::path ToFsPath(std::u16string_view path) { return std::filesystem::path(ToUtf8(path)); }

// Finds an existing file whose path equals `path` without regard to case,
// taking each component exactly when it exists and otherwise the first
// directory entry that matches it. The path unchanged when none matches.
std::u16string FindIgnoringCase(const std::u16string& path) {
  if (path.empty() || platform::FileExists(path)) return path;
  std::u16string resolved;
  std::size_t start = 0;
  if (path.front() == u'/') {
    resolved = u"/";
    start = 1;
  }
  // For "/Data/a.db" `resolved` grows from "/" to "/Data/" to "/Data/a.db", with the spelling
  // found on disk at each step. Empty components are skipped, so doubled slashes become one.
  while (start <= path.size()) {
    std::size_t end = path.find(u'/', start);
    if (end == std::u16string::npos) end = path.size();
    std::u16string component = path.substr(start, end - start);
    if (!component.empty()) {
      std::u16string candidate = resolved + component;
      std::error_code ec;
      if (!std::filesystem::exists(ToFsPath(candidate), ec)) {
        bool found = false;
        std::filesystem::path dir = resolved.empty() ? std::filesystem::path(".") : ToFsPath(resolved);
        // A folder that cannot be listed sets `ec`, which ends the loop like a folder without a
        // match.
        for (std::filesystem::directory_iterator it(dir, ec), last; !ec && it != last; it.increment(ec)) {
          std::u16string name = FromUtf8(it->path().filename().string());
          if (platform::EqualsIgnoreCase(name, component)) {
            candidate = resolved + name;
            found = true;
            break;
          }
        }
        if (!found) return path;
      }
      resolved = candidate;
      if (end < path.size()) resolved += u'/';
    }
    start = end + 1;
  }
  return resolved;
}

}  // namespace

// The folder must end in its separator: "/data/" turns "/data/x.db" into "@x.db", but "/data"
// would also match "/database/x.db". A path equal to the folder is not shortened, and one that
// doesn't match comes back with its blanks.
std::u16string CollapsePathInFolder(std::u16string_view folder, std::u16string_view path) {
  if (path.empty()) return std::u16string(path);
  std::u16string_view p = TrimBlanks(path);
  std::u16string_view f = TrimBlanks(folder);
  // Paths on this system differ by case, so the folder must match exactly.
  if (!f.empty() && f.size() < p.size() && p.substr(0, f.size()) == f)
    return u"@" + std::u16string(p.substr(f.size()));
  return std::u16string(path);
}

std::u16string ExpandPathInFolder(std::u16string_view folder, std::u16string_view storedPath) {
  std::u16string path = (!storedPath.empty() && storedPath.front() == u'@')
                            ? std::u16string(folder) + std::u16string(storedPath.substr(1))
                            : std::u16string(storedPath);
  // This must come before the search, which splits components at "/" only.
  for (char16_t& c : path)
    if (c == u'\\') c = u'/';
  return FindIgnoringCase(path);
}

std::u16string CollapseDatabasePath(const Database& db, std::u16string_view path) {
  return CollapsePathInFolder(db.file.folder, path);
}

std::u16string ExpandDatabasePath(const Database& db, std::u16string_view storedPath) {
  return ExpandPathInFolder(db.file.folder, storedPath);
}
