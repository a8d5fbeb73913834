// What the served folder holds, to tell after a build which served files it changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "textio/files.h"

namespace folixa::serve {

struct FileState {
  FileStatus status;
  std::uint64_t digest =
      0;  // of the contents: a file written again with the same bytes is unchanged
};

// URL path ("/noticias.html") -> state, for every regular file under the folder (links
// followed when they lead to a file inside it; folixa's temporary files left out). Contents
// are hashed in blocks, never held whole.
using Snapshot = std::map<std::string, FileState>;

// The folder's files now. A file found in the version it had in `previous` keeps its digest
// without being read again.
Snapshot take_snapshot(const std::string& folder_path, const Snapshot& previous);

// Brings `snapshot` up to date for the URL paths that were `touched` (files, or folders
// with everything under them) and returns what changed, as changed_paths does, without
// looking at the rest of the folder.
std::vector<std::string> update_snapshot(const std::string& folder_path, Snapshot& snapshot,
                                         const std::set<std::string>& touched);

// The URL paths of the files that were added, changed or removed between two snapshots, in
// order; a folder whose list of files changed is named too ("/fotos/"), as its listing
// changed.
std::vector<std::string> changed_paths(const Snapshot& before, const Snapshot& after);

// True when every path is a stylesheet (.css): pages can then swap them without a reload.
bool only_stylesheets(const std::vector<std::string>& paths);

}  // namespace folixa::serve
