#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

#include "frames/errors.h"
#include "frames/limits.h"
#include "frames/load/load_picture.h"
#include "frames/load/picture_kind.h"
#include "frames/system_error_text.h"

namespace frames {

namespace {

// Owns one open file descriptor for the length of a read.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileDescriptor& operator=(FileDescriptor&&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int Get() const { return fd_; }

 private:
  int fd_;
};

[[noreturn]] void ThrowCannotOpen(const std::filesystem::path& path, const std::string& reason) {
  throw Error("ファイル \"" + path.string() + "\" を開けません。" + reason);
}

[[noreturn]] void ThrowCannotOpenErrno(const std::filesystem::path& path, int error) {
  ThrowCannotOpen(path, SystemErrorText(error));
}

// The extension as written: what follows the last dot of the last path component, so
// "a.tar.GZ" gives "GZ", ".png" gives "png" and "name" or "name." give "".
std::string ExtensionAsWritten(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

}  // namespace

namespace {

// Opens a file to read it whole, refusing what cannot be read so: returns the open file and
// its size.
FileDescriptor OpenWholeFile(const std::filesystem::path& path, off_t& size) {
  // O_NONBLOCK so that opening a FIFO without a writer returns at once instead of waiting;
  // the type check below then refuses it. Reads of a regular file ignore the flag.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.Get() < 0) ThrowCannotOpenErrno(path, errno);

  // Checked on the open descriptor, not the name, so a path swapped after the check cannot
  // slip a device in: reading /dev/zero-like files never ends.
  struct stat status {};
  if (::fstat(file.Get(), &status) != 0) ThrowCannotOpenErrno(path, errno);
  if (S_ISDIR(status.st_mode)) ThrowCannotOpenErrno(path, EISDIR);
  if (!S_ISREG(status.st_mode)) ThrowCannotOpen(path, "通常のファイルではありません");
  if (status.st_size > kMaxInputFileBytes) {
    ThrowCannotOpen(path, "ファイルが大きすぎます（" + std::to_string(status.st_size) +
                              " バイト、上限 " + std::to_string(kMaxInputFileBytes) + " バイト）");
  }
  size = status.st_size;
  return file;
}

void CheckExtension(const std::filesystem::path& path) {
  if (PictureKindOfExtension(path) == PictureKind::Unknown) {
    throw EInvalidGraphic("画像のファイル拡張子 (." + ExtensionAsWritten(path) + ") が不明です");
  }
}

}  // namespace

std::vector<std::byte> ReadFileBytes(const std::filesystem::path& path) {
  off_t size = 0;
  const FileDescriptor file = OpenWholeFile(path, size);

  std::vector<std::byte> bytes(static_cast<std::size_t>(size));
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::read(file.Get(), bytes.data() + filled, bytes.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      ThrowCannotOpenErrno(path, errno);
    }
    if (got == 0) break;  // the file shrank since fstat: keep what is there
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
  return bytes;
}

Picture LoadPicture(const std::filesystem::path& path, PictureNotes* notes, PictureAlpha alpha) {
  // The decoder is chosen before the file is touched, so an unknown extension is reported
  // as such even when the file does not exist.
  CheckExtension(path);
  return DecodePictureOfKind(PictureKindOfExtension(path), ReadFileBytes(path), notes, alpha);
}

void CheckPictureFile(const std::filesystem::path& path) {
  CheckExtension(path);
  off_t size = 0;
  (void)OpenWholeFile(path, size);
}

}  // namespace frames
