#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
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
};

// Writes `data` as the whole content of `path`.
// - A regular file or a new one: written to a temporary file in the same folder, flushed to
//   the disk, then renamed over the path, so the path holds either the old or the complete
//   new file. A new file gets the permissions 0666 less the umask, a replaced one keeps its
//   own. The temporary file is removed on every failure.
// - An existing regular file with more than one hard link, or one whose folder refuses the
//   temporary file or the rename (no write permission there, a sticky folder): written into
//   the file itself (truncated, written, flushed to the disk), so its other names, its owner
//   and its permissions stay. A failure there can leave the file incomplete; `data` is
//   complete before this starts, so only the disk can fail.
// - A symbolic link: the file it leads to is written as above; the link stays.
// - Anything else that exists (a device, a named pipe): written directly, never renamed over.
// Throws EWriteError "ファイル "<path>" を作成できません。<reason>" when the file cannot be
// created (no such folder, no permission, a folder at the path) and
// "ストリームへの書き込みエラー: <reason>" when writing, flushing or closing fails.
void WriteFileSafely(const std::filesystem::path& path, std::span<const std::byte> data,
                     const FileWriteCalls& calls = {});

}  // namespace frames
