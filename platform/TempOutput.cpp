#include "platform/TempOutput.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>
#include <utility>

#include "platform/ThreadSafety.h"

namespace quillmere {

namespace {

std::atomic<unsigned> g_nTempCounter{0};

// How a file without a name gets one. Learned by the first copy and kept for the
// process: linking by descriptor fails where linking through /proc works only for want
// of a capability, which is the process's.
enum class ELinkMethod : int {
  Unknown,       // not tried yet
  ByDescriptor,  // linkat(AT_EMPTY_PATH): needs a capability
  ThroughProc,   // linkat of /proc/self/fd/N
};
std::atomic<ELinkMethod> g_eLinkMethod{ELinkMethod::Unknown};

// The file systems (by device) where neither way links a file without a name: files
// are created with a name there. What one file system refuses says nothing of another.
CMutex g_mutexUnlinkable;
std::set<dev_t> g_setUnlinkable GUARDED_BY(g_mutexUnlinkable);
// Set once the set above has an entry: until then no copy asks for its folder's device.
std::atomic<bool> g_bAnyUnlinkable{false};

// Whether files without a name cannot be linked on the file system of the open folder.
bool LinkingRefusedIn(int nFolderFd) {
  if (!g_bAnyUnlinkable.load(std::memory_order_acquire)) return false;
  struct stat st {};
  if (RetryOnEintr([&] { return ::fstat(nFolderFd, &st); }) != 0) return false;
  CMutexLock lock(g_mutexUnlinkable);
  return g_setUnlinkable.contains(st.st_dev);
}

// The process's file creation mask, read without changing it (umask() would, for a
// moment, for every thread). Nothing is known without /proc.
std::optional<mode_t> CreationMask() {
  static const std::optional<mode_t> s_mask = []() -> std::optional<mode_t> {
    FILE* pFile = std::fopen("/proc/self/status", "re");
    if (pFile == nullptr) return std::nullopt;
    std::optional<mode_t> mask;
    char szLine[256];
    while (std::fgets(szLine, sizeof szLine, pFile) != nullptr) {
      unsigned nMask = 0;
      if (std::sscanf(szLine, "Umask: %o", &nMask) == 1) mask = static_cast<mode_t>(nMask);
    }
    std::fclose(pFile);
    return mask;
  }();
  return s_mask;
}

pid_t ProcessId() {
  static const pid_t s_pid = ::getpid();
  return s_pid;
}

}  // namespace

std::string NextTempName() {
  return ".quillmere-" + std::to_string(ProcessId()) + "-" + std::to_string(g_nTempCounter++) +
         ".tmp";
}

CSysError CheckReplaceable(const struct stat& stDst, mode_t nSourceMode) {
  if (S_ISDIR(stDst.st_mode)) return CSysError::FromCode(EISDIR);
  if (S_ISLNK(stDst.st_mode)) return CSysError::FromCode(ELOOP);
  if (!S_ISREG(stDst.st_mode)) return CSysError::FromCode(EOPNOTSUPP);
  if ((stDst.st_mode & 0222) == 0 && (nSourceMode & 0222) != 0) {
    return CSysError::FromCode(EACCES);
  }
  return CSysError();
}

CTempOutput::~CTempOutput() {
  if (m_nFd >= 0) ::close(m_nFd);
  if (!m_strTempName.empty()) {
    RetryOnEintr([&] { return ::unlinkat(m_nFolderFd, m_strTempName.c_str(), 0); });
  }
}

CSysError CTempOutput::Open(std::shared_ptr<CFd> pFolder, mode_t nMode, ETempFiles eTempFiles,
                            ETempFallback eFallback) {
  m_pFolder = std::move(pFolder);
  m_nFolderFd = m_pFolder->Get();
  m_nSourceMode = nMode;
  const std::optional<mode_t> mask = CreationMask();
  m_bModeSet = mask && (nMode & *mask) == 0;
  m_nCreateMode = m_bModeSet ? nMode : 0600;
  if (eTempFiles == ETempFiles::UnnamedWherePossible && !LinkingRefusedIn(m_nFolderFd)) {
    m_nFd = RetryOnEintr([&] {
      return ::openat(m_nFolderFd, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, m_nCreateMode);
    });
    if (m_nFd >= 0) return CSysError();
    // Only "not supported here" leads on to a named file.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return CSysError::FromErrno();
  }
  if (eFallback == ETempFallback::UnnamedOnly) return CSysError::FromCode(EOPNOTSUPP);
  return CreateNamed();
}

CSysError CTempOutput::SetTimes(const struct timespec& tAccess, const struct timespec& tWrite) {
  m_times[0] = tAccess;
  m_times[1] = tWrite;
  if (RetryOnEintr([&] { return ::futimens(m_nFd, m_times); }) != 0) return CSysError::FromErrno();
  m_bTimesSet = true;
  return CSysError();
}

CSysError CTempOutput::Publish(const std::string& strName) {
  if (m_strTempName.empty()) {
    // Without a name: a new file is linked to its name directly.
    CSysError err = LinkTo(strName);
    if (err.Ok()) return CloseFile();
    if (err.Code() != EEXIST) return err;
    if (CSysError errCheck = CheckExisting(strName); errCheck.Failed()) return errCheck;
    // An older copy is there: give the new one a hidden name, then rename it over.
    for (int nTry = 0; nTry < 100 && m_strTempName.empty(); ++nTry) {
      std::string strTemp = NextTempName();
      err = LinkTo(strTemp);
      if (err.Ok()) {
        m_strTempName = std::move(strTemp);
      } else if (err.Code() != EEXIST) {
        return err;
      }
    }
    if (m_strTempName.empty()) return CSysError::FromCode(EEXIST);
    if (CSysError errClose = CloseFile(); errClose.Failed()) return errClose;
  } else {
    if (CSysError err = CloseFile(); err.Failed()) return err;
    // Most copies are new files: taking a free name needs no look at it first.
    if (RetryOnEintr([&] {
          return ::renameat2(m_nFolderFd, m_strTempName.c_str(), m_nFolderFd, strName.c_str(),
                             RENAME_NOREPLACE);
        }) == 0) {
      m_strTempName.clear();
      return RestoreTimes(strName);
    }
    if (errno != EEXIST && errno != EINVAL && errno != ENOSYS) return CSysError::FromErrno();
    if (CSysError err = CheckExisting(strName); err.Failed()) return err;
  }
  if (RetryOnEintr([&] {
        return ::renameat(m_nFolderFd, m_strTempName.c_str(), m_nFolderFd, strName.c_str());
      }) != 0) {
    return CSysError::FromErrno();
  }
  m_strTempName.clear();
  return RestoreTimes(strName);
}

// Some file systems without files without a name (FAT through FUSE) give a file the
// time of its rename: the copy would then look newer than its source, and a later
// edit of the source would never be copied.
CSysError CTempOutput::RestoreTimes(const std::string& strName) const {
  if (!m_bCreatedNamed || !m_bTimesSet) return CSysError();
  if (RetryOnEintr([&] {
        return ::utimensat(m_nFolderFd, strName.c_str(), m_times, AT_SYMLINK_NOFOLLOW);
      }) != 0) {
    return CSysError::FromErrno();
  }
  return CSysError();
}

namespace {

// A folder's identity. The number of a removed folder is soon given to a new one, so
// its birth time is part of it where the file system keeps one.
using SFolderKey = std::tuple<std::uint64_t, std::uint64_t, std::int64_t, std::uint32_t>;

std::optional<SFolderKey> FolderKey(int nFolderFd) {
  struct statx stx {};
  if (::statx(nFolderFd, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &stx) != 0) {
    return std::nullopt;
  }
  const bool bBirth = (stx.stx_mask & STATX_BTIME) != 0;
  return SFolderKey{makedev(stx.stx_dev_major, stx.stx_dev_minor), stx.stx_ino,
                    bBirth ? stx.stx_btime.tv_sec : 0, bBirth ? stx.stx_btime.tv_nsec : 0};
}

// Folders already cleared of what killed runs left behind: each once per process.
CMutex g_mutexSwept;
std::set<SFolderKey> g_setSwept GUARDED_BY(g_mutexSwept);

// Whether strName is exactly what NextTempName makes, and of which process.
bool IsTempName(const std::string& strName, pid_t* pnPid) {
  constexpr std::string_view kPrefix = ".quillmere-";
  constexpr std::string_view kSuffix = ".tmp";
  if (strName.size() <= kPrefix.size() + kSuffix.size() ||
      strName.compare(0, kPrefix.size(), kPrefix) != 0 ||
      strName.compare(strName.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0) {
    return false;
  }
  const std::string_view strMiddle(strName.data() + kPrefix.size(),
                                   strName.size() - kPrefix.size() - kSuffix.size());
  const std::size_t nDash = strMiddle.find('-');
  if (nDash == 0 || nDash == std::string_view::npos || nDash + 1 == strMiddle.size() || nDash > 9) {
    return false;
  }
  const auto IsDigits = [](std::string_view str) {
    return std::all_of(str.begin(), str.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!IsDigits(strMiddle.substr(0, nDash)) || !IsDigits(strMiddle.substr(nDash + 1))) return false;
  *pnPid = static_cast<pid_t>(std::stol(std::string(strMiddle.substr(0, nDash))));
  return *pnPid > 0;
}

}  // namespace

void SweepLeftovers(int nFolderFd) {
  const std::optional<SFolderKey> oKey = FolderKey(nFolderFd);
  if (!oKey) return;
  {
    CMutexLock lock(g_mutexSwept);
    if (!g_setSwept.insert(*oKey).second) return;
  }
  const int nListFd = ::openat(nFolderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (nListFd < 0) return;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(nListFd), ::closedir);
  if (!dir) {
    ::close(nListFd);
    return;
  }
  const pid_t nOwnPid = ProcessId();
  while (const dirent* pEntry = ::readdir(dir.get())) {
    const std::string strName = pEntry->d_name;
    pid_t nPid = 0;
    if (!IsTempName(strName, &nPid) || nPid == nOwnPid) continue;
    // Only when the process that wrote it is gone: a run going on elsewhere keeps its own.
    if (::kill(nPid, 0) == 0 || errno != ESRCH) continue;
    struct stat st {};
    if (::fstatat(nFolderFd, strName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode)) {
      continue;
    }
    ::unlinkat(nFolderFd, strName.c_str(), 0);
  }
}

CSysError CTempOutput::CreateNamed() {
  // Where this process writes named files, a killed run may have left its own.
  SweepLeftovers(m_nFolderFd);
  for (int nTry = 0; nTry < 100; ++nTry) {
    std::string strTemp = NextTempName();
    m_nFd = RetryOnEintr([&] {
      return ::openat(m_nFolderFd, strTemp.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, m_nCreateMode);
    });
    if (m_nFd >= 0) {
      m_strTempName = std::move(strTemp);
      m_bCreatedNamed = true;
      return CSysError();
    }
    if (errno != EEXIST) return CSysError::FromErrno();
  }
  return CSysError::FromCode(EEXIST);
}

CSysError CTempOutput::CheckExisting(const std::string& strName) const {
  struct stat st {};
  if (RetryOnEintr(
          [&] { return ::fstatat(m_nFolderFd, strName.c_str(), &st, AT_SYMLINK_NOFOLLOW); }) != 0) {
    return CSysError();
  }
  return CheckReplaceable(st, m_nSourceMode);
}

// A late write error (a full disk on a network file system) shows up at closing. Never
// made again after EINTR: the descriptor is closed by then, and its number may already
// be another thread's.
CSysError CTempOutput::CloseFile() {
  const int nFd = m_nFd;
  m_nFd = -1;
  if (::close(nFd) != 0 && errno != EINTR) return CSysError::FromErrno();
  return CSysError();
}

CSysError CTempOutput::LinkTo(const std::string& strName) {
  const ELinkMethod eMethod = g_eLinkMethod.load();
  if (eMethod == ELinkMethod::Unknown || eMethod == ELinkMethod::ByDescriptor) {
    if (RetryOnEintr([&] {
          return ::linkat(m_nFd, "", m_nFolderFd, strName.c_str(), AT_EMPTY_PATH);
        }) == 0) {
      g_eLinkMethod = ELinkMethod::ByDescriptor;
      return CSysError();
    }
    if (errno != ENOENT && errno != EPERM) return CSysError::FromErrno();
  }
  char szProc[64];
  std::snprintf(szProc, sizeof szProc, "/proc/self/fd/%d", m_nFd);
  if (RetryOnEintr([&] {
        return ::linkat(AT_FDCWD, szProc, m_nFolderFd, strName.c_str(), AT_SYMLINK_FOLLOW);
      }) == 0) {
    g_eLinkMethod = ELinkMethod::ThroughProc;
    return CSysError();
  }
  CSysError err = CSysError::FromErrno();
  if (err.Code() == ENOENT || err.Code() == EPERM) {
    m_bUnnameable = true;
    // A folder removed meanwhile refuses every new name (ENOENT): that says nothing
    // of the file system, and the named file tried next fails as it should.
    struct stat st {};
    if (RetryOnEintr([&] { return ::fstat(m_nFolderFd, &st); }) == 0 && st.st_nlink > 0) {
      {
        CMutexLock lock(g_mutexUnlinkable);
        g_setUnlinkable.insert(st.st_dev);
      }
      g_bAnyUnlinkable.store(true, std::memory_order_release);
    }
  }
  return err;
}

}  // namespace quillmere
