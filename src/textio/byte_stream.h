// Raw byte sources and sinks: the binary I/O underneath every text stream.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace folixa {

// A source of raw bytes. read() fills up to `capacity` bytes and returns how many it
// delivered: more than 0 while data lasts, 0 at the end, -1 on a read error.
class ByteSource {
 public:
  ByteSource() = default;
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;
  virtual ~ByteSource() = default;
  virtual std::ptrdiff_t read(char* buffer, std::size_t capacity) = 0;
  // How many bytes the source expects to deliver, when it knows (0 when it does not): room
  // for them can be had at once.
  [[nodiscard]] virtual std::size_t size_hint() const { return 0; }
};

// A destination of raw bytes. write() and close() return false when the bytes could not be
// stored (device full, I/O error).
class ByteSink {
 public:
  ByteSink() = default;
  ByteSink(const ByteSink&) = delete;
  ByteSink& operator=(const ByteSink&) = delete;
  virtual ~ByteSink() = default;
  virtual bool write(const char* data, std::size_t size) = 0;
  virtual bool close() { return true; }
};

// Serves a string held in memory, at most `chunk` bytes per read so that tests can split it
// anywhere.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string data, std::size_t chunk = static_cast<std::size_t>(-1))
      : data_(std::move(data)), chunk_(chunk == 0 ? 1 : chunk) {}
  std::ptrdiff_t read(char* buffer, std::size_t capacity) override;

 private:
  std::string data_;
  std::size_t chunk_;
  std::size_t position_ = 0;
};

// Serves bytes that someone else keeps alive, without copying them first.
class ViewSource final : public ByteSource {
 public:
  explicit ViewSource(std::string_view data) : data_(data) {}
  std::ptrdiff_t read(char* buffer, std::size_t capacity) override;
  [[nodiscard]] std::size_t size_hint() const override { return data_.size(); }

 private:
  std::string_view data_;
};

// Collects everything written into a string.
class StringSink final : public ByteSink {
 public:
  bool write(const char* data, std::size_t size) override {
    data_.append(data, size);
    return true;
  }
  [[nodiscard]] const std::string& data() const { return data_; }

 private:
  std::string data_;
};

// Accepts and forgets everything.
class NullSink final : public ByteSink {
 public:
  bool write(const char* /*data*/, std::size_t /*size*/) override { return true; }
};

}  // namespace folixa
