#include "platform/JobLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

namespace quillmere {

CSysError CJobLock::Take(const std::string& strCfgFile) {
  Release();
  // O_NONBLOCK: a FIFO put in the file's place must not hold the open up.
  CFd fd(::open(strCfgFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.IsOpen()) return CSysError::FromErrno();
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) return CSysError::FromErrno();
  if (!S_ISREG(st.st_mode)) return CSysError::FromCode(EINVAL);
  // flock rather than a record lock: an exclusive record lock needs the file open for
  // writing, and a job's file may well be read-only.
  int nResult = 0;
  do {
    nResult = ::flock(fd.Get(), LOCK_EX | LOCK_NB);
  } while (nResult != 0 && errno == EINTR);
  if (nResult != 0) return CSysError::FromErrno();
  m_fd = std::move(fd);
  return CSysError();
}

bool CJobLock::IsBusy(const CSysError& err) {
  return err.Code() == EWOULDBLOCK || err.Code() == EAGAIN;
}

}  // namespace quillmere
