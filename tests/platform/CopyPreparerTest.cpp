// Preparing copies ahead: what is prepared is handed out only for the copy it was
// prepared for, and whatever is left over disappears without a trace.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/CopyContents.h"
#include "platform/CopyPreparer.h"
#include "tests/support/TempDir.h"

namespace quillmere {
namespace {

class CopyPreparerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::mkdir(m_dir.Sub("in").c_str(), 0777), 0);
    ASSERT_EQ(::mkdir(m_dir.Sub("out").c_str(), 0777), 0);
    for (int i = 0; i < 20; ++i) {
      m_arrNames.push_back(std::to_string(i));
      test::WriteFile(m_dir.Sub("in/" + m_arrNames.back()), "contents");
    }
  }
  SCopySettings Settings(ETempFiles eTempFiles) const { return {m_dir.Path(), eTempFiles}; }
  CopyListFunction List() {
    return [this](std::size_t i, std::string* pstrSrc, std::string* pstrDst) {
      *pstrSrc = m_dir.Sub("in/" + m_arrNames[i]);
      *pstrDst = m_dir.Sub("out/" + m_arrNames[i]);
    };
  }

  test::CScopedTempDir m_dir;
  std::vector<std::string> m_arrNames;
};

TEST_F(CopyPreparerTest, HandsOutEachCopyInOrderReadyToWrite) {
  CCopyPreparer preparer(m_arrNames.size(), List(), Settings(ETempFiles::UnnamedWherePossible));
  for (const std::string& strName : m_arrNames) {
    SCOPED_TRACE(strName);
    std::unique_ptr<SPreparedCopy> pCopy =
        preparer.Take(m_dir.Sub("in/" + strName), m_dir.Sub("out/" + strName));
    ASSERT_NE(pCopy, nullptr);
    EXPECT_TRUE(pCopy->err.Ok());
    EXPECT_EQ(pCopy->strName, strName);
    ASSERT_NE(pCopy->pIn, nullptr);
    EXPECT_EQ(pCopy->stIn.st_size, 8);
    EXPECT_NE(pCopy->pFolder, nullptr);
  }
  // Outputs made ahead have no name: nothing shows in the destination.
  EXPECT_TRUE(test::FolderNames(m_dir.Sub("out")).empty());
}

// Small files come out written, with their mode and times, but without a name; large
// ones are left for the copying thread. Neither shows in the destination.
TEST_F(CopyPreparerTest, WritesSmallFilesAheadAndLeavesLargeOnesToTheCopy) {
  ASSERT_EQ(::truncate(m_dir.Sub("in/3").c_str(), std::int64_t{2} << 20), 0);
  ASSERT_EQ(::chmod(m_dir.Sub("in/5").c_str(), 0640), 0);
  const struct timespec times[2] = {{1'500'000'000, 7}, {1'600'000'000, 123'456'789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, m_dir.Sub("in/5").c_str(), times, 0), 0);
  CCopyPreparer preparer(m_arrNames.size(), List(), Settings(ETempFiles::UnnamedWherePossible),
                         ECopyAhead::WriteSmallFiles);
  for (const std::string& strName : m_arrNames) {
    SCOPED_TRACE(strName);
    std::unique_ptr<SPreparedCopy> pCopy =
        preparer.Take(m_dir.Sub("in/" + strName), m_dir.Sub("out/" + strName));
    ASSERT_NE(pCopy, nullptr);
    ASSERT_TRUE(pCopy->err.Ok());
    if (pCopy->pOut == nullptr) continue;  // no files without a name here
    EXPECT_EQ(pCopy->bWritten, strName != "3");
    if (!pCopy->bWritten) continue;
    struct stat st {};
    ASSERT_EQ(::fstat(pCopy->pOut->Fd(), &st), 0);
    // The output is open for writing only; its bytes are read through another open.
    EXPECT_EQ(test::ReadFile("/proc/self/fd/" + std::to_string(pCopy->pOut->Fd())), "contents");
    EXPECT_EQ(st.st_mode & 0777, strName == "5" ? 0640U : pCopy->stIn.st_mode & 0777);
    EXPECT_EQ(st.st_mtim.tv_sec, pCopy->stIn.st_mtim.tv_sec);
    EXPECT_EQ(st.st_mtim.tv_nsec, pCopy->stIn.st_mtim.tv_nsec);
  }
  EXPECT_TRUE(test::FolderNames(m_dir.Sub("out")).empty());
}

// The preparing thread is held on its first copy: the copying thread, waiting for it,
// writes the next ones itself, and every copy still comes out whole and in order.
TEST_F(CopyPreparerTest, CopyingThreadWritesAheadWhileTheNextOneIsNotReady) {
  const std::thread::id idCopying = std::this_thread::get_id();
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::size_t> arrByCopyingThread;
  std::vector<std::size_t> arrByPreparingThread;
  CopyListFunction fnList = [&, fnNames = List()](std::size_t i, std::string* pstrSrc,
                                                  std::string* pstrDst) {
    std::unique_lock lock(mutex);
    if (std::this_thread::get_id() == idCopying) {
      arrByCopyingThread.push_back(i);
      cv.notify_all();
    } else {
      arrByPreparingThread.push_back(i);
      if (arrByPreparingThread.size() == 1) {
        cv.wait_for(lock, std::chrono::seconds(10), [&] { return arrByCopyingThread.size() >= 3; });
      }
    }
    fnNames(i, pstrSrc, pstrDst);
  };
  {
    CCopyPreparer preparer(m_arrNames.size(), fnList, Settings(ETempFiles::UnnamedWherePossible),
                           ECopyAhead::WriteSmallFiles);
    for (const std::string& strName : m_arrNames) {
      SCOPED_TRACE(strName);
      std::unique_ptr<SPreparedCopy> pCopy =
          preparer.Take(m_dir.Sub("in/" + strName), m_dir.Sub("out/" + strName));
      ASSERT_NE(pCopy, nullptr);
      ASSERT_TRUE(pCopy->err.Ok());
      if (pCopy->pOut == nullptr) GTEST_SKIP() << "no files without a name here";
      EXPECT_TRUE(pCopy->bWritten);
      EXPECT_EQ(test::ReadFile("/proc/self/fd/" + std::to_string(pCopy->pOut->Fd())), "contents");
    }
  }
  // Each copy was prepared once, by one of the two threads.
  EXPECT_GE(arrByCopyingThread.size(), 3U);
  std::vector<std::size_t> arrAll = arrByCopyingThread;
  arrAll.insert(arrAll.end(), arrByPreparingThread.begin(), arrByPreparingThread.end());
  std::sort(arrAll.begin(), arrAll.end());
  std::vector<std::size_t> arrExpected(m_arrNames.size());
  for (std::size_t i = 0; i < arrExpected.size(); ++i) arrExpected[i] = i;
  EXPECT_EQ(arrAll, arrExpected);
  EXPECT_TRUE(test::FolderNames(m_dir.Sub("out")).empty());
}

TEST_F(CopyPreparerTest, AnotherCopyThanThePreparedOneGetsNothing) {
  CCopyPreparer preparer(m_arrNames.size(), List(), Settings(ETempFiles::Named));
  EXPECT_NE(preparer.Take(m_dir.Sub("in/0"), m_dir.Sub("out/0")), nullptr);
  // The list says 1 next; a copy of 5 (or of 1 to another place) is not it.
  EXPECT_EQ(preparer.Take(m_dir.Sub("in/5"), m_dir.Sub("out/5")), nullptr);
  EXPECT_EQ(preparer.Take(m_dir.Sub("in/2"), m_dir.Sub("elsewhere/2")), nullptr);
}

TEST_F(CopyPreparerTest, EndingEarlyLeavesNothingBehind) {
  for (ETempFiles eTempFiles : {ETempFiles::UnnamedWherePossible, ETempFiles::Named}) {
    {
      CCopyPreparer preparer(m_arrNames.size(), List(), Settings(eTempFiles));
      ASSERT_NE(preparer.Take(m_dir.Sub("in/0"), m_dir.Sub("out/0")), nullptr);
    }  // stopped with copies still prepared
    EXPECT_TRUE(test::FolderNames(m_dir.Sub("out")).empty());
  }
}

TEST_F(CopyPreparerTest, PreparingReportsTheFirstFailureACopyWouldMeet) {
  ASSERT_EQ(::mkfifo(m_dir.Sub("fifo").c_str(), 0666), 0);
  // A file larger than a chunk is checked against its destination before any byte moves.
  ASSERT_EQ(::truncate(m_dir.Sub("in/0").c_str(), kCopyChunk + 1), 0);
  test::WriteFile(m_dir.Sub("out/readonly"), "keep");
  ASSERT_EQ(::chmod(m_dir.Sub("out/readonly").c_str(), 0444), 0);
  struct SRow {
    const char* pszName;
    std::string strSrc;
    std::string strDst;
    int nErrno;
  };
  const SRow kRows[] = {
      {"missing_source", m_dir.Sub("none"), m_dir.Sub("out/x"), ENOENT},
      {"source_is_a_folder", m_dir.Sub("in"), m_dir.Sub("out/x"), EISDIR},
      {"source_is_a_fifo", m_dir.Sub("fifo"), m_dir.Sub("out/x"), EOPNOTSUPP},
      {"destination_folder_missing", m_dir.Sub("in/1"), m_dir.Sub("none/x"), ENOENT},
      {"destination_without_a_name", m_dir.Sub("in/1"), m_dir.Sub("out/"), EISDIR},
      {"large_file_over_a_read_only_copy", m_dir.Sub("in/0"), m_dir.Sub("out/readonly"), EACCES},
  };
  for (const SRow& row : kRows) {
    SCOPED_TRACE(row.pszName);
    SPreparedCopy copy;
    PrepareCopy(row.strSrc, row.strDst, Settings(ETempFiles::Named), nullptr, EPrepareOutput::Later,
                &copy);
    EXPECT_EQ(copy.err.Code(), row.nErrno);
  }
  EXPECT_EQ(test::FolderNames(m_dir.Sub("out")), (std::vector<std::string>{"readonly"}));
}

TEST(CopyChunkTest, PiecesShrinkOnSlowDestinationsAndGrowOnFastOnes) {
  using std::chrono::milliseconds;
  struct SRow {
    const char* pszName;
    std::size_t nChunk;
    milliseconds tElapsed;
    std::size_t nNext;
  };
  const SRow kRows[] = {
      {"fast_disk_keeps_the_largest", kCopyChunk, milliseconds(3), kCopyChunk},
      {"slow_stick_halves", kCopyChunk, milliseconds(800), kCopyChunk / 2},
      {"never_below_the_smallest", kMinCopyChunk, milliseconds(900), kMinCopyChunk},
      {"recovers_when_fast_again", kMinCopyChunk, milliseconds(1), 2 * kMinCopyChunk},
      {"steady_in_between", std::size_t{1} << 20, milliseconds(30), std::size_t{1} << 20},
  };
  for (const SRow& row : kRows) {
    SCOPED_TRACE(row.pszName);
    EXPECT_EQ(NextCopyChunk(row.nChunk, row.tElapsed), row.nNext);
  }
}

}  // namespace
}  // namespace quillmere
