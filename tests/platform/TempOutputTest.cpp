// The copy's new file: written beside the older copy, published under its name in one
// step, and gone without a trace when it is not published.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Beneath.h"
#include "platform/TempOutput.h"
#include "tests/support/TempDir.h"
#include "tests/support/TempFilesParam.h"

namespace quillmere {
namespace {

class TempOutputTest : public ::testing::TestWithParam<ETempFiles> {
 protected:
  std::shared_ptr<CFd> Folder() {
    CFd folder;
    EXPECT_TRUE(
        OpenFolderBeneath(m_dir.Path(), m_dir.Path(), EResolve::Openat2WherePossible, &folder)
            .Ok());
    return std::make_shared<CFd>(std::move(folder));
  }
  // Opens an output and writes strData into it.
  void Write(CTempOutput* pOut, const std::string& strData) {
    ASSERT_TRUE(pOut->Open(Folder(), 0640, GetParam()).Ok());
    ASSERT_EQ(::write(pOut->Fd(), strData.data(), strData.size()),
              static_cast<ssize_t>(strData.size()));
    if (!pOut->ModeIsSet()) {
      ASSERT_EQ(::fchmod(pOut->Fd(), 0640), 0);
    }
  }

  test::CScopedTempDir m_dir;
};

TEST_P(TempOutputTest, PublishGivesTheCompleteFileItsNameNewOrOverAnOlderCopy) {
  test::WriteFile(m_dir.Sub("older"), "the older copy, longer");
  for (const char* pszName : {"new", "older"}) {
    SCOPED_TRACE(pszName);
    CTempOutput out;
    Write(&out, "complete");
    ASSERT_TRUE(out.Publish(pszName).Ok());
    EXPECT_TRUE(out.TempName().empty());
    EXPECT_EQ(test::ReadFile(m_dir.Sub(pszName)), "complete");
    struct stat st {};
    ASSERT_EQ(::stat(m_dir.Sub(pszName).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
  }
  EXPECT_EQ(test::FolderNames(m_dir.Path()), (std::vector<std::string>{"new", "older"}));
}

TEST_P(TempOutputTest, NamedOnlyWhileWrittenAndOnlyWhereNoUnnamedFileCanBe) {
  CTempOutput out;
  Write(&out, "data");
  if (GetParam() == ETempFiles::Named) {
    EXPECT_EQ(out.TempName().rfind(".quillmere-", 0), 0u) << out.TempName();
    EXPECT_EQ(test::FolderNames(m_dir.Path()), (std::vector<std::string>{out.TempName()}));
  } else {
    EXPECT_EQ(out.TempName(), "");  // this machine's file systems have them
    EXPECT_TRUE(test::FolderNames(m_dir.Path()).empty());
  }
}

TEST_P(TempOutputTest, RefusedOrAbandonedOutputsLeaveTheFolderAsItWas) {
  test::WriteFile(m_dir.Sub("readonly"), "keep me");
  ASSERT_EQ(::chmod(m_dir.Sub("readonly").c_str(), 0444), 0);
  ASSERT_EQ(::mkdir(m_dir.Sub("folder").c_str(), 0777), 0);
  const std::vector<std::string> arrBefore = test::FolderNames(m_dir.Path());

  struct SRow {
    const char* pszName;
    const char* pszTarget;  // null: destroyed before publishing
    int nErrno;
  };
  const SRow kRows[] = {
      {"read_only_copy_is_kept", "readonly", EACCES},  // also as root
      {"folder_is_not_replaced", "folder", EISDIR},
      {"never_published", nullptr, 0},
  };
  for (const SRow& row : kRows) {
    SCOPED_TRACE(row.pszName);
    {
      CTempOutput out;
      Write(&out, "new data");
      if (row.pszTarget != nullptr) {
        EXPECT_EQ(out.Publish(row.pszTarget).Code(), row.nErrno);
      }
    }
    EXPECT_EQ(test::FolderNames(m_dir.Path()), arrBefore);
  }
  EXPECT_EQ(test::ReadFile(m_dir.Sub("readonly")), "keep me");
}

TEST_P(TempOutputTest, UnnamedOnlyMakesNothingVisible) {
  CTempOutput out;
  const CSysError err = out.Open(Folder(), 0600, GetParam(), ETempFallback::UnnamedOnly);
  if (GetParam() == ETempFiles::Named) {
    EXPECT_EQ(err.Code(), EOPNOTSUPP);
  }
  EXPECT_TRUE(test::FolderNames(m_dir.Path()).empty());
}

// What runs killed mid-copy left in a folder is removed where named files are written
// again; nothing else is.
TEST_P(TempOutputTest, LeftoversOfKilledRunsAreRemovedWhereNamedFilesAreWritten) {
  // A process that has ended, and so surely is no run going on.
  const pid_t nDead = ::fork();
  if (nDead == 0) ::_exit(0);
  ASSERT_GT(nDead, 0);
  ASSERT_EQ(::waitpid(nDead, nullptr, 0), nDead);
  const std::string strDead = ".quillmere-" + std::to_string(nDead) + "-7.tmp";
  const std::string strAlive = ".quillmere-" + std::to_string(::getppid()) + "-7.tmp";
  const std::vector<std::string> arrKept = {strAlive, ".quillmere-12-x.tmp", ".quillmere--1.tmp",
                                            "quillmere-5-1.tmp", "notes.txt"};
  for (const std::string& strName : arrKept) test::WriteFile(m_dir.Sub(strName), "k");
  test::WriteFile(m_dir.Sub(strDead), "left behind");
  const std::string strDeadFolder = ".quillmere-" + std::to_string(nDead) + "-8.tmp";
  ASSERT_EQ(::mkdir(m_dir.Sub(strDeadFolder).c_str(), 0777), 0);

  {
    CTempOutput out;
    Write(&out, "new");
    ASSERT_TRUE(out.Publish("fresh").Ok());
  }

  std::vector<std::string> arrExpected = arrKept;
  arrExpected.push_back(strDeadFolder);
  arrExpected.push_back("fresh");
  // Where files without a name are written, no run of this program leaves any behind.
  if (GetParam() != ETempFiles::Named) arrExpected.push_back(strDead);
  std::sort(arrExpected.begin(), arrExpected.end());
  EXPECT_EQ(test::FolderNames(m_dir.Path()), arrExpected);
}

INSTANTIATE_TEST_SUITE_P(TempFiles, TempOutputTest, test::BothTempFiles(), test::TempFilesName);

// A folder removed while a copy into it was written refuses every name (ENOENT). That
// says nothing of the file system: copies into other folders still get files without
// a name, which nobody sees before they are complete.
TEST(TempOutputLinkTest, AFolderRemovedMeanwhileChangesNothingForOtherFolders) {
  test::CScopedTempDir dir;
  const auto OpenFolder = [&](const std::string& strName) {
    EXPECT_EQ(::mkdir(dir.Sub(strName).c_str(), 0777), 0);
    CFd folder;
    EXPECT_TRUE(
        OpenFolderBeneath(dir.Path(), dir.Sub(strName), EResolve::Openat2WherePossible, &folder)
            .Ok());
    return std::make_shared<CFd>(std::move(folder));
  };
  {
    CTempOutput out;
    ASSERT_TRUE(out.Open(OpenFolder("removed"), 0644, ETempFiles::UnnamedWherePossible).Ok());
    if (!out.TempName().empty()) GTEST_SKIP() << "skip: no files without a name here";
    ASSERT_EQ(::write(out.Fd(), "data", 4), 4);
    ASSERT_EQ(::rmdir(dir.Sub("removed").c_str()), 0);
    EXPECT_EQ(out.Publish("file").Code(), ENOENT);
  }
  for (const char* pszFolder : {"later", "later-still"}) {
    SCOPED_TRACE(pszFolder);
    CTempOutput out;
    ASSERT_TRUE(out.Open(OpenFolder(pszFolder), 0644, ETempFiles::UnnamedWherePossible).Ok());
    EXPECT_EQ(out.TempName(), "");
    EXPECT_TRUE(test::FolderNames(dir.Sub(pszFolder)).empty());
    ASSERT_EQ(::write(out.Fd(), "data", 4), 4);
    ASSERT_TRUE(out.Publish("file").Ok());
    EXPECT_EQ(test::ReadFile(dir.Sub(std::string(pszFolder) + "/file")), "data");
  }
}

}  // namespace
}  // namespace quillmere
