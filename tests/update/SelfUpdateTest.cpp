// The real program updates itself: it asks a version service on 127.0.0.1, downloads
// the new program and its signature, writes the replacement script, starts it and
// closes; the script puts the new file in place and starts it. The service is a folder
// that the release script filled, served by the test's own server. The program is a
// build of the window that asks this loopback service and trusts the release key made
// while building; it runs from a copy in a temporary folder, on the offscreen platform
// and with a profile of its own.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/ChildProcess.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/Signing.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"

namespace quillmere {
namespace {

using test::CLoopbackHttpServer;
using test::CScopedTempDir;
using test::FolderNames;
using test::RunCommand;
using test::WaitFor;
using namespace std::chrono_literals;

bool Exists(const std::string& strPath) { return ::access(strPath.c_str(), F_OK) == 0; }

// The program, started in strWorkDir with this process's environment plus mapEnv.
class CProgramRun {
 public:
  CProgramRun(const std::string& strProgram, const std::vector<std::string>& arrArgs,
              const std::string& strWorkDir, const std::map<std::string, std::string>& mapEnv) {
    std::vector<std::string> arrEnv = test::EnvironmentWith(mapEnv);

    std::vector<char*> arrArgv{const_cast<char*>(strProgram.c_str())};
    for (const std::string& strArg : arrArgs) arrArgv.push_back(const_cast<char*>(strArg.c_str()));
    arrArgv.push_back(nullptr);
    std::vector<char*> arrEnvp;
    for (std::string& strVar : arrEnv) arrEnvp.push_back(strVar.data());
    arrEnvp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, strWorkDir.c_str());
    m_nSpawnError =
        posix_spawn(&m_pid, strProgram.c_str(), &actions, nullptr, arrArgv.data(), arrEnvp.data());
    posix_spawn_file_actions_destroy(&actions);
  }
  // A program that is still running is ended, so no test leaves one behind.
  ~CProgramRun() {
    if (Running()) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
  }

  bool Started() const { return m_nSpawnError == 0; }
  bool Running() {
    if (!Started() || m_nStatus) return false;
    int nStatus = 0;
    if (::waitpid(m_pid, &nStatus, WNOHANG) == m_pid) m_nStatus = nStatus;
    return !m_nStatus;
  }
  // The exit code once the program has ended by itself within tTimeout.
  std::optional<int> WaitExit(std::chrono::seconds tTimeout) {
    if (!WaitFor([this] { return !Running(); }, tTimeout) || !m_nStatus) return std::nullopt;
    if (!WIFEXITED(*m_nStatus)) return std::nullopt;
    return WEXITSTATUS(*m_nStatus);
  }

 private:
  pid_t m_pid = -1;
  int m_nSpawnError = 0;
  std::optional<int> m_nStatus;
};

// The program's folder with the loopback build as "quillmere", a job that loads, and a
// release folder for the publish script, served by a loopback server once published.
class SelfUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_server.Ok()) << "port " << QUILLMERE_TEST_UPDATE_PORT << " is taken; configure "
                               << "another with -DQUILLMERE_TEST_UPDATE_PORT=...";
    for (const std::string& strDir : {m_strAppDir, m_strJobDir, m_strJobDir + "/src",
                                      m_strJobDir + "/dst", m_tmp.Sub("new"), m_tmp.Sub("home")}) {
      ASSERT_EQ(::mkdir(strDir.c_str(), 0777), 0);
    }
    std::filesystem::copy_file(QUILLMERE_LOOPBACK_APP_PATH, m_strAppDir + "/quillmere");
    ::chmod((m_strAppDir + "/quillmere").c_str(), 0755);
    m_strOldProgram = test::ReadFile(m_strAppDir + "/quillmere");
    test::WriteFile(m_strJobDir + "/QuillmereCfg.txt", "COPYFROM=src\nCOPYTO=dst\n");
    // The new release, under the program's name.
    std::filesystem::copy_file(QUILLMERE_NEW_PROGRAM_PATH, m_tmp.Sub("new/quillmere"));
    m_strNewProgram = test::ReadFile(m_tmp.Sub("new/quillmere"));
  }

  // Publishes the new program as strVersion with strSecretKey into the release folder,
  // announced without a question.
  void Publish(const std::string& strSecretKey, const std::string& strVersion = "9.9.9.9") {
    ASSERT_EQ(RunCommand({"bash", QUILLMERE_PUBLISH_SCRIPT, "--no-ask", m_tmp.Sub("new/quillmere"),
                          strVersion, strSecretKey, m_strReleaseDir, m_server.BaseUrl()},
                         m_tmp.Path(), {{"HOME", m_tmp.Sub("home")}}),
              0);
    EXPECT_EQ(FolderNames(m_strReleaseDir),
              (std::vector<std::string>{"quillmere", "quillmere.minisig", "ver"}));
    EXPECT_EQ(test::ReadFile(m_strReleaseDir + "/ver/checkver.php"),
              "LastVer;" + strVersion + ";0;" + m_server.BaseUrl() + "/quillmere;");
  }

  // Every file of the release folder at its path; anything else gets 404.
  void ServeReleaseFolder() {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_strReleaseDir)) {
      if (!entry.is_regular_file()) continue;
      const std::string strPath = entry.path().string();
      m_server.ServePath(strPath.substr(m_strReleaseDir.size()),
                         test::Reply(test::ReadFile(strPath)));
    }
  }

  std::unique_ptr<CProgramRun> StartProgram() {
    return std::make_unique<CProgramRun>(
        m_strAppDir + "/quillmere", std::vector<std::string>{"QuillmereCfg.txt"}, m_strJobDir,
        std::map<std::string, std::string>{{"QT_QPA_PLATFORM", "offscreen"},
                                           {"XDG_CONFIG_HOME", m_tmp.Sub("profile")},
                                           {"no_proxy", "127.0.0.1,localhost"},
                                           {"NO_PROXY", "127.0.0.1,localhost"}});
  }

  // Whether strTarget was requested after the first nSkip requests.
  bool RequestedSince(std::size_t nSkip, const std::string& strTarget) const {
    const std::vector<std::string> arrTargets = m_server.Targets();
    if (nSkip > arrTargets.size()) return false;
    return std::find(arrTargets.begin() + static_cast<std::ptrdiff_t>(nSkip), arrTargets.end(),
                     strTarget) != arrTargets.end();
  }

  CLoopbackHttpServer m_server{QUILLMERE_TEST_UPDATE_PORT};
  CScopedTempDir m_tmp;
  const std::string m_strAppDir = m_tmp.Sub("app");
  const std::string m_strJobDir = m_tmp.Sub("my job");
  const std::string m_strReleaseDir = m_tmp.Sub("release");
  std::string m_strOldProgram;
  std::string m_strNewProgram;
};

TEST_F(SelfUpdateTest, ProgramReplacesItselfWithTheNewReleaseAndStartsIt) {
  Publish(QUILLMERE_TEST_SECRET_KEY);
  ServeReleaseFolder();
  std::unique_ptr<CProgramRun> pRun = StartProgram();
  ASSERT_TRUE(pRun->Started());
  // The window closes by itself once the script has started.
  EXPECT_EQ(pRun->WaitExit(120s), 0);

  EXPECT_TRUE(WaitFor([&] { return Exists(m_strAppDir + "/started-mark"); }, 60s))
      << "the new program was not started";
  // The script removes itself and the update's private folder.
  EXPECT_TRUE(WaitFor(
      [&] {
        return FolderNames(m_strAppDir) == std::vector<std::string>{"quillmere", "started-mark"};
      },
      60s));
  EXPECT_EQ(test::ReadFile(m_strAppDir + "/started-mark"), "started as ./quillmere\n");
  EXPECT_EQ(test::ReadFile(m_strAppDir + "/quillmere"), m_strNewProgram);
  EXPECT_EQ(FolderNames(m_strAppDir), (std::vector<std::string>{"quillmere", "started-mark"}));

  const std::vector<std::string> arrTargets = m_server.Targets();
  ASSERT_EQ(arrTargets.size(), 3u);
  EXPECT_EQ(arrTargets[0].rfind("/ver/checkver.php?app=quillmere&uid=", 0), 0u) << arrTargets[0];
  EXPECT_EQ(arrTargets[1], "/quillmere.minisig");
  EXPECT_EQ(arrTargets[2], "/quillmere");
  EXPECT_EQ(m_server.UserAgents()[0], "quillmere");
  // The installation id and the time of the decision are in the profile.
  const std::string strProfile = test::ReadFile(m_tmp.Sub("profile/Brantlow/quillmere.conf"));
  EXPECT_NE(strProfile.find("[Default]"), std::string::npos) << strProfile;
  EXPECT_NE(strProfile.find("UID="), std::string::npos) << strProfile;
  EXPECT_NE(strProfile.find("UpdateRequest="), std::string::npos) << strProfile;
}

// A release the program must not install: it stays as it is and keeps running, and no
// script is written or started.
TEST_F(SelfUpdateTest, UnsignedReleasesAreNotInstalled) {
  enum class ECase { TamperedProgram, MissingSignature, OtherKey };
  struct SRow {
    const char* pszName;
    ECase eCase;
    const char* pszLastRequest;  // after which the check has nothing left to fetch
  };
  const SRow arrRows[] = {
      {"tampered program", ECase::TamperedProgram, "/quillmere"},
      {"missing signature", ECase::MissingSignature, "/quillmere.minisig"},
      {"signature by another key", ECase::OtherKey, "/quillmere.minisig"},
  };
  for (const SRow& row : arrRows) {
    SCOPED_TRACE(row.pszName);
    std::filesystem::remove_all(m_strReleaseDir);
    std::filesystem::remove_all(m_tmp.Sub("profile"));
    m_server.ServePath("/quillmere", test::Reply("gone", 404));
    m_server.ServePath("/quillmere.minisig", test::Reply("gone", 404));
    if (row.eCase == ECase::OtherKey) {
      // A key pair made just now, in a folder of the test's own.
      const std::string strKeyDir = m_tmp.Sub("other-key");
      std::filesystem::create_directory(strKeyDir);
      ASSERT_EQ(RunCommand({test::MinisignProgram(), "-G", "-W", "-f", "-p", "other.pub", "-s",
                            "other.key"},
                           strKeyDir, {{"HOME", strKeyDir}}),
                0);
      Publish(strKeyDir + "/other.key");
    } else {
      Publish(QUILLMERE_TEST_SECRET_KEY);
    }
    if (row.eCase == ECase::TamperedProgram) {
      std::string strProgram = test::ReadFile(m_strReleaseDir + "/quillmere");
      strProgram[strProgram.size() / 2] = static_cast<char>(strProgram[strProgram.size() / 2] ^ 1);
      test::WriteFile(m_strReleaseDir + "/quillmere", strProgram);
    } else if (row.eCase == ECase::MissingSignature) {
      std::filesystem::remove(m_strReleaseDir + "/quillmere.minisig");
    }
    ServeReleaseFolder();

    const std::size_t nSeenBefore = m_server.Targets().size();
    std::unique_ptr<CProgramRun> pRun = StartProgram();
    ASSERT_TRUE(pRun->Started());
    ASSERT_TRUE(WaitFor([&] { return RequestedSince(nSeenBefore, row.pszLastRequest); }, 120s));
    // The check removes what it downloaded and ends; a close request, had there been one,
    // would end the program within moments.
    EXPECT_TRUE(WaitFor([&] { return FolderNames(m_strAppDir).size() == 1; }, 60s));
    std::this_thread::sleep_for(2s);
    EXPECT_TRUE(pRun->Running()) << "the program closed";
    EXPECT_EQ(FolderNames(m_strAppDir), std::vector<std::string>{"quillmere"});
    EXPECT_EQ(test::ReadFile(m_strAppDir + "/quillmere"), m_strOldProgram);
    EXPECT_EQ(RequestedSince(nSeenBefore, "/quillmere"), row.eCase == ECase::TamperedProgram);
  }
}

}  // namespace
}  // namespace quillmere
