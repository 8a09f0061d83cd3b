/*
 * Keeps a run's reported rows in compact form. Add appends each path with its NUL to the last
 * block, records a packed 32-bit start and a 16-bit tag for it, and updates the counts, all under
 * the one mutex. Row and Rows rebuild rows by unpacking start and tag. Begin wipes rows and counts
 * before the next run.
 */
#include "app/ResultStore.h"

#include <algorithm>
#include <cstring>

namespace quillmere {

namespace {

// A start keeps the offset in its low 20 bits and the block index in the other 12, so kMaxBlocks
// is 4096. An offset stays below 2^20 because a block wider than 1 MiB holds a single row at
// offset 0, and the next row then opens a new block.
constexpr unsigned kOffsetBits = 20;
constexpr std::size_t kBlockBytes = std::size_t{1} << kOffsetBits;
constexpr std::uint32_t kOffsetMask = kBlockBytes - 1;
constexpr unsigned kKindBits = 2;
// A tag has 2 bits for the kind and 14 for the code, so codes run from 0 to 16383.
constexpr int kMaxCode = 0xFFFF >> kKindBits;
constexpr std::size_t kMaxBlocks = std::size_t{1} << (32 - kOffsetBits);

}  // namespace

// The byte limit is capped at 0xFFFFFFFF, whatever the caller asks for.
CResultStore::CResultStore(SLimits limits)
    : m_limits{limits.nMaxRows, std::min<std::size_t>(limits.nMaxBytes, 0xFFFF'FFFFU)} {}

void CResultStore::Begin(bool bListAll) {
  CMutexLock lock(m_mutex);
  m_bListAll = bListAll;
  // shrink_to_fit hands back the previous run's memory, not just its rows.
  m_arrBlocks.clear();
  m_arrBlocks.shrink_to_fit();
  m_arrStarts.clear();
  m_arrStarts.shrink_to_fit();
  m_arrTags.clear();
  m_arrTags.shrink_to_fit();
  m_nBytes = 0;
  m_counts = SCounts();
}

void CResultStore::AddError(std::string_view strPath, const CSysError& err) {
  Add(EResultKind::Error, err.Code(), strPath);
}

void CResultStore::AddFolder(std::string_view strPath) { Add(EResultKind::Folder, 0, strPath); }

void CResultStore::AddFile(std::string_view strPath) { Add(EResultKind::File, 0, strPath); }

void CResultStore::Add(EResultKind eKind, int nCode, std::string_view strPath) {
  CMutexLock lock(m_mutex);
  // Folders and files are counted only in a list-all run and are otherwise dropped before anything
  // is stored. Errors are always counted, so the counts include rows past the limits.
  switch (eKind) {
    case EResultKind::Error:
      ++m_counts.nErrors;
      break;
    case EResultKind::Folder:
      if (!m_bListAll) return;
      ++m_counts.nFolders;
      break;
    case EResultKind::File:
      if (!m_bListAll) return;
      ++m_counts.nFiles;
      break;
  }
  const std::size_t nSize = strPath.size() + 1;
  // m_nBytes never exceeds nMaxBytes, so the subtraction cannot wrap. Each path costs its length
  // plus one byte for the NUL.
  if (m_arrStarts.size() >= m_limits.nMaxRows || nSize > m_limits.nMaxBytes - m_nBytes) {
    ++m_counts.nNotKept;
    return;
  }
  // A row that does not fit the last block starts a new one; a row longer than a
  // block gets one of its own size.
  if (m_arrBlocks.empty() || m_arrBlocks.back().nCapacity - m_arrBlocks.back().nUsed < nSize) {
    if (m_arrBlocks.size() == kMaxBlocks) {
      ++m_counts.nNotKept;
      return;
    }
    SBlock block;
    block.nCapacity = std::max(nSize, kBlockBytes);
    block.pBytes = std::make_unique_for_overwrite<char[]>(block.nCapacity);
    m_arrBlocks.push_back(std::move(block));
  }
  SBlock& block = m_arrBlocks.back();
  char* pRow = block.pBytes.get() + block.nUsed;
  std::memcpy(pRow, strPath.data(), strPath.size());
  pRow[strPath.size()] = '\0';
  // Example: a row at byte 0x100 of block 3 gets the start (3 << 20) | 0x100 = 0x300100.
  m_arrStarts.push_back(static_cast<std::uint32_t>((m_arrBlocks.size() - 1) << kOffsetBits) |
                        static_cast<std::uint32_t>(block.nUsed));
  block.nUsed += nSize;
  m_nBytes += nSize;
  // Codes outside 0..16383 are clamped to the nearer end. Example: an Error (0) with errno 2 gets
  // the tag 0 | 2 << 2 = 8, which RowLocked splits back into kind 8 & 3 = 0 and code 8 >> 2 = 2.
  const int nTagCode = std::clamp(nCode, 0, kMaxCode);
  m_arrTags.push_back(
      static_cast<std::uint16_t>(static_cast<unsigned>(eKind) | (unsigned(nTagCode) << kKindBits)));
}

std::size_t CResultStore::Size() const {
  CMutexLock lock(m_mutex);
  return m_arrStarts.size();
}

// The caller holds the lock and i is below Size(). The path is read up to the NUL that Add wrote
// after it.
CResultStore::SRow CResultStore::RowLocked(std::size_t i) const {
  const std::uint32_t nStart = m_arrStarts[i];
  const std::uint16_t nTag = m_arrTags[i];
  SRow row;
  row.eKind = static_cast<EResultKind>(nTag & ((1U << kKindBits) - 1));
  row.nCode = nTag >> kKindBits;
  row.strPath = m_arrBlocks[nStart >> kOffsetBits].pBytes.get() + (nStart & kOffsetMask);
  return row;
}

CResultStore::SRow CResultStore::Row(std::size_t i) const {
  CMutexLock lock(m_mutex);
  return RowLocked(i);
}

std::vector<CResultStore::SRow> CResultStore::Rows(std::size_t nBegin, std::size_t nEnd) const {
  CMutexLock lock(m_mutex);
  std::vector<SRow> arrRows;
  // An end past Size() is cut down, and an empty or reversed range gives no rows.
  nEnd = std::min(nEnd, m_arrStarts.size());
  if (nBegin >= nEnd) return arrRows;
  arrRows.reserve(nEnd - nBegin);
  for (std::size_t i = nBegin; i < nEnd; ++i) arrRows.push_back(RowLocked(i));
  return arrRows;
}

CResultStore::SCounts CResultStore::Counts() const {
  CMutexLock lock(m_mutex);
  return m_counts;
}

bool CResultStore::ListsAll() const {
  CMutexLock lock(m_mutex);
  return m_bListAll;
}

// Counts capacities rather than sizes, so the unused tails of blocks and arrays are included.
std::size_t CResultStore::MemoryBytes() const {
  CMutexLock lock(m_mutex);
  std::size_t nBytes = m_arrBlocks.capacity() * sizeof(SBlock) +
                       m_arrStarts.capacity() * sizeof(std::uint32_t) +
                       m_arrTags.capacity() * sizeof(std::uint16_t);
  for (const SBlock& block : m_arrBlocks) nBytes += block.nCapacity;
  return nBytes;
}

}  // namespace quillmere
