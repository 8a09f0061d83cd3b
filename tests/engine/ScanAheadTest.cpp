// The scan's walk ahead on a second thread: it may only ever save the scan work, never
// change what the scan sees. Each test pins one guard that keeps it so.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <future>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/QuillmereJob.h"
#include "engine/ScanAhead.h"
#include "tests/support/FaultFileSystem.h"
#include "tests/support/MemFileSystem.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/StepClock.h"

namespace quillmere {
namespace {

using std::chrono::milliseconds;

const SFileTime kOld{1'600'000'000, 0};
const SFileTime kNew{1'650'000'000, 0};

// Forwards to another file system, recording every listing (which folder, on which
// thread, and whether a stop had been requested when it began) and calling a test's
// hooks before listings and attribute batches.
class CWatchedFileSystem : public IFileSystem {
 public:
  struct SListing {
    std::string strPath;
    bool bScanThread;
    bool bAfterStop;
  };

  explicit CWatchedFileSystem(IFileSystem& base) : m_base(base) {}

  // The thread the scan runs on; every other thread is the walk ahead.
  void SetScanThread(std::thread::id id) { m_idScan = id; }
  bool OnScanThread() const { return std::this_thread::get_id() == m_idScan; }

  std::function<void(const std::string&)> m_onList;
  std::function<void(const std::string&)> m_onAttributes;
  std::function<void(const std::string&)> m_onAttributesIn;

  std::vector<SListing> Listings() const {
    std::lock_guard lock(m_mutex);
    return m_arrListings;
  }
  std::vector<std::string> ListedPaths() const {
    std::vector<std::string> arrPaths;
    for (const SListing& listing : Listings()) arrPaths.push_back(listing.strPath);
    std::sort(arrPaths.begin(), arrPaths.end());
    return arrPaths;
  }

  CSysError GetAttributes(const std::string& strPath, SFileAttr* pAttr) override {
    if (m_onAttributes) m_onAttributes(strPath);
    return m_base.GetAttributes(strPath, pAttr);
  }
  void GetAttributesIn(const std::string& strFolder, const std::vector<std::string>& arrNames,
                       std::vector<SAttrResult>* pResults) override {
    if (m_onAttributesIn) m_onAttributesIn(strFolder);
    m_base.GetAttributesIn(strFolder, arrNames, pResults);
  }
  CSysError ListFolder(const std::string& strPath, SFolderListing* pListing) override {
    {
      std::lock_guard lock(m_mutex);
      m_arrListings.push_back({strPath, OnScanThread(), g_bStop.load()});
    }
    if (m_onList) m_onList(strPath);
    return m_base.ListFolder(strPath, pListing);
  }
  CSysError CreateFolder(const std::string& strRoot, const std::string& strPath,
                         unsigned nMode) override {
    return m_base.CreateFolder(strRoot, strPath, nMode);
  }
  CSysError SetFolderMode(const std::string& strRoot, const std::string& strPath,
                          unsigned nMode) override {
    return m_base.SetFolderMode(strRoot, strPath, nMode);
  }
  CSysError CopyFile(const std::string& strSrc, const std::string& strRoot,
                     const std::string& strDst, CopyProgressRoutine pfnProgress,
                     void* pData) override {
    return m_base.CopyFile(strSrc, strRoot, strDst, pfnProgress, pData);
  }

 private:
  IFileSystem& m_base;
  std::thread::id m_idScan = std::this_thread::get_id();
  mutable std::mutex m_mutex;
  std::vector<SListing> m_arrListings;
};

std::vector<std::string> EntryNames(const SFolderScan& scan) {
  std::vector<std::string> arrNames;
  for (const SFolderEntry& entry : scan.listing.arrEntries) arrNames.push_back(entry.strName);
  return arrNames;
}

// Runs fn on a thread of its own and waits at most tLimit for it. A run that hangs
// cannot be stopped from outside, so the test program ends with a failure instead of
// waiting for the test driver's timeout.
void RunOrFailOnHang(const std::function<void()>& fn, std::chrono::seconds tLimit) {
  std::packaged_task<void()> task(fn);
  std::future<void> done = task.get_future();
  std::thread thread(std::move(task));
  if (done.wait_for(tLimit) != std::future_status::ready) {
    std::cerr << "the run hung: a thread waits for a wake-up that never comes\n";
    std::_Exit(EXIT_FAILURE);
  }
  thread.join();
}

class ScanAheadTest : public ::testing::Test {
 protected:
  void AddPair(const std::string& strFrom, const std::string& strTo) {
    auto pFolder = std::make_unique<CFolder>();
    pFolder->m_strCopyFrom = strFrom;
    pFolder->m_strCopyTo = strTo;
    pFolder->m_arrFilters = {"*"};
    m_job.m_arrFolders.push_back(std::move(pFolder));
  }
  void TearDown() override { g_bStop = false; }
  // Runs the job on a thread the file system knows as the scan's; a hang fails.
  void RunJobOnScanThread() {
    RunOrFailOnHang(
        [this] {
          m_fs.SetScanThread(std::this_thread::get_id());
          m_job.RunJob();
        },
        std::chrono::seconds(60));
  }

  test::CMemFileSystem m_mem;
  test::CFaultFileSystem m_fault{m_mem};
  CWatchedFileSystem m_fs{m_fault};
  test::CRecordingHost m_host;
  test::CStepClock m_clock;
  CQuillmereJob m_job{m_host, m_fs, m_clock};
};

// The scan asks for folders in another order than the walk prepared them: each answer
// must still be the listing of the folder asked for.
TEST_F(ScanAheadTest, HandsBackOnlyTheListingOfTheFolderAskedFor) {
  m_mem.AddFile("/src/a/in-a.txt", "a", kOld);
  m_mem.AddFile("/src/b/in-b.txt", "b", kOld);
  m_mem.AddFile("/src/c/in-c.txt", "c", kOld);
  CFolder folder;
  folder.m_arrFilters = {"*"};

  CScanPrefetcher prefetcher(
      m_mem, folder, SWalkGuards(), [](const std::string& str) { return "/dst" + str.substr(4); },
      "/src");
  EXPECT_EQ(EntryNames(*prefetcher.Next("/src")), (std::vector<std::string>{"a", "b", "c"}));
  std::shared_ptr<SFolderScan> pC = prefetcher.Next("/src/c");  // the walk has /src/a next
  EXPECT_EQ(pC->strPath, "/src/c");
  EXPECT_EQ(EntryNames(*pC), (std::vector<std::string>{"in-c.txt"}));
  std::shared_ptr<SFolderScan> pA = prefetcher.Next("/src/a");
  EXPECT_EQ(EntryNames(*pA), (std::vector<std::string>{"in-a.txt"}));
  // What the scan was handed is ready to use, whoever listed it.
  EXPECT_TRUE(pA->Attributes(m_mem, 0).err.Ok());
  EXPECT_EQ(pA->Attributes(m_mem, 0).attr.tWrite, kOld);
}

// A backup kept inside its own source is neither scanned nor walked ahead into, and
// the folders after it are still scanned with their own listings.
TEST_F(ScanAheadTest, DestinationInsideTheSourceIsNeverWalkedInto) {
  m_mem.AddFile("/data/a.txt", "a", kOld);
  for (const char* pszSub : {"s1", "s2", "s3"}) {
    m_mem.AddFile(std::string("/data/backup/") + pszSub + "/old.txt", "o", kOld);
  }
  m_mem.AddFile("/data/zz/new.txt", "n", kNew);
  AddPair("/data", "/data/backup");

  m_job.RunJob();

  // Listed once each: the backup only to find out that it is the destination.
  EXPECT_EQ(m_fs.ListedPaths(), (std::vector<std::string>{"/data", "/data/backup", "/data/zz"}));
  EXPECT_EQ(m_job.m_nSelected, 2);
  EXPECT_EQ(m_mem.Contents("/data/backup/zz/new.txt"), "n");
  EXPECT_EQ(m_job.m_nErrors, 0);
}

// Once the scan has seen a stop, the walk ahead lists nothing more. Its listings are
// slowed so that it cannot have finished the tree before the stop; one listing that
// was under way when the stop came may still end.
TEST_F(ScanAheadTest, StopEndsTheWalkAhead) {
  m_mem.AddFile("/src/a/f1.txt", "1", kNew);
  m_mem.AddFile("/dst/a/f1.txt", "old", kOld);
  for (char c = '0'; c <= '9'; ++c) m_mem.AddFile(std::string("/src/s") + c + "/f.txt", "f", kNew);
  m_fault.StopOnAttributes("/dst/a/f1.txt", test::CFaultFileSystem::EStopBy::AnyThread);
  m_fs.m_onList = [this](const std::string&) {
    if (!m_fs.OnScanThread()) std::this_thread::sleep_for(milliseconds(g_bStop ? 200 : 2));
  };
  AddPair("/src", "/dst");

  m_job.RunJob();

  int nWalkAheadAfterStop = 0;
  for (const CWatchedFileSystem::SListing& listing : m_fs.Listings()) {
    if (!listing.bScanThread && listing.bAfterStop) ++nWalkAheadAfterStop;
  }
  EXPECT_LE(nWalkAheadAfterStop, 1);
  EXPECT_EQ(m_mem.Contents("/dst/a/f1.txt"), "old");
}

// The scan needs attributes the walk ahead is querying at that moment: it queries the
// far end of the folder meanwhile if anything is left there, then waits, and must be
// woken when they are ready.
TEST_F(ScanAheadTest, ScanWaitingForTheWalkAheadsQueryIsWokenWhenItIsReady) {
  for (int i = 0; i < 40; ++i) {
    std::string strName = std::to_string(i);
    strName += ".txt";
    m_mem.AddFile("/src/big/" + strName, "new", kNew);
    m_mem.AddFile("/dst/big/" + strName, "old", kOld);
  }
  // The walk claims the first batch of /src/big and holds it until the scan has
  // looked at the destination side, then a little longer, so the scan arrives at an
  // entry that is being queried.
  std::mutex mutex;
  std::condition_variable cv;
  bool bWalkQuerying = false;
  bool bScanQueried = false;
  m_fs.m_onAttributesIn = [&](const std::string& strFolder) {
    std::unique_lock lock(mutex);
    if (strFolder == "/src/big" && !m_fs.OnScanThread() && !bWalkQuerying) {
      bWalkQuerying = true;
      cv.notify_all();
      cv.wait_for(lock, std::chrono::seconds(10), [&] { return bScanQueried; });
      lock.unlock();
      std::this_thread::sleep_for(milliseconds(50));
    } else if (strFolder == "/dst/big" && m_fs.OnScanThread()) {
      cv.wait_for(lock, std::chrono::seconds(10), [&] { return bWalkQuerying; });
      bScanQueried = true;
      cv.notify_all();
    }
  };
  AddPair("/src", "/dst");

  RunJobOnScanThread();

  EXPECT_TRUE(bWalkQuerying && bScanQueried);
  EXPECT_EQ(m_job.m_nSelected, 40);
  EXPECT_EQ(m_job.m_nDone, 40);
}

// The scan is held at its first folder while the walk, done with the tree, takes the
// destination side of the folders still queued. The scan must use what the walk found
// there, and query by itself where the walk found no destination folder.
TEST_F(ScanAheadTest, ScanUsesTheDestinationSideTheWalkAheadQueried) {
  for (const char* pszFolder : {"a", "b", "c", "d"}) {
    const std::string strSrc = std::string("/src/") + pszFolder + "/";
    const std::string strDst = std::string("/dst/") + pszFolder + "/";
    m_mem.AddFile(strSrc + "newer.txt", "new", kNew);
    m_mem.AddFile(strDst + "newer.txt", "old", kOld);
    m_mem.AddFile(strSrc + "same.txt", "same", kOld);
    m_mem.AddFile(strDst + "same.txt", "same", kOld);
    m_mem.AddFile(strSrc + "older.txt", "old", kOld);
    m_mem.AddFile(strDst + "older.txt", "kept", kNew);
    m_mem.AddFile(strSrc + "missing.txt", "m", kNew);
  }
  m_mem.AddFile("/src/e/only.txt", "e", kNew);  // no /dst/e at all
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::string> arrWalkQueried;
  m_fs.m_onAttributesIn = [&](const std::string& strFolder) {
    if (m_fs.OnScanThread() || strFolder.rfind("/dst/", 0) != 0) return;
    std::lock_guard lock(mutex);
    arrWalkQueried.push_back(strFolder);
    cv.notify_all();
  };
  m_fs.m_onAttributes = [&](const std::string& strPath) {
    if (!m_fs.OnScanThread() || strPath != "/dst/a") return;
    std::unique_lock lock(mutex);
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return arrWalkQueried.size() >= 2; });
  };
  AddPair("/src", "/dst");

  RunJobOnScanThread();

  EXPECT_GE(arrWalkQueried.size(), 2U);
  EXPECT_EQ(m_job.m_nFiles, 17);
  EXPECT_EQ(m_job.m_nSelected, 9);
  EXPECT_EQ(m_job.m_nDone, 9);
  EXPECT_EQ(m_job.m_nErrors, 0);
  for (const char* pszFolder : {"a", "b", "c", "d"}) {
    SCOPED_TRACE(pszFolder);
    const std::string strDst = std::string("/dst/") + pszFolder + "/";
    EXPECT_EQ(m_mem.Contents(strDst + "newer.txt"), "new");
    EXPECT_EQ(m_mem.Contents(strDst + "older.txt"), "kept");
    EXPECT_EQ(m_mem.Contents(strDst + "missing.txt"), "m");
  }
  EXPECT_EQ(m_mem.Contents("/dst/e/only.txt"), "e");
}

}  // namespace
}  // namespace quillmere
