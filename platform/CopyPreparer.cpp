#include "platform/CopyPreparer.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/CopyContents.h"

namespace quillmere {

namespace {

// The folder part and the name part of a path ("a/b" gives "a" and "b").
std::pair<std::string, std::string> SplitPath(const std::string& strPath) {
  const std::size_t nSlash = strPath.rfind('/');
  if (nSlash == std::string::npos) return {".", strPath};
  return {nSlash == 0 ? "/" : strPath.substr(0, nSlash), strPath.substr(nSlash + 1)};
}

}  // namespace

void PrepareCopy(const std::string& strSrc, const std::string& strDst,
                 const SCopySettings& settings, SOpenFolder* pLastFolder, EPrepareOutput eOutput,
                 SPreparedCopy* pCopy) {
  pCopy->strSrc = strSrc;
  pCopy->strDst = strDst;
  // O_NONBLOCK: a FIFO that slipped in is refused below instead of waited on.
  const int nIn = ::open(strSrc.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (nIn < 0) {
    pCopy->err = CSysError::FromErrno().OnSource();
    return;
  }
  pCopy->pIn = std::make_unique<CFd>(nIn);
  if (::fstat(nIn, &pCopy->stIn) != 0) {
    pCopy->err = CSysError::FromErrno().OnSource();
    return;
  }
  if (S_ISDIR(pCopy->stIn.st_mode)) {
    pCopy->err = CSysError::FromCode(EISDIR).OnSource();
    return;
  }
  if (!S_ISREG(pCopy->stIn.st_mode)) {
    pCopy->err = CSysError::FromCode(EOPNOTSUPP).OnSource();
    return;
  }
  auto [strFolder, strName] = SplitPath(strDst);
  if (strName.empty()) {
    pCopy->err = CSysError::FromCode(EISDIR);
    return;
  }
  pCopy->strName = std::move(strName);
  if (pLastFolder != nullptr && pLastFolder->second && pLastFolder->first == strFolder) {
    pCopy->pFolder = pLastFolder->second;
  } else {
    CFd folder;
    pCopy->err = OpenFolderBeneath(settings.strRoot, strFolder, settings.eResolve, &folder);
    if (pCopy->err.Failed()) return;
    pCopy->pFolder = std::make_shared<CFd>(std::move(folder));
    if (pLastFolder != nullptr) *pLastFolder = {strFolder, pCopy->pFolder};
  }
  // A large copy is not started only to be refused at the end.
  if (static_cast<std::size_t>(pCopy->stIn.st_size) > kCopyChunk) {
    struct stat stOut {};
    if (::fstatat(pCopy->pFolder->Get(), pCopy->strName.c_str(), &stOut, AT_SYMLINK_NOFOLLOW) ==
        0) {
      pCopy->err = CheckReplaceable(stOut, pCopy->stIn.st_mode);
      if (pCopy->err.Failed()) return;
    }
  }
  if (eOutput == EPrepareOutput::Later) return;
  auto pOut = std::make_unique<CTempOutput>();
  if (pOut->Open(pCopy->pFolder, pCopy->stIn.st_mode & 0777, settings.eTempFiles,
                 ETempFallback::UnnamedOnly)
          .Ok()) {
    pCopy->pOut = std::move(pOut);
  }
}

CCopyPreparer::CCopyPreparer(std::size_t nCount, CopyListFunction fnCopy, SCopySettings settings)
    : m_nCount(nCount), m_fnCopy(std::move(fnCopy)), m_settings(std::move(settings)) {
  m_thread = std::thread([this] { Run(); });
}

CCopyPreparer::~CCopyPreparer() {
  {
    CMutexLock lock(m_mutex);
    m_bQuit = true;
  }
  m_cv.NotifyAll();
  m_thread.join();
}

std::unique_ptr<SPreparedCopy> CCopyPreparer::Take(const std::string& strSrc,
                                                   const std::string& strDst) {
  std::unique_ptr<SPreparedCopy> pCopy;
  {
    CMutexLock lock(m_mutex);
    while (m_queue.empty() && !m_bDone) m_cv.Wait(m_mutex);
    if (m_queue.empty()) return nullptr;
    pCopy = std::move(m_queue.front());
    m_queue.pop_front();
  }
  m_cv.NotifyAll();  // there is room for one more
  // What was prepared is trusted only for the copy it was prepared for.
  if (pCopy->strSrc != strSrc || pCopy->strDst != strDst) return nullptr;
  return pCopy;
}

void CCopyPreparer::Run() {
  SOpenFolder lastFolder;
  std::string strSrc;
  std::string strDst;
  for (std::size_t i = 0; i < m_nCount; ++i) {
    {
      CMutexLock lock(m_mutex);
      while (!m_bQuit && m_queue.size() >= kAhead) m_cv.Wait(m_mutex);
      if (m_bQuit) break;
    }
    m_fnCopy(i, &strSrc, &strDst);
    auto pCopy = std::make_unique<SPreparedCopy>();
    PrepareCopy(strSrc, strDst, m_settings, &lastFolder, EPrepareOutput::UnnamedIfAble,
                pCopy.get());
    {
      CMutexLock lock(m_mutex);
      m_queue.push_back(std::move(pCopy));
    }
    m_cv.NotifyAll();
  }
  {
    CMutexLock lock(m_mutex);
    m_bDone = true;
  }
  m_cv.NotifyAll();
}

}  // namespace quillmere
