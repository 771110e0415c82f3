/*
 * Filesystem helpers for tests. TempDir creates a unique folder with mkdtemp when constructed and
 * removes it recursively when destroyed. The free functions write and read whole files as bytes or
 * text, and ReadFile goes through ReadText, so both share one open check.
 */
#include "tests/support/files.h"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace test_support {

TempDir::TempDir() {
  // mkdtemp replaces the trailing X characters in place, so the pattern must be a writable string,
  // and afterwards it holds the created path.
  std::string pattern = (std::filesystem::temp_directory_path() / "pellimo-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload keeps remove_all from throwing out of a destructor; a failed removal
  // is dropped silently.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> EntryNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator yields entries in no set order, so sorting makes the result comparable with
  // an expected list.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::byte> Bytes(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::byte*>(text.data());
  return std::vector<std::byte>(bytes, bytes + text.size());
}

void WriteFile(const std::filesystem::path& path, std::span<const std::byte> bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // The stream state catches both a failed open and a short write.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  // Binary mode reads every byte to the end of the file, with no newline translation.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::byte> ReadFile(const std::filesystem::path& path) { return Bytes(ReadText(path)); }

}  // namespace test_support
