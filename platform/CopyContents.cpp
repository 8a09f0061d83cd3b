#include "platform/CopyContents.h"

#include <unistd.h>

#include <cerrno>
#include <memory>

namespace quillmere {

namespace {

constexpr std::size_t kFallbackBuffer = std::size_t{1024} * 1024;

// Copies the rest of fdIn into fdOut with read and write, for file systems where the
// kernel cannot copy between the two.
CSysError CopyByReadWrite(int fdIn, int fdOut, std::int64_t nTotal, std::int64_t* pnDone,
                          CopyProgressRoutine pfnProgress, void* pData) {
  static thread_local std::unique_ptr<char[]> s_pBuffer;
  if (!s_pBuffer) s_pBuffer = std::make_unique<char[]>(kFallbackBuffer);
  for (;;) {
    const ssize_t nRead = ::read(fdIn, s_pBuffer.get(), kFallbackBuffer);
    if (nRead == 0) return CSysError();
    if (nRead < 0) {
      if (errno == EINTR) continue;
      return CSysError::FromErrno();
    }
    const char* p = s_pBuffer.get();
    auto nLeft = static_cast<std::size_t>(nRead);
    while (nLeft > 0) {
      const ssize_t nWritten = ::write(fdOut, p, nLeft);
      if (nWritten < 0) {
        if (errno == EINTR) continue;
        return CSysError::FromErrno();
      }
      p += nWritten;
      nLeft -= static_cast<std::size_t>(nWritten);
    }
    *pnDone += nRead;
    if (pfnProgress(nTotal, *pnDone, pData) == ECopyAnswer::Cancel) {
      return CSysError::FromCode(ECANCELED);
    }
  }
}

}  // namespace

CSysError CopyContents(int fdIn, int fdOut, std::int64_t nTotal, CopyProgressRoutine pfnProgress,
                       void* pData) {
  std::int64_t nDone = 0;
  if (pfnProgress(nTotal, nDone, pData) == ECopyAnswer::Cancel) {
    return CSysError::FromCode(ECANCELED);
  }
  for (;;) {
    const ssize_t n = ::copy_file_range(fdIn, nullptr, fdOut, nullptr, kCopyChunk, 0);
    if (n == 0) return CSysError();
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EXDEV || errno == EOPNOTSUPP || errno == EINVAL || errno == ENOSYS) {
        // Both offsets stand where the kernel copy stopped, so read/write goes on there.
        return CopyByReadWrite(fdIn, fdOut, nTotal, &nDone, pfnProgress, pData);
      }
      return CSysError::FromErrno();
    }
    nDone += n;
    if (pfnProgress(nTotal, nDone, pData) == ECopyAnswer::Cancel) {
      return CSysError::FromCode(ECANCELED);
    }
    // The size seen at opening is the copy: one call less for every small file.
    if (nDone >= nTotal) return CSysError();
  }
}

}  // namespace quillmere
