// A run over sources that change while they are copied: what the log, the counters and
// the destination show, with copies written ahead and with each copy by itself.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/QuillmereJob.h"
#include "tests/support/HookedFileSystem.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/TempDir.h"

namespace quillmere {
namespace {

// There is no O_CREAT, so the file must already exist. A failing ASSERT returns from this helper
// only, and the test goes on.
void Append(const std::string& strPath, const std::string& strData) {
  const int nFd = ::open(strPath.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(nFd, 0);
  EXPECT_EQ(::write(nFd, strData.data(), strData.size()), static_cast<ssize_t>(strData.size()));
  ::close(nFd);
}

// Runs the same job once for each EPrepare mode. once.log changes during one attempt only and ends
// up copied with the added line. always.log changes during every attempt, up to 100, and gives the
// single error. quiet.txt never changes.
TEST(ChangedSourceDiskTest, AChangingSourceIsAnErrorOnTheSourceAndTheOlderCopyStays) {
  for (const auto ePrepare :
       {test::CHookedFileSystem::EPrepare::Ahead, test::CHookedFileSystem::EPrepare::ByEachCopy}) {
    SCOPED_TRACE(ePrepare == test::CHookedFileSystem::EPrepare::Ahead ? "ahead" : "each");
    test::CScopedTempDir dir;
    const std::string strSrc = dir.Sub("src");
    const std::string strDst = dir.Sub("dst");
    ASSERT_EQ(::mkdir(strSrc.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(strDst.c_str(), 0755), 0);
    test::WriteFile(strSrc + "/once.log", "first line\n");
    test::WriteFile(strSrc + "/always.log", "first line\n");
    test::WriteFile(strSrc + "/quiet.txt", "quiet");
    test::WriteFile(strDst + "/always.log", "the older copy");
    // The old time makes the source count as worth copying, which the log's Selected-3 bears out.
    test::SetTimes(strDst + "/always.log", 1'000'000'000);

    // Each source named here is appended to after its bytes have been read, in as many
    // attempts as given.
    std::map<std::string, int> mapChanges = {{strSrc + "/once.log", 1},
                                             {strSrc + "/always.log", 100}};
    // Whether the current attempt at a file has already appended, so each attempt changes a file
    // at most once.
    std::map<std::string, bool> mapChangedThisAttempt;
    // The second callback sees progress. A report with nDone 0 opens a new attempt, and the first
    // later report in that attempt appends.
    test::CHookedFileSystem fs(
        ePrepare, [](const std::string&) {},
        [&](const std::string& strFile, std::int64_t /*nTotal*/, std::int64_t nDone) {
          if (nDone == 0) {
            mapChangedThisAttempt[strFile] = false;
          } else if (!mapChangedThisAttempt[strFile] && mapChanges[strFile] > 0) {
            mapChangedThisAttempt[strFile] = true;
            --mapChanges[strFile];
            Append(strFile, "written meanwhile\n");
          }
        });
    test::WriteFile(dir.Sub("cfg.txt"), "COPYFROM=" + strSrc + "\r\nCOPYTO=" + strDst +
                                            "\r\nCREATELOG=TRUE\r\nLOGFILE=" + dir.Sub("log.txt") +
                                            "\r\n");
    test::CRecordingHost host;
    CQuillmereJob job(host, fs);
    job.m_strCfgFile = dir.Sub("cfg.txt");
    ASSERT_TRUE(job.LoadConfig());
    job.RunJob();

    const std::string strLog = test::ReadFile(dir.Sub("log.txt"));
    EXPECT_NE(strLog.find("----------------ERROR: File changed while it was copied\r\n     PATH=" +
                          strSrc + "/always.log\r\n"),
              std::string::npos)
        << strLog;
    EXPECT_NE(strLog.find("Files-3 Selected-3 Done-2 Errors-1 \r\n"), std::string::npos) << strLog;
    EXPECT_EQ(job.m_nErrors, 1);
    EXPECT_EQ(job.m_nDone, 2);
    // The failed copy leaves the older bytes in place of the changing source.
    EXPECT_EQ(test::ReadFile(strDst + "/always.log"), "the older copy");
    EXPECT_EQ(test::ReadFile(strDst + "/once.log"), "first line\nwritten meanwhile\n");
    EXPECT_EQ(test::ReadFile(strDst + "/quiet.txt"), "quiet");
    // Only the three expected names are present, so no temporary file from the failed copies is
    // left behind.
    EXPECT_EQ(test::FolderNames(strDst),
              (std::vector<std::string>{"always.log", "once.log", "quiet.txt"}));
  }
}

}  // namespace
}  // namespace quillmere
