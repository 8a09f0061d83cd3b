// Finding out what a destination file system keeps: the time step read back from a
// probe, and probes that leave nothing behind.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/DestinationProbe.h"
#include "platform/Fd.h"
#include "tests/support/TempDir.h"

namespace quillmere {
namespace {

// Opens the folder as an O_PATH handle, which names it without giving read access to its contents;
// the probes work from this descriptor. A failed open is recorded as a test failure without
// stopping the test.
CFd OpenFolder(const std::string& strPath) {
  CFd folder(::open(strPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  EXPECT_TRUE(folder.IsOpen()) << strPath;
  return folder;
}

// Each row is what a file system read back after the probe time was set, and the step that read
// should imply. For example, the fraction 987'654'321 read back as 987'654'300 lost only its last
// two digits, so the step is 100 ns; read back as 980'000'000 or 990'000'000, it was cut or
// rounded at ten milliseconds. A read off by whole seconds or an hour, or one before 1970, is
// expected to give the two-second step.
TEST(DestinationProbeTest, TimeStepFromWhatTheFileSystemKept) {
  struct SRow {
    const char* pszName;
    SFileTime tRead;
    std::int64_t nStep;
  };
  // The probe sets 1'600'000'001.987654321.
  const SRow kRows[] = {
      {"nanoseconds", {1'600'000'001, 987'654'321}, 1},
      {"ntfs_100ns", {1'600'000'001, 987'654'300}, 100},
      {"microseconds", {1'600'000'001, 987'654'000}, 1'000},
      {"ten_ms_cut", {1'600'000'001, 980'000'000}, 10'000'000},
      {"ten_ms_rounded", {1'600'000'001, 990'000'000}, 10'000'000},
      {"second_cut", {1'600'000'001, 0}, 1'000'000'000},
      // A rounded second cannot be told from FAT's two seconds: the coarser is taken.
      {"second_rounded", {1'600'000'002, 0}, 2'000'000'000},
      {"fat_two_seconds", {1'600'000'000, 0}, 2'000'000'000},
      {"shifted_by_an_hour", {1'600'003'601, 987'654'321}, 2'000'000'000},
      {"before_1970", {-5, 0}, 2'000'000'000},
  };
  for (const SRow& row : kRows) {
    SCOPED_TRACE(row.pszName);
    EXPECT_EQ(TimeStepFromProbe(kProbeTime, row.tRead), row.nStep);
  }
}

// A read equal to the largest signed 32-bit second is taken as the file system's limit. A negative
// read, which wrapped, and any read earlier than the probe time are expected to leave the latest
// portable time.
TEST(DestinationProbeTest, LatestTimeFromWhatTheFileSystemKept) {
  struct SRow {
    const char* pszName;
    SFileTime tRead;
    SFileTime tLatest;
  };
  const SRow kRows[] = {
      {"kept_as_set", kLatestPortableTime, kLatestPortableTime},
      {"cut_down_to_2038", {2'147'483'647, 0}, {2'147'483'647, 0}},
      {"wrapped_around", {-1, 0}, kLatestPortableTime},
      {"earlier_than_the_probe_time", {1'000'000'000, 0}, kLatestPortableTime},
  };
  for (const SRow& row : kRows) {
    SCOPED_TRACE(row.pszName);
    EXPECT_EQ(LatestTimeFromProbe(row.tRead), row.tLatest);
  }
}

TEST(DestinationProbeTest, WritingProbeLeavesTheFolderAsItWas) {
  test::CScopedTempDir dir;
  test::WriteFile(dir.Sub("existing.txt"), "x");
  // The writing probe makes its trial files in this folder. Traits are checked only on a file
  // system type known to keep nanoseconds, where the expected step is 1 and, in the field order
  // used below, case is kept.
  const SDestinationTraits traits = ProbeByWriting(OpenFolder(dir.Path()).Get());
  // The test folder's file system keeps nanoseconds and case.
  struct statfs sfs {};
  ASSERT_EQ(::statfs(dir.Path().c_str(), &sfs), 0);
  if (TypeKeepsNanoseconds(static_cast<std::int64_t>(sfs.f_type))) {
    EXPECT_EQ(traits, (SDestinationTraits{1, false, kLatestPortableTime}));
  }
  // Only the file put there first is left, so every trial file was removed again.
  EXPECT_EQ(test::FolderNames(dir.Path()), std::vector<std::string>{"existing.txt"});
}

// ProbeByLooking judges only from names already in the folder. An empty folder is expected to give
// case folding; once Notes.txt exists, case is expected to be kept. The step stays the coarsest in
// both results.
TEST(DestinationProbeTest, LookingProbeTellsCaseFromExistingNamesAndWritesNothing) {
  test::CScopedTempDir dir;
  struct stat stBefore {};
  ASSERT_EQ(::stat(dir.Path().c_str(), &stBefore), 0);
  // Nothing to look at: taken to fold case, with the coarsest step.
  EXPECT_EQ(ProbeByLooking(OpenFolder(dir.Path()).Get()),
            (SDestinationTraits{kCoarsestTimeStepNs, true, kLatestPortableTime}));
  test::WriteFile(dir.Sub("Notes.txt"), "n");
  EXPECT_EQ(ProbeByLooking(OpenFolder(dir.Path()).Get()),
            (SDestinationTraits{kCoarsestTimeStepNs, false, kLatestPortableTime}));
  // The folder still holds only the one file, so the looking probe created nothing.
  EXPECT_EQ(test::FolderNames(dir.Path()), std::vector<std::string>{"Notes.txt"});
}

TEST(DestinationProbeTest, KnownFileSystemsAreNotProbedByWriting) {
  test::CScopedTempDir dir;
  struct statfs sfs {};
  ASSERT_EQ(::statfs(dir.Path().c_str(), &sfs), 0);
  // The claim under test holds only for known types, so other file systems skip rather than fail.
  if (!TypeKeepsNanoseconds(static_cast<std::int64_t>(sfs.f_type))) {
    GTEST_SKIP() << "the temporary folder's file system is not one known to keep nanoseconds";
  }
  struct stat stBefore {};
  ASSERT_EQ(::stat(dir.Path().c_str(), &stBefore), 0);
  // With writing allowed, a known type is still expected to yield the default traits.
  EXPECT_EQ(ProbePosixDestination(dir.Path(), dir.Path(), EProbe::MayWrite,
                                  EResolve::Openat2WherePossible),
            SDestinationTraits());
  struct stat stAfter {};
  ASSERT_EQ(::stat(dir.Path().c_str(), &stAfter), 0);
  // A folder's change time moves whenever an entry is added or removed, so an equal ctime, down to
  // the nanosecond, shows that no trial file was made and deleted.
  EXPECT_EQ(stAfter.st_ctim.tv_sec, stBefore.st_ctim.tv_sec);
  EXPECT_EQ(stAfter.st_ctim.tv_nsec, stBefore.st_ctim.tv_nsec);
}

}  // namespace
}  // namespace quillmere
