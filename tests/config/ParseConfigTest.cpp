// The parser alone: which line fails and what the lines before it said.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/ParseConfig.h"

namespace quillmere {
namespace {

TEST(ParseConfigTest, StopsAtTheFirstFailingLineKeepingWhatCameBefore) {
  struct SRow {
    const char* pszName;
    std::string strText;
    EConfigError eError;
    int nLine;
    std::vector<std::string> arrDestinations;  // of the pairs read
    bool bCreateLog;
  };
  const SRow kRows[] = {
      {"all_good", "COPYFROM=/s\nCOPYTO=/a\nCREATELOG=TRUE", EConfigError::None, 0, {"/a"}, true},
      {"unknown_key_after_a_pair",
       "COPYFROM=/s\rCOPYTO=/a\rCREATELOG=TRUE\rLOG=x\rCOPYTO=/b",
       EConfigError::BadLine,
       4,
       {"/a"},
       true},
      {"copyto_before_copyfrom",
       "CREATELOG=TRUE\r\nCOPYTO=/a\r\nCOPYFROM=/s",
       EConfigError::NoSource,
       2,
       {},
       true},
      {"blank_line", "COPYFROM=/s\n\nCOPYTO=/a", EConfigError::BadLine, 2, {}, false},
      {"key_with_a_blank", "COPYFROM =/s", EConfigError::BadLine, 1, {}, false},
      {"byte_order_mark_at_the_start",
       "\xEF\xBB\xBF"
       "COPYFROM=/s\r\nCOPYTO=/a\r\n",
       EConfigError::None,
       0,
       {"/a"},
       false},
      {"byte_order_mark_later_is_part_of_the_key",
       "COPYFROM=/s\r\n\xEF\xBB\xBF"
       "COPYTO=/a\r\n",
       EConfigError::BadLine,
       2,
       {},
       false},
  };
  for (const SRow& row : kRows) {
    SCOPED_TRACE(row.pszName);
    // A fresh SConfig for each row, so nothing from an earlier row is counted.
    SConfig config;
    const SConfigResult result = ParseConfig(row.strText, &config);
    EXPECT_EQ(result.eError, row.eError);
    EXPECT_EQ(result.nLine, row.nLine);
    std::vector<std::string> arrDestinations;
    for (const auto& pFolder : config.arrFolders) arrDestinations.push_back(pFolder->m_strCopyTo);
    EXPECT_EQ(arrDestinations, row.arrDestinations);
    EXPECT_EQ(config.bCreateLog, row.bCreateLog);
  }
}

}  // namespace
}  // namespace quillmere
