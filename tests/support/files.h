#pragma once

// Files and folders of the tests: a fresh folder per test, and whole files written and read
// in one call.

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// A fresh folder under the system's temporary folder, made by mkdtemp so that parallel test
// programs never share one; removed with everything in it.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();
  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The names in a folder, sorted; a stray temporary file shows up here.
std::vector<std::string> EntryNames(const std::filesystem::path& folder);

std::vector<std::byte> Bytes(std::string_view text);

// Throws std::runtime_error when the file cannot be written or read.
void WriteFile(const std::filesystem::path& path, std::span<const std::byte> bytes);
std::vector<std::byte> ReadFile(const std::filesystem::path& path);
std::string ReadText(const std::filesystem::path& path);

}  // namespace test_support
