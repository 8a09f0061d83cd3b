// Why a configuration file is refused: every reason of the table reached by a small
// file, with the loader's message box unchanged and the words both front ends show.

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/ParseConfig.h"
#include "engine/QuillmereJob.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/TempDir.h"

namespace quillmere {
namespace {

using test::CRecordingHost;

constexpr char kCannotOpen[] = "Can not open config file";
constexpr char kNoSource[] =
    "Config File ERROR\r\n COPYFROM are not specified or specified befory COPYTO !";

struct SRow {
  const char* pszName;
  std::string strBytes;  // written to the file; "" with bMissing: no file at all
  std::string strBox;    // the loader's message box, as it has always been
  EConfigReason eReason;
  std::string strDescribed;  // what the terminal and the editor say
  bool bMissing = false;
};

const SRow kRows[] = {
    {"unknown_key", "COPYFROM=/s\r\nFOO=1\r\n", "Config file error line 2",
     EConfigReason::UnknownKey, "line 2: unknown key: \"FOO\""},
    {"empty_key", "=TRUE", "Config file error line 1", EConfigReason::UnknownKey,
     "line 1: unknown key: \"\""},
    {"blank_at_the_start", " CREATELOG=TRUE", "Config file error line 1", EConfigReason::UnknownKey,
     "line 1: unknown key: \" CREATELOG\""},
    {"comment_line_with_equals", "# LOGFILE=a\r\n", "Config file error line 1",
     EConfigReason::UnknownKey, "line 1: unknown key: \"# LOGFILE\""},
    {"key_not_in_capitals", "CREATELOG=TRUE\r\nShowlog=TRUE\r\n", "Config file error line 2",
     EConfigReason::KeyCase, "line 2: key not in capitals: \"Showlog\""},
    {"blank_before_equals", "CREATELOG =TRUE", "Config file error line 1",
     EConfigReason::BlankBeforeEquals, "line 1: blank before \"=\": \"CREATELOG \""},
    {"tab_before_equals_in_lower_case", "filter\t=*", "Config file error line 1",
     EConfigReason::BlankBeforeEquals, "line 1: blank before \"=\": \"filter\\x09\""},
    {"key_without_equals", "CREATELOG=TRUE\nCREATELOG\n", "Config file error line 2",
     EConfigReason::KeyWithoutEquals, "line 2: key without \"=\": \"CREATELOG\""},
    {"empty_line_in_the_middle", "COPYFROM=/s\r\n\r\nCOPYTO=/d", "Config file error line 2",
     EConfigReason::EmptyLine, "line 2: empty line"},
    {"empty_line_at_the_end", "COPYFROM=/s\nCOPYTO=/d\n\n", "Config file error line 3",
     EConfigReason::EmptyLine, "line 3: empty line"},
    {"value_with_equals", "LOGFILE=/tmp/run=1.txt", "Config file error line 1",
     EConfigReason::ValueWithEquals,
     "line 1: a value cannot contain \"=\": \"LOGFILE=/tmp/run=1.txt\""},
    {"value_missing_at_the_end", "CREATELOG=TRUE\r\nLOGFILE=", "Config file error line 2",
     EConfigReason::ValueMissing,
     "line 2: value missing: the file ends with \"=\" and no line end: \"LOGFILE=\""},
    {"nul_byte", "COPYFROM=/s\r\n" + std::string("COPYTO=/d\0x", 11), "Config file error line 2",
     EConfigReason::NulByte, "line 2: NUL byte in the line"},
    {"copyto_before_copyfrom", "CREATELOG=TRUE\r\nCOPYTO=/d\r\n", kNoSource,
     EConfigReason::PairIncomplete, "line 2: pair incomplete: COPYTO before any COPYFROM"},
    {"copyfrom_empty", "COPYFROM=\r\nCOPYTO=/d\r\n", kNoSource, EConfigReason::SourceEmpty,
     "line 2: pair incomplete: the COPYFROM above it is empty"},
    {"too_large", std::string(kMaxConfigBytes + 1, 'x'), kCannotOpen, EConfigReason::TooLarge,
     "file too large (over 1 MiB)"},
    {"missing", "", kCannotOpen, EConfigReason::CannotOpen,
     "cannot open: No such file or directory", true},
};

TEST(ConfigReasonTest, EachRefusedFileSaysWhyAndTheBoxesStayAsTheyWere) {
  test::CScopedTempDir dir;
  std::set<EConfigReason> setReached;
  for (const SRow& row : kRows) {
    SCOPED_TRACE(row.pszName);
    CRecordingHost host;
    CQuillmereJob job(host);
    job.m_strCfgFile = dir.Sub(row.pszName);
    if (!row.bMissing) test::WriteFile(job.m_strCfgFile, row.strBytes);
    EXPECT_FALSE(job.LoadConfig());
    ASSERT_EQ(host.Messages().size(), 1u);
    EXPECT_EQ(host.Messages()[0].strText, row.strBox);
    EXPECT_EQ(job.m_loadResult.eReason, row.eReason);
    EXPECT_EQ(DescribeConfigError(job.m_loadResult), row.strDescribed);
    setReached.insert(job.m_loadResult.eReason);
  }
  // One table words every reason, and a small file reaches each of them.
  std::set<EConfigReason> setWorded;
  for (const SConfigReasonText& text : ConfigReasonTexts()) {
    EXPECT_FALSE(std::string_view(text.pszText).empty());
    EXPECT_TRUE(setWorded.insert(text.eReason).second) << "worded twice";
  }
  EXPECT_EQ(setReached, setWorded);
  EXPECT_EQ(setWorded.size(), static_cast<size_t>(EConfigReason::CannotOpen));
}

// Files that look wrong but are accepted stay accepted, and say nothing.
TEST(ConfigReasonTest, WhatTheLoaderAcceptsHasNoReason) {
  const char* const kAccepted[] = {
      "",
      "LOGFILE=\r\n",                                      // an empty value, with a line end
      "PROCESSSUBFOLDERS=\r\nCOPYFROM=/s\r\nCOPYTO=\r\n",  // empty values, an empty destination
      "x=LOGFILE=/tmp/log.txt",                            // the key between the last two "="
      "LOGFILE=a=",                                        // the last byte "=" is part of the value
      "CREATELOG=true",                                    // read, and off
      ("\xEF\xBB\xBF"
       "COPYFROM=/s\nCOPYTO=/d\r\n"),
  };
  for (const char* pszText : kAccepted) {
    SCOPED_TRACE(pszText);
    SConfig config;
    const SConfigResult result = ParseConfig(pszText, &config);
    EXPECT_TRUE(result.Ok());
    EXPECT_EQ(result.eReason, EConfigReason::None);
    EXPECT_EQ(DescribeConfigError(result), "");
  }
}

}  // namespace
}  // namespace quillmere
