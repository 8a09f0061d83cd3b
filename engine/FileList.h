#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

// The files the scan selected in one pair, in the order it selected them, held
// compactly: each folder's path is stored once, and each file as a reference to its
// name in a shared arena, so a list of millions of files costs little more than their
// names. Paths come back exactly as JoinPath(folder, name) gives them.
//
// Threads: filled by one thread; once filled, any number of threads may read it.
class CFileList {
 public:
  CFileList();
  ~CFileList();
  CFileList(const CFileList&) = delete;
  CFileList& operator=(const CFileList&) = delete;

  // Stores strFolder and returns its number for Add.
  std::uint32_t AddFolder(const std::string& strFolder);
  // Appends the file strName in the folder numbered nFolder.
  void Add(std::uint32_t nFolder, std::string_view strName);

  std::size_t size() const { return m_arrEntries.size(); }
  bool empty() const { return m_arrEntries.empty(); }
  void clear();

  // The full path of file i.
  std::string operator[](std::size_t i) const;
  // The same into a string that is reused, for loops over many files.
  void Path(std::size_t i, std::string* pstrPath) const;
  std::vector<std::string> ToVector() const;

 private:
  // Where a name starts in the arena: the block, and the offset of its length prefix.
  struct SEntry {
    std::uint32_t nBlock;
    std::uint32_t nOffset;
  };
  // Files from nFirst on (up to the next run) are in folder nFolder: a folder's files
  // are interrupted by those of its subfolders.
  struct SRun {
    std::size_t nFirst;
    std::uint32_t nFolder;
  };
  static constexpr std::size_t kBlockSize = std::size_t{64} * 1024;

  std::string_view Name(const SEntry& entry) const;
  const std::string& FolderOf(std::size_t i) const;

  std::vector<std::string> m_arrFolders;
  std::vector<SRun> m_arrRuns;
  // A deque grows by blocks, not by doubling: no copy, and no half-empty spare.
  std::deque<SEntry> m_arrEntries;
  std::vector<std::unique_ptr<char[]>> m_arrBlocks;
  std::vector<std::size_t> m_arrBlockSizes;
  std::size_t m_nBlockUsed = 0;  // bytes used in the last block
};

}  // namespace quillmere
