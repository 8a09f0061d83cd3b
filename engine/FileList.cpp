/*
 * Stores file paths as folder runs plus names in an arena. Add writes each name behind a length
 * prefix into the last 64 KiB block, opening a new block when it will not fit, and records block
 * and offset. A new run begins whenever the folder changes. Path decodes the name, finds its
 * folder by binary search over the runs and joins the two.
 */
#include "engine/FileList.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "engine/Path.h"

namespace quillmere {

namespace {

// Names are stored behind their length, seven bits a byte, low bits first.
std::size_t PrefixSize(std::size_t nLength) {
  // Example: a 300-byte name needs a two-byte prefix, since 300 shifted right by seven is 2.
  std::size_t nBytes = 1;
  while (nLength >= 0x80) {
    nLength >>= 7;
    ++nBytes;
  }
  return nBytes;
}

}  // namespace

CFileList::CFileList() = default;
CFileList::~CFileList() = default;

std::uint32_t CFileList::AddFolder(const std::string& strFolder) {
  m_arrFolders.push_back(strFolder);
  return static_cast<std::uint32_t>(m_arrFolders.size() - 1);
}

void CFileList::Add(std::uint32_t nFolder, std::string_view strName) {
  if (m_arrRuns.empty() || m_arrRuns.back().nFolder != nFolder) {
    m_arrRuns.push_back({m_arrEntries.size(), nFolder});
  }
  const std::size_t nNeeded = PrefixSize(strName.size()) + strName.size();
  // A name never straddles blocks: the rest of the old block stays unused, and a name larger than
  // a block gets a block of exactly its size.
  if (m_arrBlocks.empty() || m_arrBlockSizes.back() - m_nBlockUsed < nNeeded) {
    const std::size_t nSize = std::max(kBlockSize, nNeeded);
    m_arrBlocks.push_back(std::make_unique<char[]>(nSize));
    m_arrBlockSizes.push_back(nSize);
    m_nBlockUsed = 0;
  }
  char* p = m_arrBlocks.back().get() + m_nBlockUsed;
  m_arrEntries.push_back({static_cast<std::uint32_t>(m_arrBlocks.size() - 1),
                          static_cast<std::uint32_t>(m_nBlockUsed)});
  std::size_t nLength = strName.size();
  // For 300 this writes 0xAC (0x80 | 44), then 0x02; Name reads the bytes back in the same order.
  while (nLength >= 0x80) {
    *p++ = static_cast<char>(0x80 | (nLength & 0x7F));
    nLength >>= 7;
  }
  *p++ = static_cast<char>(nLength);
  if (!strName.empty()) std::memcpy(p, strName.data(), strName.size());
  m_nBlockUsed += nNeeded;
}

void CFileList::clear() {
  m_arrFolders.clear();
  m_arrRuns.clear();
  m_arrEntries.clear();
  m_arrEntries.shrink_to_fit();
  m_arrBlocks.clear();
  m_arrBlockSizes.clear();
  m_nBlockUsed = 0;
}

std::string_view CFileList::Name(const SEntry& entry) const {
  const char* p = m_arrBlocks[entry.nBlock].get() + entry.nOffset;
  std::size_t nLength = 0;
  int nShift = 0;
  for (;;) {
    const auto nByte = static_cast<unsigned char>(*p++);
    nLength |= static_cast<std::size_t>(nByte & 0x7F) << nShift;
    if ((nByte & 0x80) == 0) break;
    nShift += 7;
  }
  return {p, nLength};
}

const std::string& CFileList::FolderOf(std::size_t i) const {
  // The last run that starts at or before i.
  auto it = std::upper_bound(m_arrRuns.begin(), m_arrRuns.end(), i,
                             [](std::size_t n, const SRun& run) { return n < run.nFirst; });
  return m_arrFolders[std::prev(it)->nFolder];
}

std::string CFileList::operator[](std::size_t i) const {
  std::string strPath;
  Path(i, &strPath);
  return strPath;
}

void CFileList::Path(std::size_t i, std::string* pstrPath) const {
  JoinPathInto(FolderOf(i), Name(m_arrEntries[i]), pstrPath);
}

std::vector<std::string> CFileList::ToVector() const {
  std::vector<std::string> arrPaths(size());
  for (std::size_t i = 0; i < size(); ++i) Path(i, &arrPaths[i]);
  return arrPaths;
}

}  // namespace quillmere
