// Included files taken from disk, relative to the working directory.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "expander/expansion.h"
#include "textio/files.h"

namespace folixa {

// A page often includes the same fragment hundreds of times. A small regular file is read
// once a run, at its first inclusion, and kept as it is written, CR LF line ends and all:
// every later inclusion in the run writes what the file held then, and a page is never made
// of two versions of one fragment. Anything else is read from disk at every inclusion.
class DiskIncludes final : public IncludeFiles {
 public:
  // `destination` is the file being written (once it exists): including it would read it
  // while it grows, and never end.
  explicit DiskIncludes(const std::string& destination) : destination_(identify(destination)) {}
  // Also refuses `file`: the one that receives the page while the run lasts.
  DiskIncludes(const std::string& destination, const FileIdentity& file)
      : destination_(identify(destination)), receiving_(file) {}
  // The same, with the destination known already: the file it named as the run began.
  DiskIncludes(const std::optional<FileIdentity>& destination, const FileIdentity& file)
      : destination_(destination), receiving_(file) {}
  // Throws std::bad_alloc when the system has no memory left to open a file.
  std::unique_ptr<ByteSource> open(std::string_view name) override;
  [[nodiscard]] bool exhausted() const override { return exhausted_; }
  const std::string* kept(std::string_view name) override;

  // The files asked for that do not exist, in the order first asked for, each once: a make
  // rule names them so that the page is built again once they do.
  [[nodiscard]] const std::vector<std::string>& missing() const { return missing_; }

 private:
  // Fragments are small; a larger file is read again at each inclusion.
  static constexpr std::uint64_t kMaxKeptFile = std::uint64_t{1} << 20;
  // Bounds the memory kept for a page that includes many distinct files.
  static constexpr std::uint64_t kMaxKeptTotal = std::uint64_t{32} << 20;

  [[nodiscard]] bool refused(const FileIdentity& file) const {
    return (destination_ && file == *destination_) || (receiving_ && file == *receiving_);
  }

  std::optional<FileIdentity> destination_;
  std::optional<FileIdentity> receiving_;
  // What each kept file writes; nullopt for a file found too large to keep.
  std::unordered_map<std::string, std::optional<std::string>> kept_;
  std::uint64_t kept_total_ = 0;
  bool exhausted_ = false;
  std::vector<std::string> missing_;
  std::unordered_set<std::string> missing_seen_;

  void note_missing(std::string_view name, int error);
};

}  // namespace folixa
