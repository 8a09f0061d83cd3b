// The real file system: what the copy promises about the older copy, the temporary
// file, permissions and times, and what a listing reports.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/SysError.h"
#include "tests/support/TempDir.h"
#include "tests/support/TempFilesParam.h"

namespace quillmere {
namespace {

struct SProgress {
  std::vector<std::int64_t> arrReports;
  int nCancelAt = 0;  // answer Cancel at this report (1-based); 0: never
};

ECopyAnswer Record(std::int64_t nTotal, std::int64_t nDone, void* pData) {
  auto* p = static_cast<SProgress*>(pData);
  EXPECT_LE(nDone, nTotal);
  p->arrReports.push_back(nDone);
  return static_cast<int>(p->arrReports.size()) == p->nCancelAt ? ECopyAnswer::Cancel
                                                                : ECopyAnswer::Continue;
}

std::vector<std::string> Names(const std::string& strFolder) {
  std::vector<std::string> arrNames;
  DIR* pDir = ::opendir(strFolder.c_str());
  while (const dirent* p = ::readdir(pDir)) {
    std::string strName = p->d_name;
    if (strName != "." && strName != "..") arrNames.push_back(strName);
  }
  ::closedir(pDir);
  std::sort(arrNames.begin(), arrNames.end());
  return arrNames;
}

unsigned ModeOf(const std::string& strPath) {
  struct stat st {};
  EXPECT_EQ(::stat(strPath.c_str(), &st), 0);
  return st.st_mode & 07777;
}

// A file several copy chunks long, so a copy reports progress in between.
std::string BigContents() {
  std::string str(std::size_t{40} * 1024 * 1024, '\0');
  for (size_t i = 0; i < str.size(); i += 4096) str[i] = static_cast<char>(i / 4096);
  return str;
}

// Every copy test runs with both kinds of temporary file.
class PosixFileSystemTest : public ::testing::TestWithParam<ETempFiles> {
 protected:
  test::CScopedTempDir m_dir;
  std::unique_ptr<IFileSystem> m_pFs = MakePosixFileSystem(GetParam());
  IFileSystem& m_fs = *m_pFs;
};

TEST_P(PosixFileSystemTest, CopyReplacesWithContentsModeAndNanosecondTime) {
  const std::string strSrc = m_dir.Sub("src");
  const std::string strDst = m_dir.Sub("dst");
  test::WriteFile(strSrc, "new contents");
  test::WriteFile(strDst, "older, longer contents");
  ASSERT_EQ(::chmod(strSrc.c_str(), 04751), 0);  // setuid must not be handed on
  const struct timespec times[2] = {{1'600'000'000, 0}, {1'650'000'000, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, strSrc.c_str(), times, 0), 0);

  SProgress progress;
  ASSERT_TRUE(m_fs.CopyFile(strSrc, m_dir.Path(), strDst, &Record, &progress).Ok());

  EXPECT_EQ(test::ReadFile(strDst), "new contents");
  struct stat st {};
  ASSERT_EQ(::stat(strDst.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1'650'000'000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
  EXPECT_EQ(progress.arrReports, (std::vector<std::int64_t>{0, 12}));
  EXPECT_EQ(Names(m_dir.Path()), (std::vector<std::string>{"dst", "src"}));
}

TEST_P(PosixFileSystemTest, ProgressIsReportedBeforeTheFirstByteAndAfterEveryChunk) {
  const std::string strBig = BigContents();
  test::WriteFile(m_dir.Sub("src"), strBig);
  SProgress progress;
  ASSERT_TRUE(
      m_fs.CopyFile(m_dir.Sub("src"), m_dir.Path(), m_dir.Sub("dst"), &Record, &progress).Ok());
  ASSERT_GE(progress.arrReports.size(), 3u);
  EXPECT_EQ(progress.arrReports.front(), 0);
  EXPECT_EQ(progress.arrReports.back(), static_cast<std::int64_t>(strBig.size()));
  EXPECT_TRUE(std::is_sorted(progress.arrReports.begin(), progress.arrReports.end()));
  EXPECT_TRUE(test::ReadFile(m_dir.Sub("dst")) == strBig);
}

TEST_P(PosixFileSystemTest, CancelMidFileKeepsTheOlderCopyAndLeavesNothingElse) {
  test::WriteFile(m_dir.Sub("src"), BigContents());
  test::WriteFile(m_dir.Sub("dst"), "the older copy");
  SProgress progress;
  progress.nCancelAt = 2;  // after the first chunk has been written
  EXPECT_EQ(
      m_fs.CopyFile(m_dir.Sub("src"), m_dir.Path(), m_dir.Sub("dst"), &Record, &progress).Code(),
      ECANCELED);
  EXPECT_EQ(test::ReadFile(m_dir.Sub("dst")), "the older copy");
  EXPECT_EQ(Names(m_dir.Path()), (std::vector<std::string>{"dst", "src"}));
}

TEST_P(PosixFileSystemTest, RefusalsLeaveTheFolderAsItWas) {
  test::WriteFile(m_dir.Sub("src"), "data");
  test::WriteFile(m_dir.Sub("readonly"), "keep me");
  ASSERT_EQ(::chmod(m_dir.Sub("readonly").c_str(), 0444), 0);
  ASSERT_EQ(::mkdir(m_dir.Sub("folder").c_str(), 0777), 0);
  ASSERT_EQ(::mkfifo(m_dir.Sub("fifo").c_str(), 0666), 0);
  const std::vector<std::string> arrBefore = Names(m_dir.Path());

  struct SRow {
    const char* pszName;
    std::string strSrc;
    std::string strDst;
    int nErrno;
  };
  const SRow kRows[] = {
      {"missing_source", m_dir.Sub("nothing"), m_dir.Sub("new"), ENOENT},
      // Refused as the user made it, also when running as root.
      {"read_only_destination", m_dir.Sub("src"), m_dir.Sub("readonly"), EACCES},
      {"destination_is_a_folder", m_dir.Sub("src"), m_dir.Sub("folder"), EISDIR},
      {"destination_folder_missing", m_dir.Sub("src"), m_dir.Sub("none/new"), ENOENT},
      {"source_is_a_fifo", m_dir.Sub("fifo"), m_dir.Sub("new"), EOPNOTSUPP},  // never blocks
      {"source_is_a_folder", m_dir.Sub("folder"), m_dir.Sub("new"), EISDIR},
  };
  for (const SRow& row : kRows) {
    SCOPED_TRACE(row.pszName);
    SProgress progress;
    EXPECT_EQ(m_fs.CopyFile(row.strSrc, m_dir.Path(), row.strDst, &Record, &progress).Code(),
              row.nErrno);
    EXPECT_EQ(Names(m_dir.Path()), arrBefore);
  }
  EXPECT_EQ(test::ReadFile(m_dir.Sub("readonly")), "keep me");
}

// The copy of a read-only source is read-only too; it must still take the source's
// later versions, while a copy the user made read-only keeps being refused.
TEST_P(PosixFileSystemTest, ReadOnlyCopyOfAReadOnlySourceIsBroughtUpToDate) {
  const std::string strSrc = m_dir.Sub("src");
  const std::string strDst = m_dir.Sub("dst");
  test::WriteFile(strSrc, "version 1");
  ASSERT_EQ(::chmod(strSrc.c_str(), 0444), 0);
  SProgress progress;
  ASSERT_TRUE(m_fs.CopyFile(strSrc, m_dir.Path(), strDst, &Record, &progress).Ok());
  EXPECT_EQ(ModeOf(strDst), 0444u);

  ASSERT_EQ(::chmod(strSrc.c_str(), 0644), 0);
  test::WriteFile(strSrc, "version 2, longer");
  ASSERT_EQ(::chmod(strSrc.c_str(), 0444), 0);
  ASSERT_TRUE(m_fs.CopyFile(strSrc, m_dir.Path(), strDst, &Record, &progress).Ok());
  EXPECT_EQ(test::ReadFile(strDst), "version 2, longer");
  EXPECT_EQ(ModeOf(strDst), 0444u);

  // A writable source over a read-only copy: the user protected that copy.
  ASSERT_EQ(::chmod(strSrc.c_str(), 0644), 0);
  EXPECT_EQ(m_fs.CopyFile(strSrc, m_dir.Path(), strDst, &Record, &progress).Code(), EACCES);
  EXPECT_EQ(test::ReadFile(strDst), "version 2, longer");
}

// Virtual machine images and databases are sparse: their holes must not be filled in.
TEST_P(PosixFileSystemTest, SparseFileKeepsItsHoles) {
  const std::string strSrc = m_dir.Sub("sparse");
  constexpr off_t kSize = off_t{64} * 1024 * 1024;
  {
    const int nFd = ::open(strSrc.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(nFd, 0);
    ASSERT_EQ(::ftruncate(nFd, kSize), 0);
    // Data at the start, in the middle and near the end; a hole before each and at the end.
    for (const off_t nAt : {off_t{0}, kSize / 2, kSize - off_t{3} * 4096}) {
      ASSERT_EQ(::pwrite(nFd, "data", 4, nAt), 4);
    }
    ::close(nFd);
  }
  struct stat stSrc {};
  ASSERT_EQ(::stat(strSrc.c_str(), &stSrc), 0);
  if (stSrc.st_blocks * 512 >= kSize) GTEST_SKIP() << "this file system keeps no holes";

  SProgress progress;
  ASSERT_TRUE(m_fs.CopyFile(strSrc, m_dir.Path(), m_dir.Sub("copy"), &Record, &progress).Ok());

  struct stat stCopy {};
  ASSERT_EQ(::stat(m_dir.Sub("copy").c_str(), &stCopy), 0);
  EXPECT_EQ(stCopy.st_size, kSize);
  EXPECT_LE(stCopy.st_blocks, stSrc.st_blocks);
  EXPECT_TRUE(test::ReadFile(m_dir.Sub("copy")) == test::ReadFile(strSrc));
  EXPECT_EQ(progress.arrReports.front(), 0);
  EXPECT_EQ(progress.arrReports.back(), kSize);
}

// A stop reaches a copy in the middle of a sparse file as it reaches any other.
TEST_P(PosixFileSystemTest, CancelInASparseFileKeepsTheOlderCopy) {
  const std::string strSrc = m_dir.Sub("sparse");
  {
    const int nFd = ::open(strSrc.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(nFd, 0);
    const std::string strData = BigContents();
    ASSERT_EQ(::pwrite(nFd, strData.data(), strData.size(), off_t{64} * 1024 * 1024),
              static_cast<ssize_t>(strData.size()));
    ::close(nFd);
  }
  test::WriteFile(m_dir.Sub("dst"), "the older copy");
  SProgress progress;
  progress.nCancelAt = 2;
  EXPECT_EQ(m_fs.CopyFile(strSrc, m_dir.Path(), m_dir.Sub("dst"), &Record, &progress).Code(),
            ECANCELED);
  EXPECT_EQ(test::ReadFile(m_dir.Sub("dst")), "the older copy");
  EXPECT_EQ(Names(m_dir.Path()), (std::vector<std::string>{"dst", "sparse"}));
}

// Changes the source at a fixed point of every attempt to copy it: the first report
// after bytes have moved, in the middle of a large file, after the last byte of a small
// one (and of one written ahead). An attempt begins with the report of 0 bytes.
struct SSourceChanger {
  std::string strSrc;
  std::function<void(const std::string& strSrc, int nAttempt)> fnChange;
  int nAttempts = 0;
  bool bChanged = false;  // in this attempt
};

ECopyAnswer ChangeSource(std::int64_t /*nTotal*/, std::int64_t nDone, void* pData) {
  auto* p = static_cast<SSourceChanger*>(pData);
  if (nDone == 0) {
    ++p->nAttempts;
    p->bChanged = false;
  } else if (!p->bChanged) {
    p->bChanged = true;
    p->fnChange(p->strSrc, p->nAttempts);
  }
  return ECopyAnswer::Continue;
}

void Append(const std::string& strPath, const std::string& strData) {
  const int nFd = ::open(strPath.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(nFd, 0);
  EXPECT_EQ(::write(nFd, strData.data(), strData.size()), static_cast<ssize_t>(strData.size()));
  ::close(nFd);
}

// A source that changes while it is copied is never published torn: the copy is made
// again and published only when the source stayed as it was; one that changes every
// time fails, on the source, and the older copy stays.
TEST_P(PosixFileSystemTest, SourceChangedWhileCopiedIsCopiedAgainOrRefused) {
  const std::string kOlder = "the older copy";
  struct SRow {
    const char* pszName;
    std::function<void(const std::string& strSrc, int nAttempt)> fnChange;
    int nErrno;  // 0 or kErrChangedWhileCopied
    // What the destination holds afterwards, given the source's first contents.
    std::function<std::string(const std::string& strFirst)> fnExpected;
    bool bCopyHasSourceTime;  // the copy has the source's last-write time of the end
  };
  const SRow kRows[] = {
      {"truncated_once",
       [](const std::string& strSrc, int nAttempt) {
         if (nAttempt == 1) {
           EXPECT_EQ(::truncate(strSrc.c_str(), 0), 0);
         }
       },
       0, [](const std::string&) { return std::string(); }, true},
      {"appended_once",
       [](const std::string& strSrc, int nAttempt) {
         if (nAttempt == 1) Append(strSrc, "one more line\n");
       },
       0, [](const std::string& strFirst) { return strFirst + "one more line\n"; }, true},
      {"changing_on_every_attempt",
       [](const std::string& strSrc, int) { Append(strSrc, "and another\n"); },
       kErrChangedWhileCopied, [&](const std::string&) { return std::string(kOlder); }, false},
      // The descriptor still reads the file that was opened: one whole version.
      {"replaced_by_a_rename",
       [](const std::string& strSrc, int nAttempt) {
         if (nAttempt != 1) return;
         test::WriteFile(strSrc + ".new", "the replacement");
         EXPECT_EQ(::rename((strSrc + ".new").c_str(), strSrc.c_str()), 0);
       },
       0, [](const std::string& strFirst) { return strFirst; }, false},
  };
  struct SSize {
    const char* pszName;
    std::string strContents;
    bool bAhead;  // announced, so that it is written ahead where it can be
  };
  const SSize kSizes[] = {
      {"large_copied_in_place", BigContents(), false},
      {"small_written_ahead", std::string(4096, 's'), true},
  };
  for (const SSize& size : kSizes) {
    SCOPED_TRACE(size.pszName);
    for (const SRow& row : kRows) {
      SCOPED_TRACE(row.pszName);
      const std::string strSrc = m_dir.Sub("src");
      const std::string strDst = m_dir.Sub("dst");
      test::WriteFile(strSrc, size.strContents);
      test::SetTimes(strSrc, 1'700'000'000, 5);
      test::WriteFile(strDst, kOlder);
      test::SetTimes(strDst, 1'600'000'000);
      if (size.bAhead) {
        m_fs.ExpectCopies(1, m_dir.Path(), [&](size_t, std::string* pstrSrc, std::string* pstrDst) {
          *pstrSrc = strSrc;
          *pstrDst = strDst;
        });
      }
      SSourceChanger changer{strSrc, row.fnChange};
      const CSysError err = m_fs.CopyFile(strSrc, m_dir.Path(), strDst, &ChangeSource, &changer);
      m_fs.EndCopies();

      EXPECT_EQ(err.Code(), row.nErrno);
      if (row.nErrno != 0) {
        EXPECT_TRUE(err.IsOnSource());
        EXPECT_EQ(err.Text(), "File changed while it was copied\r\n");
        EXPECT_EQ(changer.nAttempts, 3);  // tried again twice
      }
      EXPECT_TRUE(test::ReadFile(strDst) == row.fnExpected(size.strContents))
          << test::ReadFile(strDst).size() << " bytes";
      struct stat stSrc {};
      struct stat stDst {};
      ASSERT_EQ(::stat(strSrc.c_str(), &stSrc), 0);
      ASSERT_EQ(::stat(strDst.c_str(), &stDst), 0);
      if (row.bCopyHasSourceTime) {
        EXPECT_EQ(stDst.st_mtim.tv_sec, stSrc.st_mtim.tv_sec);
        EXPECT_EQ(stDst.st_mtim.tv_nsec, stSrc.st_mtim.tv_nsec);
      } else if (row.nErrno != 0) {
        EXPECT_EQ(stDst.st_mtim.tv_sec, 1'600'000'000);  // the older copy, untouched
      }
      // Nothing written by an attempt that was not published is left behind.
      EXPECT_EQ(Names(m_dir.Path()), (std::vector<std::string>{"dst", "src"}));
    }
  }
}

std::string NumberedContents(size_t i) {
  std::string str = "contents ";
  str += std::to_string(i);
  return str;
}

// Announced copies are opened ahead; taking them in another order, or fewer of them,
// must still copy exactly what is asked and leave nothing else behind.
TEST_P(PosixFileSystemTest, AnnouncedCopiesWorkInAnyOrderAndEndCleanly) {
  ASSERT_EQ(::mkdir(m_dir.Sub("in").c_str(), 0777), 0);
  ASSERT_EQ(::mkdir(m_dir.Sub("out").c_str(), 0777), 0);
  std::vector<std::string> arrNames;
  for (size_t i = 0; i < 20; ++i) {
    arrNames.push_back(std::to_string(i) + ".txt");
    test::WriteFile(m_dir.Sub("in/" + arrNames.back()), NumberedContents(i));
  }
  auto fnList = [&](size_t i, std::string* pstrSrc, std::string* pstrDst) {
    *pstrSrc = m_dir.Sub("in/" + arrNames[i]);
    *pstrDst = m_dir.Sub("out/" + arrNames[i]);
  };

  // In order for a while, then one out of order, then the rest of the list.
  m_fs.ExpectCopies(arrNames.size(), m_dir.Path(), fnList);
  std::vector<size_t> arrOrder = {0, 1, 2, 3, 7, 4, 5, 6};
  for (size_t i = 8; i < 15; ++i) arrOrder.push_back(i);  // 15..19 never copied
  for (size_t i : arrOrder) {
    SProgress progress;
    std::string strSrc;
    std::string strDst;
    fnList(i, &strSrc, &strDst);
    ASSERT_TRUE(m_fs.CopyFile(strSrc, m_dir.Path(), strDst, &Record, &progress).Ok()) << i;
    EXPECT_EQ(test::ReadFile(strDst), NumberedContents(i));
  }
  m_fs.EndCopies();

  std::vector<std::string> arrExpected;
  for (size_t i : arrOrder) arrExpected.push_back(arrNames[i]);
  std::sort(arrExpected.begin(), arrExpected.end());
  EXPECT_EQ(Names(m_dir.Sub("out")), arrExpected);
}

// The copies prepared ahead hold descriptors; where the process runs out of them, the
// copy that meets the end is made by the copying thread itself instead of failing.
TEST_P(PosixFileSystemTest, CopiesSucceedWhenDescriptorsRunOutWhilePreparingAhead) {
  ASSERT_EQ(::mkdir(m_dir.Sub("in").c_str(), 0777), 0);
  std::vector<std::string> arrNames;
  std::vector<std::string> arrContents;
  for (size_t i = 0; i < 60; ++i) {
    arrNames.push_back(std::to_string(i));
    arrContents.push_back(NumberedContents(i));
    // Now and then one too large to be written ahead.
    if (i % 20 == 5) arrContents.back().resize(std::size_t{3} << 20, 'x');
    test::WriteFile(m_dir.Sub("in/" + arrNames.back()), arrContents.back());
  }
  std::vector<std::string> arrSorted = arrNames;
  std::sort(arrSorted.begin(), arrSorted.end());
  const auto CopyAllInto = [&](const std::string& strOut) {
    ASSERT_EQ(::mkdir(m_dir.Sub(strOut).c_str(), 0777), 0);
    auto fnList = [&](size_t i, std::string* pstrSrc, std::string* pstrDst) {
      *pstrSrc = m_dir.Sub("in/" + arrNames[i]);
      *pstrDst = m_dir.Sub(strOut + "/" + arrNames[i]);
    };
    m_fs.ExpectCopies(arrNames.size(), m_dir.Path(), fnList);
    for (size_t i = 0; i < arrNames.size(); ++i) {
      std::string strSrc;
      std::string strDst;
      fnList(i, &strSrc, &strDst);
      SProgress progress;
      const CSysError err = m_fs.CopyFile(strSrc, m_dir.Path(), strDst, &Record, &progress);
      EXPECT_TRUE(err.Ok()) << i << ": " << err.Text();
    }
    m_fs.EndCopies();
  };
  // Once without a limit: the sanitizers open descriptors of their own when they meet a
  // type for the first time.
  CopyAllInto("unlimited");
  {
    // Room for a copy or two at once, not for the many held ahead.
    const test::CScopedDescriptorLimit limit(8);
    CopyAllInto("out");
  }
  for (size_t i = 0; i < arrNames.size(); ++i) {
    EXPECT_TRUE(test::ReadFile(m_dir.Sub("out/" + arrNames[i])) == arrContents[i]) << i;
  }
  EXPECT_EQ(Names(m_dir.Sub("out")), arrSorted);
}

TEST_P(PosixFileSystemTest, CopiesAcrossFileSystems) {
  struct stat stTmp {};
  struct stat stShm {};
  if (::stat(m_dir.Path().c_str(), &stTmp) != 0 || ::stat("/dev/shm", &stShm) != 0 ||
      stTmp.st_dev == stShm.st_dev || ::access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "no second file system to copy to";
  }
  const std::string strDst = "/dev/shm/quillmere-test-" + std::to_string(::getpid());
  test::WriteFile(m_dir.Sub("src"), "across");
  SProgress progress;
  EXPECT_TRUE(m_fs.CopyFile(m_dir.Sub("src"), "/dev/shm", strDst, &Record, &progress).Ok());
  EXPECT_EQ(test::ReadFile(strDst), "across");
  ::unlink(strDst.c_str());
}

TEST_P(PosixFileSystemTest, ListingFollowsLinksAndKeepsDotFiles) {
  ASSERT_EQ(::mkdir(m_dir.Sub("sub").c_str(), 0777), 0);
  test::WriteFile(m_dir.Sub(".hidden"), "h");
  ASSERT_EQ(::symlink("sub", m_dir.Sub("link-to-folder").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", m_dir.Sub("broken-link").c_str()), 0);
  ASSERT_EQ(::mkfifo(m_dir.Sub("fifo").c_str(), 0666), 0);

  SFolderListing listing;
  ASSERT_TRUE(m_fs.ListFolder(m_dir.Path(), &listing).Ok());
  std::vector<std::pair<std::string, EFileKind>> arrEntries;
  for (const SFolderEntry& entry : listing.arrEntries)
    arrEntries.emplace_back(entry.strName, entry.eKind);
  std::sort(arrEntries.begin(), arrEntries.end());
  EXPECT_EQ(arrEntries, (std::vector<std::pair<std::string, EFileKind>>{
                            {".hidden", EFileKind::File},
                            {"broken-link", EFileKind::File},
                            {"fifo", EFileKind::Special},
                            {"link-to-folder", EFileKind::Folder},
                            {"sub", EFileKind::Folder},
                        }));
  SFileAttr attr;
  ASSERT_TRUE(m_fs.GetAttributes(m_dir.Path(), &attr).Ok());
  EXPECT_EQ(listing.id, attr.id);

  EXPECT_EQ(m_fs.ListFolder(m_dir.Sub(".hidden"), &listing).Code(), ENOTDIR);
  EXPECT_EQ(m_fs.ListFolder(m_dir.Sub("fifo"), &listing).Code(), ENOTDIR);
  EXPECT_EQ(m_fs.GetAttributes(m_dir.Sub("broken-link"), &attr).Code(), ENOENT);
}

TEST_P(PosixFileSystemTest, CreatesOneLevelOnly) {
  EXPECT_TRUE(m_fs.CreateFolder(m_dir.Path(), m_dir.Sub("a"), 0755).Ok());
  EXPECT_EQ(m_fs.CreateFolder(m_dir.Path(), m_dir.Sub("a"), 0755).Code(), EEXIST);
  EXPECT_EQ(m_fs.CreateFolder(m_dir.Path(), m_dir.Sub("x/y"), 0755).Code(), ENOENT);
}

INSTANTIATE_TEST_SUITE_P(TempFiles, PosixFileSystemTest, test::BothTempFiles(),
                         test::TempFilesName);

}  // namespace
}  // namespace quillmere
