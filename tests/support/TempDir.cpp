/*
 * Scoped test fixtures that change process-wide state and give it back in their destructors, plus
 * file helpers that report errors as gtest failures. The state covers a temporary folder, the
 * working folder, and the soft limits on file size and open descriptors. The limit and folder
 * classes save the previous state in their constructors, so nested objects must end in reverse
 * order, as scopes do.
 */
#include "tests/support/TempDir.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "platform/File.h"

namespace quillmere::test {

namespace {

// Removal errors are ignored and 0 keeps the walk going, so one entry that cannot be removed does
// not stop the rest.
int RemoveEntry(const char* pszPath, const struct stat*, int, struct FTW*) {
  ::remove(pszPath);
  return 0;
}

}  // namespace

CScopedTempDir::CScopedTempDir() {
  const char* pszBase = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset; mkdtemp replaces the six X's in place.
  std::string strTemplate =
      std::string(pszBase != nullptr && *pszBase ? pszBase : "/tmp") + "/quillmere-test-XXXXXX";
  std::vector<char> buffer(strTemplate.begin(), strTemplate.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  m_strPath = buffer.data();
}

CScopedTempDir::~CScopedTempDir() {
  // Depth first, without following links, so nothing outside the folder is touched.
  ::nftw(m_strPath.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string CScopedTempDir::Sub(const std::string& strName) const {
  return m_strPath + "/" + strName;
}

void WriteFile(const std::string& strPath, const std::string& strData) {
  std::ofstream out(strPath, std::ios::binary | std::ios::trunc);
  out.write(strData.data(), static_cast<std::streamsize>(strData.size()));
  out.close();
  // ASSERT_TRUE in a void helper returns only from this function; the caller keeps running unless
  // it checks for a fatal failure.
  ASSERT_TRUE(out) << "cannot write " << strPath;
}

void SetTimes(const std::string& strPath, std::int64_t nSec, long nNsec) {
  const struct timespec times[2] = {{nSec, nNsec}, {nSec, nNsec}};
  ASSERT_EQ(::utimensat(AT_FDCWD, strPath.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << strPath;
}

std::string ReadFile(const std::string& strPath) {
  std::string strData;
  EXPECT_TRUE(ReadWholeFile(strPath, &strData).Ok()) << "cannot read " << strPath;
  return strData;
}

CScopedFileSizeLimit::CScopedFileSizeLimit(unsigned long nBytes) {
  struct rlimit limit {};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  m_nPrevious = limit.rlim_cur;
  // Ignoring SIGXFSZ makes a write past the limit fail with EFBIG rather than end the process.
  m_pfnPreviousHandler = ::signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit changes, so a value above the hard limit makes setrlimit fail.
  limit.rlim_cur = nBytes;
  EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
}

CScopedFileSizeLimit::~CScopedFileSizeLimit() {
  struct rlimit limit {};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  // The old limit comes back before the old handler, so the small limit is never in force with the
  // old handler back.
  limit.rlim_cur = m_nPrevious;
  ::setrlimit(RLIMIT_FSIZE, &limit);
  ::signal(SIGXFSZ, m_pfnPreviousHandler);
}

CScopedDescriptorLimit::CScopedDescriptorLimit(unsigned long nSpare) {
  std::set<unsigned long> setOpen;
  std::error_code err;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", err)) {
    setOpen.insert(std::stoul(entry.path().filename().string()));
  }
  EXPECT_FALSE(err) << "cannot list /proc/self/fd: " << err.message();
  // The lowest free numbers are handed out first, and only numbers below the limit: it
  // goes just past the nSpare-th free one. (The listing's own number is free again.)
  unsigned long nLimit = 0;
  // For open descriptors 0 to 3 and nSpare 2, numbers 4 and 5 are free and the loop stops with
  // nLimit 6. Descriptor 3 was the listing's and is free again, so three opens succeed. nSpare 0
  // gives limit 0.
  for (unsigned long nFree = 0; nFree < nSpare; ++nLimit) {
    if (!setOpen.contains(nLimit)) ++nFree;
  }
  struct rlimit limit {};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  m_nPrevious = limit.rlim_cur;
  limit.rlim_cur = nLimit;
  EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
}

CScopedDescriptorLimit::~CScopedDescriptorLimit() {
  struct rlimit limit {};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = m_nPrevious;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

CScopedChdir::CScopedChdir(const std::string& strPath) {
  // getcwd with a null buffer allocates the name, which is freed here; if it fails, no folder is
  // restored later.
  char* pszCwd = ::getcwd(nullptr, 0);
  if (pszCwd != nullptr) {
    m_strPrevious = pszCwd;
    std::free(pszCwd);
  }
  if (::chdir(strPath.c_str()) != 0) throw std::runtime_error("chdir failed: " + strPath);
}

CScopedChdir::~CScopedChdir() {
  // A destructor cannot report failure, so the process stops rather than go on in the wrong
  // folder.
  if (!m_strPrevious.empty() && ::chdir(m_strPrevious.c_str()) != 0) std::abort();
}

std::vector<std::string> FolderNames(const std::string& strFolder) {
  std::vector<std::string> arrNames;
  std::error_code err;
  for (const auto& entry : std::filesystem::directory_iterator(strFolder, err)) {
    arrNames.push_back(entry.path().filename().string());
  }
  if (err) ADD_FAILURE() << "cannot list " << strFolder << ": " << err.message();
  // Sorting gives a fixed order, since directory order is unspecified.
  std::sort(arrNames.begin(), arrNames.end());
  return arrNames;
}

}  // namespace quillmere::test
