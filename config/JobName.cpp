/*
 * Maps a job argument to a configuration file and lists the jobs in a folder. JobFolder takes HOME
 * from the environment, or from the account database when HOME is not absolute, and passes it with
 * XDG_CONFIG_HOME to JobFolderOf. ResolveJobArgument checks the working folder with lstat and lets
 * JobPathOf decide whether the argument is a name. ListJobs reads each candidate through
 * ReadSmallFile, which stops at kMaxConfigBytes, and keeps only those ParseConfig accepts.
 */
#include "config/JobName.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "config/ParseConfig.h"

namespace quillmere {

namespace {

constexpr std::string_view kJobSuffix = ".txt";

bool IsAbsolute(const char* pszPath) { return pszPath && pszPath[0] == '/'; }

// The whole of a file no larger than a configuration file may be.
bool ReadSmallFile(const std::string& strPath, std::string* pstrText) {
  // O_NONBLOCK keeps the open from waiting for a writer should the path be a FIFO.
  const int nFd = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (nFd < 0) return false;
  char szBuffer[16384];
  bool bOk = true;
  for (;;) {
    const ssize_t nRead = ::read(nFd, szBuffer, sizeof szBuffer);
    if (nRead == 0) break;
    // The cap is checked again while reading, so a file longer than kMaxConfigBytes fails here
    // even if stat saw it smaller; exactly kMaxConfigBytes is still read.
    if (nRead < 0 || pstrText->size() + static_cast<std::size_t>(nRead) > kMaxConfigBytes) {
      bOk = false;
      break;
    }
    pstrText->append(szBuffer, static_cast<std::size_t>(nRead));
  }
  ::close(nFd);
  return bOk;
}

}  // namespace

std::string JobFolderOf(const char* pszXdgConfigHome, const char* pszHome) {
  // The base directory rules: a relative value is no value.
  if (IsAbsolute(pszXdgConfigHome)) return std::string(pszXdgConfigHome) + "/quillmere";
  // XDG_CONFIG_HOME wins only when absolute: with it "cfg" and HOME "/home/u", the result is
  // "/home/u/.config/quillmere".
  if (IsAbsolute(pszHome)) return std::string(pszHome) + "/.config/quillmere";
  return {};
}

std::string JobFolder() {
  const char* pszHome = std::getenv("HOME");
  std::string strAccountHome;
  if (!IsAbsolute(pszHome)) {
    // A scheduler may start a program with an empty environment.
    struct passwd pw {};
    struct passwd* pResult = nullptr;
    // When the lookup fails, for lack of an entry or of room in this buffer, pszHome stays as it
    // was and JobFolderOf passes over it.
    std::string strBuffer(16384, '\0');
    if (::getpwuid_r(::getuid(), &pw, strBuffer.data(), strBuffer.size(), &pResult) == 0 &&
        pResult && pResult->pw_dir) {
      strAccountHome = pResult->pw_dir;
      pszHome = strAccountHome.c_str();
    }
  }
  return JobFolderOf(std::getenv("XDG_CONFIG_HOME"), pszHome);
}

std::optional<std::string> JobPathOf(const std::string& strArg, bool bExistsHere,
                                     const std::string& strJobFolder) {
  if (strArg.empty() || strArg.find('/') != std::string::npos || bExistsHere ||
      strJobFolder.empty()) {
    return std::nullopt;
  }
  return strJobFolder + "/" + strArg + std::string(kJobSuffix);
}

std::string ResolveJobArgument(const std::string& strArg) {
  // A path is returned as it is, without touching the disk or the environment.
  if (strArg.empty() || strArg.find('/') != std::string::npos) return strArg;
  struct stat st {};
  const bool bExistsHere = ::lstat(strArg.c_str(), &st) == 0;
  return JobPathOf(strArg, bExistsHere, JobFolder()).value_or(strArg);
}

std::vector<std::string> ListJobs(const std::string& strFolder) {
  std::vector<std::string> arrNames;
  DIR* pDir = ::opendir(strFolder.c_str());
  if (!pDir) return arrNames;
  while (const dirent* pEntry = ::readdir(pDir)) {
    const std::string_view strName = pEntry->d_name;
    // ".txt" alone is skipped, and the suffix match is case-sensitive.
    if (strName.size() <= kJobSuffix.size() ||
        strName.substr(strName.size() - kJobSuffix.size()) != kJobSuffix) {
      continue;
    }
    struct stat st {};
    const std::string strPath = strFolder + "/" + std::string(strName);
    if (::stat(strPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::size_t>(st.st_size) > kMaxConfigBytes) {
      continue;
    }
    SConfig config;
    std::string strText;
    if (!ReadSmallFile(strPath, &strText) || !ParseConfig(strText, &config).Ok()) continue;
    arrNames.emplace_back(strName.substr(0, strName.size() - kJobSuffix.size()));
  }
  ::closedir(pDir);
  std::sort(arrNames.begin(), arrNames.end());
  return arrNames;
}

}  // namespace quillmere
