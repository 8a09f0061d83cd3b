/*
 * Wraps another file system for tests. Attribute, listing and create calls check per-path failure
 * maps before forwarding, and they may raise g_bStop at a chosen path. Copies are forwarded with a
 * wrapping progress routine, which counts every report under m_mutex and raises g_bStop at the
 * chosen report. Once a set byte count is reached, it cancels the copy, and CopyFile then reports
 * the configured errno instead of the base's result.
 */
#include "tests/support/FaultFileSystem.h"

#include <cerrno>

#include <gtest/gtest.h>

#include "engine/QuillmereJob.h"

namespace quillmere::test {

// Per-copy state passed to the base as progress data; bFaulted records that OnProgress cancelled,
// so CopyFile can replace the base's error.
struct CFaultFileSystem::SProgressContext {
  CFaultFileSystem* pThis;
  CopyProgressRoutine pfnOriginal;
  void* pOriginalData;
  const SCopyFault* pFault;
  bool bFaulted = false;
};

int CFaultFileSystem::ProgressReports() const {
  CMutexLock lock(m_mutex);
  return m_nReports;
}

CSysError CFaultFileSystem::GetAttributes(const std::string& strPath, SFileAttr* pAttr) {
  // With JobThread, only the thread that called StopOnAttributes raises the stop, and it is raised
  // even when a failure is also set for the path.
  if (!m_strStopOnAttr.empty() && strPath == m_strStopOnAttr &&
      (m_eStopBy == EStopBy::AnyThread || std::this_thread::get_id() == m_idStopOnAttr)) {
    g_bStop = true;
  }
  if (auto it = m_mapFailAttr.find(strPath); it != m_mapFailAttr.end()) {
    return CSysError::FromCode(it->second);
  }
  return m_base.GetAttributes(strPath, pAttr);
}

int CFaultFileSystem::ListingsAfterStop() const {
  CMutexLock lock(m_mutex);
  return m_nListingsAfterStop;
}

CSysError CFaultFileSystem::ListFolder(const std::string& strPath, SFolderListing* pListing) {
  if (g_bStop) {
    CMutexLock lock(m_mutex);
    ++m_nListingsAfterStop;
  }
  if (auto it = m_mapFailList.find(strPath); it != m_mapFailList.end()) {
    return CSysError::FromCode(it->second);
  }
  return m_base.ListFolder(strPath, pListing);
}

CSysError CFaultFileSystem::CreateFolder(const std::string& strRoot, const std::string& strPath,
                                         unsigned nMode) {
  if (m_bForbidChanges) ADD_FAILURE() << "folder created: " << strPath;
  if (!m_strStopOnCreate.empty() && strPath == m_strStopOnCreate) g_bStop = true;
  if (auto it = m_mapFailCreate.find(strPath); it != m_mapFailCreate.end()) {
    return CSysError::FromCode(it->second);
  }
  return m_base.CreateFolder(strRoot, strPath, nMode);
}

ECopyAnswer CFaultFileSystem::OnProgress(std::int64_t nTotal, std::int64_t nDone, void* pData) {
  auto* pContext = static_cast<SProgressContext*>(pData);
  CFaultFileSystem* pThis = pContext->pThis;
  {
    CMutexLock lock(pThis->m_mutex);
    ++pThis->m_nReports;
    // The count is at least 1 here, so an unset switch of 0 never matches.
    if (pThis->m_nReports == pThis->m_nStopAtReport) g_bStop = true;
  }
  // Example: with nBytes 4096, the first report with nDone of 4096 or more cancels, and the
  // caller's routine is not called for it.
  if (pContext->pFault != nullptr && nDone >= pContext->pFault->nBytes) {
    pContext->bFaulted = true;
    return ECopyAnswer::Cancel;
  }
  return pContext->pfnOriginal(nTotal, nDone, pContext->pOriginalData);
}

CSysError CFaultFileSystem::CopyFile(const std::string& strSrc, const std::string& strRoot,
                                     const std::string& strDst, CopyProgressRoutine pfnProgress,
                                     void* pData) {
  if (m_bForbidChanges) ADD_FAILURE() << "file copied: " << strDst;
  auto it = m_mapFailCopy.find(strDst);
  SProgressContext context{this, pfnProgress, pData,
                           it == m_mapFailCopy.end() ? nullptr : &it->second};
  CSysError err = m_base.CopyFile(strSrc, strRoot, strDst, &OnProgress, &context);
  if (context.bFaulted) return CSysError::FromCode(context.pFault->nErrno);
  return err;
}

}  // namespace quillmere::test
