#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace quillmere::test {

// This process's environment with mapEnv's variables added or replaced, as the
// "NAME=value" strings a new program is started with.
std::vector<std::string> EnvironmentWith(const std::map<std::string, std::string>& mapEnv);

// Forks a process that holds the job lock of strPath (as a run does: flock on the file,
// opened read-only) until it is killed; its id once it holds it, or -1. The child makes
// only system calls, so it is safe from a test process with threads.
pid_t StartLockHolder(const std::string& strPath);

}  // namespace quillmere::test
