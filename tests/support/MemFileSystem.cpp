/*
 * Keeps a whole file tree in one map from cleaned absolute path to node, each folder node listing
 * its children's names in the order added; the root "/" exists from the constructor on. The Add...
 * setup methods create missing parents on their own, while the IFileSystem methods check parents
 * and kinds and return errno-coded CSysError values. CopyFile validates under the lock, reports
 * progress in m_nChunk steps without it, then writes and records the destination. Destination
 * traits are found by longest matching prefix and serve both probes and the cutting of copied
 * write times. All state is guarded by m_mutex.
 */
#include "tests/support/MemFileSystem.h"

#include <cerrno>

namespace quillmere::test {

// The root gets inode 1; every new node takes the next number, reported as file id {1, inode}.
CMemFileSystem::CMemFileSystem() {
  SNode& root = m_mapNodes["/"];
  root.eKind = EFileKind::Folder;
  root.nIno = m_nNextIno++;
}

// "/a/b//" becomes "/a/b"; "/" keeps its single slash.
std::string CMemFileSystem::Clean(const std::string& strPath) {
  std::string str = strPath;
  while (str.size() > 1 && str.back() == '/') str.pop_back();
  return str;
}

// "/a/b" gives "/a"; "/a" and a path with no slash give "/".
std::string CMemFileSystem::Parent(const std::string& strPath) {
  size_t nSlash = strPath.rfind('/');
  if (nSlash == std::string::npos || nSlash == 0) return "/";
  return strPath.substr(0, nSlash);
}

// With no slash, npos + 1 wraps to 0 and the whole string is the name.
std::string CMemFileSystem::Name(const std::string& strPath) {
  return strPath.substr(strPath.rfind('/') + 1);
}

// try_emplace keeps an existing node, so adding a path again neither lists it twice in its parent
// nor changes its inode; only the kind is overwritten. Callers create the parent first.
CMemFileSystem::SNode& CMemFileSystem::AddNodeLocked(const std::string& strPath, EFileKind eKind) {
  auto [it, bInserted] = m_mapNodes.try_emplace(strPath);
  if (bInserted) {
    it->second.nIno = m_nNextIno++;
    m_mapNodes[Parent(strPath)].arrChildren.push_back(Name(strPath));
  }
  it->second.eKind = eKind;
  return it->second;
}

// Recursing to the parent before adding the node creates the missing folders top-down, each with
// the default mode 0755.
void CMemFileSystem::AddFolderLocked(const std::string& strPath) {
  if (strPath == "/" || m_mapNodes.contains(strPath)) return;
  AddFolderLocked(Parent(strPath));
  AddNodeLocked(strPath, EFileKind::Folder);
}

void CMemFileSystem::AddFolder(const std::string& strPath, unsigned nMode) {
  CMutexLock lock(m_mutex);
  AddFolderLocked(Clean(strPath));
  // The mode applies to this folder only, also when it already existed; parents created on the way
  // keep 0755.
  m_mapNodes.at(Clean(strPath)).nMode = nMode;
}

unsigned CMemFileSystem::FolderMode(const std::string& strPath) const {
  CMutexLock lock(m_mutex);
  auto it = m_mapNodes.find(Clean(strPath));
  return it == m_mapNodes.end() ? 0 : it->second.nMode;
}

void CMemFileSystem::AddFile(const std::string& strPath, const std::string& strContents,
                             SFileTime tWrite, bool bReadOnly) {
  CMutexLock lock(m_mutex);
  const std::string str = Clean(strPath);
  AddFolderLocked(Parent(str));
  SNode& node = AddNodeLocked(str, EFileKind::File);
  node.strContents = strContents;
  node.tWrite = tWrite;
  node.bReadOnly = bReadOnly;
}

void CMemFileSystem::AddSpecial(const std::string& strPath) {
  CMutexLock lock(m_mutex);
  const std::string str = Clean(strPath);
  AddFolderLocked(Parent(str));
  AddNodeLocked(str, EFileKind::Special);
}

bool CMemFileSystem::Exists(const std::string& strPath) const {
  CMutexLock lock(m_mutex);
  return m_mapNodes.contains(Clean(strPath));
}

std::string CMemFileSystem::Contents(const std::string& strPath) const {
  CMutexLock lock(m_mutex);
  auto it = m_mapNodes.find(Clean(strPath));
  return it == m_mapNodes.end() ? std::string() : it->second.strContents;
}

SFileTime CMemFileSystem::WriteTime(const std::string& strPath) const {
  CMutexLock lock(m_mutex);
  auto it = m_mapNodes.find(Clean(strPath));
  return it == m_mapNodes.end() ? SFileTime() : it->second.tWrite;
}

std::vector<std::string> CMemFileSystem::CreatedFolders() const {
  CMutexLock lock(m_mutex);
  return m_arrCreated;
}

std::vector<std::string> CMemFileSystem::CopiedFiles() const {
  CMutexLock lock(m_mutex);
  return m_arrCopied;
}

CSysError CMemFileSystem::GetAttributes(const std::string& strPath, SFileAttr* pAttr) {
  CMutexLock lock(m_mutex);
  auto it = m_mapNodes.find(Clean(strPath));
  if (strPath.empty() || it == m_mapNodes.end()) return CSysError::FromCode(ENOENT);
  const SNode& node = it->second;
  pAttr->eKind = node.eKind;
  pAttr->nSize = static_cast<std::int64_t>(node.strContents.size());
  pAttr->tWrite = node.tWrite;
  pAttr->id = {1, node.nIno};
  return CSysError();
}

CSysError CMemFileSystem::ListFolder(const std::string& strPath, SFolderListing* pListing) {
  CMutexLock lock(m_mutex);
  pListing->arrEntries.clear();
  auto it = m_mapNodes.find(Clean(strPath));
  if (it == m_mapNodes.end()) return CSysError::FromCode(ENOENT);
  if (it->second.eKind != EFileKind::Folder) return CSysError::FromCode(ENOTDIR);
  pListing->id = {1, it->second.nIno};
  pListing->nMode = it->second.nMode;
  // The root's base is empty so its children are looked up as "/name" rather than "//name".
  const std::string strBase = Clean(strPath) == "/" ? "" : Clean(strPath);
  for (const std::string& strName : it->second.arrChildren) {
    pListing->arrEntries.push_back({strName, m_mapNodes.at(strBase + "/" + strName).eKind});
  }
  return CSysError();
}

CSysError CMemFileSystem::CreateFolder(const std::string& /*strRoot*/, const std::string& strPath,
                                       unsigned nMode) {
  CMutexLock lock(m_mutex);
  const std::string str = Clean(strPath);
  if (m_mapNodes.contains(str)) return CSysError::FromCode(EEXIST);
  auto itParent = m_mapNodes.find(Parent(str));
  if (itParent == m_mapNodes.end()) return CSysError::FromCode(ENOENT);
  if (itParent->second.eKind != EFileKind::Folder) return CSysError::FromCode(ENOTDIR);
  // The mask keeps the permission and sticky bits and drops setuid, setgid and anything above; the
  // path is recorded as passed, not cleaned.
  AddNodeLocked(str, EFileKind::Folder).nMode = nMode & 01777;
  m_arrCreated.push_back(strPath);
  return CSysError();
}

CSysError CMemFileSystem::SetFolderMode(const std::string& /*strRoot*/, const std::string& strPath,
                                        unsigned nMode) {
  CMutexLock lock(m_mutex);
  auto it = m_mapNodes.find(Clean(strPath));
  if (it == m_mapNodes.end()) return CSysError::FromCode(ENOENT);
  if (it->second.eKind != EFileKind::Folder) return CSysError::FromCode(ENOTDIR);
  it->second.nMode = nMode & 01777;
  return CSysError();
}

CSysError CMemFileSystem::CopyFile(const std::string& strSrc, const std::string& /*strRoot*/,
                                   const std::string& strDst, CopyProgressRoutine pfnProgress,
                                   void* pData) {
  // The source node is copied out so progress can run after the lock is released.
  SNode src;
  std::int64_t nChunk = 0;
  {
    CMutexLock lock(m_mutex);
    nChunk = m_nChunk;
    auto it = m_mapNodes.find(Clean(strSrc));
    // Errors about the source are marked with OnSource; those about the destination are not.
    if (it == m_mapNodes.end()) return CSysError::FromCode(ENOENT).OnSource();
    src = it->second;
    if (src.eKind == EFileKind::Folder) return CSysError::FromCode(EISDIR).OnSource();
    if (src.eKind == EFileKind::Special) return CSysError::FromCode(EOPNOTSUPP).OnSource();
    auto itParent = m_mapNodes.find(Parent(Clean(strDst)));
    if (itParent == m_mapNodes.end()) return CSysError::FromCode(ENOENT);
    if (itParent->second.eKind != EFileKind::Folder) return CSysError::FromCode(ENOTDIR);
    auto itDst = m_mapNodes.find(Clean(strDst));
    if (itDst != m_mapNodes.end()) {
      if (itDst->second.eKind == EFileKind::Folder) return CSysError::FromCode(EISDIR);
      // A read-only copy of a read-only source got its bits from it and is replaced.
      if (itDst->second.bReadOnly && !src.bReadOnly) return CSysError::FromCode(EACCES);
    }
  }
  // Progress runs without the lock, as a real copy reports from the copying thread.
  const auto nSize = static_cast<std::int64_t>(src.strContents.size());
  std::int64_t nDone = 0;
  // A first report with 0 done comes before any bytes, so even an empty file is reported once and
  // can be cancelled. With 10 bytes and a chunk of 4 the reports are 0, 4, 8, 10.
  if (pfnProgress(nSize, nDone, pData) == ECopyAnswer::Cancel)
    return CSysError::FromCode(ECANCELED);
  while (nDone < nSize) {
    nDone = std::min(nSize, nDone + nChunk);
    if (pfnProgress(nSize, nDone, pData) == ECopyAnswer::Cancel) {
      // A cancelled copy leaves the destination untouched and is not recorded.
      return CSysError::FromCode(ECANCELED);
    }
  }
  CMutexLock lock(m_mutex);
  SNode& dst = AddNodeLocked(Clean(strDst), EFileKind::File);
  dst.strContents = src.strContents;
  dst.tWrite = src.tWrite;
  const std::int64_t nStep = TraitsLocked(Clean(strDst)).nTimeStepNs;
  if (nStep > 1) {
    // A coarse clock cuts the time down to its step.
    constexpr std::int64_t kNsPerSec = 1'000'000'000;
    // With a 1 ms step (1,000,000 ns), a time of 5 s 123,456,789 ns becomes 5,123,456,789 ns, is
    // cut to 5,123,000,000 and is stored as {5, 123000000}.
    const std::int64_t nNs = dst.tWrite.nSec * kNsPerSec + dst.tWrite.nNsec;
    const std::int64_t nCut = nNs - nNs % nStep;
    dst.tWrite = {nCut / kNsPerSec, nCut % kNsPerSec};
  }
  dst.bReadOnly = src.bReadOnly;
  m_arrCopied.push_back(strDst);
  return CSysError();
}

void CMemFileSystem::SetDestinationTraits(const std::string& strPrefix, SDestinationTraits traits) {
  CMutexLock lock(m_mutex);
  // The prefix is cleaned so a trailing "/" on it does not stop matches.
  m_mapTraits[Clean(strPrefix)] = traits;
}

std::vector<std::pair<std::string, EProbe>> CMemFileSystem::Probes() const {
  CMutexLock lock(m_mutex);
  return m_arrProbes;
}

// A prefix matches the path itself or paths continuing with "/", so "/mnt/a" matches "/mnt/a/x"
// but not "/mnt/ab"; the longest match wins, and with none the default traits are returned.
SDestinationTraits CMemFileSystem::TraitsLocked(const std::string& strPath) const {
  SDestinationTraits traits;
  std::size_t nLongest = 0;
  for (const auto& [strPrefix, prefixTraits] : m_mapTraits) {
    const bool bBelow = strPath == strPrefix || strPath.rfind(strPrefix + "/", 0) == 0;
    if (bBelow && strPrefix.size() >= nLongest) {
      traits = prefixTraits;
      nLongest = strPrefix.size();
    }
  }
  return traits;
}

SDestinationTraits CMemFileSystem::ProbeDestination(const std::string& /*strRoot*/,
                                                    const std::string& strFolder, EProbe eProbe) {
  CMutexLock lock(m_mutex);
  // Every probe is recorded before the traits are looked up; strRoot is not used.
  m_arrProbes.emplace_back(strFolder, eProbe);
  return TraitsLocked(Clean(strFolder));
}

}  // namespace quillmere::test
