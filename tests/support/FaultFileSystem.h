#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <thread>

#include "platform/FileSystem.h"
#include "platform/ThreadSafety.h"

namespace quillmere::test {

// Forwards to another file system, failing or stopping where a test has set a switch.
// Switches are set before the run; the counters may be read afterwards.
class CFaultFileSystem : public IFileSystem {
 public:
  explicit CFaultFileSystem(IFileSystem& base) : m_base(base) {}

  // Querying or listing strPath fails with nErrno.
  void FailAttributes(const std::string& strPath, int nErrno) { m_mapFailAttr[strPath] = nErrno; }
  void FailList(const std::string& strPath, int nErrno) { m_mapFailList[strPath] = nErrno; }
  // Creating the folder strPath fails with nErrno.
  void FailCreate(const std::string& strPath, int nErrno) { m_mapFailCreate[strPath] = nErrno; }
  // The copy to strDst fails with nErrno once nBytes have been transferred (the base
  // file system cancels it, so its clean-up runs).
  void FailCopyAfter(const std::string& strDst, std::int64_t nBytes, int nErrno) {
    m_mapFailCopy[strDst] = {nBytes, nErrno};
  }
  // g_bStop is raised at the nReport-th progress report of all copies (1 = the first).
  void StopAtProgressReport(int nReport) { m_nStopAtReport = nReport; }
  // Which queries of a path raise the stop.
  enum class EStopBy {
    JobThread,  // only those of the thread that sets the switch (the one that then runs
                // the job): the scan's own
    AnyThread,  // the walk ahead's too, whenever it gets there
  };
  // g_bStop is raised when strPath's attributes are queried, or strPath is created.
  // The walk ahead queries sources and destinations alike on another thread, whenever
  // it gets there; the scan's own query of a destination folder, as it enters the
  // source folder, is a known point of the scan.
  void StopOnAttributes(const std::string& strPath, EStopBy eBy = EStopBy::JobThread) {
    m_strStopOnAttr = strPath;
    m_idStopOnAttr = std::this_thread::get_id();
    m_eStopBy = eBy;
  }
  void StopOnCreate(const std::string& strPath) { m_strStopOnCreate = strPath; }
  // Any create or copy fails the test: for runs that must change nothing.
  void ForbidChanges() { m_bForbidChanges = true; }

  int ProgressReports() const;
  // Listings begun while g_bStop was raised.
  int ListingsAfterStop() const;

  CSysError GetAttributes(const std::string& strPath, SFileAttr* pAttr) override;
  CSysError ListFolder(const std::string& strPath, SFolderListing* pListing) override;
  SDestinationTraits ProbeDestination(const std::string& strRoot, const std::string& strFolder,
                                      EProbe eProbe) override {
    return m_base.ProbeDestination(strRoot, strFolder, eProbe);
  }
  CSysError CreateFolder(const std::string& strRoot, const std::string& strPath,
                         unsigned nMode) override;
  CSysError SetFolderMode(const std::string& strRoot, const std::string& strPath,
                          unsigned nMode) override {
    return m_base.SetFolderMode(strRoot, strPath, nMode);
  }
  CSysError CopyFile(const std::string& strSrc, const std::string& strRoot,
                     const std::string& strDst, CopyProgressRoutine pfnProgress,
                     void* pData) override;
  void ExpectCopies(size_t nCount, const std::string& strRoot, CopyListFunction fnCopy) override {
    m_base.ExpectCopies(nCount, strRoot, std::move(fnCopy));
  }
  void EndCopies() override { m_base.EndCopies(); }

 private:
  struct SCopyFault {
    std::int64_t nBytes;
    int nErrno;
  };
  struct SProgressContext;
  static ECopyAnswer OnProgress(std::int64_t nTotal, std::int64_t nDone, void* pData);

  IFileSystem& m_base;
  std::map<std::string, int> m_mapFailAttr;
  std::map<std::string, int> m_mapFailList;
  std::map<std::string, int> m_mapFailCreate;
  std::map<std::string, SCopyFault> m_mapFailCopy;
  int m_nStopAtReport = 0;
  std::string m_strStopOnAttr;
  std::thread::id m_idStopOnAttr;
  EStopBy m_eStopBy = EStopBy::JobThread;
  std::string m_strStopOnCreate;
  bool m_bForbidChanges = false;
  mutable CMutex m_mutex;
  int m_nReports GUARDED_BY(m_mutex) = 0;
  int m_nListingsAfterStop GUARDED_BY(m_mutex) = 0;
};

}  // namespace quillmere::test
