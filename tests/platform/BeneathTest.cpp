// Reaching paths below a destination root without following links, by either way of
// resolving them.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "platform/Beneath.h"
#include "tests/support/TempDir.h"

namespace quillmere {
namespace {

// Each row gives the root, the path, whether the path lies below the root and, if it does, the
// part after the root. "/dx/a" is not below "/d" even though it starts with the same letters, so
// the test relies on the root ending at a whole path component. The root itself counts as below
// with an empty rest. strRel is compared only for rows that are below, since nothing is expected
// of it otherwise.
TEST(BeneathTest, PathBelowTheRoot) {
  struct SRow {
    const char* pszRoot;
    const char* pszPath;
    bool bBelow;
    const char* pszRel;
  };
  const SRow kRows[] = {
      {"/d", "/d/a/b", true, "a/b"}, {"/d", "/d", true, ""}, {"/d", "/dx/a", false, ""},
      {"/d", "/e/a", false, ""},     {"/", "/a", true, "a"}, {"rel", "rel/a", true, "a"},
      {"/d", "/", false, ""},
  };
  for (const SRow& row : kRows) {
    SCOPED_TRACE(std::string(row.pszRoot) + " " + row.pszPath);
    std::string strRel;
    EXPECT_EQ(PathBelow(row.pszRoot, row.pszPath, &strRel), row.bBelow);
    if (row.bBelow) {
      EXPECT_EQ(strRel, row.pszRel);
    }
  }
}

// The parameter chooses how OpenBeneath resolves paths. Every row must give the same errno either
// way.
class OpenBeneathTest : public ::testing::TestWithParam<EResolve> {};

TEST_P(OpenBeneathTest, LinksOnTheWayOrAtTheEndAreRefused) {
  test::CScopedTempDir dir;
  ASSERT_EQ(::mkdir(dir.Sub("root").c_str(), 0777), 0);
  ASSERT_EQ(::mkdir(dir.Sub("root/a").c_str(), 0777), 0);
  ASSERT_EQ(::mkdir(dir.Sub("outside").c_str(), 0777), 0);
  ASSERT_EQ(::mkdir(dir.Sub("outside/b").c_str(), 0777), 0);
  test::WriteFile(dir.Sub("root/file"), "f");
  // "link" points outside the root by an absolute path. "inner-link" is relative and points to
  // "a", so it stays inside the root.
  ASSERT_EQ(::symlink(dir.Sub("outside").c_str(), dir.Sub("root/link").c_str()), 0);
  ASSERT_EQ(::symlink("a", dir.Sub("root/inner-link").c_str()), 0);
  // The root itself may be reached through a link.
  ASSERT_EQ(::symlink(dir.Sub("root").c_str(), dir.Sub("root-link").c_str()), 0);

  struct SRow {
    const char* pszRel;
    int nErrno;
  };
  // nErrno is what Code() must return, and 0 means the folder opened.
  const SRow kRows[] = {
      {"", 0},
      {"a", 0},
      {"link", ELOOP},        // at the end
      {"link/b", ELOOP},      // on the way
      {"inner-link", ELOOP},  // even one that stays inside
      {"../outside", EXDEV},
      {"missing", ENOENT},
      {"file/x", ENOTDIR},
  };
  // Opening "root-link" with open() follows the link, so both descriptors name the same folder and
  // must give the same results.
  for (const char* pszRoot : {"root", "root-link"}) {
    const CFd root(::open(dir.Sub(pszRoot).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(root.IsOpen());
    for (const SRow& row : kRows) {
      SCOPED_TRACE(std::string(pszRoot) + " / " + row.pszRel);
      CFd folder;
      EXPECT_EQ(
          OpenBeneath(root.Get(), row.pszRel, O_PATH | O_DIRECTORY, GetParam(), &folder).Code(),
          row.nErrno);
      // The out parameter is filled exactly when the call succeeds, so a failure leaves no open
      // descriptor behind.
      EXPECT_EQ(folder.IsOpen(), row.nErrno == 0);
    }
  }
}

// The name generator turns each resolution mode into a readable test name suffix, "Walk" or
// "Openat2".
INSTANTIATE_TEST_SUITE_P(Resolve, OpenBeneathTest,
                         ::testing::Values(EResolve::Openat2WherePossible, EResolve::ComponentWalk),
                         [](const auto& paramInfo) {
                           return paramInfo.param == EResolve::ComponentWalk
                                      ? std::string("Walk")
                                      : std::string("Openat2");
                         });

}  // namespace
}  // namespace quillmere
