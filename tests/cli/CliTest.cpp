// quillmere-cli as a user or a scheduler runs it: a child process with its own
// standard streams, checked by its exit status, its output and the folders it leaves.

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/Path.h"
#include "platform/File.h"
#include "platform/JobLock.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace quillmere {
namespace {

bool Exists(const std::string& strPath) { return ::access(strPath.c_str(), F_OK) == 0; }

// The names of the temporary copies in a folder.
std::vector<std::string> TempFiles(const std::string& strFolder) {
  std::vector<std::string> arrNames;
  if (DIR* pDir = ::opendir(strFolder.c_str())) {
    while (const dirent* p = ::readdir(pDir)) {
      std::string strName = p->d_name;
      if (strName.rfind(".quillmere-", 0) == 0) arrNames.push_back(strName);
    }
    ::closedir(pDir);
  }
  return arrNames;
}

class CliTest : public ::testing::Test {
 protected:
  // Starts quillmere-cli in the test folder with stdin from /dev/null. With nMaxFileSize,
  // writes that would make one of its files larger fail, as on a full disk. With
  // m_oUser set (root only), it runs as that user, from m_strProgram.
  pid_t Start(const std::vector<std::string>& arrArgs, rlim_t nMaxFileSize = RLIM_INFINITY) {
    const std::string strOut = m_dir.Sub("stdout");
    const std::string strErr = m_dir.Sub("stderr");
    pid_t pid = ::fork();
    if (pid == 0) {
      int fdIn = ::open("/dev/null", O_RDONLY);
      int fdOut = ::open(strOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int fdErr = ::open(strErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fdIn < 0 || fdOut < 0 || fdErr < 0 || ::chdir(m_dir.Path().c_str()) != 0) _exit(127);
      ::dup2(fdIn, 0);
      ::dup2(fdOut, 1);
      ::dup2(fdErr, 2);
      if (nMaxFileSize != RLIM_INFINITY) {
        const struct rlimit limit = {nMaxFileSize, nMaxFileSize};
        ::signal(SIGXFSZ, SIG_IGN);  // a write fails with EFBIG instead
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
      }
      if (m_oUser &&
          (::setgroups(0, nullptr) != 0 || ::setresgid(*m_oUser, *m_oUser, *m_oUser) != 0 ||
           ::setresuid(*m_oUser, *m_oUser, *m_oUser) != 0)) {
        _exit(127);
      }
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(m_strProgram.c_str()));
      for (const std::string& str : arrArgs) argv.push_back(const_cast<char*>(str.c_str()));
      argv.push_back(nullptr);
      ::execv(m_strProgram.c_str(), argv.data());
      _exit(127);
    }
    return pid;
  }

  // Waits for the child; returns its exit status, or 128 + signal.
  static int Wait(pid_t pid) {
    int nStatus = 0;
    if (::waitpid(pid, &nStatus, 0) != pid) return -1;
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 128 + WTERMSIG(nStatus);
  }

  int Run(const std::vector<std::string>& arrArgs) { return Wait(Start(arrArgs)); }
  std::string Out() { return test::ReadFile(m_dir.Sub("stdout")); }
  std::string Err() { return test::ReadFile(m_dir.Sub("stderr")); }

  void Folder(const std::string& strName) {
    ASSERT_EQ(::mkdir(m_dir.Sub(strName).c_str(), 0777), 0);
  }
  void Config(const std::string& strName, const std::string& strText) {
    test::WriteFile(m_dir.Sub(strName), strText);
  }

  // Whether the child holds a file open in dst (the new copy, named or not) that has
  // received part of the big file's bytes.
  bool WritingIntoDst(pid_t pid) {
    const std::string strFds = "/proc/" + std::to_string(pid) + "/fd";
    const std::string strPrefix = m_dir.Sub("dst") + "/";
    bool bFound = false;
    if (DIR* pDir = ::opendir(strFds.c_str())) {
      while (const dirent* p = ::readdir(pDir)) {
        const std::string strFd = strFds + "/" + p->d_name;
        char szTarget[4096];
        ssize_t n = ::readlink(strFd.c_str(), szTarget, sizeof szTarget - 1);
        if (n <= 0) continue;
        szTarget[n] = '\0';
        struct stat st {};
        if (std::string(szTarget).rfind(strPrefix, 0) == 0 && ::stat(strFd.c_str(), &st) == 0 &&
            st.st_size > 0 && st.st_size < off_t{256} * 1024 * 1024) {
          bFound = true;
        }
      }
      ::closedir(pDir);
    }
    return bFound;
  }

  // Starts a copy of a large file over an older copy and returns once the child is
  // frozen in the middle of it; -1 when every try finished too fast to catch, 0 when
  // the disk has no room for it.
  pid_t StartFrozenMidCopy() {
    // The big file and its partial copy need room; a nearly full disk cannot show this.
    struct statvfs fs {};
    if (::statvfs(m_dir.Path().c_str(), &fs) == 0 &&
        static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize < 1024ULL * 1024 * 1024) {
      return 0;
    }
    Folder("src");
    Folder("dst");
    std::string strBig(std::size_t{256} * 1024 * 1024, 'n');
    test::WriteFile(m_dir.Sub("src/big.bin"), strBig);
    test::WriteFile(m_dir.Sub("dst/big.bin"), "the older copy");
    const struct timespec times[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    ::utimensat(AT_FDCWD, m_dir.Sub("dst/big.bin").c_str(), times, 0);
    Config("cfg.txt", "COPYFROM=src\nCOPYTO=dst\n");
    for (int nTry = 0; nTry < 5; ++nTry) {
      pid_t pid = Start({"cfg.txt"});
      const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (std::chrono::steady_clock::now() < tEnd) {
        if (WritingIntoDst(pid)) {
          ::kill(pid, SIGSTOP);
          if (WritingIntoDst(pid)) return pid;  // caught in the middle of the file
          ::kill(pid, SIGCONT);
          break;
        }
        int nStatus = 0;
        if (::waitpid(pid, &nStatus, WNOHANG) == pid) break;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      Wait(pid);
      // Make the copy necessary again for the next try.
      test::WriteFile(m_dir.Sub("dst/big.bin"), "the older copy");
      ::utimensat(AT_FDCWD, m_dir.Sub("dst/big.bin").c_str(), times, 0);
    }
    return -1;
  }

  test::CScopedTempDir m_dir;
  std::optional<uid_t> m_oUser;
  std::string m_strProgram = QUILLMERE_CLI_PATH;
};

TEST_F(CliTest, ExitStatusAndOutputTellWhatHappened) {
  Folder("src");
  Folder("dst");
  test::WriteFile(m_dir.Sub("src/a.txt"), "a");
  struct SRow {
    const char* pszName;
    std::string strConfig;  // written to QuillmereCfg.txt unless empty
    std::vector<std::string> arrArgs;
    int nStatus;
    std::string strOut;
    std::string strErr;
  };
  const std::string kDone = "Done: Files-1 Selected-1 Done-1 Errors-0 \n";
  const SRow kRows[] = {
      // The program's message first, then which file and what is wrong with it.
      {"missing_config",
       "",
       {"jobs/nothing.txt"},
       2,
       "",
       "Can not open config file\n"
       "quillmere-cli: jobs/nothing.txt: cannot open: No such file or directory\n"},
      {"bad_line",
       "COPYFROM=src\r\nCOPYTO =dst\r\n",
       {},
       2,
       "",
       "Config file error line 2\n"
       "quillmere-cli: QuillmereCfg.txt: line 2: blank before \"=\": \"COPYTO \"\n"},
      {"no_source",
       "COPYTO=dst\r\n",
       {},
       2,
       "",
       "Config File ERROR\n COPYFROM are not specified or specified befory COPYTO !\n"
       "quillmere-cli: QuillmereCfg.txt: line 1: pair incomplete: COPYTO before any COPYFROM\n"},
      {"test_mode_copies_nothing",
       "COPYFROM=src\nCOPYTO=dst\n",
       {"--test-mode"},
       0,
       "Done: Files-1 Selected-1 Done-0 Errors-0 \n",
       ""},
      {"dry_run_lists_what_would_be_copied",
       "COPYFROM=src\nCOPYTO=dst\n",
       {"-n", "--verbose"},
       0,
       "dst/a.txt\nDone: Files-1 Selected-1 Done-0 Errors-0 \n",
       ""},
      {"default_config_copies", "COPYFROM=src\nCOPYTO=dst\n", {}, 0, kDone, ""},
      {"verbose_lists_nothing_when_up_to_date",
       "COPYFROM=src\nCOPYTO=dst\n",
       {"-v"},
       0,
       "Done: Files-1 Selected-0 Done-0 Errors-0 \n",
       ""},
      {"version", "", {"--version"}, 0, "quillmere-cli " QUILLMERE_PROJECT_VERSION "\n", ""},
      {"quiet_and_verbose", "", {"-q", "-v"}, 2, "", ""},
      {"up_to_date",
       "COPYFROM=src\nCOPYTO=dst\n",
       {},
       0,
       "Done: Files-1 Selected-0 Done-0 Errors-0 \n",
       ""},
      {"errors_counted",
       "COPYFROM=missing\nCOPYTO=dst\n",
       {},
       1,
       "Done: Files-0 Selected-0 Done-0 Errors-1 \n",
       "quillmere-cli: ERROR: missing: No such file or directory\n"},
      {"quiet_shows_only_errors",
       "COPYFROM=missing\nCOPYTO=dst\n",
       {"-q"},
       1,
       "",
       "quillmere-cli: ERROR: missing: No such file or directory\n"},
      {"log_not_creatable_no",
       "COPYFROM=src\nCOPYTO=dst\nCREATELOG=TRUE\nLOGFILE=no/log.txt\n",
       {},
       2,
       "",
       "quillmere-cli: Can not create Log file continue ? No (--yes goes on without a log)\n"},
      {"log_not_creatable_yes",
       "COPYFROM=src\nCOPYTO=dst\nCREATELOG=TRUE\nLOGFILE=no/log.txt\n",
       {"--yes"},
       0,
       "Done: Files-1 Selected-0 Done-0 Errors-0 \n",
       "quillmere-cli: Can not create Log file continue ? Yes (--yes)\n"},
      // Nothing to do is no success: a truncated job file must not look like a good run.
      {"no_folder_pair",
       "CREATELOG=FALSE\n",
       {},
       2,
       "",
       "quillmere-cli: QuillmereCfg.txt names no folder pair (COPYFROM and COPYTO); nothing was "
       "done\n"},
      {"show_log_prints_its_path",
       "COPYFROM=src\nCOPYTO=dst\nCREATELOG=TRUE\nLOGFILE=run.log\nSHOWLOG=TRUE\n",
       {},
       0,
       "Done: Files-1 Selected-0 Done-0 Errors-0 \nrun.log\n",
       ""},
      {"unknown_option", "", {"--fast"}, 2, "", ""},
  };
  for (const SRow& row : kRows) {
    SCOPED_TRACE(row.pszName);
    if (!row.strConfig.empty()) Config("QuillmereCfg.txt", row.strConfig);
    EXPECT_EQ(Run(row.arrArgs), row.nStatus);
    EXPECT_EQ(Out(), row.strOut);
    if (row.nStatus != 2 || !row.strErr.empty()) {
      EXPECT_EQ(Err(), row.strErr);
    }
    if (std::string(row.pszName) == "test_mode_copies_nothing") {
      EXPECT_FALSE(Exists(m_dir.Sub("dst/a.txt")));
    }
  }
  EXPECT_EQ(test::ReadFile(m_dir.Sub("dst/a.txt")), "a");
}

// A NAME without "/" that names no file in the working folder is a job of the job
// folder; a file of that name in the working folder wins, and a path stays a path.
TEST_F(CliTest, JobsAreFoundByName) {
  test::CScopedEnv xdg("XDG_CONFIG_HOME", m_dir.Sub("config").c_str());
  Folder("config");
  Folder("config/quillmere");
  Folder("src");
  Folder("dst");
  Folder("here");
  test::WriteFile(m_dir.Sub("src/a.txt"), "a");
  Config("config/quillmere/photos.txt", "COPYFROM=src\nCOPYTO=dst\n");
  Config("config/quillmere/notes.txt", "COPYFROM=src\nCOPYTO=dst\n");
  Config("config/quillmere/readme.md", "not a job");

  EXPECT_EQ(Run({"--list"}), 0);
  EXPECT_EQ(Out(), "notes\nphotos\n");
  EXPECT_EQ(Err(), "");

  EXPECT_EQ(Run({"photos"}), 0);
  EXPECT_EQ(Out(), "Done: Files-1 Selected-1 Done-1 Errors-0 \n");
  EXPECT_EQ(test::ReadFile(m_dir.Sub("dst/a.txt")), "a");

  EXPECT_EQ(Run({"music"}), 2);
  EXPECT_EQ(Err(), "Can not open config file\nquillmere-cli: " + m_dir.Sub("config/quillmere/") +
                       "music.txt: cannot open: No such file or directory\n");

  // With a slash it is a path, even to the job folder's own file.
  EXPECT_EQ(Run({"./photos"}), 2);
  EXPECT_EQ(Err(),
            "Can not open config file\nquillmere-cli: ./photos: cannot open: No such file or "
            "directory\n");

  // A file of that name in the working folder is what it always was.
  Config("photos", "COPYFROM=src\nCOPYTO=here\n");
  EXPECT_EQ(Run({"photos"}), 0);
  EXPECT_EQ(test::ReadFile(m_dir.Sub("here/a.txt")), "a");
}

// The ERROR entries of a log: (system text, path) in order.
std::vector<std::pair<std::string, std::string>> LogErrors(const std::string& strLog) {
  const std::string kStart = "----------------ERROR: ";
  const std::string kPath = "\r\n     PATH=";
  std::vector<std::pair<std::string, std::string>> arrErrors;
  for (size_t n = strLog.find(kStart); n != std::string::npos; n = strLog.find(kStart, n + 1)) {
    const size_t nText = n + kStart.size();
    const size_t nPath = strLog.find(kPath, nText);
    const size_t nEnd = strLog.find("\r\n", nPath + kPath.size());
    if (nPath == std::string::npos || nEnd == std::string::npos) break;
    arrErrors.emplace_back(strLog.substr(nText, nPath - nText),
                           strLog.substr(nPath + kPath.size(), nEnd - nPath - kPath.size()));
  }
  return arrErrors;
}

// A scheduler's mail or the journal gets every ERROR entry of the run from stderr, one
// line each with the path and the system's reason, whether or not a log is written.
TEST_F(CliTest, StderrCarriesEveryErrorEntryWithOrWithoutALog) {
  Folder("src");
  Folder("dst");
  Folder("src/new");
  test::WriteFile(m_dir.Sub("src/new/a.txt"), "a");
  test::WriteFile(m_dir.Sub("src/ro.txt"), "newer");  // over a read-only copy
  test::WriteFile(m_dir.Sub("dst/ro.txt"), "older");
  ASSERT_EQ(::chmod(m_dir.Sub("dst/ro.txt").c_str(), 0444), 0);
  const struct timespec times[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, m_dir.Sub("dst/ro.txt").c_str(), times, 0), 0);
  ASSERT_EQ(::mkfifo(m_dir.Sub("src/pi\npe").c_str(), 0644), 0);  // never opened
  ASSERT_EQ(::symlink(".", m_dir.Sub("src/loop").c_str()), 0);    // a link back up
  const std::string kPairs = "COPYFROM=missing\nCOPYTO=dst\nCOPYFROM=src\nCOPYTO=dst\n";

  Config("log.txt", "CREATELOG=TRUE\nLOGFILE=run.log\n" + kPairs);
  EXPECT_EQ(Run({"--verbose", "log.txt"}), 1);
  const std::string strErrLogged = Err();
  const auto arrErrors = LogErrors(test::ReadFile(m_dir.Sub("run.log")));
  ASSERT_EQ(arrErrors.size(), 4u);
  std::string strExpected;
  for (const auto& [strText, strPath] : arrErrors) {
    strExpected += "quillmere-cli: ERROR: " + PrintablePath(strPath) + ": " + strText + "\n";
  }
  EXPECT_EQ(strErrLogged, strExpected);
  EXPECT_NE(strErrLogged.find("src/pi\\x0Ape: "), std::string::npos);
  // What went well is listed on stdout; what failed is not.
  EXPECT_EQ(Out(), "dst/new/\ndst/new/a.txt\nDone: Files-3 Selected-2 Done-1 Errors-2 \n");

  // Without a log: the same lines. The copy made above is not made again.
  Config("nolog.txt", kPairs);
  EXPECT_EQ(Run({"nolog.txt"}), 1);
  EXPECT_EQ(Err(), strErrLogged);
  EXPECT_EQ(Out(), "Done: Files-3 Selected-1 Done-0 Errors-2 \n");
}

// While one run of a job holds it, another run of the same job ends at once with its
// own exit status, names the file and changes nothing, not even the log.
// A log that lost lines is no successful run, even when every file was copied.
TEST_F(CliTest, LogThatCannotBeWrittenCompletelyIsNoSuccess) {
  Folder("src");
  Folder("dst");
  test::WriteFile(m_dir.Sub("src/a.txt"), "a");
  Config("cfg.txt", "COPYFROM=src\nCOPYTO=dst\nCREATELOG=TRUE\nLOGFILE=run.log\n");
  // Room for the log's first lines, not for its summary.
  EXPECT_EQ(Wait(Start({"cfg.txt"}, 150)), 1);
  EXPECT_EQ(Out(), "Done: Files-1 Selected-1 Done-1 Errors-0 \n");
  EXPECT_EQ(Err(), "quillmere-cli: the log run.log could not be written completely\n");
  EXPECT_EQ(test::ReadFile(m_dir.Sub("dst/a.txt")), "a");
}

TEST_F(CliTest, ASecondRunOfTheSameJobEndsAtOnce) {
  Folder("src");
  Folder("dst");
  test::WriteFile(m_dir.Sub("src/a.txt"), "a");
  Config("job.txt", "CREATELOG=TRUE\nLOGFILE=run.log\nCOPYFROM=src\nCOPYTO=dst\n");
  CJobLock first;
  ASSERT_TRUE(first.Take(m_dir.Sub("job.txt")).Ok());

  EXPECT_EQ(Run({"job.txt"}), 3);
  EXPECT_EQ(Out(), "");
  EXPECT_EQ(Err(),
            "quillmere-cli: job.txt is in use by another run of this job; nothing was done\n");
  EXPECT_FALSE(Exists(m_dir.Sub("run.log")));
  EXPECT_FALSE(Exists(m_dir.Sub("dst/a.txt")));

  first.Release();
  EXPECT_EQ(Run({"job.txt"}), 0);
  EXPECT_EQ(test::ReadFile(m_dir.Sub("dst/a.txt")), "a");
}

// A closed terminal (SIGHUP) stops a run as cleanly as SIGTERM does.
TEST_F(CliTest, StopSignalsStopCleanlyAndKeepTheOlderCopy) {
  for (const int nSignal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(nSignal == SIGTERM ? "SIGTERM" : "SIGHUP");
    const pid_t pid = StartFrozenMidCopy();
    if (pid == 0) GTEST_SKIP() << "less than 1 GiB free for the big file";
    ASSERT_GT(pid, 0) << "the copy always finished before it could be caught";
    ::kill(pid, nSignal);
    ::kill(pid, SIGCONT);
    EXPECT_EQ(Wait(pid), 130);
    EXPECT_EQ(Out(), "Done: Files-1 Selected-1 Done-0 Errors-1 \n");
    EXPECT_EQ(test::ReadFile(m_dir.Sub("dst/big.bin")), "the older copy");
    EXPECT_TRUE(TempFiles(m_dir.Sub("dst")).empty());
    ::unlink(m_dir.Sub("src/big.bin").c_str());
    ::rmdir(m_dir.Sub("src").c_str());
    ::unlink(m_dir.Sub("dst/big.bin").c_str());
    ::rmdir(m_dir.Sub("dst").c_str());
  }
}

// A job run by a user follows the user's own links, wherever they lead, and no link
// another user planted to the user's files.
TEST_F(CliTest, AUsersJobFollowsTheUsersOwnLinksOnly) {
  if (::geteuid() != 0) GTEST_SKIP() << "skip: needs root to run a job as another user";
  constexpr uid_t kUser = 54321;
  constexpr uid_t kThird = 54322;
  Folder("src");
  Folder("dst");
  Folder("elsewhere");
  test::WriteFile(m_dir.Sub("elsewhere/theirs.txt"), "a third user's, readable by all");
  test::WriteFile(m_dir.Sub("elsewhere/mine.txt"), "the user's");
  ASSERT_EQ(::symlink(m_dir.Sub("elsewhere/theirs.txt").c_str(), m_dir.Sub("src/own").c_str()), 0);
  ASSERT_EQ(::symlink(m_dir.Sub("elsewhere/mine.txt").c_str(), m_dir.Sub("src/planted").c_str()),
            0);
  Config("cfg.txt", "COPYFROM=src\nCOPYTO=dst\n");
  // The program where the user may run it, and everything the user's.
  test::WriteFile(m_dir.Sub("quillmere-cli"), test::ReadFile(QUILLMERE_CLI_PATH));
  ASSERT_EQ(::chmod(m_dir.Sub("quillmere-cli").c_str(), 0755), 0);
  m_strProgram = m_dir.Sub("quillmere-cli");
  for (const char* pszName : {"", "src", "dst", "elsewhere", "elsewhere/mine.txt", "cfg.txt"}) {
    ASSERT_EQ(::chown(m_dir.Sub(pszName).c_str(), kUser, kUser), 0) << pszName;
  }
  ASSERT_EQ(::lchown(m_dir.Sub("src/own").c_str(), kUser, kUser), 0);
  ASSERT_EQ(::chown(m_dir.Sub("elsewhere/theirs.txt").c_str(), kThird, kThird), 0);
  ASSERT_EQ(::lchown(m_dir.Sub("src/planted").c_str(), kThird, kThird), 0);
  m_oUser = kUser;

  EXPECT_EQ(Run({"cfg.txt"}), 1);

  EXPECT_EQ(test::ReadFile(m_dir.Sub("dst/own")), "a third user's, readable by all");
  EXPECT_FALSE(Exists(m_dir.Sub("dst/planted")));
  EXPECT_EQ(Err(), "quillmere-cli: ERROR: src/planted: Permission denied\n");
  EXPECT_EQ(Out(), "Done: Files-2 Selected-1 Done-1 Errors-1 \n");
}

TEST_F(CliTest, KilledMidCopyLeavesTheOlderCopyIntact) {
  const pid_t pid = StartFrozenMidCopy();
  if (pid == 0) GTEST_SKIP() << "less than 1 GiB free for the big file";
  ASSERT_GT(pid, 0) << "the copy always finished before it could be caught";
  ::kill(pid, SIGKILL);
  EXPECT_EQ(Wait(pid), 128 + SIGKILL);
  // Nothing but the temporary file may hold part of the new contents.
  EXPECT_EQ(test::ReadFile(m_dir.Sub("dst/big.bin")), "the older copy");
  struct stat st {};
  ASSERT_EQ(::stat(m_dir.Sub("dst/big.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1'000'000'000);

  // The killed run's lock went with it: the next run of the job goes ahead.
  EXPECT_EQ(Run({"cfg.txt"}), 0);
  EXPECT_EQ(Err(), "");
  ASSERT_EQ(::stat(m_dir.Sub("dst/big.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, off_t{256} * 1024 * 1024);
}

}  // namespace
}  // namespace quillmere
