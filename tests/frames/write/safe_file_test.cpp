/*
 * Tests frames::WriteFileSafely, which writes a whole byte buffer to a path, and
 * frames::SafeFileStream, which takes the content piece by piece and writes it on Commit, so that
 * a failure leaves the old content where it was. Each test writes into a fresh temporary folder,
 * then checks the content, permission bits, inode, link count and the folder's entry names, so
 * that a leftover temporary file shows up. Many tests pass a frames::FileWriteCalls whose open,
 * write, truncate, reserve, fsync or close members stand in for the system calls to force errno
 * values, short writes or interruptions. Members left empty keep the real calls, as the cases
 * built from {} show. Failures are expected as frames::EWriteError whose message embeds the text
 * from frames::SystemErrorText.
 */
#include "frames/write/safe_file.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "frames/errors.h"
#include "frames/system_error_text.h"
#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;
using test_support::ReadText;
using testing::StrEq;
using testing::ThrowsMessage;

// Bytes follow i*31+7 reduced mod 256, so i=0 gives 7, i=1 gives 38 and i=9 gives 286-256=30. The
// pattern depends only on the index, so Data(100) equals the first 100 bytes of any longer Data
// buffer.
std::vector<std::byte> Data(std::size_t size) {
  std::vector<std::byte> data(size);
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::byte>(i * 31 + 7);
  return data;
}

// Expected messages take the reason from the same function the code under test uses, so they match
// this system's wording for each errno.
std::string Reason(int error) { return frames::SystemErrorText(error); }

// The message expected whenever the path cannot be opened or created: the quoted path, then the
// reason text.
std::string CannotCreate(const fs::path& path, int error) {
  return "ファイル \"" + path.string() + "\" を作成できません。" + Reason(error);
}

// Each test gets its own TempDir in folder_, so the entry-name checks see only what that test
// made.
class WriteFileSafely : public testing::Test {
 protected:
  static std::string AsText(const std::vector<std::byte>& data) {
    // Reinterprets the bytes as chars so that they compare directly with the std::string that
    // ReadText returns.
    return std::string(reinterpret_cast<const char*>(data.data()), data.size());
  }
  static unsigned Mode(const fs::path& path) {
    // This is EXPECT_EQ and not ASSERT_EQ because gtest's ASSERT macros cannot be used in a
    // function that returns a value.
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
    // The 07777 mask drops the file-type bits and keeps the permission, setuid, setgid and sticky
    // bits.
    return status.st_mode & 07777;
  }
  // The expected vectors in the tests are written in sorted order, so these comparisons rely on
  // EntryNames listing names that way.
  std::vector<std::string> Names() const { return test_support::EntryNames(folder_.Path()); }

  test_support::TempDir folder_;
};

TEST_F(WriteFileSafely, CreatesANewFileWithTheUmaskPermissions) {
  // The umask is process-wide, so it is put back right after the write and before any assertion
  // can end the test. With 027, a 0666 creation mode gives 0666 & ~027 = 0640, the mode checked
  // below.
  const mode_t old = ::umask(027);
  const fs::path path = folder_ / "new.gif";
  const std::vector<std::byte> data = Data(100'000);
  frames::WriteFileSafely(path, data);
  ::umask(old);
  EXPECT_EQ(ReadText(path), AsText(data));
  EXPECT_EQ(Mode(path), 0640u);
  EXPECT_EQ(Names(), std::vector<std::string>{"new.gif"});
}

// The old content is longer than the 10 new bytes, so a leftover tail would show up in the
// comparison. The mode 0604 differs from what a umask would give, so keeping it shows that the
// permissions were carried over.
TEST_F(WriteFileSafely, ReplacesAFileKeepingItsPermissions) {
  const fs::path path = folder_ / "old.gif";
  { std::ofstream(path) << "a much longer old content than the new one"; }
  ASSERT_EQ(::chmod(path.c_str(), 0604), 0);
  const std::vector<std::byte> data = Data(10);
  frames::WriteFileSafely(path, data);
  EXPECT_EQ(ReadText(path), AsText(data));
  EXPECT_EQ(Mode(path), 0604u);
  EXPECT_EQ(Names(), std::vector<std::string>{"old.gif"});
}

// Comparing the inode tells whether the path still names the same file, written in place, or a new
// file renamed over it. The link count, owner, group and mode show what that write kept.
struct FileIdentity {
  ino_t inode;
  nlink_t links;
  uid_t owner;
  gid_t group;
  mode_t mode;
};

FileIdentity Identity(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0);
  // The mode is masked like Mode() so that it compares against plain octal permission values.
  return {status.st_ino, status.st_nlink, status.st_uid, status.st_gid, status.st_mode & 07777};
}

// A folder that refuses new files, as one without write permission does, for a process that
// root's permissions would otherwise let through.
frames::FileWriteCalls FolderRefusingNewFiles(int error, int* refused) {
  // Only opens that could create a file are refused. Opening an existing file without O_CREAT
  // still reaches the real ::open, so the in-place route can still succeed.
  frames::FileWriteCalls calls;
  calls.open = [error, refused](const char* path, int flags, mode_t mode) {
    if ((flags & O_CREAT) != 0) {
      // The counter lets a test check that creating a file was really tried before the write went
      // in place.
      ++*refused;
      errno = error;
      return -1;
    }
    return ::open(path, flags, mode);
  };
  return calls;
}

TEST_F(WriteFileSafely, ReplacingAFileKeepsItsOwnerWhereThatIsAllowed) {
  // chown to another user needs root, so the test runs only as root.
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file away";
  const fs::path path = folder_ / "theirs.gif";
  { std::ofstream(path) << "someone else's file"; }
  // The owner and group ids are arbitrary. They only need to differ from the process's own ids, so
  // that a file made fresh by this process would show a different owner.
  ASSERT_EQ(::chown(path.c_str(), 4321, 4322), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  const std::vector<std::byte> data = Data(3000);
  frames::WriteFileSafely(path, data);
  EXPECT_EQ(ReadText(path), AsText(data));
  const FileIdentity after = Identity(path);
  EXPECT_EQ(after.owner, 4321u);
  EXPECT_EQ(after.group, 4322u);
  EXPECT_EQ(after.mode, 0640u);
}

// Replacing a file that has a second name would leave that name with the old content. The expected
// result is the same inode with the link count still 2, and new content under both names.
TEST_F(WriteFileSafely, AHardLinkedFileIsWrittenInPlaceAndKeepsItsOtherNames) {
  const fs::path path = folder_ / "a.gif";
  { std::ofstream(path) << "a much longer old content than the new one"; }
  ASSERT_EQ(::chmod(path.c_str(), 0604), 0);
  fs::create_hard_link(path, folder_ / "b.gif");
  const FileIdentity before = Identity(path);

  const std::vector<std::byte> data = Data(10);
  frames::WriteFileSafely(path, data);
  EXPECT_EQ(ReadText(path), AsText(data));
  EXPECT_EQ(ReadText(folder_ / "b.gif"), AsText(data));
  const FileIdentity after = Identity(path);
  EXPECT_EQ(after.inode, before.inode);
  EXPECT_EQ(after.links, 2u);
  EXPECT_EQ(after.owner, before.owner);
  EXPECT_EQ(after.group, before.group);
  EXPECT_EQ(after.mode, 0604u);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.gif", "b.gif"}));
}

TEST_F(WriteFileSafely, AWritableFileInAFolderThatRefusesNewFilesIsWrittenInPlace) {
  const fs::path path = folder_ / "mine.gif";
  { std::ofstream(path) << "old content"; }
  const FileIdentity before = Identity(path);
  const std::vector<std::byte> data = Data(50'000);
  // Both errno values must lead to the in-place route. With refused at least 1, the temporary file
  // was tried first.
  for (const int error : {EACCES, EPERM}) {
    SCOPED_TRACE(error);
    int refused = 0;
    frames::WriteFileSafely(path, data, FolderRefusingNewFiles(error, &refused));
    EXPECT_GE(refused, 1);
    EXPECT_EQ(ReadText(path), AsText(data));
    EXPECT_EQ(Identity(path).inode, before.inode);
  }
  // A new file there cannot be made at all.
  int refused = 0;
  // A path with no existing file has no in-place route, so the refused create is reported against
  // the new path itself.
  EXPECT_THAT(
      [&] {
        frames::WriteFileSafely(folder_ / "new.gif", data,
                                FolderRefusingNewFiles(EACCES, &refused));
      },
      ThrowsMessage<frames::EWriteError>(StrEq(CannotCreate(folder_ / "new.gif", EACCES))));
  // Nor does another failure to create the temporary file fall back to writing in place.
  EXPECT_THAT(
      [&] { frames::WriteFileSafely(path, Data(5), FolderRefusingNewFiles(ENOSPC, &refused)); },
      ThrowsMessage<frames::EWriteError>(StrEq(CannotCreate(path, ENOSPC))));
  // The file still holds the 50,000 bytes from the loop above: the ENOSPC failure left it
  // untouched and did not truncate it.
  EXPECT_EQ(ReadText(path), AsText(data));
  EXPECT_EQ(Names(), std::vector<std::string>{"mine.gif"});
}

// A folder that is really read-only. Root ignores the missing write bit, so the test cannot show
// anything when run as root.
TEST_F(WriteFileSafely, AWritableFileInAReadOnlyFolderIsWrittenInPlace) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
  fs::create_directory(folder_ / "locked");
  const fs::path path = folder_ / "locked" / "mine.gif";
  { std::ofstream(path) << "old content"; }
  const FileIdentity before = Identity(path);
  ASSERT_EQ(::chmod((folder_ / "locked").c_str(), 0555), 0);
  const std::vector<std::byte> data = Data(5000);
  frames::WriteFileSafely(path, data);
  // The write bit goes back before the content checks, so that TempDir can still remove the folder
  // if an EXPECT fails.
  ASSERT_EQ(::chmod((folder_ / "locked").c_str(), 0755), 0);
  EXPECT_EQ(ReadText(path), AsText(data));
  EXPECT_EQ(Identity(path).inode, before.inode);
  EXPECT_EQ(test_support::EntryNames(folder_ / "locked"), std::vector<std::string>{"mine.gif"});
}

TEST_F(WriteFileSafely, FailuresWritingInPlaceAreWriteErrors) {
  // The returned generic lambda takes any arguments, so one helper can stand in for calls with
  // different signatures, such as fsync(int) and open(path, flags, mode).
  const auto failWith = [](int error) {
    return [error](auto...) {
      errno = error;
      return -1;
    };
  };
  struct Case {
    const char* name;
    frames::FileWriteCalls calls;
    std::string message;
  };
  Case cases[] = {
      {"truncating fails", {}, "ストリームへの書き込みエラー: " + Reason(EIO)},
      {"disk full", {}, "ストリームへの書き込みエラー: " + Reason(ENOSPC)},
      {"fsync fails", {}, "ストリームへの書き込みエラー: " + Reason(EIO)},
      {"close fails", {}, "ストリームへの書き込みエラー: " + Reason(EDQUOT)},
  };
  // The file below has two names, so every case takes the in-place route. These overrides fail the
  // truncate, write, fsync and close steps of that route.
  cases[0].calls.truncate = [](int, off_t) {
    errno = EIO;
    return -1;
  };
  cases[1].calls.write = [](int, const void*, std::size_t) -> std::ptrdiff_t {
    errno = ENOSPC;
    return -1;
  };
  cases[2].calls.fsync = failWith(EIO);
  // The real descriptor is closed before the failure is reported, so the failing case does not
  // leave it open.
  cases[3].calls.close = [](int fd) {
    ::close(fd);
    errno = EDQUOT;
    return -1;
  };
  const fs::path path = folder_ / "linked.gif";
  { std::ofstream(path) << "old"; }
  fs::create_hard_link(path, folder_ / "other.gif");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT([&] { frames::WriteFileSafely(path, Data(1000), c.calls); },
                ThrowsMessage<frames::EWriteError>(StrEq(c.message)));
    // After each failure the second name is still there and no temporary entry was added.
    EXPECT_EQ(Identity(path).links, 2u);
    EXPECT_EQ(Names(), (std::vector<std::string>{"linked.gif", "other.gif"}));
  }
  // A file that cannot be opened for writing is one that cannot be created.
  frames::FileWriteCalls refused;
  // An open that fails outright, with EROFS here, is reported with the same message as a file that
  // cannot be created.
  refused.open = failWith(EROFS);
  EXPECT_THAT([&] { frames::WriteFileSafely(path, Data(10), refused); },
              ThrowsMessage<frames::EWriteError>(StrEq(CannotCreate(path, EROFS))));
}

// A file written into itself is not touched until the space for all of the new content is
// reserved: where it cannot be (a full disk, a file system that cannot promise space) the old
// content and its other names stay, and the write fails.
TEST_F(WriteFileSafely, AFileWrittenInPlaceStaysWhenTheSpaceCannotBeReserved) {
  struct Case {
    const char* name;
    int error;
    std::string message;
  };
  const fs::path path = folder_ / "linked.gif";
  // ENOSPC and EDQUOT give the plain write-error message. EOPNOTSUPP, where the file system cannot
  // promise the space, gives a separate message that names the path.
  const Case cases[] = {
      {"disk full", ENOSPC, "ストリームへの書き込みエラー: " + Reason(ENOSPC)},
      {"over quota", EDQUOT, "ストリームへの書き込みエラー: " + Reason(EDQUOT)},
      {"cannot reserve", EOPNOTSUPP,
       "ファイル \"" + path.string() + "\" をその場で書き換えられません（領域を予約できません）。" +
           Reason(EOPNOTSUPP)},
  };
  { std::ofstream(path) << "old content"; }
  fs::create_hard_link(path, folder_ / "other.gif");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    frames::FileWriteCalls calls;
    bool wrote = false;
    // c is captured by reference; it stays valid because the loop variable lives until each
    // iteration ends.
    calls.reserve = [&c](int, off_t) {
      errno = c.error;
      return -1;
    };
    // The flag records any call to write. After the reserve failure it must stay false: not one
    // byte reached the file.
    calls.write = [&wrote](int fd, const void* data, std::size_t size) -> std::ptrdiff_t {
      wrote = true;
      return ::write(fd, data, size);
    };
    EXPECT_THAT([&] { frames::WriteFileSafely(path, Data(5000), calls); },
                ThrowsMessage<frames::EWriteError>(StrEq(c.message)));
    EXPECT_FALSE(wrote);
    EXPECT_EQ(ReadText(path), "old content");
    EXPECT_EQ(Identity(path).links, 2u);
    // The same when the content came piece by piece.
    EXPECT_THAT(
        [&] {
          // The stream path has to hit the same reserve step at Commit and fail with the same
          // message.
          frames::SafeFileStream stream(path, calls);
          stream.Write(Data(5000));
          stream.Commit();
        },
        ThrowsMessage<frames::EWriteError>(StrEq(c.message)));
    EXPECT_EQ(ReadText(path), "old content");
    EXPECT_EQ(Names(), (std::vector<std::string>{"linked.gif", "other.gif"}));
  }
}

// The same on a real full disk: a small tmpfs holding a hard-linked GIF, and more new content
// than fits beside it.
TEST_F(WriteFileSafely, AHardLinkedFileOnAFullDiskKeepsItsContent) {
  const fs::path mount = folder_ / "tiny";
  fs::create_directory(mount);
  // Mounting a tmpfs needs root and a working mount command. Either one missing skips the test
  // instead of failing it.
  if (::geteuid() != 0 ||
      std::system(
          ("mount -t tmpfs -o size=300k tmpfs " + mount.string() + " 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
  }
  // The destructor unmounts the tmpfs when the test leaves this scope, whether by finishing, by a
  // failed assertion or by an exception.
  struct Unmount {
    fs::path at;
    ~Unmount() { (void)std::system(("umount " + at.string()).c_str()); }
  } unmount{mount};
  const fs::path path = mount / "old.gif";
  const std::vector<std::byte> old = Data(50'000);
  {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(old.data()), 50'000);
  }
  fs::create_hard_link(path, mount / "old2.gif");
  // The old 50,000 bytes plus these 870,000 cannot fit in 300k, so reserving space for all of the
  // new content fails with ENOSPC.
  const std::vector<std::byte> big = Data(870'000);
  for (const bool streamed : {false, true}) {
    SCOPED_TRACE(streamed ? "streamed" : "whole");
    EXPECT_THAT(
        [&] {
          // Both branches end as a void lambda. Returning the void call just skips the streamed
          // branch.
          if (!streamed) return frames::WriteFileSafely(path, big);
          frames::SafeFileStream stream(path);
          stream.Write(big);
          stream.Commit();
        },
        ThrowsMessage<frames::EWriteError>(
            StrEq("ストリームへの書き込みエラー: " + Reason(ENOSPC))));
    // Both names still read the full old content after each failed attempt, so the failure
    // truncated neither of them.
    EXPECT_EQ(ReadText(path), AsText(old));
    EXPECT_EQ(ReadText(mount / "old2.gif"), AsText(old));
  }
  // What fits is written, cut to its size.
  const std::vector<std::byte> small = Data(20'000);
  // 20,000 bytes fit, so the in-place write succeeds. The second name shows the new content, cut
  // to its 20,000 bytes.
  frames::WriteFileSafely(path, small);
  EXPECT_EQ(ReadText(mount / "old2.gif"), AsText(small));
}

// A descriptor the process has open, named as a file, is written as it is open: after what
// it holds when it appends, into a pipe as a pipe; the file it leads to is not replaced.
TEST_F(WriteFileSafely, ANamedDescriptorIsWrittenAsItIsOpen) {
  const fs::path log = folder_ / "app.bin";
  { std::ofstream(log) << "log\n"; }
  // Opened with O_APPEND, so every write through this descriptor lands after the current end of
  // the file.
  const int appending = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(appending, 0);
  const FileIdentity before = Identity(log);
  const std::vector<std::byte> data = Data(3000);
  std::string expected = "log\n";
  // Three names for the same open descriptor. Each name gets two 3000-byte writes, so the log ends
  // as 4 + 6*3000 = 18,004 bytes.
  for (const std::string& name :
       {"/dev/fd/" + std::to_string(appending), "/proc/self/fd/" + std::to_string(appending),
        "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(appending)}) {
    SCOPED_TRACE(name);
    frames::WriteFileSafely(name, data);
    expected += AsText(data);
    EXPECT_EQ(ReadText(log), expected);
    frames::SafeFileStream stream(name);
    stream.Write(data);
    stream.Commit();
    expected += AsText(data);
    EXPECT_EQ(ReadText(log), expected);
    // An empty temporary path shows the stream wrote straight through the descriptor rather than
    // through a file beside it.
    EXPECT_TRUE(stream.TemporaryPath().empty());
  }
  // The log file kept its inode and no other entry appeared, so nothing was renamed over it.
  EXPECT_EQ(Identity(log).inode, before.inode);
  EXPECT_EQ(Names(), std::vector<std::string>{"app.bin"});
  // Still open for the caller.
  EXPECT_EQ(::write(appending, "end", 3), 3);
  ::close(appending);

  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  // The pipe's write end, named through /dev/fd, gets the bytes as a pipe would; nothing tries to
  // replace it.
  frames::WriteFileSafely("/dev/fd/" + std::to_string(ends[1]), Data(100));
  ::close(ends[1]);
  std::vector<std::byte> got(200);
  // One read asks for up to 200 bytes. Getting exactly 100 shows the whole write arrived and
  // nothing more.
  const ssize_t read = ::read(ends[0], got.data(), got.size());
  ::close(ends[0]);
  ASSERT_EQ(read, 100);
  got.resize(100);
  EXPECT_EQ(got, Data(100));

  // A descriptor that is not open is a file that cannot be created.
  EXPECT_THAT([] { frames::WriteFileSafely("/dev/fd/999", Data(10)); },
              ThrowsMessage<frames::EWriteError>(StrEq(CannotCreate("/dev/fd/999", ENOENT))));
}

TEST_F(WriteFileSafely, WritesThroughSymbolicLinksAndKeepsThem) {
  fs::create_directory(folder_ / "real");
  const fs::path target = folder_ / "real" / "target.gif";
  { std::ofstream(target) << "old"; }
  // A relative chain: chain.gif leads to link.gif, and link.gif leads to real/target.gif.
  fs::create_symlink("real/target.gif", folder_ / "link.gif");
  fs::create_symlink("link.gif", folder_ / "chain.gif");
  // This link points at a file that does not exist yet.
  fs::create_symlink("real/later.gif", folder_ / "dangling.gif");

  const std::vector<std::byte> data = Data(5000);
  // Writing through the chain must change only the final target. Both links stay links and are not
  // replaced by regular files.
  frames::WriteFileSafely(folder_ / "chain.gif", data);
  EXPECT_TRUE(fs::is_symlink(folder_ / "chain.gif"));
  EXPECT_TRUE(fs::is_symlink(folder_ / "link.gif"));
  EXPECT_EQ(ReadText(target), AsText(data));

  // A link to a file not made yet: the file appears where the link leads.
  frames::WriteFileSafely(folder_ / "dangling.gif", data);
  // The dangling link stays a link, and the file is created where it points, inside real.
  EXPECT_TRUE(fs::is_symlink(folder_ / "dangling.gif"));
  EXPECT_EQ(ReadText(folder_ / "real" / "later.gif"), AsText(data));
  EXPECT_EQ(Names(), (std::vector<std::string>{"chain.gif", "dangling.gif", "link.gif", "real"}));

  // A link that points at itself never resolves, so the write fails with ELOOP as a file that
  // cannot be created.
  fs::create_symlink("loop.gif", folder_ / "loop.gif");
  EXPECT_THAT([&] { frames::WriteFileSafely(folder_ / "loop.gif", data); },
              ThrowsMessage<frames::EWriteError>(StrEq(CannotCreate(folder_ / "loop.gif", ELOOP))));
}

TEST_F(WriteFileSafely, RefusesPathsItCannotCreate) {
  fs::create_directory(folder_ / "sub");
  { std::ofstream(folder_ / "sub" / "inside") << "x"; }
  fs::create_symlink("sub", folder_ / "to-sub");
  const std::vector<std::byte> data = Data(10);
  // paths and errors are matched by index: a missing parent folder, a folder, a link to a folder,
  // and the empty path.
  const fs::path paths[] = {folder_ / "missing" / "a.gif", folder_ / "sub", folder_ / "to-sub",
                            fs::path()};
  const int errors[] = {ENOENT, EISDIR, EISDIR, ENOENT};
  for (std::size_t i = 0; i < std::size(paths); ++i) {
    SCOPED_TRACE(paths[i]);
    EXPECT_THAT([&] { frames::WriteFileSafely(paths[i], data); },
                ThrowsMessage<frames::EWriteError>(StrEq(CannotCreate(paths[i], errors[i]))));
  }
  // Nothing inside the folder was touched, and no entry was added beside it.
  EXPECT_EQ(ReadText(folder_ / "sub" / "inside"), "x");
  EXPECT_EQ(Names(), (std::vector<std::string>{"sub", "to-sub"}));
}

TEST_F(WriteFileSafely, AFullDeviceIsAWriteErrorAndStaysADevice) {
  // /dev/full reports ENOSPC on every write. The test needs the device to exist and skips without
  // it.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  EXPECT_THAT(
      [] { frames::WriteFileSafely("/dev/full", Data(10)); },
      ThrowsMessage<frames::EWriteError>(StrEq("ストリームへの書き込みエラー: " + Reason(ENOSPC))));
  // The device is still a character device afterwards, so it was written to and not replaced by a
  // regular file.
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

TEST_F(WriteFileSafely, FailuresAfterCreatingLeaveTheOldFileAndNoTemporaryFile) {
  struct Case {
    const char* name;
    frames::FileWriteCalls calls;
    std::string message;
  };
  // Shared by the short-write case and reset before each case, so that each case's first write is
  // again a partial one.
  int writes = 0;
  const auto failWith = [](int error) {
    return [error](int, const void*, std::size_t) -> std::ptrdiff_t {
      errno = error;
      return -1;
    };
  };
  // The file has a single name and its folder takes new files, so these cases go through a
  // temporary file. Each failure must remove that file and leave the original as it was.
  const Case cases[] = {
      {"disk full at once",
       {.write = failWith(ENOSPC)},
       "ストリームへの書き込みエラー: " + Reason(ENOSPC)},
      {"disk full after a short write",
       {.write = [&writes](int fd, const void* data, std::size_t size) -> std::ptrdiff_t {
         // The first call writes half of what it was asked for. The next call fails with ENOSPC,
         // after the temporary file already holds some bytes.
         if (writes++ == 0) return ::write(fd, data, size / 2);
         errno = ENOSPC;
         return -1;
       }},
       "ストリームへの書き込みエラー: " + Reason(ENOSPC)},
      {"nothing written, no reason",
       {.write = [](int, const void*, std::size_t) -> std::ptrdiff_t { return 0; }},
       "ストリームへの書き込みエラー"},
      {"fsync fails",
       {.fsync =
            [](int) {
              errno = EIO;
              return -1;
            }},
       "ストリームへの書き込みエラー: " + Reason(EIO)},
      {"close fails",
       {.close =
            [](int fd) {
              ::close(fd);
              errno = EDQUOT;
              return -1;
            }},
       "ストリームへの書き込みエラー: " + Reason(EDQUOT)},
  };
  const fs::path path = folder_ / "kept.gif";
  { std::ofstream(path) << "the user's file"; }
  // A mode unlike the umask default, so a failed attempt that changed the permissions would show.
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writes = 0;
    EXPECT_THAT([&] { frames::WriteFileSafely(path, Data(70'000), c.calls); },
                ThrowsMessage<frames::EWriteError>(StrEq(c.message)));
    EXPECT_EQ(ReadText(path), "the user's file");
    EXPECT_EQ(Mode(path), 0600u);
    EXPECT_EQ(Names(), std::vector<std::string>{"kept.gif"});
  }
}

// A cycle of three calls covers an interrupted write and two short ones. The test checks that both
// are retried until every byte is written.
TEST_F(WriteFileSafely, GoesOnAfterShortWritesAndInterruptions) {
  int call = 0;
  frames::FileWriteCalls calls;
  calls.write = [&call](int fd, const void* data, std::size_t size) -> std::ptrdiff_t {
    // Each cycle moves at most 1000 + 1 bytes, so 20,000 bytes need about 20 cycles, around 60
    // calls. Without retries the count would stay far below that.
    switch (call++ % 3) {
      case 0:
        errno = EINTR;
        return -1;
      case 1:
        return ::write(fd, data, std::min<std::size_t>(size, 1000));
      default:
        return ::write(fd, data, std::min<std::size_t>(size, 1));
    }
  };
  calls.fsync = [](int fd) {
    // The flag is static, so only the first fsync through this lambda in the whole process gets
    // EINTR; every later call is a real fsync.
    static bool interrupted = false;
    if (!interrupted) {
      interrupted = true;
      errno = EINTR;
      return -1;
    }
    return ::fsync(fd);
  };
  const std::vector<std::byte> data = Data(20'000);
  frames::WriteFileSafely(folder_ / "slow.gif", data, calls);
  EXPECT_EQ(ReadText(folder_ / "slow.gif"), AsText(data));
  // More than 30 calls proves the writes were really split up and retried.
  EXPECT_GT(call, 30);
}

TEST_F(WriteFileSafely, WritesIntoANamedPipeWithoutReplacingIt) {
  const fs::path pipe = folder_ / "pipe.gif";
  // A FIFO at the target path. It must still be a FIFO afterwards, not a regular file put in its
  // place.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::vector<std::byte> data = Data(200'000);

  // Nobody reading: an error at once rather than a program that hangs.
  EXPECT_THAT([&] { frames::WriteFileSafely(pipe, data); },
              ThrowsMessage<frames::EWriteError>(StrEq(CannotCreate(pipe, ENXIO))));

  std::string received;
  // The reader's blocking open waits for a writer. It then reads until the write end closes and
  // collects everything it receives.
  std::thread reader([&] {
    const int fd = ::open(pipe.c_str(), O_RDONLY);
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
      received.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
  });
  // The reader has to have opened its end before the writer tries.
  bool written = false;
  // Writing fails with ENXIO until the reader has opened its end, so the write is retried every 10
  // ms, at most 500 times.
  for (int i = 0; i < 500 && !written; ++i) {
    try {
      frames::WriteFileSafely(pipe, data);
      written = true;
    } catch (const frames::EWriteError&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  if (!written) {
    // Let the reader see an end instead of waiting for ever.
    const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
    // The open, if it succeeds, releases the reader's blocking open. The close then gives it
    // end-of-file, so the join below returns.
    if (fd >= 0) ::close(fd);
  }
  reader.join();
  EXPECT_TRUE(written);
  EXPECT_EQ(received, AsText(data));
  // The FIFO is still a FIFO, and no other entry was made.
  EXPECT_TRUE(fs::is_fifo(pipe));
  EXPECT_EQ(Names(), std::vector<std::string>{"pipe.gif"});
}

// --- Written piece by piece -----------------------------------------------------------------

using SafeFileStream = WriteFileSafely;

// Every case writes three 30,000-byte pieces, and each case runs twice: once abandoned, once
// committed.
TEST_F(SafeFileStream, ThePathKeepsItsOldContentUntilCommitInEveryWayOfWriting) {
  const std::vector<std::byte> data = Data(90'000);
  // Piece i covers bytes i*30,000 to i*30,000+29,999, so the three pieces together make up data.
  const auto piece = [&](std::size_t i) { return std::span(data).subspan(i * 30'000, 30'000); };
  int refused = 0;
  struct Case {
    const char* name;
    const char* old;  // nullptr: no file there before
    bool hardLink;
    bool symbolicLink;
    frames::FileWriteCalls calls;
  };
  const Case cases[] = {
      {"new file", nullptr, false, false, {}},
      {"replaced file", "old", false, false, {}},
      {"hard-linked file", "old", true, false, {}},
      {"folder refusing new files", "old", false, false, FolderRefusingNewFiles(EACCES, &refused)},
      {"through a symbolic link", "old", false, true, {}},
  };
  // commit false lets the stream be destroyed without Commit. That must leave the old file, or no
  // file at all, and no temporary entry.
  for (const bool commit : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (commit ? ", committed" : ", abandoned"));
      test_support::TempDir folder;
      const fs::path file = folder / "a.gif";
      if (c.old != nullptr) {
        std::ofstream(file) << c.old;
        ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
      }
      if (c.hardLink) fs::create_hard_link(file, folder / "b.gif");
      const fs::path path = c.symbolicLink ? folder / "link.gif" : file;
      if (c.symbolicLink) fs::create_symlink("a.gif", path);
      // The expected names after the stream are the names before it, with one exception:
      // committing a new file adds a.gif.
      std::vector<std::string> names = test_support::EntryNames(folder.Path());
      if (commit && c.old == nullptr) names = {"a.gif"};
      // An empty identity stands in when there is no old file. Inodes are compared only in cases
      // that have one.
      const FileIdentity before = c.old != nullptr ? Identity(file) : FileIdentity{};
      {
        // frames:: is needed because the alias above gives the fixture the name SafeFileStream in
        // this namespace.
        frames::SafeFileStream stream(path, c.calls);
        for (std::size_t i = 0; i < 3; ++i) {
          stream.Write(piece(i));
          if (c.old != nullptr) {
            EXPECT_EQ(ReadText(file), c.old);
          }
          if (c.old == nullptr) {
            EXPECT_FALSE(fs::exists(file));
          }
        }
        if (commit) stream.Commit();
      }
      // A leftover temporary file would appear here as an extra name.
      EXPECT_EQ(test_support::EntryNames(folder.Path()), names) << "a temporary file stayed";
      if (c.symbolicLink) {
        EXPECT_TRUE(fs::is_symlink(path));
      }
      if (!commit) {
        if (c.old != nullptr) {
          EXPECT_EQ(ReadText(file), c.old);
        }
        continue;
      }
      EXPECT_EQ(ReadText(file), AsText(data));
      if (c.old != nullptr) {
        EXPECT_EQ(Mode(file), 0640u);
      }
      // A hard-linked file and a folder that refuses new files both force writing into the file
      // itself, so the inode has to stay the same.
      if (c.hardLink || c.calls.open) {
        EXPECT_EQ(Identity(file).inode, before.inode);
      }
      if (c.hardLink) {
        EXPECT_EQ(ReadText(folder / "b.gif"), AsText(data));
      }
    }
  }
  EXPECT_GE(refused, 1);
}

TEST_F(SafeFileStream, AFailingWriteOrFlushLeavesTheOldFileAndNoTemporaryFile) {
  int writes = 0;
  // The first write succeeds and each later one fails with ENOSPC, so the failure comes after some
  // content is already out.
  const auto fullOnSecondWrite = [&writes](int fd, const void* data,
                                           std::size_t size) -> std::ptrdiff_t {
    if (writes++ == 0) return ::write(fd, data, size);
    errno = ENOSPC;
    return -1;
  };
  struct Case {
    const char* name;
    frames::FileWriteCalls calls;
    bool hardLink;
    std::string message;
  };
  const Case cases[] = {
      {"disk full on the second piece",
       {.write = fullOnSecondWrite},
       false,
       "ストリームへの書き込みエラー: " + Reason(ENOSPC)},
      {"disk full writing into a hard-linked file",
       {.write = fullOnSecondWrite},
       true,
       "ストリームへの書き込みエラー: " + Reason(ENOSPC)},
      {"fsync fails",
       {.fsync =
            [](int) {
              errno = EIO;
              return -1;
            }},
       false,
       "ストリームへの書き込みエラー: " + Reason(EIO)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempDir folder;
    const fs::path path = folder / "kept.gif";
    { std::ofstream(path) << "the user's file"; }
    if (c.hardLink) fs::create_hard_link(path, folder / "other.gif");
    // Names are taken after the optional hard link, so only entries added by the stream would
    // break the equality below.
    const std::vector<std::string> names = test_support::EntryNames(folder.Path());
    // Reset for each case, so each case's first write succeeds again.
    writes = 0;
    EXPECT_THAT(
        [&] {
          frames::SafeFileStream stream(path, c.calls);
          for (int i = 0; i < 3; ++i) stream.Write(Data(1000));
          stream.Commit();
        },
        ThrowsMessage<frames::EWriteError>(StrEq(c.message)));
    // Written into the file itself, the pieces wait aside until Commit, so the file is
    // untouched there as well.
    EXPECT_EQ(ReadText(path), "the user's file");
    EXPECT_EQ(test_support::EntryNames(folder.Path()), names);
  }
}

TEST_F(SafeFileStream, RefusesWhatItCannotCreateBeforeAnyPiece) {
  fs::create_directory(folder_ / "sub");
  // The constructor alone has to throw, so the error appears before any piece is written.
  EXPECT_THAT([&] { frames::SafeFileStream(folder_ / "missing" / "a.gif"); },
              ThrowsMessage<frames::EWriteError>(
                  StrEq(CannotCreate(folder_ / "missing" / "a.gif", ENOENT))));
  EXPECT_THAT([&] { frames::SafeFileStream(folder_ / "sub"); },
              ThrowsMessage<frames::EWriteError>(StrEq(CannotCreate(folder_ / "sub", EISDIR))));
  EXPECT_EQ(Names(), std::vector<std::string>{"sub"});
}

TEST_F(SafeFileStream, AFileWrittenIntoItselfWaitsInMemoryWhenThereIsNoTemporaryFolder) {
  const char* const saved = std::getenv("TMPDIR");
  // The old value is copied because a later setenv may overwrite the storage that getenv's pointer
  // refers to.
  const std::string savedValue = saved != nullptr ? saved : "";
  // TMPDIR names a folder that does not exist, so no temporary file can be made there.
  ASSERT_EQ(::setenv("TMPDIR", (folder_ / "gone").c_str(), 1), 0);
  const fs::path path = folder_ / "a.gif";
  { std::ofstream(path) << "old"; }
  // The second name forces writing into the file itself. With no usable temporary folder, the
  // pieces are held in memory until Commit.
  fs::create_hard_link(path, folder_ / "b.gif");
  const std::vector<std::byte> data = Data(5000);
  {
    frames::SafeFileStream stream(path);
    stream.Write(std::span(data).first(2000));
    stream.Write(std::span(data).subspan(2000));
    // The file still reads as before after both pieces; nothing reaches it before Commit.
    EXPECT_EQ(ReadText(path), "old");
    stream.Commit();
  }
  // TMPDIR is process-wide, so its old value, or its absence, is restored before the checks.
  if (saved != nullptr) {
    ::setenv("TMPDIR", savedValue.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  EXPECT_EQ(ReadText(folder_ / "b.gif"), AsText(data));
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.gif", "b.gif"}));
}

}  // namespace
