#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/SysError.h"
#include "platform/ThreadSafety.h"

namespace quillmere {

enum class EResultKind : std::uint8_t {
  Error,   // an ERROR entry: its path and the failure's errno
  Folder,  // a destination folder a test run would create
  File,    // a destination file a test run would copy
};

// What a run reported, for the window's list: every ERROR entry and, in test mode,
// every folder that would be created and every file that would be copied, in the
// order the log has them.
//
// Rows are held compactly, for runs of millions of entries: the raw paths lie end to
// end in blocks of 1 MiB, each ended by a NUL (a path never holds one), with a 32-bit
// start and a 16-bit tag (kind and errno) per row; a row never moves once written.
// Rows past the limits are counted but not kept.
//
// Threads: the worker adds rows while the GUI thread reads them; each call holds the
// lock for the one row or count it touches, never for anything else.
class CResultStore {
 public:
  struct SLimits {
    std::size_t nMaxRows;
    std::size_t nMaxBytes;  // of path text, at most 4 GiB
  };
  static constexpr SLimits kDefaultLimits{2'000'000, std::size_t{256} << 20U};

  explicit CResultStore(SLimits limits = kDefaultLimits);

  // GUI thread, while no run is active: forgets every row and count. From now on
  // folders and files are kept only when bListAll (a test-mode run); errors always.
  void Begin(bool bListAll);

  // Worker thread: what the run reports, as it happens.
  void AddError(std::string_view strPath, const CSysError& err);
  void AddFolder(std::string_view strPath);
  void AddFile(std::string_view strPath);

  struct SRow {
    EResultKind eKind = EResultKind::Error;
    int nCode = 0;  // errno of an Error row, else 0
    std::string strPath;
  };
  // Rows kept so far.
  std::size_t Size() const;
  // Row i (below Size()), copied out.
  SRow Row(std::size_t i) const;
  // Rows Begin..End (End at most Size()), copied out under one hold of the lock.
  std::vector<SRow> Rows(std::size_t nBegin, std::size_t nEnd) const;

  struct SCounts {
    std::size_t nErrors = 0;   // reported, kept or not
    std::size_t nFolders = 0;  // likewise
    std::size_t nFiles = 0;    // likewise
    std::size_t nNotKept = 0;  // past the limits
  };
  SCounts Counts() const;
  bool ListsAll() const;

  // Bytes the rows take as allocated: the blocks and the two arrays of the index.
  std::size_t MemoryBytes() const;

 private:
  struct SBlock {
    std::unique_ptr<char[]> pBytes;
    std::size_t nCapacity = 0;
    std::size_t nUsed = 0;
  };

  void Add(EResultKind eKind, int nCode, std::string_view strPath);
  SRow RowLocked(std::size_t i) const REQUIRES(m_mutex);

  const SLimits m_limits;
  mutable CMutex m_mutex;
  bool m_bListAll GUARDED_BY(m_mutex) = false;
  std::vector<SBlock> m_arrBlocks GUARDED_BY(m_mutex);
  std::vector<std::uint32_t> m_arrStarts GUARDED_BY(m_mutex);  // block << 20 | offset
  std::vector<std::uint16_t> m_arrTags GUARDED_BY(m_mutex);    // kind | errno << 2
  std::size_t m_nBytes GUARDED_BY(m_mutex) = 0;                // path text kept, with NULs
  SCounts m_counts GUARDED_BY(m_mutex);
};

}  // namespace quillmere
