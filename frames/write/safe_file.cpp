#include "frames/write/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>

#include "frames/errors.h"
#include "frames/system_error_text.h"

namespace frames {
namespace {

std::string Reason(int error) { return SystemErrorText(error); }

[[noreturn]] void ThrowCannotCreate(const std::filesystem::path& path, int error) {
  throw EWriteError("ファイル \"" + path.string() + "\" を作成できません。" + Reason(error));
}

[[noreturn]] void ThrowWriteError(int error) {
  if (error == 0) throw EWriteError("ストリームへの書き込みエラー");
  throw EWriteError("ストリームへの書き込みエラー: " + Reason(error));
}

// Follows symbolic links to the path that names the file itself, which need not exist yet
// (a link may lead to a file still to be made). Returns 0 or the error that stopped it.
int ResolveLinks(const std::filesystem::path& path, std::filesystem::path& resolved) {
  // As many links as the kernel follows before it gives up with ELOOP.
  constexpr int kMaxLinks = 40;
  resolved = path;
  for (int i = 0; i <= kMaxLinks; ++i) {
    struct stat status {};
    if (::lstat(resolved.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return 0;
    std::error_code error;
    const std::filesystem::path target = std::filesystem::read_symlink(resolved, error);
    if (error) return error.value();
    resolved = target.is_absolute() ? target : resolved.parent_path() / target;
  }
  return ELOOP;
}

class Writer {
 public:
  explicit Writer(const FileWriteCalls& calls) : calls_(calls) {}

  // Writes everything, going on after short writes and interruptions. Returns 0 or the
  // error; -1 when the system wrote nothing and gave no reason.
  int WriteAll(int fd, std::span<const std::byte> data) const {
    std::size_t done = 0;
    while (done < data.size()) {
      // Linux writes at most about 2 GiB per call.
      const std::size_t chunk = std::min<std::size_t>(data.size() - done, std::size_t{1} << 30);
      errno = 0;
      const std::ptrdiff_t written = calls_.write ? calls_.write(fd, data.data() + done, chunk)
                                                  : ::write(fd, data.data() + done, chunk);
      if (written < 0) {
        if (errno == EINTR) continue;
        return errno != 0 ? errno : -1;
      }
      if (written == 0) return -1;
      done += static_cast<std::size_t>(written);
    }
    return 0;
  }

  int Open(const char* path, int flags, mode_t mode) const {
    return calls_.open ? calls_.open(path, flags, mode) : ::open(path, flags, mode);
  }

  int Truncate(int fd) const {
    for (;;) {
      errno = 0;
      const int result = calls_.truncate ? calls_.truncate(fd, 0) : ::ftruncate(fd, 0);
      if (result == 0) return 0;
      if (errno != EINTR) return errno != 0 ? errno : -1;
    }
  }

  int Sync(int fd) const {
    for (;;) {
      errno = 0;
      const int result = calls_.fsync ? calls_.fsync(fd) : ::fsync(fd);
      if (result == 0) return 0;
      if (errno != EINTR) return errno != 0 ? errno : -1;
    }
  }

  // Closes once, whatever it returns: after a failed close the descriptor is gone on Linux,
  // and closing it again could close a descriptor another thread has just opened.
  int Close(int fd) const {
    errno = 0;
    const int result = calls_.close ? calls_.close(fd) : ::close(fd);
    if (result == 0 || errno == EINTR) return 0;
    return errno != 0 ? errno : -1;
  }

 private:
  const FileWriteCalls& calls_;
};

[[noreturn]] void ThrowWriteErrorCode(int error) { ThrowWriteError(error < 0 ? 0 : error); }

// A device or named pipe: written where it is. No O_TRUNC (meaningless there) and no fsync
// (devices and pipes refuse it); O_NONBLOCK only for the open, so that a pipe nobody reads
// fails at once instead of hanging the program.
void WriteInPlace(const std::filesystem::path& path, std::span<const std::byte> data,
                  const Writer& writer) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) ThrowCannotCreate(path, errno);
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  const int writeError = writer.WriteAll(fd, data);
  const int closeError = writer.Close(fd);
  if (writeError != 0) ThrowWriteErrorCode(writeError);
  if (closeError != 0) ThrowWriteErrorCode(closeError);
}

// An existing regular file written where it is, keeping its inode and so its other hard
// links, owner and permissions. Every step is checked: truncating, writing, flushing, closing.
void WriteIntoFile(const std::filesystem::path& shown, const std::filesystem::path& path,
                   std::span<const std::byte> data, const Writer& writer) {
  const int fd = writer.Open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) ThrowCannotCreate(shown, errno);
  int error = writer.Truncate(fd);
  if (error == 0) error = writer.WriteAll(fd, data);
  if (error == 0) error = writer.Sync(fd);
  const int closeError = writer.Close(fd);
  if (error == 0) error = closeError;
  if (error != 0) ThrowWriteErrorCode(error);
}

// The folder, not the file, stood in the way: the user may still write the file itself.
bool FolderRefused(int error) { return error == EACCES || error == EPERM; }

// Removes the temporary file unless it has been renamed into place.
class TemporaryFile {
 public:
  TemporaryFile() = default;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  // Creates a new file beside `target` with the permissions 0666 less the umask; O_EXCL,
  // so an existing file (or a link planted under the name) is never opened.
  int Create(const std::filesystem::path& target, const Writer& writer) {
    std::random_device device;
    std::mt19937 random(device());
    // Short of the 255 bytes a name may have, whatever the target's own name.
    std::string base = ".";
    base += target.filename().string().substr(0, 200);
    base += '.';
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = base;
      for (int i = 0; i < 8; ++i) name += kLetters[random() % (sizeof(kLetters) - 1)];
      name += ".tmp";
      const std::filesystem::path candidate = target.parent_path() / name;
      const int fd = writer.Open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0) {
        path_ = candidate;
        return fd;
      }
      if (errno != EEXIST) return -errno;
    }
    return -EEXIST;
  }

  const std::filesystem::path& Path() const { return path_; }
  void Release() { path_.clear(); }

 private:
  std::filesystem::path path_;
};

}  // namespace

void WriteFileSafely(const std::filesystem::path& path, std::span<const std::byte> data,
                     const FileWriteCalls& calls) {
  const Writer writer(calls);
  if (path.empty()) ThrowCannotCreate(path, ENOENT);
  std::filesystem::path target;
  if (const int error = ResolveLinks(path, target); error != 0) ThrowCannotCreate(path, error);

  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) ThrowCannotCreate(path, EISDIR);
  if (exists && !S_ISREG(existing.st_mode)) {
    WriteInPlace(target, data, writer);
    return;
  }
  if (!target.has_filename()) ThrowCannotCreate(path, EISDIR);
  // Replacing a file one may not write would get round its protection.
  if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
    ThrowCannotCreate(path, errno);
  }

  // Renaming a new file over one with other names would split it from them.
  if (exists && existing.st_nlink > 1) {
    WriteIntoFile(path, target, data, writer);
    return;
  }

  TemporaryFile temporary;
  const int fd = temporary.Create(target, writer);
  if (fd < 0) {
    if (exists && FolderRefused(-fd)) {
      WriteIntoFile(path, target, data, writer);
      return;
    }
    ThrowCannotCreate(path, -fd);
  }
  if (exists) {
    // Keep the file's owner and permissions, as far as we may; failing that, the new file
    // is simply ours with the default permissions.
    if (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) {
      (void)::fchown(fd, existing.st_uid, existing.st_gid);
    }
    (void)::fchmod(fd, existing.st_mode & 0777);
  }
  int error = writer.WriteAll(fd, data);
  if (error == 0) error = writer.Sync(fd);
  const int closeError = writer.Close(fd);
  if (error == 0) error = closeError;
  if (error != 0) ThrowWriteErrorCode(error);

  if (::rename(temporary.Path().c_str(), target.c_str()) != 0) {
    const int renameError = errno;
    // A sticky folder lets us add the temporary file but not replace another user's file.
    if (exists && FolderRefused(renameError)) {
      WriteIntoFile(path, target, data, writer);
      return;
    }
    ThrowCannotCreate(path, renameError);
  }
  temporary.Release();

  // The rename itself reaches the disk with the folder; a failure here loses nothing that a
  // crash right after the call would not.
  const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
  const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd >= 0) {
    (void)::fsync(folderFd);
    ::close(folderFd);
  }
}

}  // namespace frames
