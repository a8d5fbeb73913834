#include "serve/snapshot.h"

#include <algorithm>
#include <set>
#include <string_view>

#include "textio/destination.h"
#include "textio/files.h"

namespace folixa::serve {
namespace {

std::size_t digest_of(const std::string& file) {
  // Never waiting on what became a FIFO since it was looked at.
  int error = 0;
  const std::unique_ptr<FileSource> source = open_for_inclusion(file, error);
  if (!source) return 0;
  std::string contents;
  read_to_end(*source, contents);
  return std::hash<std::string>{}(contents);
}

// The file at `file`, at URL path `path`, into `into`; its digest is taken from `previous`
// when the file is in the version it had there.
void add_file(const std::string& file, const std::string& path, const FileStatus& status,
              const Snapshot& previous, Snapshot& into) {
  FileState state{status, 0};
  const auto before = previous.find(path);
  const bool same = before != previous.end() && same_version(before->second.status, state.status);
  state.digest = same ? before->second.digest : digest_of(file);
  into.emplace(path, state);
}

void walk(const std::string& folder, const std::string& url, const Snapshot& previous,
          Snapshot& into, int depth) {
  constexpr int kMaxDepth = 64;
  const std::optional<std::vector<std::string>> names = folder_names(folder);
  if (!names) return;
  for (const std::string& name : *names) {
    if (is_temporary_page(name)) continue;
    const std::string file = path_in(folder, name);
    const std::optional<FileStatus> status = status_of(file);
    if (!status) continue;
    const std::string path = url + name;
    if (status->folder) {
      // A link to a folder is not walked: it may lead back up.
      if (is_link(file) || depth >= kMaxDepth) continue;
      walk(file, path + "/", previous, into, depth + 1);
      continue;
    }
    if (status->regular) add_file(file, path, *status, previous, into);
  }
}

std::string folder_of(const std::string& path) {
  return path.substr(0, path.rfind('/') + 1);
}

}  // namespace

Snapshot take_snapshot(const std::string& root, const Snapshot& previous) {
  Snapshot snapshot;
  walk(root, "/", previous, snapshot, 0);
  return snapshot;
}

std::vector<std::string> update_snapshot(const std::string& root, Snapshot& snapshot,
                                         const std::set<std::string>& touched) {
  Snapshot before;
  Snapshot after;
  for (const std::string& path : touched) {
    // What the snapshot held at the path and under it, taken out, and what is there now.
    const std::string inside = path + "/";
    for (auto entry = snapshot.lower_bound(path);
         entry != snapshot.end() && (entry->first == path || entry->first.starts_with(inside));) {
      before.insert(snapshot.extract(entry++));
    }
    const std::string name = path.substr(path.rfind('/') + 1);
    if (is_temporary_page(name)) continue;
    const std::string file = root + path;
    if (const std::optional<FileStatus> status = status_of(file)) {
      if (status->folder) {
        walk(file, inside, before, after, 1);
      } else if (status->regular) {
        add_file(file, path, *status, before, after);
      }
    }
  }
  std::vector<std::string> changed = changed_paths(before, after);
  snapshot.merge(after);
  return changed;
}

std::vector<std::string> changed_paths(const Snapshot& before, const Snapshot& after) {
  std::vector<std::string> paths;
  std::set<std::string> listings;
  for (const auto& [path, state] : after) {
    const auto old = before.find(path);
    if (old == before.end()) {
      paths.push_back(path);
      listings.insert(folder_of(path));
    } else if (old->second.digest != state.digest || old->second.status.size != state.status.size) {
      paths.push_back(path);
    }
  }
  for (const auto& [path, state] : before) {
    if (!after.contains(path)) {
      paths.push_back(path);
      listings.insert(folder_of(path));
    }
  }
  std::sort(paths.begin(), paths.end());
  paths.insert(paths.end(), listings.begin(), listings.end());
  return paths;
}

bool only_stylesheets(const std::vector<std::string>& paths) {
  return !paths.empty() && std::all_of(paths.begin(), paths.end(), [](const std::string& path) {
    return path.ends_with(".css");
  });
}

}  // namespace folixa::serve
