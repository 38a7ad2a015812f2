#pragma once
// Folder-relative paths of linked databases: a stored path that begins with
// "@" stands for this database's folder (with its trailing separator)
// followed by the rest. Stored paths may come from Windows: expanding turns
// "\" into "/" and, when the exact name is missing, finds the file without
// regard to case, one path component at a time.

#include <string>
#include <string_view>

struct Database;

// The path to store: "@" + the rest when `path` lies inside the folder.
std::u16string CollapseDatabasePath(const Database& db, std::u16string_view path);
// The path to open.
std::u16string ExpandDatabasePath(const Database& db, std::u16string_view storedPath);

// The same for a given folder.
std::u16string CollapsePathInFolder(std::u16string_view folder, std::u16string_view path);
std::u16string ExpandPathInFolder(std::u16string_view folder, std::u16string_view storedPath);
