// The file a run writes: a page is put in place whole, or not at all.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "textio/byte_stream.h"
#include "textio/files.h"

namespace folixa {

// A regular destination, or one that does not exist yet, is written to a new file in its
// own folder, which is renamed over it only when the run has succeeded: a reader sees the
// old page or the new one, never half of either, and a page expanded into itself is never
// lost. A run that fails leaves the previous file exactly as it was, or absent. The new file
// keeps the old one's permission bits; a symbolic link is followed, and the file it points
// to is the one replaced. Anything else (a device, a FIFO, a terminal) is written directly.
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
  ~Destination() override;

  bool write(const char* data, std::size_t size) override;

  // Puts the page in place: the new file is closed and replaces the destination, or the
  // destination written directly is closed. False when the bytes could not be stored or
  // the file not replaced; the destination is then as it was before the run.
  bool commit();

  // True when bytes reach the destination as they are written, so that what a failed run
  // wrote stays there.
  [[nodiscard]] bool direct() const { return temporary_.empty(); }
  // The file receiving the bytes while the run lasts.
  [[nodiscard]] const FileIdentity& receiving() const { return receiving_; }

 private:
  Destination() = default;

  UniqueFd fd_;
  std::string final_;      // the file replaced on success, symbolic links followed
  std::string temporary_;  // the new file beside it; empty when written directly
  FileIdentity receiving_;
  bool committed_ = false;
};

}  // namespace folixa
