/*
 * Builds a child's environment by merging this process's variables with overrides, and starts a
 * forked process that takes an exclusive flock on a file and keeps it. The parent learns over a
 * pipe whether the lock was taken and, if it was not, kills and reaps the child, so only a process
 * that holds the lock is returned.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;  // NOLINT(readability-redundant-declaration): not every libc declares it

namespace quillmere::test {

std::vector<std::string> EnvironmentWith(const std::map<std::string, std::string>& mapEnv) {
  std::map<std::string, std::string> mapAll;
  for (char** pp = environ; *pp != nullptr; ++pp) {
    const std::string strVar = *pp;
    const std::size_t nEq = strVar.find('=');
    if (nEq != std::string::npos) mapAll[strVar.substr(0, nEq)] = strVar.substr(nEq + 1);
  }
  // Overrides replace inherited values, and the map orders the result by name.
  for (const auto& [strName, strValue] : mapEnv) mapAll[strName] = strValue;
  std::vector<std::string> arrEnv;
  arrEnv.reserve(mapAll.size());
  for (const auto& [strName, strValue] : mapAll) arrEnv.push_back(strName + "=" + strValue);
  return arrEnv;
}

pid_t StartLockHolder(const std::string& strPath) {
  int arrPipe[2];
  if (::pipe(arrPipe) != 0) return -1;
  const char* pszPath = strPath.c_str();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int nFd = ::open(pszPath, O_RDONLY | O_CLOEXEC);
    const char cResult = nFd >= 0 && ::flock(nFd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
    if (::write(arrPipe[1], &cResult, 1) != 1) _exit(1);
    for (;;) ::pause();
  }
  ::close(arrPipe[1]);
  char cResult = 0;
  // If the child dies before writing, its end of the pipe closes and read returns 0, so bHeld is
  // false.
  const bool bHeld = pid > 0 && ::read(arrPipe[0], &cResult, 1) == 1 && cResult == 'y';
  ::close(arrPipe[0]);
  if (!bHeld && pid > 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
  }
  return pid;
}

}  // namespace quillmere::test
