#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillmere::test {

// A fresh folder under $TMPDIR (or /tmp) for one test, removed with everything in it
// when the object goes away.
class CScopedTempDir {
 public:
  CScopedTempDir();
  ~CScopedTempDir();
  CScopedTempDir(const CScopedTempDir&) = delete;
  CScopedTempDir& operator=(const CScopedTempDir&) = delete;

  const std::string& Path() const { return m_strPath; }
  // Path() + "/" + strName.
  std::string Sub(const std::string& strName) const;

 private:
  std::string m_strPath;
};

// Writes strData to strPath, replacing the file; fails the test on error.
void WriteFile(const std::string& strPath, const std::string& strData);
// The whole of strPath; fails the test (and gives "") when it cannot be read.
std::string ReadFile(const std::string& strPath);

// Gives strPath (not a link's target) the last-access and last-write time nSec.nNsec;
// fails the test on error.
void SetTimes(const std::string& strPath, std::int64_t nSec, long nNsec = 0);

// The names in strFolder, sorted; fails the test when it cannot be listed.
std::vector<std::string> FolderNames(const std::string& strFolder);

// While it lives, writes that would make a file of this process larger than nBytes
// fail with EFBIG, as writes to a full disk fail (SIGXFSZ is ignored meanwhile).
class CScopedFileSizeLimit {
 public:
  explicit CScopedFileSizeLimit(unsigned long nBytes);
  ~CScopedFileSizeLimit();
  CScopedFileSizeLimit(const CScopedFileSizeLimit&) = delete;
  CScopedFileSizeLimit& operator=(const CScopedFileSizeLimit&) = delete;

 private:
  unsigned long m_nPrevious = 0;
  void (*m_pfnPreviousHandler)(int) = nullptr;
};

// While it lives, this process may open only nSpare descriptors more than it has open
// now (at least): further opens fail with EMFILE, as in a process at its limit.
class CScopedDescriptorLimit {
 public:
  explicit CScopedDescriptorLimit(unsigned long nSpare);
  ~CScopedDescriptorLimit();
  CScopedDescriptorLimit(const CScopedDescriptorLimit&) = delete;
  CScopedDescriptorLimit& operator=(const CScopedDescriptorLimit&) = delete;

 private:
  unsigned long m_nPrevious = 0;
};

// Changes the working folder for one scope and restores it afterwards.
class CScopedChdir {
 public:
  explicit CScopedChdir(const std::string& strPath);
  ~CScopedChdir();
  CScopedChdir(const CScopedChdir&) = delete;
  CScopedChdir& operator=(const CScopedChdir&) = delete;

 private:
  std::string m_strPrevious;
};

}  // namespace quillmere::test
