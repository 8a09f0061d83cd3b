#pragma once

#include <string>

#include "platform/Fd.h"
#include "platform/SysError.h"

namespace quillmere {

// One run per job: an advisory lock on the job's configuration file, held for the
// length of a run.
//
// The lock is taken on the file itself (flock on a read-only descriptor), so it needs
// no writable place and no environment, works on a read-only file or file system,
// covers every path and every user that reaches the same file, leaves nothing behind,
// and ends with the process that holds it however that process ends. The descriptor is
// not inherited by programs the holder starts. An editor that saves by replacing the
// file gives it a new identity: a run started after such a save does not see the lock
// of a run still working with the old file.
//
// Not thread-safe: one thread uses one object at a time.
class CJobLock {
 public:
  CJobLock() = default;
  CJobLock(const CJobLock&) = delete;
  CJobLock& operator=(const CJobLock&) = delete;

  // Takes the lock of the job whose configuration file is strCfgFile, without waiting.
  // Fails with EWOULDBLOCK (see IsBusy) when another holder has it; with the error of
  // opening the file; with EINVAL when it is not a regular file; or with the system's
  // error when the file system offers no locks (ENOLCK, for example). A lock already
  // held by this object is released first.
  [[nodiscard]] CSysError Take(const std::string& strCfgFile);

  // Releases the lock, if held. Also done on destruction.
  void Release() { m_fd = CFd(); }

  bool Held() const { return m_fd.IsOpen(); }

  // Whether a failed Take means that another run holds the lock.
  static bool IsBusy(const CSysError& err);

 private:
  CFd m_fd;
};

}  // namespace quillmere
