#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/ThreadSafety.h"

namespace quillmere::test {

// An in-memory file system: folders list their entries in the order they were added
// (not sorted), times are exact to the nanosecond, and every folder created and file
// copied is recorded in order. Paths are absolute; a trailing "/" is ignored.
class CMemFileSystem : public IFileSystem {
 public:
  CMemFileSystem();

  // Adds a folder, and its missing parents (with 0755).
  void AddFolder(const std::string& strPath, unsigned nMode = 0755);
  // Adds or replaces a file (and its missing parent folders).
  void AddFile(const std::string& strPath, const std::string& strContents, SFileTime tWrite,
               bool bReadOnly = false);
  // Adds a FIFO-like entry that no copy may open.
  void AddSpecial(const std::string& strPath);

  bool Exists(const std::string& strPath) const;
  std::string Contents(const std::string& strPath) const;
  SFileTime WriteTime(const std::string& strPath) const;
  std::vector<std::string> CreatedFolders() const;
  // A folder's permission bits as they are now.
  unsigned FolderMode(const std::string& strPath) const;
  std::vector<std::string> CopiedFiles() const;  // destinations of successful copies
  // Below strPrefix the file system keeps what traits says: it reports them to a probe,
  // and a copy's time is cut down to the step, as a coarse clock stores it.
  void SetDestinationTraits(const std::string& strPrefix, SDestinationTraits traits);
  // The probes made, in order: the folder, and whether it could write.
  std::vector<std::pair<std::string, EProbe>> Probes() const;
  // Bytes moved between two progress reports of a copy.
  void SetChunkSize(std::int64_t nBytes) {
    CMutexLock lock(m_mutex);
    m_nChunk = nBytes;
  }

  CSysError GetAttributes(const std::string& strPath, SFileAttr* pAttr) override;
  CSysError ListFolder(const std::string& strPath, SFolderListing* pListing) override;
  SDestinationTraits ProbeDestination(const std::string& strRoot, const std::string& strFolder,
                                      EProbe eProbe) override;
  CSysError CreateFolder(const std::string& strRoot, const std::string& strPath,
                         unsigned nMode) override;
  CSysError SetFolderMode(const std::string& strRoot, const std::string& strPath,
                          unsigned nMode) override;
  CSysError CopyFile(const std::string& strSrc, const std::string& strRoot,
                     const std::string& strDst, CopyProgressRoutine pfnProgress,
                     void* pData) override;

 private:
  struct SNode {
    EFileKind eKind = EFileKind::File;
    std::string strContents;
    SFileTime tWrite;
    bool bReadOnly = false;
    unsigned nMode = 0755;  // folders
    std::uint64_t nIno = 0;
    std::vector<std::string> arrChildren;  // names, in the order added
  };

  static std::string Clean(const std::string& strPath);
  static std::string Parent(const std::string& strPath);
  static std::string Name(const std::string& strPath);
  // Adds a node under an existing folder parent; caller holds the lock.
  SNode& AddNodeLocked(const std::string& strPath, EFileKind eKind) REQUIRES(m_mutex);
  void AddFolderLocked(const std::string& strPath) REQUIRES(m_mutex);
  SDestinationTraits TraitsLocked(const std::string& strPath) const REQUIRES(m_mutex);

  mutable CMutex m_mutex;
  std::map<std::string, SNode> m_mapNodes GUARDED_BY(m_mutex);
  std::uint64_t m_nNextIno GUARDED_BY(m_mutex) = 1;
  std::int64_t m_nChunk GUARDED_BY(m_mutex) = 4;
  std::vector<std::string> m_arrCreated GUARDED_BY(m_mutex);
  std::vector<std::string> m_arrCopied GUARDED_BY(m_mutex);
  std::map<std::string, SDestinationTraits> m_mapTraits GUARDED_BY(m_mutex);  // by prefix
  std::vector<std::pair<std::string, EProbe>> m_arrProbes GUARDED_BY(m_mutex);
};

}  // namespace quillmere::test
