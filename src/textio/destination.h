// The file a run writes: a page is put in place whole, or not at all.
#pragma once

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/types.h>
#endif

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "textio/byte_stream.h"
#include "textio/ending_signals.h"
#include "textio/files.h"

namespace folixa {

// A regular destination, or one that does not exist yet, is written to a new file in its
// own folder, readable by its owner alone while it is written, which takes the destination's
// place only when the run has succeeded: a reader sees the old page or the new one, never
// half of either, and a page expanded into itself is never lost. A run that fails, or that
// an ending signal stops, leaves the previous file exactly as it was, or absent.
//
// The new page is renamed over the old one and keeps its permission bits, owner and group;
// a new one gets what a file created there gets. A page that a rename would change in more
// than its contents (other hard links, ACLs or extended attributes that the new file would
// not carry, an owner or group that the runner cannot give it) has the finished page copied
// over it in place instead, as careful editors do. On Windows the new page takes the old
// one's place with ReplaceFileW, which keeps its ACL, attributes and creation time, or with
// MoveFileExW when there was none; a page with other hard links is copied over.
//
// Symbolic links are followed one by one, as the system's protected-symlinks rule allows:
// in a sticky folder that anyone may write to, only a link owned by the runner or by the
// folder's owner; a loop is refused. A path that names one of the program's own descriptors
// (/dev/stdout, /dev/fd/3, /proc/self/fd/3) is written through that descriptor as it was
// opened, an append staying an append; anything else that is no regular file (a device, a
// FIFO) is written directly.
// The new page is written beside the destination as ".NAME.folixa-XXXXXXXX", NAME cut short
// when long: whoever watches the folder tells it from a page by its name.
inline constexpr std::string_view kTemporaryMark = ".folixa-";
inline bool is_temporary_page(std::string_view name) {
  return name.starts_with('.') && name.find(kTemporaryMark) != std::string_view::npos;
}

class Destination final : public ByteSink {
 public:
  // Null when the new file cannot be created beside the destination, or when an existing
  // destination could not be written to.
  static std::unique_ptr<Destination> open(std::string_view path);
  Destination(const Destination&) = delete;
  Destination& operator=(const Destination&) = delete;
  Destination(Destination&&) = delete;
  Destination& operator=(Destination&&) = delete;
  // Removes the new file unless the page was put in place.
  ~Destination() override {
    if (committed_ || temporary_.empty()) return;
    fd_.close();
    remove_temporary();
  }

  bool write(const char* data, std::size_t size) override {
    return fd_ && DescriptorSink(fd_.get()).write(data, size);
  }

  // Puts the page in place: the new file is closed and replaces the destination (or is
  // copied over it), or the destination written directly is closed. False when the bytes
  // could not be stored or the file not replaced; a replaced destination is then as it was
  // before the run.
  bool commit() {
    if (temporary_.empty()) return fd_.close();
    return in_place_ ? copy_over() : rename_over();
  }

  // True when bytes reach the destination as they are written, so that what a failed run
  // wrote stays there.
  [[nodiscard]] bool direct() const { return temporary_.empty(); }
  // The file receiving the bytes while the run lasts.
  [[nodiscard]] const FileIdentity& receiving() const { return receiving_; }
  // The file that the destination named when it was opened, every link followed; none when
  // there was none.
  [[nodiscard]] const std::optional<FileIdentity>& found() const { return found_; }

 private:
  Destination() = default;
  bool rename_over();
  bool copy_over();
  void remove_temporary();

  UniqueFd fd_;            // receives the bytes
  std::string temporary_;  // the new file (its name in the folder; on Windows its whole path);
                           // empty when written directly
  FileIdentity receiving_;
  std::optional<FileIdentity> found_;
  RemovedOnEndingSignal removed_on_signal_;
  bool committed_ = false;
#ifdef _WIN32
  bool create_beside(bool existing);
  std::wstring target_;    // the file replaced, every link followed, as the system's calls take it
  std::wstring new_file_;  // the new file, likewise
  bool replaces_ = false;  // whether there is an old page for the new one to replace
  bool in_place_ = false;  // whether the new page is to be copied over it instead
  std::vector<char> old_dacl_;      // the old page's ACL, as a security descriptor
  std::vector<char> created_dacl_;  // the ACL the new page gets once it is done
#else
  bool create_beside(const struct stat* existing);
  UniqueFd folder_;    // the folder of the file replaced
  std::string name_;   // that file's name in it, every link followed
  UniqueFd in_place_;  // the old page, when the new one is to be copied over it
  mode_t mode_ = 0;    // the permission bits the new file gets just before the rename
#endif
};

}  // namespace folixa
