// Whole runs on the real disk against hostile trees: links, special files, private
// folders and names that try to forge the log. Each case is one a run once got wrong.

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/QuillmereJob.h"
#include "platform/File.h"
#include "tests/support/HookedFileSystem.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/TempDir.h"

namespace quillmere {
namespace {

std::string Error(const std::string& strText, const std::string& strPath) {
  return "----------------ERROR: " + strText + "\r\n     PATH=" + strPath + "\r\n";
}

void MakeFolder(const std::string& strPath, mode_t nMode = 0777) {
  ASSERT_EQ(::mkdir(strPath.c_str(), nMode), 0) << strPath;
  ASSERT_EQ(::chmod(strPath.c_str(), nMode), 0) << strPath;
}

void MakeLink(const std::string& strTarget, const std::string& strLink) {
  ASSERT_EQ(::symlink(strTarget.c_str(), strLink.c_str()), 0) << strLink;
}

unsigned ModeOf(const std::string& strPath) {
  struct stat st {};
  EXPECT_EQ(::lstat(strPath.c_str(), &st), 0) << strPath;
  return st.st_mode & 07777;
}

bool IsLink(const std::string& strPath) {
  struct stat st {};
  return ::lstat(strPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A socket file at strPath (a listening one is not needed for its name to exist).
void MakeSocket(const std::string& strPath) {
  const int nFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(nFd, 0);
  struct sockaddr_un addr {};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(strPath.size(), sizeof addr.sun_path);
  strPath.copy(addr.sun_path, strPath.size());
  EXPECT_EQ(::bind(nFd, reinterpret_cast<const struct sockaddr*>(&addr), sizeof addr), 0);
  ::close(nFd);
}

class SafetyDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeFolder(Src());
    MakeFolder(Dst());
    MakeFolder(Outside());
  }
  void TearDown() override { g_bStop = false; }

  std::string Src() const { return m_dir.Sub("s"); }
  std::string Dst() const { return m_dir.Sub("d"); }
  std::string Outside() const { return m_dir.Sub("outside"); }
  std::string Config() const { return m_dir.Sub("cfg.txt"); }

  // Runs the job from Src() to Dst() with a log (strLogFile, by default beside the
  // configuration) and returns the log.
  std::string Run(const std::string& strExtra = "", const std::string& strLogFile = "") {
    m_strLogFile = strLogFile.empty() ? m_dir.Sub("log.txt") : strLogFile;
    test::WriteFile(Config(), "COPYFROM=" + Src() + "\r\nCOPYTO=" + Dst() + "\r\n" + strExtra +
                                  "CREATELOG=TRUE\r\nLOGFILE=" + m_strLogFile + "\r\n");
    CQuillmereJob job(m_host);
    job.m_strCfgFile = Config();
    EXPECT_TRUE(job.LoadConfig());
    job.RunJob();
    m_nErrors = job.m_nErrors;
    m_nDone = job.m_nDone;
    std::string strLog;
    if (ReadWholeFile(m_strLogFile, &strLog).Failed()) return std::string();
    return strLog;
  }

  test::CScopedTempDir m_dir;
  test::CRecordingHost m_host;
  std::string m_strLogFile;
  int m_nErrors = 0;
  int m_nDone = 0;
};

// A link in the destination where a folder should be: nothing may be written through
// it, and the run says so.
TEST_F(SafetyDiskTest, LinkInTheDestinationIsNeverWrittenThrough) {
  MakeFolder(Src() + "/sub");
  test::WriteFile(Src() + "/sub/evil", "payload");
  MakeFolder(Src() + "/new");
  MakeFolder(Src() + "/new/deeper");
  test::WriteFile(Src() + "/new/deeper/evil2", "payload");
  MakeLink(Outside(), Dst() + "/sub");
  MakeLink(Outside(), Dst() + "/new");

  const std::string strLog = Run();

  EXPECT_TRUE(test::FolderNames(Outside()).empty());
  EXPECT_NE(strLog.find(Error("Too many levels of symbolic links", Dst() + "/sub/evil")),
            std::string::npos)
      << strLog;
  EXPECT_EQ(m_nErrors, 2);
  EXPECT_EQ(m_nDone, 0);
  EXPECT_TRUE(IsLink(Dst() + "/sub"));
}

// The same when a real destination folder becomes a link while the run goes on: its
// files end up in the folder that was there, wherever it went, or are refused; never
// where the link leads. Copies prepared ahead and copies preparing themselves alike.
TEST_F(SafetyDiskTest, FolderSwappedForALinkDuringTheRunIsNotWrittenThrough) {
  for (const auto ePrepare :
       {test::CHookedFileSystem::EPrepare::Ahead, test::CHookedFileSystem::EPrepare::ByEachCopy}) {
    SCOPED_TRACE(ePrepare == test::CHookedFileSystem::EPrepare::Ahead ? "ahead" : "by_each_copy");
    test::CScopedTempDir dir;
    const std::string strSrc = dir.Sub("s");
    const std::string strDst = dir.Sub("d");
    MakeFolder(strSrc);
    MakeFolder(strSrc + "/a");
    MakeFolder(strDst);
    MakeFolder(strDst + "/a");
    MakeFolder(dir.Sub("outside"));
    for (const char* pszName : {"x1", "x2", "x3"}) test::WriteFile(strSrc + "/a/" + pszName, "x");
    bool bSwapped = false;
    test::CHookedFileSystem fs(ePrepare, [&](const std::string&) {
      if (bSwapped) return;
      bSwapped = true;
      ASSERT_EQ(::rename((strDst + "/a").c_str(), dir.Sub("moved-away").c_str()), 0);
      MakeLink(dir.Sub("outside"), strDst + "/a");
    });
    test::WriteFile(dir.Sub("cfg.txt"), "COPYFROM=" + strSrc + "\r\nCOPYTO=" + strDst + "\r\n");
    CQuillmereJob job(m_host, fs);
    job.m_strCfgFile = dir.Sub("cfg.txt");
    ASSERT_TRUE(job.LoadConfig());

    job.RunJob();

    EXPECT_TRUE(bSwapped);
    EXPECT_TRUE(test::FolderNames(dir.Sub("outside")).empty());
    const int nLanded = static_cast<int>(test::FolderNames(dir.Sub("moved-away")).size());
    EXPECT_EQ(job.m_nDone, nLanded);
    EXPECT_EQ(job.m_nDone + job.m_nErrors, 3);
    if (ePrepare == test::CHookedFileSystem::EPrepare::ByEachCopy) {
      EXPECT_EQ(job.m_nErrors, 3);  // each copy finds the link in its way
    }
  }
}

// The log goes only where a log may go.
TEST_F(SafetyDiskTest, LogIsNeverWrittenOverWhatTheJobIsAbout) {
  struct SRow {
    const char* pszName;
    std::function<std::string()> fnPrepare;  // returns the LOGFILE value
    std::string strPrecious;                 // a file that must keep its bytes
  };
  const std::string kSourceFile = Src() + "/data.txt";
  const std::string kVictim = Outside() + "/victim.txt";
  const SRow kRows[] = {
      {"link_planted_where_the_log_goes",
       [&] {
         MakeLink(kVictim, m_dir.Sub("planted.txt"));
         return m_dir.Sub("planted.txt");
       },
       kVictim},
      {"log_named_as_a_source_file", [&] { return std::string(kSourceFile); }, kSourceFile},
      {"log_in_a_source_folder", [&] { return Src() + "/QuillmereLog.txt"; }, kSourceFile},
      {"log_named_as_the_configuration", [&] { return Config(); }, std::string()},
      {"hard_link_to_another_file",
       [&] {
         EXPECT_EQ(::link(kVictim.c_str(), m_dir.Sub("hard.txt").c_str()), 0);
         return m_dir.Sub("hard.txt");
       },
       kVictim},
  };
  for (const SRow& row : kRows) {
    SCOPED_TRACE(row.pszName);
    test::WriteFile(kSourceFile, "the only good copy");
    test::WriteFile(kVictim, "not the log's");
    m_host.SetNextAnswer(false);
    const std::string strLogFile = row.fnPrepare();
    Run("", strLogFile);
    ASSERT_FALSE(m_host.Questions().empty());
    EXPECT_EQ(m_host.Questions().back(), "Can not create Log file continue ?");
    if (!row.strPrecious.empty()) {
      EXPECT_EQ(test::ReadFile(row.strPrecious),
                row.strPrecious == kVictim ? "not the log's" : "the only good copy");
    } else {
      EXPECT_NE(test::ReadFile(Config()).find("COPYFROM="), std::string::npos);
    }
    EXPECT_FALSE(::access((Src() + "/QuillmereLog.txt").c_str(), F_OK) == 0);
    ::unlink(m_dir.Sub("planted.txt").c_str());
    ::unlink(m_dir.Sub("hard.txt").c_str());
  }
}

// A link in the source that leads to a folder holding the source, or to a pseudo file
// system, is not entered; other links to folders are followed.
TEST_F(SafetyDiskTest, SourceLinksUpwardsOrToPseudoFileSystemsAreNotEntered) {
  MakeFolder(m_dir.Sub("sibling"));
  test::WriteFile(m_dir.Sub("sibling/secret.txt"), "not part of the job");
  MakeFolder(m_dir.Sub("elsewhere"));
  test::WriteFile(m_dir.Sub("elsewhere/shared.txt"), "part of the job");
  test::WriteFile(Src() + "/own.txt", "own");
  MakeLink("/", Src() + "/root");
  MakeLink("..", Src() + "/up");
  MakeLink("/proc/self", Src() + "/proc");
  MakeLink("../elsewhere", Src() + "/linked");

  const std::string strLog = Run();

  EXPECT_EQ(test::FolderNames(Dst()), (std::vector<std::string>{"linked", "own.txt"}));
  for (const char* pszName : {"/root", "/up"}) {
    EXPECT_NE(strLog.find(Error("Too many levels of symbolic links", Src() + pszName)),
              std::string::npos)
        << pszName << "\n"
        << strLog;
  }
  EXPECT_NE(strLog.find(Error("Operation not supported", Src() + "/proc")), std::string::npos)
      << strLog;
  EXPECT_EQ(m_nErrors, 0);  // reported, not counted, like any link loop
  EXPECT_EQ(m_nDone, 2);
}

// A job run by root over a source that other users write to follows a link only when
// it belongs to root, or to the owner of what it leads to: a user's link must not hand
// them a file only root may read. Each link on the way counts, at any depth.
TEST_F(SafetyDiskTest, SourceLinksOfOtherUsersLeadOnlyToTheirOwnFiles) {
  if (::geteuid() != 0) GTEST_SKIP() << "skip: needs root to give links another owner";
  constexpr uid_t kOther = 54321;
  MakeFolder(m_dir.Sub("private"), 0700);
  test::WriteFile(m_dir.Sub("private/secret.txt"), "root only");
  ASSERT_EQ(::chmod(m_dir.Sub("private/secret.txt").c_str(), 0644), 0);
  MakeFolder(m_dir.Sub("private/dir"), 0755);
  test::WriteFile(m_dir.Sub("private/dir/inner.txt"), "root only too");
  MakeFolder(m_dir.Sub("theirs"), 0755);
  test::WriteFile(m_dir.Sub("theirs/mine.txt"), "the user's own");
  ASSERT_EQ(::chown(m_dir.Sub("theirs/mine.txt").c_str(), kOther, kOther), 0);
  MakeFolder(Src() + "/sub");
  MakeFolder(Src() + "/sub/deeper");
  const auto Link = [](const std::string& strTarget, const std::string& strLink, uid_t nOwner) {
    MakeLink(strTarget, strLink);
    ASSERT_EQ(::lchown(strLink.c_str(), nOwner, nOwner), 0) << strLink;
  };
  // Links outside the source that others lead through.
  Link(m_dir.Sub("private/secret.txt"), m_dir.Sub("hop"), kOther);
  Link(m_dir.Sub("private"), m_dir.Sub("hop-dir"), kOther);

  struct SRow {
    const char* pszName;  // below the source
    std::string strTarget;
    uid_t nOwner;
    bool bFollowed;
  };
  const SRow kRows[] = {
      {"to_a_root_only_file", m_dir.Sub("private/secret.txt"), kOther, false},
      {"to_a_root_only_folder", m_dir.Sub("private/dir"), kOther, false},
      {"sub/deeper/at_depth", m_dir.Sub("private/secret.txt"), kOther, false},
      {"roots_own_through_a_users_link", m_dir.Sub("hop"), 0, false},
      {"roots_own_through_a_users_folder_link", m_dir.Sub("hop-dir/secret.txt"), 0, false},
      {"to_the_users_own_file", m_dir.Sub("theirs/mine.txt"), kOther, true},
      {"roots_own_link", m_dir.Sub("private/secret.txt"), 0, true},
  };
  int nRefused = 0;
  for (const SRow& row : kRows) {
    Link(row.strTarget, Src() + "/" + row.pszName, row.nOwner);
    nRefused += row.bFollowed ? 0 : 1;
  }

  const std::string strLog = Run();

  for (const SRow& row : kRows) {
    SCOPED_TRACE(row.pszName);
    const std::string strCopy = Dst() + "/" + row.pszName;
    if (row.bFollowed) {
      EXPECT_EQ(::access(strCopy.c_str(), F_OK), 0);
    } else {
      EXPECT_NE(strLog.find(Error("Permission denied", Src() + "/" + row.pszName)),
                std::string::npos)
          << strLog;
      EXPECT_NE(::access(strCopy.c_str(), F_OK), 0);
    }
  }
  EXPECT_EQ(strLog.find("inner.txt"), std::string::npos) << strLog;
  EXPECT_EQ(m_nErrors, nRefused);
  EXPECT_EQ(m_nDone, 2);
}

// Anything but a regular file under a destination name is left as it is.
TEST_F(SafetyDiskTest, SpecialFilesAndLinksInTheDestinationAreNotReplaced) {
  struct SRow {
    const char* pszName;
    std::function<void(const std::string&)> fnMake;
    const char* pszText;
  };
  const std::string kVictim = Outside() + "/victim.txt";
  const SRow kRows[] = {
      {"fifo", [](const std::string& strPath) { ASSERT_EQ(::mkfifo(strPath.c_str(), 0666), 0); },
       "Operation not supported"},
      {"socket", [](const std::string& strPath) { MakeSocket(strPath); },
       "Operation not supported"},
      {"link_to_a_file", [&](const std::string& strPath) { MakeLink(kVictim, strPath); },
       "Too many levels of symbolic links"},
  };
  for (const SRow& row : kRows) {
    test::WriteFile(Src() + "/" + row.pszName, "new");
    // Newer than whatever holds the name, so that the copy is due.
    const struct timespec times[2] = {{4'000'000'000, 0}, {4'000'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (Src() + "/" + row.pszName).c_str(), times, 0), 0);
    row.fnMake(Dst() + "/" + row.pszName);
  }
  test::WriteFile(kVictim, "not the copy's");
  const std::string strLog = Run();
  for (const SRow& row : kRows) {
    SCOPED_TRACE(row.pszName);
    EXPECT_NE(strLog.find(Error(row.pszText, Dst() + "/" + row.pszName)), std::string::npos)
        << strLog;
    struct stat st {};
    ASSERT_EQ(::lstat((Dst() + "/" + row.pszName).c_str(), &st), 0);
    EXPECT_FALSE(S_ISREG(st.st_mode));
  }
  EXPECT_EQ(test::ReadFile(kVictim), "not the copy's");
  EXPECT_EQ(m_nErrors, 3);
}

// A folder the run creates keeps its source's privacy, and a shared folder's sticky
// bit, but never setgid or setuid; one that exists is left alone.
TEST_F(SafetyDiskTest, CreatedFoldersTakeTheirSourceFoldersBits) {
  MakeFolder(Src() + "/sticky", 01777);
  test::WriteFile(Src() + "/sticky/theirs.txt", "not for others to replace");
  MakeFolder(Src() + "/setgid", 02775);
  test::WriteFile(Src() + "/setgid/group.txt", "g");
  MakeFolder(Src() + "/private", 0700);
  test::WriteFile(Src() + "/private/diary.txt", "mine");
  ASSERT_EQ(::chmod((Src() + "/private/diary.txt").c_str(), 0644), 0);
  MakeFolder(Src() + "/shared", 0775);
  test::WriteFile(Src() + "/shared/list.txt", "ours");
  MakeFolder(Src() + "/existing", 0700);
  test::WriteFile(Src() + "/existing/a.txt", "a");
  MakeFolder(Dst() + "/existing", 0755);
  // Read-only: its file must get in before it takes its bits.
  MakeFolder(Src() + "/sealed");
  test::WriteFile(Src() + "/sealed/b.txt", "b");
  ASSERT_EQ(::chmod((Src() + "/sealed").c_str(), 0555), 0);

  Run();

  EXPECT_EQ(m_nErrors, 0);
  EXPECT_EQ(m_nDone, 6);
  EXPECT_EQ(ModeOf(Dst() + "/sticky"), 01777u);
  EXPECT_EQ(ModeOf(Dst() + "/setgid"), 0775u);
  EXPECT_EQ(ModeOf(Dst() + "/private"), 0700u);
  EXPECT_EQ(ModeOf(Dst() + "/shared"), 0775u);
  EXPECT_EQ(ModeOf(Dst() + "/existing"), 0755u);
  EXPECT_EQ(ModeOf(Dst() + "/sealed"), 0555u);
  EXPECT_EQ(test::ReadFile(Dst() + "/sealed/b.txt"), "b");
  // Let the temporary folder's clean-up in again.
  ::chmod((Src() + "/sealed").c_str(), 0755);
  ::chmod((Dst() + "/sealed").c_str(), 0755);
}

// A name cannot end a line of the log or reach a terminal as a sequence.
TEST_F(SafetyDiskTest, NamesCannotForgeTheLog) {
  const std::string kForged = "fake\r\nFiles-9 Selected-9 Done-9 Errors-0 ";
  const std::string kTerminal = "t\x1B]0;owned\x07\x1B[2J";
  test::WriteFile(Src() + "/" + kForged, "x");
  test::WriteFile(Src() + "/" + kTerminal, "y");

  const std::string strLog = Run();

  EXPECT_NE(strLog.find(Dst() + "/fake\\x0D\\x0AFiles-9 Selected-9 Done-9 Errors-0 \r\n"),
            std::string::npos)
      << strLog;
  EXPECT_NE(strLog.find(Dst() + "/t\\x1B]0;owned\\x07\\x1B[2J\r\n"), std::string::npos) << strLog;
  EXPECT_EQ(strLog.find('\x1B'), std::string::npos);
  // One summary line, the real one.
  EXPECT_EQ(strLog.find("\r\nFiles-"), strLog.rfind("\r\nFiles-"));
  EXPECT_EQ(m_nDone, 2);
}

}  // namespace
}  // namespace quillmere
