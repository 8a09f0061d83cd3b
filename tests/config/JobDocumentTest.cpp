// The job editor's document: a file read and written without a change comes back byte
// for byte, a changed job is written back by changing only the lines that say something
// else now, and whatever it writes reads back as the job it was given.

#include <dirent.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/JobDocument.h"
#include "tests/support/TempDir.h"

namespace quillmere {
namespace {

// The job a text says; fails the test when it is refused.
SJob ReadBack(const std::string& strText) {
  CJobDocument doc;
  const SConfigResult result = doc.Read(strText);
  EXPECT_TRUE(result.Ok()) << DescribeConfigError(result) << " in\n" << strText;
  return doc.Job();
}

// Random configuration files the loader accepts, built from the pieces that make files
// hard to keep: every kind of line end, a last line without one, a byte-order mark,
// text before a key's "=", values in the wrong case, blanks, empty values, bytes that
// are no UTF-8, settings that no pair reads, and a last "=" that belongs to the value.
class CFileMaker {
 public:
  explicit CFileMaker(unsigned nSeed) : m_random(nSeed) {}

  std::string Make() {
    std::string strText = Chance(8) ? "\xEF\xBB\xBF" : "";
    const int nLines = Pick(0, 14);
    const std::vector<std::string> kEnds = {"\r\n", "\n", "\r"};
    const std::string& strEnd = kEnds[Pick(0, 2)];
    const bool bMixedEnds = Chance(5);
    bool bSource = false;  // a non-empty COPYFROM is in force
    for (int n = 0; n < nLines; ++n) {
      std::string strKey = Key();
      if (strKey == "COPYTO" && !bSource) strKey = "COPYFROM";
      std::string strValue = Value(strKey);
      if (strKey == "COPYFROM") {
        if (strValue.empty() && Chance(2)) strValue = "/src";
        bSource = !strValue.empty();
      }
      if (Chance(12)) strText += Pick(0, 1) ? "x=" : "=";  // the key is after the last "="
      strText += strKey + "=" + strValue;
      const bool bLast = n + 1 == nLines;
      // No line end; now and then a last "=" that the value keeps. An empty value there
      // would leave "=" as the last byte, which the loader refuses.
      if (bLast && Chance(3) && !(strKey == "COPYFROM" && strValue.empty())) {
        if (strKey != "COPYFROM" && (strValue.empty() || Chance(3))) strText += "=";
        break;
      }
      strText += bMixedEnds ? kEnds[Pick(0, 2)] : strEnd;
    }
    return strText;
  }

  // A value that can be written.
  std::string Value(const std::string& strKey) {
    static const std::vector<std::string> kPaths = {
        "/src",   "/srv/share", "dst",      "/media/usb stick/a",  "",
        " /lead", "/trail ",    "C:\\Data", "/h\xC3\xA9t\xC3\xA9", "/bad\xFF\xFE",
        "~/x",    "/a;b"};
    static const std::vector<std::string> kFilters = {
        "*", "*.txt", "*.txt;*.md", "", ";", "*.a;;*.b", " *.x", "*;", "**", "\xC3\xA9*"};
    static const std::vector<std::string> kFlags = {"TRUE", "FALSE", "true",  "false",
                                                    "",     "yes",   "TRUE ", "0"};
    if (strKey == "FILTER") return kFilters[Pick(0, static_cast<int>(kFilters.size()) - 1)];
    if (strKey == "COPYFROM" || strKey == "COPYTO" || strKey == "LOGFILE") {
      return kPaths[Pick(0, static_cast<int>(kPaths.size()) - 1)];
    }
    return kFlags[Pick(0, static_cast<int>(kFlags.size()) - 1)];
  }

  std::string Key() {
    static const std::vector<std::string> kKeys = {
        "COPYFROM",          "COPYTO",    "COPYTO",  "COPYTO",  "FILTER",  "INVERSEFILTER",
        "PROCESSSUBFOLDERS", "CREATELOG", "LOGFILE", "SHOWLOG", "AUTORUN", "AUTOEXIT"};
    return kKeys[Pick(0, static_cast<int>(kKeys.size()) - 1)];
  }

  int Pick(int nLow, int nHigh) {
    return std::uniform_int_distribution<int>(nLow, nHigh)(m_random);
  }
  bool Chance(int nOneIn) { return Pick(1, nOneIn) == 1; }

  // A few random changes, as a user makes them in the form.
  void Edit(SJob* pJob) {
    const int nEdits = Pick(1, 4);
    for (int n = 0; n < nEdits; ++n) {
      auto& arrPairs = pJob->arrPairs;
      const int nPairs = static_cast<int>(arrPairs.size());
      switch (Pick(0, 7)) {
        case 0:
          if (nPairs > 0) arrPairs[Pick(0, nPairs - 1)].strCopyTo = Value("COPYTO");
          break;
        case 1:
          if (nPairs > 0) {
            std::string strSource = Value("COPYFROM");
            arrPairs[Pick(0, nPairs - 1)].strCopyFrom = strSource.empty() ? "/new" : strSource;
          }
          break;
        case 2:
          if (nPairs > 0) {
            SJobPair& pair = arrPairs[Pick(0, nPairs - 1)];
            pair.strFilter = Value("FILTER");
            pair.bInverseFilter = Chance(2);
            pair.bProcessSubfolders = Chance(2);
          }
          break;
        case 3:
          if (nPairs > 0) arrPairs.erase(arrPairs.begin() + Pick(0, nPairs - 1));
          break;
        case 4: {
          SJobPair pair;
          pair.strCopyFrom = Chance(2) || nPairs == 0 ? "/added" : arrPairs[0].strCopyFrom;
          pair.strCopyTo = Value("COPYTO");
          pair.strFilter = Value("FILTER");
          pair.bInverseFilter = Chance(3);
          pair.bProcessSubfolders = !Chance(3);
          arrPairs.insert(arrPairs.begin() + Pick(0, nPairs), pair);
          break;
        }
        case 5:
          if (nPairs > 1) std::swap(arrPairs[Pick(0, nPairs - 1)], arrPairs[Pick(0, nPairs - 1)]);
          break;
        case 6:
          pJob->bCreateLog = Chance(2);
          pJob->bShowLog = Chance(2);
          break;
        default:
          pJob->strLogFile = Value("LOGFILE");
          pJob->bAutoRun = Chance(2);
          pJob->bAutoExit = Chance(2);
          break;
      }
    }
  }

 private:
  std::mt19937 m_random;
};

// The last line is a COPYTO without a line end whose value ends in "=": only the last
// line can hold such a value, so no pair can follow that one.
bool EndsInPinnedCopyTo(const std::string& strText) {
  const size_t nLineStart = strText.find_last_of("\r\n");
  const std::string strLast = strText.substr(nLineStart == std::string::npos ? 0 : nLineStart + 1);
  return !strLast.empty() && strLast.back() == '=' && strLast.find("COPYTO=") != std::string::npos;
}

TEST(JobDocumentTest, GeneratedFilesComeBackByteForByteAndEditsReadBackAsMade) {
  CFileMaker maker(20261213);
  int nEdited = 0;
  for (int n = 0; n < 3000; ++n) {
    const std::string strText = maker.Make();
    SCOPED_TRACE("file " + std::to_string(n) + ":\n" + strText);
    CJobDocument doc;
    ASSERT_TRUE(doc.Read(strText).Ok()) << DescribeConfigError(doc.Read(strText));

    std::string strWritten;
    ASSERT_TRUE(doc.Write(doc.Job(), &strWritten));
    ASSERT_EQ(strWritten, strText);

    SJob job = doc.Job();
    maker.Edit(&job);
    if (!doc.Write(job, &strWritten)) {
      // Only a pair after a last COPYTO that ends in "=" cannot be written.
      EXPECT_TRUE(EndsInPinnedCopyTo(strText));
      continue;
    }
    ++nEdited;
    SCOPED_TRACE("written:\n" + strWritten);
    EXPECT_EQ(ReadBack(strWritten), job);
  }
  EXPECT_GT(nEdited, 2900);
}

// A change rewrites what it must and keeps the rest of the file as it was.
TEST(JobDocumentTest, ChangesTouchOnlyTheLinesThatSaySomethingElse) {
  struct SRow {
    const char* pszName;
    std::string strText;
    std::function<void(SJob*)> edit;
    std::string strExpected;
  };
  const SRow kRows[] = {
      {"one_destination", "COPYFROM=/s\r\nCOPYTO=/a\r\nCOPYTO=/b\r\n",
       [](SJob* p) { p->arrPairs[0].strCopyTo = "/x"; },
       "COPYFROM=/s\r\nCOPYTO=/x\r\nCOPYTO=/b\r\n"},
      {"a_filter_two_pairs_share", "FILTER=*.txt\r\nCOPYFROM=/a\r\nCOPYTO=/b\r\nCOPYTO=/c\r\n",
       [](SJob* p) { p->arrPairs[0].strFilter = "*.md"; },
       "FILTER=*.md\r\nCOPYFROM=/a\r\nCOPYTO=/b\r\nFILTER=*.txt\r\nCOPYTO=/c\r\n"},
      {"a_flag_of_the_second_pair", "COPYFROM=/a\nCOPYTO=/b\nCOPYTO=/c\n",
       [](SJob* p) { p->arrPairs[1].bProcessSubfolders = false; },
       "COPYFROM=/a\nCOPYTO=/b\nPROCESSSUBFOLDERS=FALSE\nCOPYTO=/c\n"},
      {"an_option_written_in_its_own_words",
       "CREATELOG=no\nCOPYFROM=/s\nCOPYTO=/d\nCREATELOG=yes\n",
       [](SJob* p) { p->bCreateLog = true; },
       "CREATELOG=no\nCOPYFROM=/s\nCOPYTO=/d\nCREATELOG=TRUE\n"},
      {"the_line_with_text_before_its_key", "x=LOGFILE=/a\r\nCOPYFROM=/s\r\nCOPYTO=/d",
       [](SJob* p) { p->strLogFile = "/b"; }, "LOGFILE=/b\r\nCOPYFROM=/s\r\nCOPYTO=/d"},
      {"a_new_option_after_a_last_line_without_end", "COPYFROM=/s\rCOPYTO=/d",
       [](SJob* p) { p->bShowLog = true; }, "COPYFROM=/s\rCOPYTO=/d\rSHOWLOG=TRUE\r"},
      {"a_pair_in_the_middle_goes_with_its_dead_filter",
       "COPYFROM=/s\r\nCOPYTO=/a\r\nFILTER=*.x\r\nCOPYTO=/b\r\nFILTER=*\r\nCOPYTO=/c\r\n",
       [](SJob* p) { p->arrPairs.erase(p->arrPairs.begin() + 1); },
       "COPYFROM=/s\r\nCOPYTO=/a\r\nFILTER=*\r\nCOPYTO=/c\r\n"},
      {"the_last_pair_goes_with_its_source",
       "COPYFROM=/s\r\nCOPYTO=/a\r\nCOPYFROM=/t\r\nCOPYTO=/b\r\nCREATELOG=TRUE\r\n",
       [](SJob* p) { p->arrPairs.pop_back(); }, "COPYFROM=/s\r\nCOPYTO=/a\r\nCREATELOG=TRUE\r\n"},
      {"a_pair_replaced_reuses_the_lines_above_it",
       "FILTER=*.a\r\nCOPYFROM=/s\r\nCOPYTO=/d\r\nCREATELOG=TRUE\r\n",
       [](SJob* p) {
         SJobPair pair;
         pair.strCopyFrom = "/t";
         pair.strCopyTo = "/e";
         p->arrPairs = {pair};
       },
       "FILTER=*\r\nCOPYFROM=/t\r\nCOPYTO=/e\r\nCREATELOG=TRUE\r\n"},
      {"a_new_pair_after_the_first", "COPYFROM=/s\nCOPYTO=/a\nCOPYFROM=/t\nCOPYTO=/b\n",
       [](SJob* p) {
         SJobPair pair;
         pair.strCopyFrom = "/s";
         pair.strCopyTo = "/new";
         p->arrPairs.insert(p->arrPairs.begin() + 1, pair);
       },
       "COPYFROM=/s\nCOPYTO=/a\nCOPYTO=/new\nCOPYFROM=/t\nCOPYTO=/b\n"},
      {"a_last_value_ending_in_equals_stays_last", "COPYFROM=/s\nCOPYTO=/d\nLOGFILE=a=",
       [](SJob* p) {
         SJobPair pair;
         pair.strCopyFrom = "/s";
         pair.strCopyTo = "/e";
         p->arrPairs.push_back(pair);
         p->bAutoRun = true;
       },
       "COPYFROM=/s\nCOPYTO=/d\nCOPYTO=/e\nAUTORUN=TRUE\nLOGFILE=a="},
      {"a_new_file", "",
       [](SJob* p) {
         SJobPair pair;
         pair.strCopyFrom = "/home/ann/notes";
         pair.strCopyTo = "/media/usb/notes";
         pair.strFilter = "*.txt;*.md";
         p->arrPairs.push_back(pair);
         pair.strCopyFrom = "/home/ann/photos";
         pair.strCopyTo = "/media/usb/photos";
         pair.strFilter = "*";
         pair.bProcessSubfolders = false;
         p->arrPairs.push_back(pair);
         p->bCreateLog = true;
       },
       "COPYFROM=/home/ann/notes\r\nFILTER=*.txt;*.md\r\nCOPYTO=/media/usb/notes\r\n"
       "COPYFROM=/home/ann/photos\r\nFILTER=*\r\nPROCESSSUBFOLDERS=FALSE\r\n"
       "COPYTO=/media/usb/photos\r\nCREATELOG=TRUE\r\n"},
  };
  for (const SRow& row : kRows) {
    SCOPED_TRACE(row.pszName);
    CJobDocument doc;
    ASSERT_TRUE(doc.Read(row.strText).Ok());
    SJob job = doc.Job();
    row.edit(&job);
    std::string strWritten;
    ASSERT_TRUE(doc.Write(job, &strWritten));
    EXPECT_EQ(strWritten, row.strExpected);
    EXPECT_EQ(ReadBack(strWritten), job);
  }
}

// What the file cannot say is not written: the document refuses rather than write a
// file that reads back as another job, or not at all.
TEST(JobDocumentTest, WhatTheFileCannotSayIsNotWritten) {
  CJobDocument doc;
  ASSERT_TRUE(doc.Read("COPYFROM=/s\r\nCOPYTO=/d=").Ok());
  ASSERT_EQ(doc.Job().arrPairs.at(0).strCopyTo, "/d=");
  std::string strWritten = "untouched";

  struct SRow {
    const char* pszName;
    std::function<void(SJob*)> edit;
  };
  const SRow kRows[] = {
      {"an_empty_source", [](SJob* p) { p->arrPairs[0].strCopyFrom.clear(); }},
      {"equals_in_a_source", [](SJob* p) { p->arrPairs[0].strCopyFrom = "/a=b"; }},
      {"a_line_break_in_a_filter", [](SJob* p) { p->arrPairs[0].strFilter = "*.a\n*.b"; }},
      {"a_nul_in_the_log", [](SJob* p) { p->strLogFile = std::string("/l\0g", 4); }},
      {"a_pair_after_a_last_destination_ending_in_equals",
       [](SJob* p) { p->arrPairs.push_back(p->arrPairs[0]); }},
  };
  for (const SRow& row : kRows) {
    SCOPED_TRACE(row.pszName);
    SJob job = doc.Job();
    row.edit(&job);
    EXPECT_FALSE(doc.Write(job, &strWritten));
    EXPECT_EQ(strWritten, "untouched");
  }
  EXPECT_STREQ(UnwritableReason(EJobField::CopyFrom, ""), "a pair needs a source folder");
  EXPECT_EQ(UnwritableReason(EJobField::CopyTo, ""), nullptr);
  EXPECT_EQ(UnwritableReason(EJobField::Filter, ""), nullptr);
  EXPECT_STREQ(UnwritableReason(EJobField::LogFile, "a=b"), "a value cannot contain \"=\"");
}

// Every seed of the parser's fuzz target: what is accepted comes back byte for byte,
// what is refused leaves the document as it was.
TEST(JobDocumentTest, TheFuzzCorpusComesBackByteForByte) {
  const std::string strCorpus = QUILLMERE_CONFIG_CORPUS;
  const std::vector<std::string> arrNames = test::FolderNames(strCorpus);
  ASSERT_GE(arrNames.size(), 10u);
  int nAccepted = 0;
  for (const std::string& strName : arrNames) {
    SCOPED_TRACE(strName);
    const std::string strText = test::ReadFile(strCorpus + "/" + strName);
    CJobDocument doc;
    ASSERT_TRUE(doc.Read("COPYFROM=/before\r\nCOPYTO=/b").Ok());
    SConfig config;
    const bool bAccepted = ParseConfig(strText, &config).Ok();
    EXPECT_EQ(doc.Read(strText).Ok(), bAccepted);
    std::string strWritten;
    ASSERT_TRUE(doc.Write(doc.Job(), &strWritten));
    EXPECT_EQ(strWritten, bAccepted ? strText : "COPYFROM=/before\r\nCOPYTO=/b");
    nAccepted += bAccepted;
  }
  EXPECT_GE(nAccepted, 5);
}

}  // namespace
}  // namespace quillmere
