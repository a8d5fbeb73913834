#include "serve/snapshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// FNV-1a over the first `size` bytes of the open file (a file that grows meanwhile is read
// no further than the size it had when it was looked at).
std::uint64_t digest_of(int folder, const char* name, std::uint64_t size) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): openat is a system call
  const UniqueFd file(openat(folder, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file) return 0;
  constexpr std::uint64_t kOffsetBasis = 14695981039346656037ULL;
  constexpr std::uint64_t kPrime = 1099511628211ULL;
  std::uint64_t hash = kOffsetBasis;
  std::vector<unsigned char> block(kHashBlock);
  for (std::uint64_t done = 0; done < size;) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(kHashBlock, size - done));
    const ssize_t got = read(file.get(), block.data(), want);
    if (got <= 0) break;
    for (std::size_t i = 0; i < static_cast<std::size_t>(got); ++i) {
      hash = (hash ^ block[i]) * kPrime;
    }
    done += static_cast<std::uint64_t>(got);
  }
  return hash;
}

// The file `name` of `folder`, at URL path `path`, into `into`; its digest is taken from
// `previous` when the file is in the version it had there.
void add_file(int folder, const char* name, const std::string& path, const struct stat& status,
              const Snapshot& previous, Snapshot& into) {
  FileState state{describe(status), 0};
  const auto before = previous.find(path);
  const bool same = before != previous.end() && same_version(before->second.status, state.status);
  if (same) {
    state.digest = before->second.digest;
  } else if (state.status.size <= kLargestHashed) {
    state.digest = digest_of(folder, name, state.status.size);
  } else {
    state.digest = static_cast<std::uint64_t>(state.status.modified) ^ state.status.identity.inode;
  }
  into.emplace(path, state);
}

// Whether the entry `name` of `folder`, a link, leads to a file inside the served folder
// `root` (a real path): one that leads out is neither read nor served.
bool link_stays_inside(const std::string& root, const std::string& path) {
  return resolve(root, path).kind == Resolved::Kind::kFile;
}

bool is_link(int folder, const char* name) {
  struct stat own {};
  return fstatat(folder, name, &own, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(own.st_mode);
}

void walk(const std::string& root, int folder, const std::string& url, const Snapshot& previous,
          Snapshot& into, int depth) {
  constexpr int kMaxDepth = 64;
  const UniqueDir entries(fdopendir(folder));
  if (!entries) {
    close(folder);
    return;
  }
  while (const dirent* entry = readdir(entries.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == ".." || is_temporary_page(name)) continue;
    struct stat status {};
    if (fstatat(folder, entry->d_name, &status, 0) != 0) continue;
    const std::string path = url + std::string(name);
    if (S_ISDIR(status.st_mode)) {
      // A link to a folder is not walked: it may lead back up.
      if (is_link(folder, entry->d_name) || depth >= kMaxDepth) continue;
      // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): openat is a system call
      const int inner = openat(folder, entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (inner >= 0) walk(root, inner, path + "/", previous, into, depth + 1);
      continue;
    }
    if (S_ISREG(status.st_mode) &&
        (!is_link(folder, entry->d_name) || link_stays_inside(root, path))) {
      add_file(folder, entry->d_name, path, status, previous, into);
    }
  }
}

std::string folder_of(const std::string& path) {
  return path.substr(0, path.rfind('/') + 1);
}

}  // namespace

Snapshot take_snapshot(const std::string& folder_path, const Snapshot& previous) {
  Snapshot snapshot;
  const std::string root = real_path(folder_path).value_or(folder_path);
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): open is a system call
  const int folder = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) walk(root, folder, "/", previous, snapshot, 0);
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
    const std::size_t slash = path.rfind('/');
    const std::string parent = root + path.substr(0, slash + 1);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): open is a system call
    const int folder = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) continue;
    const std::string name = path.substr(slash + 1);
    struct stat status {};
    if (!is_temporary_page(name) && fstatat(folder, name.c_str(), &status, 0) == 0) {
      if (S_ISDIR(status.st_mode)) {
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): openat is a system call
        const int inner = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (inner >= 0) walk(root, inner, inside, before, after, 1);
      } else if (S_ISREG(status.st_mode) &&
                 (!is_link(folder, name.c_str()) || link_stays_inside(root, path))) {
        add_file(folder, name.c_str(), path, status, before, after);
      }
    }
    close(folder);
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
