#include "frames/write/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "frames/errors.h"
#include "frames/write/writer_messages.h"

namespace frames {
namespace {

[[noreturn]] void ThrowCannotCreate(const std::filesystem::path& path, int error) {
  throw CannotCreateError(path, error);
}

[[noreturn]] void ThrowWriteError(int error) { throw StreamWriteError(error); }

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

// The descriptor of this process that `path` names, where it is one of those names
// (/dev/stdout, /dev/stderr and /dev/stdin lead to /proc/self/fd/N; /dev/fd/N;
// /proc/self/fd/N, /proc/thread-self/fd/N, /proc/<our pid>/fd/N); -1 for any other path.
// Opening such a name anew would start at offset 0 and lose an O_APPEND, and renaming over
// it would replace the file the shell opened (a log, say) or fail for a pipe.
int NamedDescriptor(const std::filesystem::path& path) {
  constexpr int kMaxLinks = 40;
  const std::string ownFolder = "/proc/" + std::to_string(::getpid()) + "/fd/";
  std::filesystem::path step = path;
  for (int i = 0; i <= kMaxLinks; ++i) {
    const std::string name = step.lexically_normal().string();
    for (const std::string& folder : {std::string("/dev/fd/"), std::string("/proc/self/fd/"),
                                      std::string("/proc/thread-self/fd/"), ownFolder}) {
      if (name.size() <= folder.size() || name.compare(0, folder.size(), folder) != 0) continue;
      const std::string number = name.substr(folder.size());
      if (number.size() > 9 || number.find_first_not_of("0123456789") != std::string::npos) {
        return -1;
      }
      return std::stoi(number);
    }
    struct stat status {};
    if (::lstat(step.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return -1;
    std::error_code error;
    const std::filesystem::path target = std::filesystem::read_symlink(step, error);
    if (error) return -1;
    step = target.is_absolute() ? target : step.parent_path() / target;
  }
  return -1;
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

  int Truncate(int fd, off_t length) const {
    for (;;) {
      errno = 0;
      const int result = calls_.truncate ? calls_.truncate(fd, length) : ::ftruncate(fd, length);
      if (result == 0) return 0;
      if (errno != EINTR) return errno != 0 ? errno : -1;
    }
  }

  int Reserve(int fd, off_t length) const {
    if (length == 0) return 0;
    for (;;) {
      errno = 0;
      const int result = calls_.reserve ? calls_.reserve(fd, length)
                                        : ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, length);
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

// A device or named pipe opened for writing where it is. No O_TRUNC (meaningless there);
// O_NONBLOCK only for the open, so that a pipe nobody reads fails at once and does not hang
// the program.
int OpenDirect(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fd;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

// A device or named pipe: written where it is, with no fsync (devices and pipes refuse it).
void WriteInPlace(const std::filesystem::path& path, std::span<const std::byte> data,
                  const Writer& writer) {
  const int fd = OpenDirect(path);
  if (fd < 0) ThrowCannotCreate(path, errno);
  const int writeError = writer.WriteAll(fd, data);
  const int closeError = writer.Close(fd);
  if (writeError != 0) ThrowWriteErrorCode(writeError);
  if (closeError != 0) ThrowWriteErrorCode(closeError);
}

// An existing regular file written where it is, keeping its inode and so its other hard
// links, owner and permissions. Nothing is changed before the disk space for all `size` bytes
// is reserved: overwriting the old content and then cutting it to the new size cannot run out
// of space halfway, as truncating first and writing after would. Every step is checked.
// put writes the content to the descriptor from its start and returns 0 or the error.
void WriteIntoFile(const std::filesystem::path& shown, const std::filesystem::path& path,
                   std::size_t size, const std::function<int(int fd)>& put, const Writer& writer) {
  const int fd = writer.Open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) ThrowCannotCreate(shown, errno);
  if (const int error = writer.Reserve(fd, static_cast<off_t>(size)); error != 0) {
    writer.Close(fd);
    if (error == ENOSPC || error == EDQUOT) ThrowWriteErrorCode(error);
    // The file system cannot promise the space: better refuse than risk the only copy.
    throw CannotReserveError(shown, error < 0 ? EIO : error);
  }
  int error = put(fd);
  if (error == 0) error = writer.Truncate(fd, static_cast<off_t>(size));
  if (error == 0) error = writer.Sync(fd);
  const int closeError = writer.Close(fd);
  if (error == 0) error = closeError;
  if (error != 0) ThrowWriteErrorCode(error);
}

void WriteIntoFile(const std::filesystem::path& shown, const std::filesystem::path& path,
                   std::span<const std::byte> data, const Writer& writer) {
  WriteIntoFile(
      shown, path, data.size(), [&](int fd) { return writer.WriteAll(fd, data); }, writer);
}

// Copies everything `from` holds, from its start, to `to`. Returns 0 or the error.
int CopyFile(int from, int to, const Writer& writer) {
  std::vector<std::byte> buffer(std::size_t{1} << 20);
  for (off_t offset = 0;;) {
    const ssize_t got = ::pread(from, buffer.data(), buffer.size(), offset);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) return 0;
    if (const int error =
            writer.WriteAll(to, std::span(buffer).first(static_cast<std::size_t>(got)));
        error != 0) {
      return error;
    }
    offset += got;
  }
}

// Writes everything `from` holds into the existing file `path` itself.
void CopyIntoFile(const std::filesystem::path& shown, const std::filesystem::path& path, int from,
                  const Writer& writer) {
  struct stat status {};
  if (::fstat(from, &status) != 0) ThrowWriteErrorCode(errno);
  WriteIntoFile(
      shown, path, static_cast<std::size_t>(status.st_size),
      [&](int to) { return CopyFile(from, to, writer); }, writer);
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

// How a path is to be written.
enum class Way {
  Temporary,   // a temporary file beside it, renamed over it
  IntoFile,    // into the existing regular file itself
  Direct,      // a device or pipe, written where it is
  Descriptor,  // one of the process's open descriptors, written as it is open
};

struct Destination {
  std::filesystem::path target;  // the path with its symbolic links followed
  bool exists = false;
  struct stat existing {};
  Way way = Way::Temporary;
  int descriptor = -1;  // Way::Descriptor
};

// A descriptor of our own for the named one, so that closing it leaves the shell's open.
int DuplicateNamed(const std::filesystem::path& shown, int descriptor) {
  const int fd = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) ThrowCannotCreate(shown, errno == EBADF ? ENOENT : errno);
  return fd;
}

// Everything that can be refused before a byte is written. Throws EWriteError.
Destination Examine(const std::filesystem::path& path) {
  Destination destination;
  if (path.empty()) ThrowCannotCreate(path, ENOENT);
  destination.descriptor = NamedDescriptor(path);
  if (destination.descriptor >= 0) {
    destination.way = Way::Descriptor;
    return destination;
  }
  if (const int error = ResolveLinks(path, destination.target); error != 0) {
    ThrowCannotCreate(path, error);
  }
  const std::filesystem::path& target = destination.target;
  destination.exists = ::stat(target.c_str(), &destination.existing) == 0;
  const bool exists = destination.exists;
  if (exists && S_ISDIR(destination.existing.st_mode)) ThrowCannotCreate(path, EISDIR);
  if (exists && !S_ISREG(destination.existing.st_mode)) {
    destination.way = Way::Direct;
    return destination;
  }
  if (!target.has_filename()) ThrowCannotCreate(path, EISDIR);
  // Replacing a file one may not write would get round its protection.
  if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
    ThrowCannotCreate(path, errno);
  }
  // Renaming a new file over one with other names would split it from them.
  destination.way = exists && destination.existing.st_nlink > 1 ? Way::IntoFile : Way::Temporary;
  return destination;
}

// Keep the replaced file's owner and permissions, as far as we may; failing that, the new
// file is simply ours with the default permissions.
void TakeOwnerAndPermissions(int fd, const Destination& destination) {
  if (!destination.exists) return;
  const struct stat& existing = destination.existing;
  if (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) {
    (void)::fchown(fd, existing.st_uid, existing.st_gid);
  }
  (void)::fchmod(fd, existing.st_mode & 0777);
}

// The rename itself reaches the disk with the folder; a failure here loses nothing that a
// crash right after the call would not.
void SyncFolder(const std::filesystem::path& target) {
  const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
  const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd >= 0) {
    (void)::fsync(folderFd);
    ::close(folderFd);
  }
}

}  // namespace

void TakeClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is taken: this one, the ones below being open by now.
    const int opened = ::open("/dev/null", (fd == 0 ? O_WRONLY : O_RDONLY) | O_NOCTTY);
    if (opened >= 0 && opened != fd) ::close(opened);
  }
}

void WriteFileSafely(const std::filesystem::path& path, std::span<const std::byte> data,
                     const FileWriteCalls& calls) {
  const Writer writer(calls);
  const Destination destination = Examine(path);
  const std::filesystem::path& target = destination.target;
  const bool exists = destination.exists;
  if (destination.way == Way::Direct) {
    WriteInPlace(target, data, writer);
    return;
  }
  if (destination.way == Way::Descriptor) {
    const int fd = DuplicateNamed(path, destination.descriptor);
    const int writeError = writer.WriteAll(fd, data);
    const int closeError = writer.Close(fd);
    if (writeError != 0) ThrowWriteErrorCode(writeError);
    if (closeError != 0) ThrowWriteErrorCode(closeError);
    return;
  }
  if (destination.way == Way::IntoFile) {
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
  TakeOwnerAndPermissions(fd, destination);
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
  SyncFolder(target);
}

struct SafeFileStream::State {
  explicit State(const FileWriteCalls& c) : calls(c), writer(calls) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    if (fd >= 0) ::close(fd);
  }

  FileWriteCalls calls;
  Writer writer;
  std::filesystem::path shown;
  Destination destination;
  TemporaryFile temporary;
  // The temporary file, the spool of a file written into itself, or the device.
  int fd = -1;
  // The spool when the system has no unnamed temporary file to give.
  bool spoolInMemory = false;
  std::vector<std::byte> held;
  bool committed = false;
};

SafeFileStream::SafeFileStream(const std::filesystem::path& path, const FileWriteCalls& calls)
    : state_(std::make_unique<State>(calls)) {
  State& s = *state_;
  s.shown = path;
  s.destination = Examine(path);
  const std::filesystem::path& target = s.destination.target;
  switch (s.destination.way) {
    case Way::Direct:
      s.fd = OpenDirect(target);
      if (s.fd < 0) ThrowCannotCreate(target, errno);
      return;
    case Way::Descriptor:
      s.fd = DuplicateNamed(path, s.destination.descriptor);
      s.destination.way = Way::Direct;
      return;
    case Way::Temporary:
      s.fd = s.temporary.Create(target, s.writer);
      if (s.fd >= 0) {
        TakeOwnerAndPermissions(s.fd, s.destination);
        return;
      }
      if (!s.destination.exists || !FolderRefused(-s.fd)) ThrowCannotCreate(path, -s.fd);
      s.destination.way = Way::IntoFile;
      break;
    case Way::IntoFile:
      break;
  }
  // Written into the file itself: the file is truncated only once the whole content is at
  // hand, so until then it keeps what it held. An unnamed file leaves nothing behind even if
  // the program is killed.
  std::error_code error;
  const std::filesystem::path spoolFolder = std::filesystem::temp_directory_path(error);
  s.fd = error ? -1 : ::open(spoolFolder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  s.spoolInMemory = s.fd < 0;
}

SafeFileStream::~SafeFileStream() = default;

const std::filesystem::path& SafeFileStream::TemporaryPath() const {
  return state_->temporary.Path();
}

void SafeFileStream::Write(std::span<const std::byte> data) {
  State& s = *state_;
  if (s.spoolInMemory) {
    s.held.insert(s.held.end(), data.begin(), data.end());
    return;
  }
  if (const int error = s.writer.WriteAll(s.fd, data); error != 0) ThrowWriteErrorCode(error);
}

void SafeFileStream::Commit() {
  State& s = *state_;
  const std::filesystem::path& target = s.destination.target;
  s.committed = true;
  if (s.destination.way == Way::Direct) {
    const int error = s.writer.Close(s.fd);
    s.fd = -1;
    if (error != 0) ThrowWriteErrorCode(error);
    return;
  }
  if (s.destination.way == Way::IntoFile) {
    if (s.spoolInMemory) {
      WriteIntoFile(s.shown, target, s.held, s.writer);
      std::vector<std::byte>().swap(s.held);
    } else {
      CopyIntoFile(s.shown, target, s.fd, s.writer);
    }
    return;
  }

  int error = s.writer.Sync(s.fd);
  const int closeError = s.writer.Close(s.fd);
  s.fd = -1;
  if (error == 0) error = closeError;
  if (error != 0) ThrowWriteErrorCode(error);
  if (::rename(s.temporary.Path().c_str(), target.c_str()) != 0) {
    const int renameError = errno;
    // A sticky folder lets us add the temporary file but not replace another user's file.
    if (!s.destination.exists || !FolderRefused(renameError)) {
      ThrowCannotCreate(s.shown, renameError);
    }
    s.fd = ::open(s.temporary.Path().c_str(), O_RDONLY | O_CLOEXEC);
    if (s.fd < 0) ThrowCannotCreate(s.shown, renameError);
    CopyIntoFile(s.shown, target, s.fd, s.writer);
    return;
  }
  s.temporary.Release();
  SyncFolder(target);
}

}  // namespace frames
