/*
 * Wraps one raw descriptor in CFile. Each open call (OpenRead, Create, CreateNew, OpenToReplace)
 * first closes any descriptor it holds and then accepts only a file it can use. Reads, writes,
 * syncs and truncations fail with EBADF until an open succeeds. Failures come back as a CSysError,
 * built from errno or a chosen code, rather than being thrown. Reads and writes retry on EINTR and
 * on short counts, so one call moves all the data or fails. Free functions around the class read
 * whole files, optionally capped in size, and create, inspect or remove paths by name.
 */
#include "platform/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <utility>

namespace quillmere {

CFile::~CFile() { Close(); }

// The source is left at -1, so its destructor closes nothing and one object alone owns the
// descriptor.
CFile::CFile(CFile&& other) noexcept : m_nFd(std::exchange(other.m_nFd, -1)) {}

CFile& CFile::operator=(CFile&& other) noexcept {
  if (this != &other) {
    // Without this Close, the descriptor this object already held would leak when it is
    // overwritten.
    Close();
    m_nFd = std::exchange(other.m_nFd, -1);
  }
  return *this;
}

CSysError CFile::OpenRead(const std::string& strPath) {
  Close();
  // O_NONBLOCK keeps open() of a FIFO from waiting for a writer; a regular file
  // ignores it.
  int nFd = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (nFd < 0) return CSysError::FromErrno();
  struct stat st {};
  if (::fstat(nFd, &st) != 0) {
    CSysError err = CSysError::FromErrno();
    ::close(nFd);
    return err;
  }
  // The check is made on the opened descriptor, not the path, so the file checked is the one that
  // would be read. A FIFO opened with O_NONBLOCK is turned away here, before any read could wait
  // on it.
  if (!S_ISREG(st.st_mode)) {
    ::close(nFd);
    return CSysError::FromCode(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  }
  m_nFd = nFd;
  return CSysError();
}

CSysError CFile::Create(const std::string& strPath) {
  return OpenForWriting(strPath, 0, 0666, ETruncate::Yes);
}

CSysError CFile::CreateNew(const std::string& strPath, unsigned nMode) {
  // O_EXCL with O_CREAT fails with EEXIST for any existing name, a dangling link included. Mode
  // 0600 keeps the file private until fchmod sets the requested bits.
  if (CSysError err = OpenForWriting(strPath, O_EXCL | O_NOFOLLOW, 0600, ETruncate::No);
      err.Failed()) {
    return err;
  }
  // The umask reduced the mode the file was created with.
  if (::fchmod(m_nFd, static_cast<mode_t>(nMode & 07777)) != 0) {
    // The error is saved before Close and unlink can overwrite errno. The name may be unlinked
    // because O_EXCL proves this call created it.
    CSysError err = CSysError::FromErrno();
    Close();
    ::unlink(strPath.c_str());
    return err;
  }
  return CSysError();
}

CSysError CFile::OpenForWriting(const std::string& strPath, int nExtraFlags, unsigned nMode,
                                ETruncate eTruncate) {
  Close();
  // Only Create empties the file. OpenToReplace keeps the content until Truncate is called.
  const int nTruncate = eTruncate == ETruncate::Yes ? O_TRUNC : 0;
  int nFd = ::open(strPath.c_str(),
                   O_WRONLY | O_CREAT | nTruncate | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | nExtraFlags,
                   static_cast<mode_t>(nMode));
  if (nFd < 0) return CSysError::FromErrno();
  // Back to blocking writes, so that a slow device never yields EAGAIN mid-line.
  int nFlags = ::fcntl(nFd, F_GETFL);
  // If F_GETFL fails, the descriptor stays non-blocking and the open still reports success.
  if (nFlags >= 0) ::fcntl(nFd, F_SETFL, nFlags & ~O_NONBLOCK);
  m_nFd = nFd;
  return CSysError();
}

CSysError CFile::OpenToReplace(const std::string& strPath, SFileId* pId) {
  if (CSysError err = OpenForWriting(strPath, O_NOFOLLOW, 0666, ETruncate::No); err.Failed()) {
    return err;
  }
  struct stat st {};
  CSysError err;
  if (::fstat(m_nFd, &st) != 0) {
    err = CSysError::FromErrno();
  } else if (!S_ISREG(st.st_mode)) {
    err = CSysError::FromCode(EINVAL);
  } else if (st.st_nlink > 1) {
    // A file with further hard links shares its content with other names, so writing into it would
    // change them too.
    err = CSysError::FromCode(EMLINK);
  }
  if (err.Failed()) {
    Close();
    return err;
  }
  *pId = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  return CSysError();
}

CSysError CFile::Truncate() {
  if (m_nFd < 0) return CSysError::FromCode(EBADF);
  return ::ftruncate(m_nFd, 0) == 0 ? CSysError() : CSysError::FromErrno();
}

CSysError CFile::ReadToEnd(std::string* pstrData) {
  pstrData->clear();
  if (m_nFd < 0) return CSysError::FromCode(EBADF);
  struct stat st {};
  // The size only reserves space. A failed fstat or a size of 0 just skips the reservation.
  if (::fstat(m_nFd, &st) == 0 && st.st_size > 0) {
    pstrData->reserve(static_cast<size_t>(st.st_size));
  }
  // Read to the end rather than trusting the size: the file may change meanwhile.
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = ::read(m_nFd, buffer, sizeof buffer);
    if (n == 0) return CSysError();
    if (n < 0) {
      if (errno == EINTR) continue;
      return CSysError::FromErrno();
    }
    pstrData->append(buffer, static_cast<size_t>(n));
  }
}

CSysError CFile::ReadSome(size_t nMax, std::string* pstrData) {
  pstrData->clear();
  if (m_nFd < 0) return CSysError::FromCode(EBADF);
  // The buffer is sized first and read into directly, then trimmed to what arrived. For example,
  // nMax 10 on a 4-byte file reads 4 bytes, then 0, and is resized to 4.
  pstrData->resize(nMax);
  size_t nHave = 0;
  while (nHave < nMax) {
    ssize_t n = ::read(m_nFd, pstrData->data() + nHave, nMax - nHave);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      pstrData->clear();
      return CSysError::FromErrno();
    }
    nHave += static_cast<size_t>(n);
  }
  pstrData->resize(nHave);
  return CSysError();
}

CSysError CFile::Write(std::string_view data) {
  if (m_nFd < 0) return CSysError::FromCode(EBADF);
  while (!data.empty()) {
    ssize_t n = ::write(m_nFd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return CSysError::FromErrno();
    }
    // Only the accepted bytes are dropped: a short write of 3 of 10 bytes retries the remaining 7.
    data.remove_prefix(static_cast<size_t>(n));
  }
  return CSysError();
}

CSysError CFile::Sync() {
  if (m_nFd < 0) return CSysError::FromCode(EBADF);
  return ::fsync(m_nFd) == 0 ? CSysError() : CSysError::FromErrno();
}

CSysError CFile::Close() {
  if (m_nFd < 0) return CSysError();
  // The member is cleared before close(), so the object counts as closed even when close() reports
  // an error.
  int nFd = std::exchange(m_nFd, -1);
  // Linux releases the descriptor even when close() fails, so it is never retried.
  if (::close(nFd) != 0 && errno != EINTR) return CSysError::FromErrno();
  return CSysError();
}

CSysError ReadWholeFile(const std::string& strPath, std::string* pstrData) {
  CFile file;
  if (CSysError err = file.OpenRead(strPath); err.Failed()) return err;
  return file.ReadToEnd(pstrData);
}

CSysError ReadWholeFile(const std::string& strPath, std::string* pstrData, std::size_t nMaxBytes) {
  pstrData->clear();
  CFile file;
  if (CSysError err = file.OpenRead(strPath); err.Failed()) return err;
  // One byte more than allowed tells a file that is too large, whatever its size says.
  if (CSysError err = file.ReadSome(nMaxBytes + 1, pstrData); err.Failed()) return err;
  // With nMaxBytes 100, ReadSome asks for 101 bytes. Getting 101 means the file is too large;
  // getting exactly 100 passes.
  if (pstrData->size() > nMaxBytes) {
    pstrData->clear();
    // Releases the memory the oversized read reserved, not just the contents.
    pstrData->shrink_to_fit();
    return CSysError::FromCode(EFBIG);
  }
  return CSysError();
}

CSysError RemoveOwnFile(const std::string& strPath) {
  return ::unlink(strPath.c_str()) == 0 ? CSysError() : CSysError::FromErrno();
}

CSysError MakePrivateFolder(const std::string& strPrefix, std::string* pstrPath) {
  std::string strPath = strPrefix + "XXXXXX";
  // mkdtemp fills in the six X's inside strPath's own buffer. On failure *pstrPath is left
  // unchanged.
  if (!::mkdtemp(strPath.data())) return CSysError::FromErrno();
  *pstrPath = std::move(strPath);
  return CSysError();
}

CSysError RemoveOwnFolder(const std::string& strPath) {
  return ::rmdir(strPath.c_str()) == 0 ? CSysError() : CSysError::FromErrno();
}

std::optional<unsigned> PermissionBits(const std::string& strPath) {
  struct stat st {};
  if (::stat(strPath.c_str(), &st) != 0) return std::nullopt;
  // The mask drops the file type and the setuid, setgid and sticky bits.
  return static_cast<unsigned>(st.st_mode & 0777);
}

std::optional<SFileId> FileIdOf(const std::string& strPath) {
  struct stat st {};
  if (::stat(strPath.c_str(), &st) != 0) return std::nullopt;
  return SFileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::optional<std::string> RealPath(const std::string& strPath) {
  std::unique_ptr<char, decltype(&std::free)> pszReal(
      ::realpath(strPath.empty() ? "." : strPath.c_str(), nullptr), &std::free);
  if (!pszReal) return std::nullopt;
  return std::string(pszReal.get());
}

bool FolderWritable(const std::string& strFolder) {
  // Both bits are needed to add entries to a folder. access() checks with the real rather than the
  // effective user and group IDs.
  return ::access(strFolder.empty() ? "." : strFolder.c_str(), W_OK | X_OK) == 0;
}

}  // namespace quillmere
