#include "engine/FileList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Path.h"

namespace quillmere {
namespace {

// Each step either adds a folder, or a name in a folder added before (by the order the
// folders were added in).
struct SStep {
  enum { NewFolder, Name } eKind;
  std::string str;        // the folder or the name
  std::uint32_t nFolder;  // Name: its folder
};

struct SListCase {
  const char* pszName;
  std::vector<SStep> arrSteps;
};

// The paths must come back exactly as the scan joins them, whatever the folder and the
// name, and in the order added, also when the files of one folder are interrupted by
// those of its subfolders.
TEST(FileListTest, GivesBackThePathsAsJoinedInTheOrderAdded) {
  const std::string strLong(300, 'n');                     // a length that takes two prefix bytes
  const std::string strHuge(std::size_t{70} * 1024, 'h');  // longer than a whole block
  const std::string strOdd("a\nb\x01\xc2\x85z");           // bytes a name may hold
  const SListCase arrCases[] = {
      {"flat", {{SStep::NewFolder, "/src", 0}, {SStep::Name, "a", 0}, {SStep::Name, "b", 0}}},
      {"root folder", {{SStep::NewFolder, "/", 0}, {SStep::Name, "a", 0}}},
      {"relative and empty folder",
       {{SStep::NewFolder, "", 0},
        {SStep::Name, "a", 0},
        {SStep::NewFolder, "rel/x", 0},
        {SStep::Name, "b", 1}}},
      {"subfolder in the middle",
       {{SStep::NewFolder, "/s", 0},
        {SStep::Name, "1", 0},
        {SStep::NewFolder, "/s/sub", 0},
        {SStep::Name, "2", 1},
        {SStep::Name, "3", 0},
        {SStep::Name, "4", 0}}},
      {"folder without files between",
       {{SStep::NewFolder, "/s", 0},
        {SStep::NewFolder, "/s/empty", 0},
        {SStep::NewFolder, "/t", 0},
        {SStep::Name, "x", 2},
        {SStep::Name, "y", 0}}},
      {"long and odd names",
       {{SStep::NewFolder, "/s", 0},
        {SStep::Name, strLong, 0},
        {SStep::Name, strHuge, 0},
        {SStep::Name, strOdd, 0},
        {SStep::Name, "after", 0}}},
  };
  for (const SListCase& c : arrCases) {
    SCOPED_TRACE(c.pszName);
    CFileList list;
    std::vector<std::string> arrFolders;
    std::vector<std::string> arrExpected;
    for (const SStep& step : c.arrSteps) {
      if (step.eKind == SStep::NewFolder) {
        EXPECT_EQ(list.AddFolder(step.str), arrFolders.size());
        arrFolders.push_back(step.str);
      } else {
        list.Add(step.nFolder, step.str);
        arrExpected.push_back(JoinPath(arrFolders[step.nFolder], step.str));
      }
    }
    EXPECT_EQ(list.size(), arrExpected.size());
    EXPECT_EQ(list.ToVector(), arrExpected);
    for (std::size_t i = 0; i < arrExpected.size(); ++i) EXPECT_EQ(list[i], arrExpected[i]);
  }
}

// Many names fill many blocks; emptied, the list starts over.
TEST(FileListTest, HoldsManyFilesAndStartsOverWhenEmptied) {
  CFileList list;
  for (int nRound = 0; nRound < 2; ++nRound) {
    SCOPED_TRACE(nRound);
    for (int nFolder = 0; nFolder < 50; ++nFolder) {
      const std::uint32_t nNumber = list.AddFolder("/src/d" + std::to_string(nFolder));
      for (int i = 0; i < 2000; ++i) list.Add(nNumber, "file-" + std::to_string(i));
    }
    ASSERT_EQ(list.size(), 100000U);
    EXPECT_EQ(list[0], "/src/d0/file-0");
    EXPECT_EQ(list[1999], "/src/d0/file-1999");
    EXPECT_EQ(list[2000], "/src/d1/file-0");
    EXPECT_EQ(list[99999], "/src/d49/file-1999");
    list.clear();
    EXPECT_TRUE(list.empty());
  }
}

}  // namespace
}  // namespace quillmere
