#include "platform/CopyPreparer.h"

#include <fcntl.h>
#include <sys/vfs.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <utility>

#include "platform/CopyContents.h"
#include "platform/DestinationProbe.h"
#include "platform/TrustedPath.h"

namespace quillmere {

namespace {

// The folder part and the name part of a path ("a/b" gives "a" and "b", "b" gives "."
// and "b"), as views into strPath.
std::pair<std::string_view, std::string_view> SplitPath(const std::string& strPath) {
  const std::size_t nSlash = strPath.rfind('/');
  if (nSlash == std::string::npos) return {".", strPath};
  const std::string_view str(strPath);
  return {str.substr(0, nSlash == 0 ? 1 : nSlash), str.substr(nSlash + 1)};
}

// Opens strPath (relative to nAtFd) for reading; -1 with errno set when that fails.
int OpenForReading(int nAtFd, const std::string& strPath) {
  // O_NONBLOCK: a FIFO that slipped in is refused later instead of waited on.
  constexpr int kFlags = O_RDONLY | O_NOCTTY | O_NONBLOCK;
  CFd fd;
  if (const CSysError err = OpenTrusted(nAtFd, strPath, kFlags, &fd); err.Failed()) {
    errno = err.Code();
    return -1;
  }
  return fd.Release();
}

// Opens the source strSrc for reading, by its name in the folder of the previous copy
// when it is in the same one. Links are followed only where their owners may say
// where they lead (see TrustedPath.h).
int OpenSource(const std::string& strSrc, SOpenFolder* pLastSource) {
  const auto [strFolder, strName] = SplitPath(strSrc);
  if (pLastSource == nullptr || strName.empty()) return OpenForReading(AT_FDCWD, strSrc);
  if (!pLastSource->second || pLastSource->first != strFolder) {
    std::string strOpen(strFolder);
    CFd folder;
    // Whatever is wrong with the folder, the whole path's open says so as it would.
    if (OpenTrusted(AT_FDCWD, strOpen, O_PATH | O_DIRECTORY, &folder).Failed()) {
      pLastSource->second.reset();
      return OpenForReading(AT_FDCWD, strSrc);
    }
    *pLastSource = {std::move(strOpen), std::make_shared<CFd>(std::move(folder))};
  }
  return OpenForReading(pLastSource->second->Get(), std::string(strName));
}

}  // namespace

void PrepareCopy(const std::string& strSrc, const std::string& strDst,
                 const SCopySettings& settings, SLastFolders* pLast, EPrepareOutput eOutput,
                 SPreparedCopy* pCopy) {
  pCopy->strSrc = strSrc;
  pCopy->strDst = strDst;
  const int nIn =
      RetryOnEintr([&] { return OpenSource(strSrc, pLast != nullptr ? &pLast->source : nullptr); });
  if (nIn < 0) {
    pCopy->err = CSysError::FromErrno().OnSource();
    return;
  }
  pCopy->pIn = std::make_unique<CFd>(nIn);
  if (RetryOnEintr([&] { return ::fstat(nIn, &pCopy->stIn); }) != 0) {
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
  const auto [strFolderView, strName] = SplitPath(strDst);
  if (strName.empty()) {
    pCopy->err = CSysError::FromCode(EISDIR);
    return;
  }
  pCopy->strName = strName;
  const std::string strFolder(strFolderView);
  SOpenFolder* pLastFolder = pLast != nullptr ? &pLast->destination : nullptr;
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
    if (RetryOnEintr([&] {
          return ::fstatat(pCopy->pFolder->Get(), pCopy->strName.c_str(), &stOut,
                           AT_SYMLINK_NOFOLLOW);
        }) == 0) {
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

CSysError WriteCopy(const SPreparedCopy& copy, CTempOutput& out, CopyProgressRoutine pfnProgress,
                    void* pData) {
  const struct stat& stIn = copy.stIn;
  const mode_t nMode = stIn.st_mode & 0777;  // never setuid, setgid or sticky
  // Fewer blocks than its length: the file has holes, and they stay holes.
  const EHoles eHoles =
      static_cast<std::int64_t>(stIn.st_blocks) * 512 < stIn.st_size ? EHoles::Keep : EHoles::None;
  CSysError err = CopyContents(copy.pIn->Get(), out.Fd(), static_cast<std::int64_t>(stIn.st_size),
                               eHoles, pfnProgress, pData);
  // Bits a file system cannot store (FAT, exFAT) are no reason to fail the copy.
  if (err.Ok() && !out.ModeIsSet() &&
      RetryOnEintr([&] { return ::fchmod(out.Fd(), nMode); }) != 0 && errno != ENOSYS &&
      errno != EOPNOTSUPP && errno != EPERM) {
    err = CSysError::FromErrno();
  }
  if (err.Ok()) {
    struct timespec tAccess = stIn.st_atim;
    struct timespec tWrite = stIn.st_mtim;
    // A time later than some file systems can store: those that cannot keep any time a
    // copy carries get the latest one they all store, which the scan takes for the
    // source's time there. Stored as given, it would be cut down or wrapped into the past
    // by some, and such a file copied again on every run.
    if (std::max(tAccess.tv_sec, tWrite.tv_sec) > kLatestPortableTime.nSec) {
      struct statfs sfs {};
      if (RetryOnEintr([&] { return ::fstatfs(out.Fd(), &sfs); }) != 0 ||
          !TypeKeepsNanoseconds(static_cast<std::int64_t>(sfs.f_type))) {
        const struct timespec tLatest = {kLatestPortableTime.nSec, kLatestPortableTime.nNsec};
        if (tAccess.tv_sec > tLatest.tv_sec) tAccess = tLatest;
        if (tWrite.tv_sec > tLatest.tv_sec) tWrite = tLatest;
      }
    }
    err = out.SetTimes(tAccess, tWrite);
  }
  return err;
}

CSysError CheckSourceUnchanged(const SPreparedCopy& copy) {
  struct stat st {};
  if (RetryOnEintr([&] { return ::fstat(copy.pIn->Get(), &st); }) != 0) {
    return CSysError::FromErrno().OnSource();
  }
  const struct stat& stStart = copy.stIn;
  const bool bSame = st.st_size == stStart.st_size && st.st_mtim.tv_sec == stStart.st_mtim.tv_sec &&
                     st.st_mtim.tv_nsec == stStart.st_mtim.tv_nsec &&
                     st.st_ctim.tv_sec == stStart.st_ctim.tv_sec &&
                     st.st_ctim.tv_nsec == stStart.st_ctim.tv_nsec;
  return bSame ? CSysError() : CSysError::FromCode(kErrChangedWhileCopied).OnSource();
}

CSysError RestartCopy(SPreparedCopy* pCopy) {
  pCopy->pOut.reset();
  pCopy->bWritten = false;
  const int nIn = pCopy->pIn->Get();
  if (RetryOnEintr([&] { return ::lseek(nIn, 0, SEEK_SET); }) != 0 ||
      RetryOnEintr([&] { return ::fstat(nIn, &pCopy->stIn); }) != 0) {
    return CSysError::FromErrno().OnSource();
  }
  return CSysError();
}

namespace {

ECopyAnswer NoProgress(std::int64_t /*nTotal*/, std::int64_t /*nDone*/, void* /*pData*/) {
  return ECopyAnswer::Continue;
}

}  // namespace

CCopyPreparer::CCopyPreparer(std::size_t nCount, CopyListFunction fnCopy, SCopySettings settings,
                             ECopyAhead eCopyAhead)
    : m_nCount(nCount),
      m_fnCopy(std::move(fnCopy)),
      m_settings(std::move(settings)),
      m_eCopyAhead(eCopyAhead) {
  m_thread = std::thread([this] { Run(); });
}

CCopyPreparer::~CCopyPreparer() {
  {
    CMutexLock lock(m_mutex);
    m_bQuit = true;
  }
  m_cvRoom.NotifyAll();
  m_thread.join();
}

std::unique_ptr<SPreparedCopy> CCopyPreparer::Take(const std::string& strSrc,
                                                   const std::string& strDst) {
  std::unique_ptr<SPreparedCopy> pCopy;
  bool bWake = false;
  for (;;) {
    std::size_t nHelp = 0;
    {
      CMutexLock lock(m_mutex);
      if (m_nTaken >= m_nCount) return nullptr;
      if (!m_queue.empty() && m_queue.front()) {
        pCopy = std::move(m_queue.front());
        m_queue.pop_front();
        ++m_nTaken;
        // Threads that wait for room are woken once there is room for several copies,
        // not for each one.
        bWake = m_nRoomWaiters > 0 && m_nTaken + kAhead - m_nClaimed >= kAhead / 2;
        break;
      }
      // The next copy is still being written. Rather than sleep until it is (and be
      // woken for every file), this thread writes one further ahead itself.
      if (m_eCopyAhead != ECopyAhead::WriteSmallFiles || m_nClaimed >= m_nCount ||
          m_nClaimed >= m_nTaken + kAhead) {
        // The next copy in the list is claimed, so it will be filled.
        m_cvFilled.Wait(m_mutex);
        continue;
      }
      nHelp = m_nClaimed++;
    }
    PrepareAhead(nHelp, &m_lastFoldersOwn);
  }
  if (bWake) m_cvRoom.NotifyAll();
  // What was prepared is trusted only for the copy it was prepared for.
  if (pCopy->strSrc != strSrc || pCopy->strDst != strDst) return nullptr;
  return pCopy;
}

void CCopyPreparer::Run() {
  SLastFolders lastFolders;
  for (;;) {
    std::size_t i = 0;
    {
      CMutexLock lock(m_mutex);
      if (m_nClaimed >= m_nTaken + kAhead) {
        ++m_nRoomWaiters;
        while (!m_bQuit && m_nClaimed < m_nCount && m_nTaken + kAhead - m_nClaimed < kAhead / 2) {
          m_cvRoom.Wait(m_mutex);
        }
        --m_nRoomWaiters;
      }
      if (m_bQuit || m_nClaimed >= m_nCount) break;
      i = m_nClaimed++;
    }
    PrepareAhead(i, &lastFolders);
  }
}

void CCopyPreparer::PrepareAhead(std::size_t i, SLastFolders* pLast) {
  std::string strSrc;
  std::string strDst;
  m_fnCopy(i, &strSrc, &strDst);
  auto pCopy = std::make_unique<SPreparedCopy>();
  PrepareCopy(strSrc, strDst, m_settings, pLast, EPrepareOutput::UnnamedIfAble, pCopy.get());
  if (OutOfDescriptors(pCopy->err)) {
    // The copies held ahead use many of them. Without a failure of its own, this copy
    // is left to the copying thread; what it opened is closed at once.
    pCopy = std::make_unique<SPreparedCopy>();
    pCopy->strSrc = std::move(strSrc);
    pCopy->strDst = std::move(strDst);
    pCopy->bPrepareInPlace = true;
  }
  if (m_eCopyAhead == ECopyAhead::WriteSmallFiles && pCopy->err.Ok() && pCopy->pOut &&
      pCopy->stIn.st_size <= kWriteAheadLimit) {
    // A failure here is not reported: the copying thread writes the file once more by
    // itself, and meets and reports it as it would have.
    if (WriteCopy(*pCopy, *pCopy->pOut, &NoProgress, nullptr).Ok()) {
      pCopy->bWritten = true;
    } else {
      pCopy->pOut.reset();
    }
  }
  bool bNext = false;
  {
    CMutexLock lock(m_mutex);
    // The copying thread has taken none past i: every copy before i is handed out only
    // after i's slot exists.
    const std::size_t nSlot = i - m_nTaken;
    if (m_queue.size() <= nSlot) m_queue.resize(nSlot + 1);
    m_queue[nSlot] = std::move(pCopy);
    bNext = nSlot == 0;  // only the next copy in line can be waited for
  }
  if (bNext) m_cvFilled.NotifyOne();
}

}  // namespace quillmere
