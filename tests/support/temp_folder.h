// A test fixture with a private folder on disk, removed after each test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace folixa::test_support {

class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A new folder of a name no other test has, on every system.
    std::random_device random;
    for (int attempt = 0; attempt < 100 && dir_.empty(); ++attempt) {
      const std::filesystem::path candidate =
          std::filesystem::temp_directory_path() / ("folixa-unit-" + std::to_string(random()));
      std::error_code error;
      if (std::filesystem::create_directory(candidate, error)) dir_ = candidate;
    }
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // With "/" between its names on every system, as the programs keep paths.
  [[nodiscard]] std::string path(const std::string& name) const {
    return (dir_ / name).generic_string();
  }
  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path(name), std::ios::binary | std::ios::trunc) << bytes;
  }
  [[nodiscard]] std::string read(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  std::filesystem::path dir_;
};

}  // namespace folixa::test_support
