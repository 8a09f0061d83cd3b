/*
 * Holds the process-wide stop and byte flags and the job's setters for the current-item strings.
 * The constructor resets both flags. Each setter or copy takes m_csCurrent only for its
 * assignment, so CopyCurrent never returns a half-written string.
 */
#include "engine/QuillmereJob.h"

namespace quillmere {

std::atomic<bool> g_bStop{false};
std::atomic<double> g_dFileBytes{0.0};

CQuillmereJob::CQuillmereJob(IHost& host, IFileSystem& fs, IClock& clock)
    : m_host(host), m_fs(fs), m_clock(clock) {
  g_bStop = false;
  g_dFileBytes = 0.0;
}

CQuillmereJob::~CQuillmereJob() = default;

void CQuillmereJob::FreeFolders() {
  // The current pair points into the list; it must not outlive it.
  m_pCurFolder = nullptr;
  m_arrFolders.clear();
  // Also asks to release the buffer, not only the pairs.
  m_arrFolders.shrink_to_fit();
}

void CQuillmereJob::SetCurSrc(const std::string& strSrc) {
  CMutexLock lock(m_csCurrent);
  m_strCurSrc = strSrc;
}

void CQuillmereJob::SetCurDst(const std::string& strDst) {
  CMutexLock lock(m_csCurrent);
  m_strCurDst = strDst;
}

void CQuillmereJob::SetCurrent(const std::string& strSrc, const std::string& strDst) {
  CMutexLock lock(m_csCurrent);
  m_strCurSrc = strSrc;
  m_strCurDst = strDst;
}

void CQuillmereJob::CopyCurrent(std::string* pstrSrc, std::string* pstrDst) const {
  CMutexLock lock(m_csCurrent);
  *pstrSrc = m_strCurSrc;
  *pstrDst = m_strCurDst;
}

}  // namespace quillmere
