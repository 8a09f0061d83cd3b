/*
 * Opens paths below a root folder without following any link and without leaving the root.
 * OpenBeneath tries openat2 with beneath and no-link resolution first. After openat2 reports
 * ENOSYS, a process-wide flag sends every later call to a step-by-step walk instead. The walk
 * holds an O_PATH handle per folder, refuses "..", and reports a link found in place of a folder
 * as ELOOP. OpenFolderBeneath splits off the relative part with PathBelow, opens the root through
 * OpenTrusted, then the rest through OpenBeneath.
 */
#include "platform/Beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <utility>

#include "platform/TrustedPath.h"

namespace quillmere {

namespace {

// Cleared once the kernel has said it has no openat2.
std::atomic<bool> g_bOpenat2{true};

// Retries on EINTR and EAGAIN; every other failure, ENOSYS included, goes back to the caller to
// judge.
CSysError OpenByOpenat2(int nRootFd, const std::string& strRel, int nFlags, CFd* pFd) {
  struct open_how how {};
  // RESOLVE_NO_SYMLINKS covers the last component too, with ELOOP; O_NOFOLLOW would
  // turn a link there into ENOTDIR for a folder.
  how.flags = static_cast<std::uint64_t>(nFlags) | O_CLOEXEC;
  // RESOLVE_BENEATH makes the kernel refuse any step, ".." included, that would leave nRootFd.
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  for (;;) {
    const long nFd = ::syscall(SYS_openat2, nRootFd, strRel.c_str(), &how, sizeof how);
    if (nFd >= 0) {
      *pFd = CFd(static_cast<int>(nFd));
      return CSysError();
    }
    if (errno != EINTR && errno != EAGAIN) return CSysError::FromErrno();
  }
}

// A link where a folder was expected shows as ENOTDIR with O_PATH | O_NOFOLLOW; it is
// reported as what it is.
CSysError LinkOr(int nFolderFd, const std::string& strName, CSysError err) {
  struct stat st {};
  if (::fstatat(nFolderFd, strName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
    return CSysError::FromCode(ELOOP);
  }
  return err;
}

CSysError OpenByWalking(int nRootFd, const std::string& strRel, int nFlags, CFd* pFd) {
  // Works on a duplicate so that replacing current never closes the caller's nRootFd.
  CFd current(::fcntl(nRootFd, F_DUPFD_CLOEXEC, 0));
  if (!current.IsOpen()) return CSysError::FromErrno();
  std::size_t nStart = 0;
  for (;;) {
    const std::size_t nSlash = strRel.find('/', nStart);
    const bool bLast = nSlash == std::string::npos;
    // For "a/b": the first pass takes "a" and moves nStart to 2, the second takes "b" as the last
    // component.
    const std::string strName = strRel.substr(nStart, bLast ? std::string::npos : nSlash - nStart);
    nStart = nSlash + 1;
    // Empty and "." components are skipped; when one ends the path (as in "a/"), the folder
    // reached so far is opened.
    if (strName.empty() || strName == ".") {
      if (!bLast) continue;
      *pFd = CFd(::openat(current.Get(), ".", nFlags | O_CLOEXEC));
      return pFd->IsOpen() ? CSysError() : CSysError::FromErrno();
    }
    if (strName == "..") return CSysError::FromCode(EXDEV);
    if (bLast) {
      *pFd = CFd(::openat(current.Get(), strName.c_str(), nFlags | O_NOFOLLOW | O_CLOEXEC));
      if (pFd->IsOpen()) return CSysError();
      const CSysError err = CSysError::FromErrno();
      return err.Code() == ENOTDIR ? LinkOr(current.Get(), strName, err) : err;
    }
    // O_DIRECTORY with O_NOFOLLOW accepts only a real folder as the next step.
    CFd next(
        ::openat(current.Get(), strName.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.IsOpen()) {
      const CSysError err = CSysError::FromErrno();
      return err.Code() == ENOTDIR ? LinkOr(current.Get(), strName, err) : err;
    }
    current = std::move(next);
  }
}

}  // namespace

bool PathBelow(const std::string& strRoot, const std::string& strPath, std::string* pstrRel) {
  if (strPath == strRoot) {
    pstrRel->clear();
    return true;
  }
  const std::size_t nRoot = strRoot.size();
  const bool bRootEndsWithSlash = nRoot > 0 && strRoot.back() == '/';
  if (strPath.size() <= nRoot || strPath.compare(0, nRoot, strRoot) != 0) return false;
  // Root "/x" with path "/xy" fails here, because "y" is not a separator.
  if (!bRootEndsWithSlash && strPath[nRoot] != '/') return false;
  *pstrRel = strPath.substr(bRootEndsWithSlash ? nRoot : nRoot + 1);
  // A path that only adds a trailing "/" to the root yields "" here and is refused.
  return !pstrRel->empty();
}

CSysError OpenBeneath(int nRootFd, const std::string& strRel, int nFlags, EResolve eResolve,
                      CFd* pFd) {
  if (eResolve == EResolve::Openat2WherePossible && g_bOpenat2.load()) {
    // openat2 needs a path, so an empty strRel becomes ".".
    const CSysError err = OpenByOpenat2(nRootFd, strRel.empty() ? "." : strRel, nFlags, pFd);
    if (err.Code() != ENOSYS) return err;
    g_bOpenat2 = false;
  }
  return OpenByWalking(nRootFd, strRel, nFlags, pFd);
}

CSysError OpenFolderBeneath(const std::string& strRoot, const std::string& strFolder,
                            EResolve eResolve, CFd* pFd) {
  std::string strRel;
  if (!PathBelow(strRoot, strFolder, &strRel)) return CSysError::FromCode(EXDEV);
  CFd root;
  if (CSysError err =
          OpenTrusted(AT_FDCWD, strRoot.empty() ? "." : strRoot, O_PATH | O_DIRECTORY, &root);
      err.Failed()) {
    return err;
  }
  return OpenBeneath(root.Get(), strRel, O_PATH | O_DIRECTORY, eResolve, pFd);
}

}  // namespace quillmere
