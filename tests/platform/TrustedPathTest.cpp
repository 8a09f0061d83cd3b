// Following links only where their owner may say where they lead.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "platform/Fd.h"
#include "platform/TrustedPath.h"
#include "tests/support/TempDir.h"

namespace quillmere {
namespace {

constexpr uid_t kOther = 54321;
constexpr uid_t kThird = 54322;

void MakeLink(const std::string& strTarget, const std::string& strLink, uid_t nOwner) {
  ASSERT_EQ(::symlink(strTarget.c_str(), strLink.c_str()), 0) << strLink;
  if (nOwner != ::geteuid()) {
    ASSERT_EQ(::lchown(strLink.c_str(), nOwner, nOwner), 0) << strLink;
  }
}

// The contents read through OpenTrusted, or the error's code as text.
std::string ReadTrusted(const std::string& strPath) {
  CFd fd;
  if (CSysError err = OpenTrusted(AT_FDCWD, strPath, O_RDONLY, &fd); err.Failed()) {
    return "errno " + std::to_string(err.Code());
  }
  char szBuffer[64];
  const ssize_t nRead = ::read(fd.Get(), szBuffer, sizeof szBuffer);
  return nRead < 0 ? "read failed" : std::string(szBuffer, static_cast<std::size_t>(nRead));
}

// Links of the process's own user, in every shape a path takes; they behave as the
// kernel's own resolution does.
TEST(TrustedPathTest, OwnLinksResolveAsTheKernelDoes) {
  test::CScopedTempDir dir;
  ASSERT_EQ(::mkdir(dir.Sub("a").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.Sub("a/b").c_str(), 0755), 0);
  test::WriteFile(dir.Sub("a/b/file"), "contents");
  const uid_t nOwn = ::geteuid();
  MakeLink(dir.Sub("a/b/file"), dir.Sub("absolute"), nOwn);
  MakeLink("a/b/file", dir.Sub("relative"), nOwn);
  MakeLink("../a/b", dir.Sub("a/up-and-down"), nOwn);
  MakeLink("relative", dir.Sub("chain"), nOwn);
  MakeLink("missing", dir.Sub("broken"), nOwn);
  MakeLink("loop", dir.Sub("loop"), nOwn);

  struct SRow {
    const char* pszName;
    std::string strPath;
    std::string strExpected;
  };
  const SRow kRows[] = {
      {"no_link", dir.Sub("a/b/file"), "contents"},
      {"absolute_link", dir.Sub("absolute"), "contents"},
      {"relative_link", dir.Sub("relative"), "contents"},
      {"link_on_the_way_with_dotdot", dir.Sub("a/up-and-down/file"), "contents"},
      {"chain_of_links", dir.Sub("chain"), "contents"},
      {"broken_link", dir.Sub("broken"), "errno " + std::to_string(ENOENT)},
      {"link_to_itself", dir.Sub("loop"), "errno " + std::to_string(ELOOP)},
      {"file_on_the_way", dir.Sub("relative/x"), "errno " + std::to_string(ENOTDIR)},
  };
  for (const SRow& row : kRows) {
    SCOPED_TRACE(row.pszName);
    EXPECT_EQ(ReadTrusted(row.strPath), row.strExpected);
    struct stat stKernel {};
    struct stat stTrusted {};
    const int nKernel = ::stat(row.strPath.c_str(), &stKernel) == 0 ? 0 : errno;
    const CSysError err = StatTrusted(AT_FDCWD, row.strPath, &stTrusted);
    EXPECT_EQ(err.Code(), nKernel);
    if (nKernel == 0) {
      EXPECT_EQ(stTrusted.st_ino, stKernel.st_ino);
    }
  }
  // A folder reached through a link, opened to be listed.
  CFd folder;
  EXPECT_TRUE(
      OpenTrusted(AT_FDCWD, dir.Sub("a/up-and-down"), O_RDONLY | O_DIRECTORY, &folder).Ok());
  EXPECT_EQ(OpenTrusted(AT_FDCWD, dir.Sub("absolute"), O_RDONLY | O_DIRECTORY, &folder).Code(),
            ENOTDIR);
}

// Whose link leads where: the rule a root job applies to links others planted.
TEST(TrustedPathTest, OtherUsersLinksLeadOnlyToTheirOwn) {
  if (::geteuid() != 0) GTEST_SKIP() << "skip: needs root to give links and files other owners";
  test::CScopedTempDir dir;
  ASSERT_EQ(::mkdir(dir.Sub("folder").c_str(), 0755), 0);
  struct SRow {
    const char* pszName;
    uid_t nLinkOwner;
    uid_t nTargetOwner;
    bool bFollowed;
  };
  const SRow kRows[] = {
      {"users_link_to_roots_file", kOther, 0, false},
      {"users_link_to_a_third_users_file", kOther, kThird, false},
      {"users_link_to_own_file", kOther, kOther, true},
      {"roots_link_to_a_users_file", 0, kOther, true},
      {"roots_link_to_roots_file", 0, 0, true},
  };
  for (const SRow& row : kRows) {
    SCOPED_TRACE(row.pszName);
    const std::string strTarget = dir.Sub(std::string(row.pszName) + ".target");
    const std::string strLink = dir.Sub(row.pszName);
    test::WriteFile(strTarget, "target");
    ASSERT_EQ(::chown(strTarget.c_str(), row.nTargetOwner, row.nTargetOwner), 0);
    MakeLink(strTarget, strLink, row.nLinkOwner);
    EXPECT_EQ(ReadTrusted(strLink), row.bFollowed ? "target" : "errno " + std::to_string(EACCES));
    struct stat st {};
    EXPECT_EQ(StatTrusted(AT_FDCWD, strLink, &st).Ok(), row.bFollowed);
    // The same link on the way to a file in a folder.
    const std::string strFolderLink = strLink + ".folder";
    ASSERT_EQ(::chown(dir.Sub("folder").c_str(), row.nTargetOwner, row.nTargetOwner), 0);
    MakeLink(dir.Sub("folder"), strFolderLink, row.nLinkOwner);
    test::WriteFile(dir.Sub("folder/inside"), "inside");
    EXPECT_EQ(ReadTrusted(strFolderLink + "/inside"),
              row.bFollowed ? "inside" : "errno " + std::to_string(EACCES));
  }
  // A refused link still tells what it leads to, so a link to a folder is reported as one.
  MakeLink(dir.Sub("folder"), dir.Sub("refused-folder"), kThird);
  ASSERT_EQ(::chown(dir.Sub("folder").c_str(), 0, 0), 0);
  struct stat st {};
  struct stat stRefused {};
  EXPECT_EQ(StatTrusted(AT_FDCWD, dir.Sub("refused-folder"), &st, &stRefused).Code(), EACCES);
  EXPECT_TRUE(S_ISDIR(stRefused.st_mode));
}

}  // namespace
}  // namespace quillmere
