// Copies written ahead on other threads must look from outside exactly like copies made
// one after another: the same log, the same counters and the same files in the
// destination, also when copies fail and when a stop comes in the middle.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/QuillmereJob.h"
#include "tests/support/HookedFileSystem.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/TempDir.h"

namespace quillmere {
namespace {

void MakeFolder(const std::string& strPath) { ASSERT_EQ(::mkdir(strPath.c_str(), 0755), 0); }

// Bytes that differ from file to file, so a file written under the wrong name shows.
std::string Contents(std::size_t nSize, int nSeed) {
  std::string str(nSize, '\0');
  for (std::size_t i = 0; i < nSize; ++i) str[i] = static_cast<char>('a' + (i * 7 + nSeed) % 26);
  return str;
}

// Everything below strRoot as one text: per entry its path, kind, mode, and for files
// their size, blocks in use, time and a digest of the bytes.
void Snapshot(const std::string& strRoot, const std::string& strRel, std::string* pstrOut) {
  std::vector<std::string> arrNames = test::FolderNames(strRoot + strRel);
  for (const std::string& strName : arrNames) {
    const std::string strPath = strRoot + strRel + "/" + strName;
    struct stat st {};
    ASSERT_EQ(::lstat(strPath.c_str(), &st), 0) << strPath;
    *pstrOut += strRel + "/" + strName + " mode " + std::to_string(st.st_mode & 07777);
    if (S_ISDIR(st.st_mode)) {
      *pstrOut += " folder\n";
      Snapshot(strRoot, strRel + "/" + strName, pstrOut);
    } else if (S_ISREG(st.st_mode)) {
      const std::string strData = test::ReadFile(strPath);
      *pstrOut += " size " + std::to_string(st.st_size) + " sparse " +
                  std::to_string(st.st_blocks * 512 < st.st_size) + " time " +
                  std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) +
                  " digest " + std::to_string(std::hash<std::string>()(strData)) + "\n";
    } else {
      *pstrOut += " other\n";
    }
  }
}

std::string ReplaceAll(std::string str, const std::string& strFrom, const std::string& strTo) {
  for (std::size_t n = str.find(strFrom); n != std::string::npos;
       n = str.find(strFrom, n + strTo.size())) {
    str.replace(n, strFrom.size(), strTo);
  }
  return str;
}

// Raises a stop when the copy with the given number (from 1) has been reported.
class CStoppingHost : public test::CRecordingHost {
 public:
  explicit CStoppingHost(int nStopAfter) : m_nStopAfter(nStopAfter) {}
  void OnFileCopied(const std::string& strDst) override {
    CRecordingHost::OnFileCopied(strDst);
    if (++m_nCopied == m_nStopAfter) g_bStop = true;
  }

 private:
  const int m_nStopAfter;
  int m_nCopied = 0;
};

struct SWay {
  const char* pszName;
  std::function<std::unique_ptr<IFileSystem>()> fnMake;
};

struct SOutcome {
  std::string strLog;
  std::string strTree;
  int nDone = 0;
  int nErrors = 0;
  double dBytesDone = 0;  // what the bar shows at the end
};

class CopyAheadDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeFolder(Src());
    MakeFolder(Src() + "/a");
    MakeFolder(Src() + "/a/b");
    MakeFolder(Src() + "/c");
    int nSeed = 0;
    for (const char* pszFolder : {"/a", "/a/b", "/c"}) {
      for (int i = 0; i < 30; ++i) {
        const std::string strPath = Src() + pszFolder + "/f" + std::to_string(i);
        // Empty, tiny, a few KiB, and one over the size written ahead per folder.
        const std::size_t nSize = i == 0 ? 0 : i == 7 ? 600 * 1024 : (i * 997) % 9000;
        test::WriteFile(strPath, Contents(nSize, ++nSeed));
        ASSERT_EQ(::chmod(strPath.c_str(), i % 3 == 0 ? 0600 : 0644), 0);
        test::SetTimes(strPath, 1'700'000'000 + i, 123'456'789);
      }
    }
    // Large files are written by the copying thread itself: one whole, one with holes.
    test::WriteFile(Src() + "/a/large", Contents(3 << 20, 99));
    const int nFd = ::open((Src() + "/a/b/sparse").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(nFd, 0);
    ASSERT_EQ(::pwrite(nFd, "end", 3, 2 << 20), 3);
    ::close(nFd);
  }
  void TearDown() override { g_bStop = false; }

  std::string Src() const { return m_dir.Sub("src"); }

  // A destination the copies partly fail in: a folder and a read-only older copy stand
  // where files go, and one copy is newer than its source.
  void MakeDestination(const std::string& strDst) {
    MakeFolder(strDst);
    MakeFolder(strDst + "/a");
    MakeFolder(strDst + "/a/f4");
    test::SetTimes(strDst + "/a/f4", 1'600'000'000, 0);
    test::WriteFile(strDst + "/a/f5", "read-only");
    test::SetTimes(strDst + "/a/f5", 1'600'000'000, 0);
    ASSERT_EQ(::chmod((strDst + "/a/f5").c_str(), 0444), 0);
    test::WriteFile(strDst + "/a/f6", "newer");
    test::SetTimes(strDst + "/a/f6", 1'800'000'000, 0);
  }

  // Runs the job into a new destination in dir, the way given; a stop is raised after
  // nStopAfter copies, and files over nFileSizeLimit bytes cannot be written (0: none).
  SOutcome RunOneWay(const test::CScopedTempDir& dir, const SWay& way, int nStopAfter,
                     unsigned long nFileSizeLimit) {
    const std::string strDst = dir.Sub(std::string("dst-") + way.pszName);
    const std::string strLog = dir.Sub(std::string("log-") + way.pszName);
    SOutcome outcome;
    MakeDestination(strDst);
    test::WriteFile(dir.Sub("cfg.txt"), "COPYFROM=" + Src() + "\r\nCOPYTO=" + strDst +
                                            "\r\nCREATELOG=TRUE\r\nLOGFILE=" + strLog + "\r\n");
    std::unique_ptr<IFileSystem> pFs = way.fnMake();
    CStoppingHost host(nStopAfter);
    CQuillmereJob job(host, *pFs);
    job.m_strCfgFile = dir.Sub("cfg.txt");
    EXPECT_TRUE(job.LoadConfig());
    {
      std::unique_ptr<test::CScopedFileSizeLimit> pLimit;
      if (nFileSizeLimit != 0)
        pLimit = std::make_unique<test::CScopedFileSizeLimit>(nFileSizeLimit);
      job.RunJob();
    }
    g_bStop = false;
    outcome.nDone = job.m_nDone;
    outcome.nErrors = job.m_nErrors;
    outcome.dBytesDone = job.m_nBytesDone;
    outcome.strLog = ReplaceAll(test::ReadFile(strLog), strDst, "DST");
    Snapshot(strDst, "", &outcome.strTree);
    return outcome;
  }

  test::CScopedTempDir m_dir;
};

TEST_F(CopyAheadDiskTest, WrittenAheadLooksExactlyLikeOneCopyAfterAnother) {
  const SWay kWays[] = {
      {"one_by_one",
       [] {
         return std::make_unique<test::CHookedFileSystem>(
             test::CHookedFileSystem::EPrepare::ByEachCopy, [](const std::string&) {});
       }},
      {"opened_ahead",
       [] {
         return MakePosixFileSystem(ETempFiles::UnnamedWherePossible,
                                    EResolve::Openat2WherePossible, ECopyAhead::OpenOnly);
       }},
      {"written_ahead",
       [] {
         return MakePosixFileSystem(ETempFiles::UnnamedWherePossible,
                                    EResolve::Openat2WherePossible, ECopyAhead::WriteSmallFiles);
       }},
      {"written_ahead_named_temp_files",
       [] {
         return MakePosixFileSystem(ETempFiles::Named, EResolve::Openat2WherePossible,
                                    ECopyAhead::WriteSmallFiles);
       }},
  };
  struct SCase {
    const char* pszName;
    int nStopAfter;                // 0: no stop
    unsigned long nFileSizeLimit;  // 0: none; else larger files fail to be written
  };
  const SCase kCases[] = {
      {"whole_run", 0, 0},
      {"writes_fail_over_a_size", 0, 256UL * 1024},
      {"stop_in_the_middle", 37, 0},
      {"stop_with_failures_before_it", 70, 256UL * 1024},
  };
  for (const SCase& c : kCases) {
    SCOPED_TRACE(c.pszName);
    test::CScopedTempDir dirCase;
    std::vector<SOutcome> arrOutcomes;
    for (const SWay& way : kWays) {
      SCOPED_TRACE(way.pszName);
      arrOutcomes.push_back(RunOneWay(dirCase, way, c.nStopAfter, c.nFileSizeLimit));
      const SOutcome& outcome = arrOutcomes.back();
      // Nothing half done shows: no temporary file is left anywhere.
      EXPECT_EQ(outcome.strTree.find(".quillmere-"), std::string::npos) << outcome.strTree;
      if (&way != &kWays[0]) {
        EXPECT_EQ(outcome.strLog, arrOutcomes[0].strLog);
        EXPECT_EQ(outcome.strTree, arrOutcomes[0].strTree);
        EXPECT_EQ(outcome.nDone, arrOutcomes[0].nDone);
        EXPECT_EQ(outcome.nErrors, arrOutcomes[0].nErrors);
        EXPECT_EQ(outcome.dBytesDone, arrOutcomes[0].dBytesDone);
      }
    }
    // The cases do what they are meant to.
    const SOutcome& first = arrOutcomes[0];
    if (c.nStopAfter != 0) {
      EXPECT_EQ(first.nDone, c.nStopAfter);
    } else {
      EXPECT_NE(first.strLog.find("ERROR: Is a directory"), std::string::npos) << first.strLog;
      EXPECT_NE(first.strLog.find("ERROR: Permission denied"), std::string::npos);
      EXPECT_EQ(first.strLog.find("ERROR: File too large") != std::string::npos,
                c.nFileSizeLimit != 0)
          << first.strLog;
      EXPECT_GT(first.nDone, 80);
    }
  }
}

}  // namespace
}  // namespace quillmere
