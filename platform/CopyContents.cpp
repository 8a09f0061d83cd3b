#include "platform/CopyContents.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace quillmere {

namespace {

using CClock = std::chrono::steady_clock;

constexpr auto kSlowPiece = std::chrono::milliseconds(50);
constexpr auto kFastPiece = std::chrono::milliseconds(10);
constexpr std::size_t kFallbackBuffer = std::size_t{1024} * 1024;

// One copy of one file: where it stands, how large the next piece is, and the progress
// report.
class CCopyRun {
 public:
  CCopyRun(int fdIn, int fdOut, CopyProgressRoutine pfnProgress, void* pData)
      : m_fdIn(fdIn), m_fdOut(fdOut), m_pfnProgress(pfnProgress), m_pData(pData) {}

  // Reports the position nDone and answers whether to go on.
  CSysError Report(std::int64_t nTotal, std::int64_t nDone) {
    if (m_pfnProgress(nTotal, nDone, m_pData) == ECopyAnswer::Cancel) {
      return CSysError::FromCode(ECANCELED);
    }
    return CSysError();
  }

  // Copies the bytes [nFrom, nTo) of the source to the same places of the copy; stops
  // early where the source ends.
  CSysError CopyRange(std::int64_t nFrom, std::int64_t nTo, std::int64_t nTotal) {
    std::int64_t nPos = nFrom;
    while (nPos < nTo) {
      const auto nWant = static_cast<std::size_t>(
          std::min<std::int64_t>(static_cast<std::int64_t>(m_nChunk), nTo - nPos));
      const CClock::time_point tStart = CClock::now();
      std::size_t nMoved = 0;
      if (CSysError err = MovePiece(nPos, nWant, &nMoved); err.Failed()) return err;
      if (nMoved == 0) return CSysError();  // the source became shorter
      nPos += static_cast<std::int64_t>(nMoved);
      m_nChunk = NextCopyChunk(m_nChunk, CClock::now() - tStart);
      if (CSysError err = Report(nTotal, nPos); err.Failed()) return err;
    }
    return CSysError();
  }

 private:
  CSysError MovePiece(std::int64_t nPos, std::size_t nWant, std::size_t* pnMoved) {
    if (m_bKernel) {
      loff_t nIn = nPos;
      loff_t nOut = nPos;
      for (;;) {
        const ssize_t n = ::copy_file_range(m_fdIn, &nIn, m_fdOut, &nOut, nWant, 0);
        if (n >= 0) {
          *pnMoved = static_cast<std::size_t>(n);
          return CSysError();
        }
        if (errno == EINTR) continue;
        if (errno != EXDEV && errno != EOPNOTSUPP && errno != EINVAL && errno != ENOSYS) {
          return CSysError::FromErrno();
        }
        m_bKernel = false;  // between these two, bytes pass through here
        break;
      }
    }
    return MoveByReadWrite(nPos, std::min(nWant, kFallbackBuffer), pnMoved);
  }

  CSysError MoveByReadWrite(std::int64_t nPos, std::size_t nWant, std::size_t* pnMoved) {
    static thread_local std::unique_ptr<char[]> s_pBuffer;
    if (!s_pBuffer) s_pBuffer = std::make_unique<char[]>(kFallbackBuffer);
    const ssize_t nRead =
        RetryOnEintr([&] { return ::pread(m_fdIn, s_pBuffer.get(), nWant, nPos); });
    if (nRead < 0) return CSysError::FromErrno().OnSource();
    const char* p = s_pBuffer.get();
    auto nLeft = static_cast<std::size_t>(nRead);
    std::int64_t nAt = nPos;
    while (nLeft > 0) {
      const ssize_t nWritten = RetryOnEintr([&] { return ::pwrite(m_fdOut, p, nLeft, nAt); });
      if (nWritten < 0) return CSysError::FromErrno();
      p += nWritten;
      nAt += nWritten;
      nLeft -= static_cast<std::size_t>(nWritten);
    }
    *pnMoved = static_cast<std::size_t>(nRead);
    return CSysError();
  }

  const int m_fdIn;
  const int m_fdOut;
  const CopyProgressRoutine m_pfnProgress;
  void* const m_pData;
  std::size_t m_nChunk = kCopyChunk;
  bool m_bKernel = true;  // copy_file_range works between the two
};

}  // namespace

std::size_t NextCopyChunk(std::size_t nChunk, std::chrono::nanoseconds tElapsed) {
  if (tElapsed > kSlowPiece) return std::max(kMinCopyChunk, nChunk / 2);
  if (tElapsed < kFastPiece) return std::min(kCopyChunk, nChunk * 2);
  return nChunk;
}

CSysError CopyContents(int fdIn, int fdOut, std::int64_t nTotal, EHoles eHoles,
                       CopyProgressRoutine pfnProgress, void* pData) {
  CCopyRun run(fdIn, fdOut, pfnProgress, pData);
  if (CSysError err = run.Report(nTotal, 0); err.Failed()) return err;
  if (eHoles == EHoles::None) return run.CopyRange(0, nTotal, nTotal);

  std::int64_t nPos = 0;
  while (nPos < nTotal) {
    const off_t nData = RetryOnEintr([&] { return ::lseek(fdIn, nPos, SEEK_DATA); });
    if (nData < 0) {
      if (errno == ENXIO) break;  // only a hole is left
      if (errno == EINVAL || errno == EOPNOTSUPP) {
        // No way to ask for holes here: the rest is copied as it reads.
        if (CSysError err = run.CopyRange(nPos, nTotal, nTotal); err.Failed()) return err;
        nPos = nTotal;
        break;
      }
      return CSysError::FromErrno().OnSource();
    }
    if (nData >= nTotal) break;
    off_t nHole = RetryOnEintr([&] { return ::lseek(fdIn, nData, SEEK_HOLE); });
    if (nHole < 0) return CSysError::FromErrno().OnSource();
    nHole = std::min<off_t>(nHole, nTotal);
    if (CSysError err = run.CopyRange(nData, nHole, nTotal); err.Failed()) return err;
    nPos = nHole;
  }
  // The copy is as long as the source, however much of its end is a hole.
  if (RetryOnEintr([&] { return ::ftruncate(fdOut, nTotal); }) != 0) return CSysError::FromErrno();
  return nPos < nTotal ? run.Report(nTotal, nTotal) : CSysError();
}

}  // namespace quillmere
