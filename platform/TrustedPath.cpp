#include "platform/TrustedPath.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmere {

namespace {

// As the kernel allows when it resolves a path.
constexpr int kMaxLinks = 40;

// Cleared once the kernel has said it has no openat2.
std::atomic<bool> g_bOpenat2{true};

// One open without following any link: ELOOP when there is one on the path (or the
// kernel cannot say so, ENOSYS).
CSysError OpenWithoutLinks(int nAtFd, const std::string& strPath, int nFlags, CFd* pFd) {
  if (!g_bOpenat2.load(std::memory_order_relaxed)) return CSysError::FromCode(ENOSYS);
  struct open_how how {};
  how.flags = static_cast<std::uint64_t>(nFlags) | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  for (;;) {
    const long nFd = ::syscall(SYS_openat2, nAtFd, strPath.c_str(), &how, sizeof how);
    if (nFd >= 0) {
      *pFd = CFd(static_cast<int>(nFd));
      return CSysError();
    }
    if (errno == EINTR || errno == EAGAIN) continue;
    if (errno == ENOSYS) g_bOpenat2 = false;
    return CSysError::FromErrno();
  }
}

int OpenAtRetrying(int nAtFd, const char* pszName, int nFlags) {
  for (;;) {
    const int nFd = ::openat(nAtFd, pszName, nFlags | O_CLOEXEC);
    if (nFd >= 0 || errno != EINTR) return nFd;
  }
}

int StatRetrying(int nFd, struct stat* pSt) {
  for (;;) {
    const int nResult = ::fstat(nFd, pSt);
    if (nResult == 0 || errno != EINTR) return nResult;
  }
}

// Where a walk is, and what it met.
struct SWalk {
  int nLinksLeft = kMaxLinks;
  bool bRefused = false;
  struct stat stRefused {};  // what the refused link leads to
};

// Resolves strPath relative to nAtFd (or "/") component by component to an O_PATH
// handle *pFd and its attributes *pSt, following a link only once what it leads to is
// known and MayFollowLink allows it. With bFolder, the end must be a folder.
CSysError Resolve(int nAtFd, std::string_view strPath, bool bFolder, SWalk* pWalk, CFd* pFd,
                  struct stat* pSt) {
  if (strPath.empty()) return CSysError::FromCode(ENOENT);
  CFd current(strPath.front() == '/' ? OpenAtRetrying(AT_FDCWD, "/", O_PATH | O_DIRECTORY)
                                     : OpenAtRetrying(nAtFd, ".", O_PATH | O_DIRECTORY));
  if (!current.IsOpen()) return CSysError::FromErrno();
  std::vector<std::string> arrNames;
  for (std::size_t nStart = 0; nStart <= strPath.size();) {
    std::size_t nSlash = strPath.find('/', nStart);
    if (nSlash == std::string_view::npos) nSlash = strPath.size();
    const std::string_view strName = strPath.substr(nStart, nSlash - nStart);
    if (!strName.empty() && strName != ".") arrNames.emplace_back(strName);
    nStart = nSlash + 1;
  }
  struct stat stCurrent {};
  if (StatRetrying(current.Get(), &stCurrent) != 0) return CSysError::FromErrno();
  for (std::size_t i = 0; i < arrNames.size(); ++i) {
    const bool bLast = i + 1 == arrNames.size();
    const bool bWantFolder = !bLast || bFolder;
    CFd next(OpenAtRetrying(current.Get(), arrNames[i].c_str(), O_PATH | O_NOFOLLOW));
    if (!next.IsOpen()) return CSysError::FromErrno();
    struct stat st {};
    if (StatRetrying(next.Get(), &st) != 0) return CSysError::FromErrno();
    if (S_ISLNK(st.st_mode)) {
      if (pWalk->nLinksLeft-- <= 0) return CSysError::FromCode(ELOOP);
      // The text of the very link whose owner was read.
      // Some file systems give a link no size.
      std::string strTarget(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1,
                            '\0');
      const ssize_t nLength = ::readlinkat(next.Get(), "", strTarget.data(), strTarget.size());
      if (nLength < 0) return CSysError::FromErrno();
      if (static_cast<std::size_t>(nLength) >= strTarget.size()) {
        return CSysError::FromCode(ENAMETOOLONG);  // it grew since: not the link stat saw
      }
      strTarget.resize(static_cast<std::size_t>(nLength));
      CFd target;
      struct stat stTarget {};
      if (CSysError err = Resolve(current.Get(), strTarget, bWantFolder, pWalk, &target, &stTarget);
          err.Failed()) {
        return err;
      }
      if (!MayFollowLink(st.st_uid, stTarget.st_uid)) {
        pWalk->bRefused = true;
        pWalk->stRefused = stTarget;
        return CSysError::FromCode(EACCES);
      }
      next = std::move(target);
      st = stTarget;
    }
    if (bWantFolder && !S_ISDIR(st.st_mode)) return CSysError::FromCode(ENOTDIR);
    current = std::move(next);
    stCurrent = st;
  }
  if (bFolder && !S_ISDIR(stCurrent.st_mode)) return CSysError::FromCode(ENOTDIR);
  *pFd = std::move(current);
  *pSt = stCurrent;
  return CSysError();
}

}  // namespace

bool MayFollowLink(uid_t nLinkOwner, uid_t nTargetOwner) {
  return nLinkOwner == ::geteuid() || nLinkOwner == 0 || nLinkOwner == nTargetOwner;
}

CSysError OpenTrusted(int nAtFd, const std::string& strPath, int nFlags, CFd* pFd) {
  if (CSysError err = OpenWithoutLinks(nAtFd, strPath, nFlags, pFd);
      err.Code() != ELOOP && err.Code() != ENOSYS) {
    return err;
  }
  SWalk walk;
  CFd path;
  struct stat st {};
  if (CSysError err = Resolve(nAtFd, strPath, (nFlags & O_DIRECTORY) != 0, &walk, &path, &st);
      err.Failed()) {
    return err;
  }
  if ((nFlags & O_PATH) != 0) {
    *pFd = std::move(path);
    return CSysError();
  }
  // Opened again for what the caller does with it, as the very object that was checked.
  char szProc[64];
  std::snprintf(szProc, sizeof szProc, "/proc/self/fd/%d", path.Get());
  CFd file(OpenAtRetrying(AT_FDCWD, szProc, nFlags));
  if (!file.IsOpen() && errno == ENOENT) {
    // No /proc (a bare chroot): by the path again, kept only when it is that object.
    file = CFd(OpenAtRetrying(nAtFd, strPath.c_str(), nFlags));
    struct stat stFile {};
    if (file.IsOpen() && (StatRetrying(file.Get(), &stFile) != 0 || stFile.st_dev != st.st_dev ||
                          stFile.st_ino != st.st_ino)) {
      return CSysError::FromCode(EACCES);
    }
  }
  if (!file.IsOpen()) return CSysError::FromErrno();
  *pFd = std::move(file);
  return CSysError();
}

CSysError StatTrusted(int nAtFd, const std::string& strPath, struct stat* pSt,
                      struct stat* pstRefused) {
  if (strPath.find('/') == std::string::npos && !strPath.empty()) {
    // A name in a folder: one call unless it is a link.
    for (;;) {
      if (::fstatat(nAtFd, strPath.c_str(), pSt, AT_SYMLINK_NOFOLLOW) == 0) break;
      if (errno != EINTR) return CSysError::FromErrno();
    }
    if (!S_ISLNK(pSt->st_mode)) return CSysError();
  } else {
    CFd path;
    CSysError err = OpenWithoutLinks(nAtFd, strPath, O_PATH, &path);
    if (err.Ok()) {
      return StatRetrying(path.Get(), pSt) == 0 ? CSysError() : CSysError::FromErrno();
    }
    if (err.Code() != ELOOP && err.Code() != ENOSYS) return err;
  }
  SWalk walk;
  CFd path;
  const CSysError err = Resolve(nAtFd, strPath, false, &walk, &path, pSt);
  if (walk.bRefused && pstRefused != nullptr) *pstRefused = walk.stRefused;
  return err;
}

}  // namespace quillmere
