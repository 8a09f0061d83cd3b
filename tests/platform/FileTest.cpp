/*
 * Tests for the file helpers: CSysError turns an errno into the system's message ending in CRLF,
 * ReadWholeFile reads regular files only, and CFile creates, writes and closes. CreateNew must
 * refuse any name that already exists, whatever is there, and must not touch it. MakePrivateFolder
 * makes a new owner-only folder for each call, and RemoveOwnFolder removes only empty ones. Each
 * test works in its own temporary folder.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/File.h"
#include "platform/SysError.h"
#include "tests/support/TempDir.h"

namespace quillmere {
namespace {

// A default CSysError stands for no error: empty text and not failed.
TEST(SysErrorTest, TextIsTheSystemsLineWithCrLf) {
  EXPECT_EQ(CSysError().Text(), "");
  EXPECT_EQ(CSysError::FromCode(ENOENT).Text(), "No such file or directory\r\n");
  EXPECT_TRUE(CSysError::FromCode(ENOENT).Failed());
  EXPECT_FALSE(CSysError().Failed());
}

TEST(FileTest, ReadsAFileLargerThanOneBufferExactly) {
  test::CScopedTempDir dir;
  std::string strData;
  // i * 7 % 256 runs through every byte value, NUL included, so a read that stops at a zero byte
  // or treats the data as text would fail. 100000 bytes is more than one buffer.
  for (int i = 0; i < 100000; ++i) strData += static_cast<char>(i * 7 % 256);
  test::WriteFile(dir.Sub("big"), strData);

  // The output starts non-empty, so an equal result shows it is replaced, not appended to.
  std::string strRead = "stale";
  ASSERT_TRUE(ReadWholeFile(dir.Sub("big"), &strRead).Ok());
  EXPECT_EQ(strRead, strData);
}

TEST(FileTest, RefusesWhatIsNotARegularFileWithoutWaiting) {
  test::CScopedTempDir dir;
  ASSERT_EQ(::mkfifo(dir.Sub("fifo").c_str(), 0666), 0);
  std::string strRead;
  // Each kind gets its own code: a folder gives EISDIR, a FIFO EINVAL and a missing name ENOENT.
  EXPECT_EQ(ReadWholeFile(dir.Path(), &strRead).Code(), EISDIR);
  EXPECT_EQ(ReadWholeFile(dir.Sub("fifo"), &strRead).Code(), EINVAL);
  EXPECT_EQ(ReadWholeFile(dir.Sub("missing"), &strRead).Code(), ENOENT);

  // Creating for writing on a FIFO nobody reads fails instead of blocking.
  CFile file;
  // ENXIO is the code POSIX open gives for a FIFO with no reader when asked not to block.
  EXPECT_EQ(file.Create(dir.Sub("fifo")).Code(), ENXIO);
  EXPECT_FALSE(file.IsOpen());
}

TEST(FileTest, CreateEmptiesAnExistingFile) {
  test::CScopedTempDir dir;
  test::WriteFile(dir.Sub("log"), "an earlier run's lines\r\n");
  CFile file;
  ASSERT_TRUE(file.Create(dir.Sub("log")).Ok());
  ASSERT_TRUE(file.Write("one\r\n").Ok());
  ASSERT_TRUE(file.Close().Ok());
  std::string strRead;
  ASSERT_TRUE(ReadWholeFile(dir.Sub("log"), &strRead).Ok());
  EXPECT_EQ(strRead, "one\r\n");
}

TEST(FileTest, CreateNewGivesExactlyTheModeAskedFor) {
  test::CScopedTempDir dir;
  // A umask of 077 would strip the group bits from 0750, so finding 0750 afterwards shows that
  // CreateNew's mode is not narrowed by the mask. The old mask is restored before any ASSERT can
  // return early, so a failure does not leave the changed mask for later tests.
  const mode_t nOldMask = ::umask(077);
  CFile file;
  const CSysError err = file.CreateNew(dir.Sub("new"), 0750);
  ::umask(nOldMask);
  ASSERT_TRUE(err.Ok());
  ASSERT_TRUE(file.Write("new bytes").Ok());
  ASSERT_TRUE(file.Close().Ok());
  EXPECT_EQ(test::ReadFile(dir.Sub("new")), "new bytes");
  EXPECT_EQ(PermissionBits(dir.Sub("new")), 0750u);
}

// Whatever another user put under the name first is neither opened, followed nor changed.
TEST(FileTest, CreateNewRefusesEveryNameThatIsTaken) {
  test::CScopedTempDir dir;
  const std::string strVictim = dir.Sub("victim");
  test::WriteFile(strVictim, "the victim's bytes");
  const std::string strMissing = dir.Sub("missing");
  enum class EKind { File, LinkToFile, LinkToNothing, Folder, Fifo };
  struct SRow {
    const char* pszName;
    EKind eKind;
  };
  const SRow arrRows[] = {
      {"world-writable file", EKind::File},
      {"link to a file", EKind::LinkToFile},
      {"link to a name not yet taken", EKind::LinkToNothing},
      {"folder", EKind::Folder},
      {"FIFO", EKind::Fifo},
  };
  // For each kind, something is planted under the name, then lstat compares the name itself before
  // and after. Inode, mode and size must all be the same, so nothing was replaced, truncated or
  // re-permissioned.
  for (const SRow& row : arrRows) {
    SCOPED_TRACE(row.pszName);
    const std::string strPath = dir.Sub(row.pszName);
    switch (row.eKind) {
      case EKind::File:
        test::WriteFile(strPath, "planted");
        ASSERT_EQ(::chmod(strPath.c_str(), 0666), 0);
        break;
      case EKind::LinkToFile:
        // A link to an existing file: it must not be followed to overwrite the victim's bytes.
        ASSERT_EQ(::symlink(strVictim.c_str(), strPath.c_str()), 0);
        break;
      case EKind::LinkToNothing:
        // A dangling link: following it would create the missing name, which the check at the
        // loop's end rules out.
        ASSERT_EQ(::symlink(strMissing.c_str(), strPath.c_str()), 0);
        break;
      case EKind::Folder:
        ASSERT_EQ(::mkdir(strPath.c_str(), 0777), 0);
        break;
      case EKind::Fifo:
        ASSERT_EQ(::mkfifo(strPath.c_str(), 0666), 0);
        break;
    }
    struct stat before {};
    ASSERT_EQ(::lstat(strPath.c_str(), &before), 0);
    CFile file;
    EXPECT_EQ(file.CreateNew(strPath, 0700).Code(), EEXIST);
    EXPECT_FALSE(file.IsOpen());
    struct stat after {};
    ASSERT_EQ(::lstat(strPath.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_size, before.st_size);
    if (row.eKind == EKind::File) {
      EXPECT_EQ(test::ReadFile(strPath), "planted");
    }
    EXPECT_EQ(test::ReadFile(strVictim), "the victim's bytes");
    // The dangling link's target must still not exist.
    EXPECT_NE(::access(strMissing.c_str(), F_OK), 0);
  }
}

TEST(FileTest, PrivateFoldersAreNewEachTimeAndClosedToOthers) {
  test::CScopedTempDir dir;
  const std::string strPrefix = dir.Sub(".job-");
  std::string strFirst;
  std::string strSecond;
  // The same prefix twice must give two different folders.
  ASSERT_TRUE(MakePrivateFolder(strPrefix, &strFirst).Ok());
  ASSERT_TRUE(MakePrivateFolder(strPrefix, &strSecond).Ok());
  EXPECT_NE(strFirst, strSecond);
  for (const std::string& strPath : {strFirst, strSecond}) {
    SCOPED_TRACE(strPath);
    EXPECT_EQ(strPath.rfind(strPrefix, 0), 0u);
    // Exactly six characters follow the prefix.
    EXPECT_EQ(strPath.size(), strPrefix.size() + 6);
    struct stat st {};
    ASSERT_EQ(::lstat(strPath.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // Masking with 07777 keeps the setuid, setgid and sticky bits, so only a plain 0700 passes.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
  }
  // Only an empty one is removed.
  test::WriteFile(strFirst + "/file", "x");
  // A folder with a file in it is refused with ENOTEMPTY and stays.
  EXPECT_EQ(RemoveOwnFolder(strFirst).Code(), ENOTEMPTY);
  ASSERT_TRUE(RemoveOwnFile(strFirst + "/file").Ok());
  EXPECT_TRUE(RemoveOwnFolder(strFirst).Ok());
  // Only the second folder is left; substr drops the parent path and its slash to get the bare
  // name.
  EXPECT_EQ(test::FolderNames(dir.Path()),
            std::vector<std::string>{strSecond.substr(dir.Path().size() + 1)});
  // A prefix in a folder that does not exist makes nothing.
  std::string strNone = "unchanged";
  EXPECT_EQ(MakePrivateFolder(dir.Sub("missing/.job-"), &strNone).Code(), ENOENT);
  // A failed call must leave the output string as it was.
  EXPECT_EQ(strNone, "unchanged");
}

TEST(FileTest, WriteToAClosedFileFails) {
  CFile file;
  // A default-constructed CFile is not open, so writing is refused with EBADF.
  EXPECT_EQ(file.Write("x").Code(), EBADF);
}

}  // namespace
}  // namespace quillmere
