// Whole runs on the real disk, in a temporary folder.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/QuillmereJob.h"
#include "platform/DestinationProbe.h"
#include "platform/File.h"
#include "tests/support/FaultFileSystem.h"
#include "tests/support/HookedFileSystem.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/TempDir.h"

namespace quillmere {
namespace {

// The log's section headers, byte for byte with CRLF line ends, since whole logs are compared.
const std::string kFolders = "-----------------------------Create Folders:-----------\r\n";
const std::string kFiles = "-----------------------------Copy Files-----------\r\n";

// ASSERT_EQ inside a void helper returns only from the helper; the calling test carries on.
void MakeFolder(const std::string& strPath) { ASSERT_EQ(::mkdir(strPath.c_str(), 0777), 0); }

enum class ERunMode { Real, Test };

class RunJobDiskTest : public ::testing::Test {
 protected:
  // Writes a config file holding the given lines plus a log setting, loads it through LoadConfig
  // as a real run would, runs it, and returns the log file's contents. The caller's lines must end
  // in CRLF like the appended ones.
  std::string Run(IFileSystem& fs, const std::string& strConfig, ERunMode eMode = ERunMode::Real) {
    test::WriteFile(m_dir.Sub("cfg.txt"),
                    strConfig + "CREATELOG=TRUE\r\nLOGFILE=" + m_dir.Sub("log.txt") + "\r\n");
    CQuillmereJob job(m_host, fs);
    job.m_strCfgFile = m_dir.Sub("cfg.txt");
    EXPECT_TRUE(job.LoadConfig());
    job.m_bTestMode = eMode == ERunMode::Test;
    job.RunJob();
    // The job is local to Run, so its counters are copied out before it is destroyed.
    m_nDone = job.m_nDone;
    m_nErrors = job.m_nErrors;
    return test::ReadFile(m_dir.Sub("log.txt"));
  }

  // g_bStop is global, so a stop raised in one test would otherwise still be set when the next run
  // starts.
  void TearDown() override { g_bStop = false; }

  test::CScopedTempDir m_dir;
  test::CRecordingHost m_host;
  int m_nDone = 0;
  int m_nErrors = 0;
};

TEST_F(RunJobDiskTest, CopiesATreeAndASecondRunChangesNothing) {
  const std::string strSrc = m_dir.Sub("src");
  const std::string strDst = m_dir.Sub("dst");
  MakeFolder(strSrc);
  MakeFolder(strSrc + "/sub");
  MakeFolder(strDst);
  test::WriteFile(strSrc + "/sub/a.txt", "alpha");
  test::WriteFile(strSrc + "/.dotfile", "dot");
  // A nanosecond part is set so the check below can see that it was carried to the copy.
  test::SetTimes(strSrc + "/sub/a.txt", 1'650'000'000, 987654321);
  const std::string strConfig = "COPYFROM=" + strSrc + "\r\nCOPYTO=" + strDst + "\r\n";

  const std::string strLog = Run(RealFileSystem(), strConfig);

  // The file system decides the listing order: either file may come first.
  const std::string strHead = kFolders + strDst + "/sub\r\n" + kFiles;
  const std::string strA = strDst + "/sub/a.txt\r\n";
  const std::string strDot = strDst + "/.dotfile\r\n";
  const std::string strSummary = "Files-2 Selected-2 Done-2 Errors-0 \r\n";
  EXPECT_TRUE(strLog == strHead + strA + strDot + strSummary ||
              strLog == strHead + strDot + strA + strSummary)
      << strLog;
  EXPECT_EQ(test::ReadFile(strDst + "/sub/a.txt"), "alpha");
  EXPECT_EQ(test::ReadFile(strDst + "/.dotfile"), "dot");
  struct stat st {};
  ASSERT_EQ(::stat((strDst + "/sub/a.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_nsec, 987654321);

  // Up to date now: nothing may be created or copied, and on a file system that keeps
  // nanoseconds nothing is written at all, not even to find out its clock.
  struct stat stBefore {};
  // The destination folder's times are taken before the second run and compared after it, but only
  // when the file system keeps nanoseconds. There, creating or deleting anything inside the
  // folder, even a probe of its clock, would change them.
  ASSERT_EQ(::stat(strDst.c_str(), &stBefore), 0);
  // Wrapping the real file system so that any attempt to change the disk fails and shows up in the
  // log.
  test::CFaultFileSystem noChanges(RealFileSystem());
  noChanges.ForbidChanges();
  EXPECT_EQ(Run(noChanges, strConfig),
            kFolders + kFiles + "Files-2 Selected-0 Done-0 Errors-0 \r\n");
  struct stat stAfter {};
  struct statfs sfs {};
  ASSERT_EQ(::stat(strDst.c_str(), &stAfter), 0);
  ASSERT_EQ(::statfs(strDst.c_str(), &sfs), 0);
  if (TypeKeepsNanoseconds(static_cast<std::int64_t>(sfs.f_type))) {
    EXPECT_EQ(stAfter.st_mtim.tv_nsec, stBefore.st_mtim.tv_nsec);
    EXPECT_EQ(stAfter.st_ctim.tv_nsec, stBefore.st_ctim.tv_nsec);
    EXPECT_EQ(stAfter.st_ctim.tv_sec, stBefore.st_ctim.tv_sec);
  }
}

// An ERROR entry names the path whose operation failed: the source when it could not be
// read, the destination when the copy could not be written.
TEST_F(RunJobDiskTest, ErrorEntriesNameThePathThatFailed) {
  const std::string strSrc = m_dir.Sub("src");
  const std::string strDst = m_dir.Sub("dst");
  MakeFolder(strSrc);
  MakeFolder(strDst);
  test::WriteFile(strSrc + "/vanishing.txt", "gone before its copy");
  test::WriteFile(strSrc + "/protected.txt", "new");
  test::WriteFile(strDst + "/protected.txt", "kept");
  // An old destination time makes the source newer, so protected.txt is selected and its write is
  // what fails.
  test::SetTimes(strDst + "/protected.txt", 1'000'000'000);
  ASSERT_EQ(::chmod((strDst + "/protected.txt").c_str(), 0444), 0);
  // The hook runs before each copy and removes vanishing.txt, so that file is found by the scan
  // but is gone when its copy is read.
  test::CHookedFileSystem fs(
      test::CHookedFileSystem::EPrepare::ByEachCopy,
      [&](const std::string&) { ::unlink((strSrc + "/vanishing.txt").c_str()); });

  const std::string strLog = Run(fs, "COPYFROM=" + strSrc + "\r\nCOPYTO=" + strDst + "\r\n");

  EXPECT_NE(
      strLog.find("ERROR: No such file or directory\r\n     PATH=" + strSrc + "/vanishing.txt"),
      std::string::npos)
      << strLog;
  EXPECT_NE(strLog.find("ERROR: Permission denied\r\n     PATH=" + strDst + "/protected.txt"),
            std::string::npos)
      << strLog;
  EXPECT_EQ(m_nErrors, 2);
}

TEST_F(RunJobDiskTest, TestModeTouchesNothing) {
  const std::string strSrc = m_dir.Sub("src");
  MakeFolder(strSrc);
  MakeFolder(strSrc + "/new");
  MakeFolder(m_dir.Sub("dst"));
  test::WriteFile(strSrc + "/new/a.txt", "a");
  test::CFaultFileSystem noChanges(RealFileSystem());
  noChanges.ForbidChanges();

  const std::string strLog = Run(
      noChanges, "COPYFROM=" + strSrc + "\r\nCOPYTO=" + m_dir.Sub("dst") + "\r\n", ERunMode::Test);

  EXPECT_EQ(strLog, kFolders + m_dir.Sub("dst/new") + "\r\n" + kFiles + m_dir.Sub("dst/new/a.txt") +
                        "\r\nFiles-1 Selected-1 Done-0 Errors-0 \r\n");
  // access returns nonzero when the path does not exist, proving test mode created no folder.
  EXPECT_NE(::access(m_dir.Sub("dst/new").c_str(), F_OK), 0);
}

TEST_F(RunJobDiskTest, RootsInAnyFormLandUnderTheRightNames) {
  MakeFolder(m_dir.Sub("src"));
  MakeFolder(m_dir.Sub("src/in"));
  MakeFolder(m_dir.Sub("dst"));
  test::WriteFile(m_dir.Sub("src/in/f.txt"), "f");
  // Changes the working folder to the temporary folder, so the relative destination "dst/"
  // resolves inside it.
  test::CScopedChdir chdir(m_dir.Path());

  // Doubled and trailing slashes, and a relative destination.
  const std::string strLog =
      Run(RealFileSystem(), "COPYFROM=" + m_dir.Path() + "//src///\r\nCOPYTO=dst/\r\n");

  // The log shows destination paths built from the normalized roots: "dst/in", not "dst//in".
  EXPECT_EQ(strLog, kFolders + "dst/in\r\n" + kFiles + "dst/in/f.txt\r\n" +
                        "Files-1 Selected-1 Done-1 Errors-0 \r\n");
  EXPECT_EQ(test::ReadFile(m_dir.Sub("dst/in/f.txt")), "f");
}

TEST_F(RunJobDiskTest, LinkLoopsAndTheDestinationInsideTheSourceAreNotWalked) {
  const std::string strSrc = m_dir.Sub("src");
  MakeFolder(strSrc);
  MakeFolder(strSrc + "/a");
  MakeFolder(strSrc + "/backup");
  test::WriteFile(strSrc + "/a/f.txt", "f");
  // The link points back at the source, so following it would walk the tree forever.
  ASSERT_EQ(::symlink("..", (strSrc + "/a/up").c_str()), 0);

  const std::string strLog =
      Run(RealFileSystem(), "COPYFROM=" + strSrc + "\r\nCOPYTO=" + strSrc + "/backup\r\n");

  // The link is logged as an ERROR entry before the folder list, yet it is not counted in Errors.
  // Files counts only f.txt, and the backup folder inside the source is neither walked nor copied
  // into itself.
  EXPECT_EQ(strLog, "----------------ERROR: Too many levels of symbolic links\r\n     PATH=" +
                        strSrc + "/a/up\r\n" + kFolders + strSrc + "/backup/a\r\n" + kFiles +
                        strSrc + "/backup/a/f.txt\r\nFiles-1 Selected-1 Done-1 Errors-0 \r\n");
}

TEST_F(RunJobDiskTest, ReadOnlyDestinationFilesAreRefusedAndKept) {
  MakeFolder(m_dir.Sub("src"));
  MakeFolder(m_dir.Sub("dst"));
  test::WriteFile(m_dir.Sub("src/a.txt"), "new");
  test::WriteFile(m_dir.Sub("dst/a.txt"), "protected");
  test::SetTimes(m_dir.Sub("dst/a.txt"), 1'000'000'000);
  // With mode 0444 the older destination file cannot be opened for writing, so its copy fails and
  // its contents stay as they were.
  ASSERT_EQ(::chmod(m_dir.Sub("dst/a.txt").c_str(), 0444), 0);

  const std::string strLog = Run(
      RealFileSystem(), "COPYFROM=" + m_dir.Sub("src") + "\r\nCOPYTO=" + m_dir.Sub("dst") + "\r\n");

  EXPECT_EQ(strLog, kFolders + kFiles + "----------------ERROR: Permission denied\r\n     PATH=" +
                        m_dir.Sub("dst/a.txt") + "\r\nFiles-1 Selected-1 Done-0 Errors-1 \r\n");
  EXPECT_EQ(test::ReadFile(m_dir.Sub("dst/a.txt")), "protected");
}

}  // namespace
}  // namespace quillmere
