// Jobs by name: a NAME without "/" that names nothing in the working folder is the job
// file in the job folder; every path that exists means what it always meant.

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/JobName.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace quillmere {
namespace {

using test::CScopedEnv;

// An absolute first argument gets "/quillmere" appended. A null, empty or relative one falls back
// to the second argument plus "/.config/quillmere". With no absolute second argument either, the
// result is empty, meaning there is no job folder.
TEST(JobNameTest, TheJobFolderFollowsTheBaseDirectoryRules) {
  EXPECT_EQ(JobFolderOf("/x/conf", "/home/ann"), "/x/conf/quillmere");
  EXPECT_EQ(JobFolderOf(nullptr, "/home/ann"), "/home/ann/.config/quillmere");
  EXPECT_EQ(JobFolderOf("", "/home/ann"), "/home/ann/.config/quillmere");
  EXPECT_EQ(JobFolderOf("relative/conf", "/home/ann"), "/home/ann/.config/quillmere");
  EXPECT_EQ(JobFolderOf(nullptr, nullptr), "");
  EXPECT_EQ(JobFolderOf(nullptr, "relative"), "");
}

TEST(JobNameTest, ANameWithoutSlashThatNamesNothingHereIsAJob) {
  // bExistsHere says whether something named strArg is in the working folder. A null strJob means
  // the argument stays a path.
  struct SRow {
    const char* pszName;
    std::string strArg;
    bool bExistsHere;
    std::optional<std::string> strJob;
  };
  // Dots do not count as a suffix: "photos.daily" still gets ".txt" appended. Any "/" keeps the
  // argument a path, and so does an empty argument.
  const SRow kRows[] = {
      {"name", "photos", false, "/jobs/photos.txt"},
      {"name_with_dots", "photos.daily", false, "/jobs/photos.daily.txt"},
      {"file_here_wins", "photos", true, std::nullopt},
      {"relative_path", "jobs/photos", false, std::nullopt},
      {"absolute_path", "/etc/photos", false, std::nullopt},
      {"dot_slash", "./photos", false, std::nullopt},
      {"empty", "", false, std::nullopt},
  };
  for (const SRow& row : kRows) {
    SCOPED_TRACE(row.pszName);
    EXPECT_EQ(JobPathOf(row.strArg, row.bExistsHere, "/jobs"), row.strJob);
  }
  // The empty folder that JobFolderOf returns when nothing absolute is known turns no name into a
  // job.
  EXPECT_EQ(JobPathOf("photos", false, ""), std::nullopt);  // no job folder
}

// ResolveJobArgument looks in the real working folder and takes the job folder from
// XDG_CONFIG_HOME, or from HOME when that is unset.
TEST(JobNameTest, ResolvesAgainstTheWorkingFolderAndTheEnvironment) {
  test::CScopedTempDir dir;
  ASSERT_EQ(::mkdir(dir.Sub("here").c_str(), 0777), 0);
  ASSERT_EQ(::mkdir(dir.Sub("conf").c_str(), 0777), 0);
  ASSERT_EQ(::mkdir(dir.Sub("conf/quillmere").c_str(), 0777), 0);
  test::WriteFile(dir.Sub("here/local"), "");
  // The link points at nothing, yet its name counts as present in the working folder.
  ASSERT_EQ(::symlink("nowhere", dir.Sub("here/dangling").c_str()), 0);
  test::CScopedChdir chdir(dir.Sub("here"));
  CScopedEnv xdg("XDG_CONFIG_HOME", dir.Sub("conf").c_str());
  // The trailing slash lets strJobs + "photos.txt" form the expected path directly.
  const std::string strJobs = dir.Sub("conf/quillmere/");

  // The job path comes back even though no job file exists yet.
  EXPECT_EQ(ResolveJobArgument("photos"), strJobs + "photos.txt");  // absent there too
  test::WriteFile(strJobs + "photos.txt", "");
  EXPECT_EQ(ResolveJobArgument("photos"), strJobs + "photos.txt");
  EXPECT_EQ(ResolveJobArgument("local"), "local");        // a file here wins
  EXPECT_EQ(ResolveJobArgument("dangling"), "dangling");  // so does a broken link
  // "." names the working folder itself, so it stays a path.
  EXPECT_EQ(ResolveJobArgument("."), ".");
  EXPECT_EQ(ResolveJobArgument("sub/photos"), "sub/photos");
  {
    CScopedEnv noXdg("XDG_CONFIG_HOME", nullptr);
    CScopedEnv home("HOME", dir.Path().c_str());
    // The job folder under HOME was never created, yet the path into it is returned.
    EXPECT_EQ(ResolveJobArgument("photos"), dir.Sub(".config/quillmere/photos.txt"));
  }
}

// Names come back sorted and without ".txt". Left out are names other than NAME.txt, a folder, a
// broken link and the log, while a link to a job file counts. A folder that does not exist gives
// an empty list.
TEST(JobNameTest, ListsTheJobsOfTheFolder) {
  test::CScopedTempDir dir;
  for (const char* pszName : {"photos.txt", "notes.txt", "readme.md", ".txt", "old.txt.bak"}) {
    test::WriteFile(dir.Sub(pszName), "COPYFROM=/s\r\nCOPYTO=/d\r\n");
  }
  // A log beside the jobs, as a scheduled run writes it, is no job.
  test::WriteFile(dir.Sub("QuillmereLog.txt"), "Files-1 Selected-1 Done-1 Errors-0 \r\n");
  ASSERT_EQ(::mkdir(dir.Sub("folder.txt").c_str(), 0777), 0);
  ASSERT_EQ(::symlink("photos.txt", dir.Sub("linked.txt").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", dir.Sub("broken.txt").c_str()), 0);
  EXPECT_EQ(ListJobs(dir.Path()), (std::vector<std::string>{"linked", "notes", "photos"}));
  EXPECT_EQ(ListJobs(dir.Sub("missing")), std::vector<std::string>());
}

}  // namespace
}  // namespace quillmere
