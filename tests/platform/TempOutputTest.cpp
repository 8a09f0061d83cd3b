// The copy's new file: written beside the older copy, published under its name in one
// step, and gone without a trace when it is not published.

#include <sys/stat.h>
#include <unistd.h>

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

INSTANTIATE_TEST_SUITE_P(TempFiles, TempOutputTest, test::BothTempFiles(), test::TempFilesName);

}  // namespace
}  // namespace quillmere
