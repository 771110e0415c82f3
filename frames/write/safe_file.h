#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>

// Writing a whole file so that a failure never leaves a half-written file behind nor costs
// the user the file that was there.
namespace frames {

// The calls through which the data reach the disk. Tests put failing ones in their place to
// reproduce a full disk, a failing close or a folder that refuses new files (which root,
// running the tests, would not meet); an empty function stands for the system call.
struct FileWriteCalls {
  std::function<std::ptrdiff_t(int fd, const void* data, std::size_t size)> write{};
  std::function<int(int fd)> fsync{};
  std::function<int(int fd)> close{};
  // Opens the temporary file and a file written in place.
  std::function<int(const char* path, int flags, mode_t mode)> open{};
  std::function<int(int fd, off_t length)> truncate{};
  // Reserves the disk space for `length` bytes from the start without changing the file's
  // size or content (fallocate with FALLOC_FL_KEEP_SIZE).
  std::function<int(int fd, off_t length)> reserve{};
};

// Writes `data` as the whole content of `path`.
// - A regular file or a new one: written to a temporary file in the same folder, flushed to
//   the disk, then renamed over the path, so the path holds either the old or the complete
//   new file. A new file gets the permissions 0666 less the umask, a replaced one keeps its
//   own. The temporary file is removed on every failure.
// - An existing regular file with more than one hard link, or one whose folder refuses the
//   temporary file or the rename (no write permission there, a sticky folder): written into
//   the file itself, so its other names, its owner and its permissions stay. The disk space
//   for the whole new content is reserved first, and only then is the file overwritten from
//   its start, cut to the new size and flushed to the disk; where the space cannot be
//   reserved (a full disk, a file system that cannot reserve) the file is left untouched and
//   the write fails. Once overwriting has begun, only a failing disk can harm the file.
// - A symbolic link: the file it leads to is written as above; the link stays.
// - One of the process's open descriptors named as a file (/dev/stdout, /dev/stderr,
//   /dev/fd/N, /proc/self/fd/N): written into that descriptor as it is open, at its offset
//   (appending where it appends), whatever it leads to; never renamed over.
// - Anything else that exists (a device, a named pipe): written directly, never renamed over.
// Throws EWriteError "ファイル "<path>" を作成できません。<reason>" when the file cannot be
// created (no such folder, no permission, a folder at the path) and
// "ストリームへの書き込みエラー: <reason>" when writing, flushing or closing fails.
void WriteFileSafely(const std::filesystem::path& path, std::span<const std::byte> data,
                     const FileWriteCalls& calls = {});

// Gives each of the standard descriptors 0, 1 and 2 that the program was started without a
// stand-in on /dev/null, open the wrong way round (0 for writing, 1 and 2 for reading), so
// that using it still fails as a closed one does, while no file the program opens takes its
// number: a message meant for standard error would otherwise land in the GIF being written.
// Call it first thing, before any thread or file exists.
void TakeClosedStandardDescriptors();

// A file written piece by piece, as it is produced, with the guarantees of WriteFileSafely:
// until Commit returns, the path keeps what it held (or stays absent), and a stream destroyed
// without Commit leaves no temporary file behind.
// - A regular file or a new one: the pieces go into the temporary file beside it, which
//   Commit flushes and renames over the path. When the folder refuses the rename (a sticky
//   folder), Commit copies the temporary file into the file itself.
// - An existing regular file with more than one hard link, or one whose folder refuses the
//   temporary file: the pieces are held in an unnamed file of the system's temporary folder
//   (or, failing that, in memory) and Commit writes them into the file itself, truncating it
//   only then.
// - A symbolic link: the file it leads to, as above.
// - An open descriptor named as a file, or anything else that exists (a device, a named
//   pipe): written as the pieces come; what has gone into a pipe cannot be taken back, so a
//   failure there is only reported.
// Throws EWriteError with WriteFileSafely's messages: the constructor when the file cannot be
// created, Write and Commit when writing, flushing or closing fails.
class SafeFileStream {
 public:
  explicit SafeFileStream(const std::filesystem::path& path, const FileWriteCalls& calls = {});
  SafeFileStream(const SafeFileStream&) = delete;
  SafeFileStream& operator=(const SafeFileStream&) = delete;
  ~SafeFileStream();

  void Write(std::span<const std::byte> data);
  // Puts the complete file in place. Write and Commit may not be called after it.
  void Commit();

  // The temporary file the pieces go into until Commit renames it; empty when there is none
  // (written in place or into a device) and once it is renamed. For a signal handler that
  // must remove it when the program is stopped.
  const std::filesystem::path& TemporaryPath() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace frames
