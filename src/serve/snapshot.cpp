#include "serve/snapshot.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <vector>

#include "serve/url_path.h"
#include "textio/destination.h"
#include "textio/files.h"

namespace folixa::serve {
namespace {

// Files larger than this are told apart by their size, times and identity alone: hashing
// a disk image or a video on every build would cost seconds for nothing a page shows.
constexpr std::uint64_t kLargestHashed = std::uint64_t{256} << 20U;
// Read in blocks of this size, so that hashing holds no more than one block of any file.
constexpr std::size_t kHashBlock = std::size_t{64} << 10U;

// FNV-1a over the first `size` bytes of the file (a file that grows meanwhile is read no
// further than the size it had when it was looked at).
std::uint64_t digest_of(const std::string& file, std::uint64_t size) {
  // Never waiting on what became a FIFO since it was looked at.
  int error = 0;
  const std::unique_ptr<FileSource> source = open_for_inclusion(file, error);
  if (!source) return 0;
  constexpr std::uint64_t kOffsetBasis = 14695981039346656037ULL;
  constexpr std::uint64_t kPrime = 1099511628211ULL;
  std::uint64_t hash = kOffsetBasis;
  std::vector<char> block(kHashBlock);
  for (std::uint64_t done = 0; done < size;) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(kHashBlock, size - done));
    const std::ptrdiff_t got = source->read(block.data(), want);
    if (got <= 0) break;
    for (std::size_t i = 0; i < static_cast<std::size_t>(got); ++i) {
      hash = (hash ^ static_cast<unsigned char>(block[i])) * kPrime;
    }
    done += static_cast<std::uint64_t>(got);
  }
  return hash;
}

// The file at `file`, at URL path `path`, into `into`; its digest is taken from `previous`
// when the file is in the version it had there.
void add_file(const std::string& file, const std::string& path, const FileStatus& status,
              const Snapshot& previous, Snapshot& into) {
  FileState state{status, 0};
  const auto before = previous.find(path);
  const bool same = before != previous.end() && same_version(before->second.status, state.status);
  if (same) {
    state.digest = before->second.digest;
  } else if (state.status.size <= kLargestHashed) {
    state.digest = digest_of(file, state.status.size);
  } else {
    state.digest = static_cast<std::uint64_t>(state.status.modified) ^ state.status.identity.inode;
  }
  into.emplace(path, state);
}

// Whether the link at URL path `path` leads to a file inside the served folder `root` (a
// real path): one that leads out is neither read nor served.
bool link_stays_inside(const std::string& root, const std::string& path) {
  return resolve(root, path).kind == Resolved::Kind::kFile;
}

// The entry at `file` (URL path `path`), a file or a folder, into `into`.
void take(const std::string& root, const std::string& file, const std::string& path,
          const Snapshot& previous, Snapshot& into, int depth);

void walk(const std::string& root, const std::string& folder, const std::string& url,
          const Snapshot& previous, Snapshot& into, int depth) {
  const std::optional<std::vector<std::string>> names = folder_names(folder);
  if (!names) return;
  for (const std::string& name : *names) {
    if (!is_temporary_page(name))
      take(root, path_in(folder, name), url + name, previous, into, depth);
  }
}

void take(const std::string& root, const std::string& file, const std::string& path,
          const Snapshot& previous, Snapshot& into, int depth) {
  constexpr int kMaxDepth = 64;
  const std::optional<FileStatus> status = status_of(file);
  if (!status) return;
  if (status->folder) {
    // A link to a folder is not walked: it may lead back up.
    if (is_link(file) || depth >= kMaxDepth) return;
    walk(root, file, path + "/", previous, into, depth + 1);
    return;
  }
  if (status->regular && (!is_link(file) || link_stays_inside(root, path))) {
    add_file(file, path, *status, previous, into);
  }
}

std::string folder_of(const std::string& path) {
  return path.substr(0, path.rfind('/') + 1);
}

}  // namespace

Snapshot take_snapshot(const std::string& folder_path, const Snapshot& previous) {
  Snapshot snapshot;
  const std::string root = real_path(folder_path).value_or(folder_path);
  walk(root, root, "/", previous, snapshot, 0);
  return snapshot;
}

std::vector<std::string> update_snapshot(const std::string& folder_path, Snapshot& snapshot,
                                         const std::set<std::string>& touched) {
  const std::string root = real_path(folder_path).value_or(folder_path);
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
    if (!is_temporary_page(name)) take(root, root + path, path, before, after, 0);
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
