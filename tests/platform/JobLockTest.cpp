// The one-run-per-job lock: who is kept out, and that nothing keeps the lock after its
// holder is gone.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/JobLock.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace quillmere {
namespace {

// Each test gets a fresh temporary folder holding a job file. m_strCfg is built from m_dir, so
// m_dir must stay declared first: members are constructed in declaration order.
class JobLockTest : public ::testing::Test {
 protected:
  void SetUp() override { test::WriteFile(m_strCfg, "COPYFROM=a\nCOPYTO=b\n"); }

  test::CScopedTempDir m_dir;
  const std::string m_strCfg = m_dir.Sub("job.txt");
};

TEST_F(JobLockTest, ASecondRunOfTheSameFileIsKeptOutUntilTheFirstEnds) {
  ASSERT_EQ(::symlink(m_strCfg.c_str(), m_dir.Sub("link.txt").c_str()), 0);
  ASSERT_EQ(::link(m_strCfg.c_str(), m_dir.Sub("hard.txt").c_str()), 0);
  // A separate file with the same contents as the job: the lock must follow the file itself, not
  // its contents.
  test::WriteFile(m_dir.Sub("other.txt"), "COPYFROM=a\nCOPYTO=b\n");

  CJobLock first;
  ASSERT_TRUE(first.Take(m_strCfg).Ok());
  EXPECT_TRUE(first.Held());
  // Every way of naming the same file finds it taken; another job is free.
  for (const char* pszName : {"job.txt", "link.txt", "hard.txt", "./job.txt"}) {
    SCOPED_TRACE(pszName);
    CJobLock second;
    const CSysError err = second.Take(m_dir.Sub(pszName));
    EXPECT_TRUE(CJobLock::IsBusy(err)) << err.Text();
    EXPECT_FALSE(second.Held());
  }
  CJobLock other;
  EXPECT_TRUE(other.Take(m_dir.Sub("other.txt")).Ok());

  // After Release the same file can be taken again at once.
  first.Release();
  EXPECT_FALSE(first.Held());
  CJobLock next;
  EXPECT_TRUE(next.Take(m_strCfg).Ok());
}

TEST_F(JobLockTest, AKilledHolderNeverBlocksTheNextRun) {
  // A separate process holds the lock. SIGKILL gives it no chance to clean up, yet once it is
  // reaped the lock is expected to be free.
  const pid_t pid = test::StartLockHolder(m_strCfg);
  ASSERT_GT(pid, 0);
  CJobLock lock;
  EXPECT_TRUE(CJobLock::IsBusy(lock.Take(m_strCfg)));
  ::kill(pid, SIGKILL);
  int nStatus = 0;
  ASSERT_EQ(::waitpid(pid, &nStatus, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(nStatus));
  EXPECT_TRUE(lock.Take(m_strCfg).Ok());
}

TEST_F(JobLockTest, AProgramStartedByTheHolderDoesNotKeepTheLock) {
  CJobLock lock;
  ASSERT_TRUE(lock.Take(m_strCfg).Ok());
  // A program started during a run (the log opened in a viewer, say) outlives it.
  pid_t pidChild = 0;
  char szSleep[] = "sleep";
  char szSeconds[] = "30";
  char* argv[] = {szSleep, szSeconds, nullptr};
  // With no file actions, the spawned child inherits every descriptor not marked close-on-exec. A
  // lock held through one would outlive Release for as long as the child runs.
  ASSERT_EQ(::posix_spawnp(&pidChild, "sleep", nullptr, nullptr, argv, environ), 0);
  lock.Release();
  CJobLock next;
  const CSysError err = next.Take(m_strCfg);
  ::kill(pidChild, SIGKILL);
  ::waitpid(pidChild, nullptr, 0);
  EXPECT_TRUE(err.Ok()) << err.Text();
}

TEST_F(JobLockTest, WorksOnAReadOnlyFileAndFileSystem) {
  // Read-only permission on the job file must not stop locking.
  ASSERT_EQ(::chmod(m_strCfg.c_str(), 0444), 0);
  {
    CJobLock lock;
    EXPECT_TRUE(lock.Take(m_strCfg).Ok());
    CJobLock second;
    EXPECT_TRUE(CJobLock::IsBusy(second.Take(m_strCfg)));
  }

  // The same folder, mounted read-only somewhere else.
  const std::string strMount = m_dir.Sub("ro");
  ASSERT_EQ(::mkdir(strMount.c_str(), 0755), 0);
  // Bind mounts need privileges that many test environments lack, so the rest is skipped there.
  if (::mount(m_dir.Path().c_str(), strMount.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "cannot bind-mount a folder here: " << std::strerror(errno);
  }
  // Detaches the bind mount on every exit from here on, including a skip or a failed ASSERT.
  struct SUnmount {
    std::string strPath;
    ~SUnmount() { ::umount2(strPath.c_str(), MNT_DETACH); }
  } unmount{strMount};
  // A bind mount is made writable even when read-only is asked for at first, so a separate remount
  // makes it read-only.
  if (::mount(nullptr, strMount.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
    GTEST_SKIP() << "cannot make the bind mount read-only: " << std::strerror(errno);
  }
  const std::string strReadOnly = strMount + "/job.txt";
  // Confirms the mount really refuses writes before relying on it.
  ASSERT_NE(::mkdir((strMount + "/x").c_str(), 0755), 0) << "the mount is writable";
  CJobLock lock;
  EXPECT_TRUE(lock.Take(strReadOnly).Ok());
  // The same file through its writable path is the same job.
  CJobLock second;
  // A lock taken through the read-only path blocks the writable path, since both reach the same
  // file.
  EXPECT_TRUE(CJobLock::IsBusy(second.Take(m_strCfg)));
}

TEST_F(JobLockTest, WhatCannotBeLockedSaysWhy) {
  struct SRow {
    const char* pszName;
    std::string strPath;
    int nCode;
  };
  // A missing file gives ENOENT and a folder gives EINVAL. Neither counts as busy, so a caller can
  // tell a real failure from another run holding the lock.
  const SRow kRows[] = {
      {"missing", m_dir.Sub("missing.txt"), ENOENT},
      {"folder", m_dir.Path(), EINVAL},
  };
  for (const SRow& row : kRows) {
    SCOPED_TRACE(row.pszName);
    CJobLock lock;
    const CSysError err = lock.Take(row.strPath);
    EXPECT_EQ(err.Code(), row.nCode);
    EXPECT_FALSE(CJobLock::IsBusy(err));
    EXPECT_FALSE(lock.Held());
  }
}

}  // namespace
}  // namespace quillmere
