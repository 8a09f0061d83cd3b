// The terminal's progress line: display columns of UTF-8 as a terminal counts them, the
// path shortened in its middle, and the line's width at narrow and wide terminals.

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/Console.h"
#include "cli/DisplayWidth.h"
#include "cli/ProgressLine.h"
#include "engine/Path.h"
#include "engine/QuillmereJob.h"

namespace quillmere {
namespace {

// Whether str is complete UTF-8: no sequence cut at the line's edges or in its middle.
bool IsValidUtf8(const std::string& str) {
  // The walk takes one whole sequence per step, its length read from the lead byte. It checks byte
  // shapes only, so a sequence that is well formed but overlong or a surrogate still passes.
  size_t i = 0;
  while (i < str.size()) {
    const auto c = static_cast<unsigned char>(str[i]);
    // For example, 0xC3 >> 5 is 0x6, giving 2 bytes, and 0xF0 >> 3 is 0x1E, giving 4. A
    // continuation byte, or a lead of 0xF8 or above, gives 0, which is refused.
    size_t nLen = c < 0x80           ? 1
                  : (c >> 5) == 0x6  ? 2
                  : (c >> 4) == 0xE  ? 3
                  : (c >> 3) == 0x1E ? 4
                                     : 0;
    // A sequence that would run past the end fails here, before any byte beyond the string is
    // read.
    if (nLen == 0 || i + nLen > str.size()) return false;
    for (size_t k = 1; k < nLen; ++k) {
      // Each byte after the lead must have the form 10xxxxxx.
      if ((static_cast<unsigned char>(str[i + k]) & 0xC0) != 0x80) return false;
    }
    i += nLen;
  }
  return true;
}

// The test program runs in the C locale, where the C library knows no wide characters:
// the counts below hold whatever the locale.
TEST(DisplayWidthTest, ColumnsAsATerminalShowsThem) {
  struct SRow {
    const char* pszName;
    std::string str;
    size_t nColumns;
  };
  // The rows give worked counts. Each of the four ideographs in "chinese" takes 2 columns, so 8 in
  // all. Combining marks add 0. Each invalid or cut byte counts 1, so "a\xFF" "b" is 3. The
  // escaped newline is 6 - 2 = 4 printable columns.
  const SRow kRows[] = {
      {"empty", "", 0},
      {"ascii", "photo.jpg", 9},
      {"umlauts", "Grüße", 5},
      {"combining_acute", "e\xCC\x81t\xC3\xA9", 3},  // e + U+0301, t, é
      {"chinese", "海港日落", 8},
      {"japanese_kana_with_combining_dakuten", "か\xE3\x82\x99", 2},  // ka + U+3099
      {"halfwidth_katakana", "ﾃﾞｼﾞｶﾒ", 6},
      {"fullwidth_latin", "ＡＢ", 4},
      {"emoji", "\xF0\x9F\x98\x80", 2},
      {"invalid_byte",
       "a\xFF"
       "b",
       3},
      {"cut_sequence", "\xE6\x97", 2},
      {"overlong_slash", "\xC0\xAF", 2},
      {"surrogate", "\xED\xA0\x80", 3},
      {"escaped_newline", PrintablePath("a\nb"), 6},
  };
  for (const SRow& row : kRows) {
    SCOPED_TRACE(row.pszName);
    EXPECT_EQ(DisplayWidth(row.str), row.nColumns);
  }
}

// Cuts fall only between whole characters. 海 takes 2 columns and the next would make 4, so 3
// columns keep one. A zero-width mark stays with its base, so 1 column keeps e with U+0301, and a
// tail never starts with a lone mark.
TEST(DisplayWidthTest, CutsNeverSplitACharacterOrStrandAMark) {
  EXPECT_EQ(FitHead("海港日落", 3), "海");
  EXPECT_EQ(FitHead("e\xCC\x81x", 1), "e\xCC\x81");
  EXPECT_EQ(FitTail("海港日落", 3), "落");
  EXPECT_EQ(FitTail("ae\xCC\x81", 1), "e\xCC\x81");
  EXPECT_EQ(FitTail("abc", 0), "");
  EXPECT_EQ(FitHead("abc", 5), "abc");
}

TEST(DisplayWidthTest, ShortenMiddleKeepsTheEnd) {
  struct SRow {
    const char* pszName;
    std::string strPath;
    size_t nColumns;
    std::string strExpected;
  };
  // Worked example for "middle_goes": "/home" (5) + "..." (3) + "s/report.txt" (12) is exactly 20.
  // For "wide_head": "/照" (3) + "..." (3) + "/落.jpg" (7) is 13, and one more 照 would make 15, over
  // 14. At 2 columns there is no room for "...", so only the tail is kept.
  const SRow kRows[] = {
      {"fits", "/a/b.txt", 8, "/a/b.txt"},
      {"middle_goes", "/home/ann/projects/report.txt", 20, "/home...s/report.txt"},
      {"name_too_long_for_a_head", "/a/verylongfilename.txt", 10, "...ame.txt"},
      {"very_narrow", "/abc/def", 2, "ef"},
      {"wide_name", "/照片/海港日落.jpg", 12, "...日落.jpg"},
      {"wide_head", "/照片照片照片/落.jpg", 14, "/照.../落.jpg"},
  };
  for (const SRow& row : kRows) {
    SCOPED_TRACE(row.pszName);
    const std::string strShort = ShortenMiddle(row.strPath, row.nColumns);
    EXPECT_EQ(strShort, row.strExpected);
    // This is checked apart from the exact text, so any expected string that grew too wide would
    // still be caught.
    EXPECT_LE(DisplayWidth(strShort), row.nColumns);
  }
}

std::string Repeat(const std::string& str, int nTimes) {
  std::string strResult;
  for (int i = 0; i < nTimes; ++i) strResult += str;
  return strResult;
}

// 4.2e11 of 1e12 bytes in 3600 s leaves 5.8e11 bytes. At that rate this is about 4971 s.
SStatusSnapshot Copying(const std::string& strPath) {
  SStatusSnapshot snap;
  snap.nPhase = PHASE_COPY;
  snap.strCurSrc = strPath;
  snap.nFiles = 123456;
  snap.nSelected = 23456;
  snap.nDone = 3456;
  snap.nErrors = 12;
  snap.dBytesTotal = 1e12;
  snap.dBytesDone = 4.2e11;
  snap.tCopyStart = 100;
  snap.tNow = 100 + 3600;  // about 1 hr 22 min left
  return snap;
}

TEST(ProgressLineTest, FitsTheTerminalAndAlwaysShowsTheFilesEnd) {
  // The paths cover plain ASCII, wide CJK, half-width kana with a combining mark, 40 wide
  // characters (80 columns alone), and raw newline and escape bytes.
  const std::vector<std::string> arrPaths = {
      "/home/ann/projects/quillmere/very/deep/folder/structure/with/many/levels/report-final.txt",
      "/home/ann/照片/二〇二六年/海港日落全景照片.jpg",
      "/srv/共有/写真/ﾃﾞｼﾞｶﾒ/か\xE3\x82\x99くせい.jpg",
      "/data/" + Repeat("長", 40) + ".txt",
      "/tmp/bad\nname\x1B[31m.txt",
  };
  for (const int nColumns : {40, 80, 200}) {
    for (const int nPhase : {PHASE_SCAN, PHASE_COPY}) {
      for (const std::string& strPath : arrPaths) {
        SCOPED_TRACE(std::to_string(nColumns) + " columns, phase " + std::to_string(nPhase) + ": " +
                     PrintablePath(strPath));
        SStatusSnapshot snap = Copying(strPath);
        snap.nPhase = nPhase;
        // Valid UTF-8 shows that no cut split a character. Finding no CR, LF or ESC shows that the
        // path's control bytes were escaped.
        const std::string strLine = ProgressLine(snap, nColumns);
        const std::string strShown = PrintablePath(strPath);
        EXPECT_LE(DisplayWidth(strLine), static_cast<size_t>(nColumns));
        EXPECT_TRUE(IsValidUtf8(strLine));
        EXPECT_EQ(strLine.find_first_of("\n\r\x1B"), std::string::npos);
        // The end of the file's name is always there, at the end of the line.
        const std::string_view strEnd = FitTail(strShown, 8);
        // This stops the test before the substr below could be given a start offset past the
        // line's end.
        ASSERT_GE(strLine.size(), strEnd.size());
        EXPECT_EQ(strLine.substr(strLine.size() - strEnd.size()), strEnd);
        // A wide terminal shows the whole path, and a narrow one still the progress.
        if (nColumns == 200) {
          // At 200 columns even the 80-column name fits, so the whole escaped path must appear.
          EXPECT_NE(strLine.find(strShown), std::string::npos);
        }
        if (nPhase == PHASE_COPY) {
          EXPECT_NE(strLine.find(" %"), std::string::npos);
        }
        if (nPhase == PHASE_SCAN && nColumns >= 80) {
          EXPECT_NE(strLine.find("Files-123456"), std::string::npos);
        }
      }
    }
  }
}

// The snapshot gives 50.0 of 100.0 bytes, which is 50 %. Half took 10 s, so 10 s are left.
TEST(ProgressLineTest, DetailGivesWayToThePathStepByStep) {
  SStatusSnapshot snap = Copying("/home/ann/Bilder/Grüße aus München/Überraschung-2026.jpg");
  snap.nFiles = 12;
  snap.nSelected = 4;
  snap.nDone = 3;
  snap.nErrors = 0;
  snap.dBytesTotal = 100.0;
  snap.dBytesDone = 50.0;
  snap.tCopyStart = 100;
  snap.tNow = 110;
  struct SRow {
    int nColumns;
    std::string strExpected;
  };
  // Each step drops detail. At 100 columns the bar shrinks from 20 cells to 10 and the Files and
  // Selected counts go. At 79 only the path's tail remains. At 39 the label, bar and counts go. At
  // 20 only " 50 %" (5) + " " + "..." (3) + "ng-2026.jpg" (11) are left.
  const SRow kRows[] = {
      {200,
       "Copying [##########----------]  50 % left 10 sec Files-12 Selected-4 Done-3 Errors-0 "
       "/home/ann/Bilder/Grüße aus München/Überraschung-2026.jpg"},
      {100,
       "Copying [#####-----]  50 % left 10 sec Done-3 Errors-0 "
       "/home/ann/Bild...ünchen/Überraschung-2026.jpg"},
      {79, "Copying [#####-----]  50 % left 10 sec Done-3 Errors-0 ...Überraschung-2026.jpg"},
      {39, " 50 % left 10 sec ...rraschung-2026.jpg"},
      {20, " 50 % ...ng-2026.jpg"},
  };
  for (const SRow& row : kRows) {
    SCOPED_TRACE(row.nColumns);
    EXPECT_EQ(ProgressLine(snap, row.nColumns), row.strExpected);
  }
  // Scanning has no bar or Done count. The finished phase draws nothing.
  snap.nPhase = PHASE_SCAN;
  EXPECT_EQ(ProgressLine(snap, 200),
            "Building file list... Files-12 Selected-4 Errors-0 " + snap.strCurSrc);
  snap.nPhase = PHASE_DONE;
  EXPECT_EQ(ProgressLine(snap, 200), "");
}

// Every drawing of the line first erases from the line's start to the end of the
// screen, so neither a shorter line nor one the terminal re-wrapped when its window
// narrowed leaves pieces behind; lines printed meanwhile take the progress line away.
TEST(ConsoleTest, TheProgressLineNeverLeavesAStaleLine) {
  for (const EOutShared eShared : {EOutShared::Yes, EOutShared::No}) {
    SCOPED_TRACE(eShared == EOutShared::Yes ? "stdout on the terminal" : "stdout elsewhere");
    // Temporary files capture every byte written, so the exact escape sequences can be compared.
    std::FILE* pOut = std::tmpfile();
    std::FILE* pErr = std::tmpfile();
    ASSERT_TRUE(pOut && pErr);
    {
      // The console is destroyed before reading, so anything it writes on destruction is included.
      CConsole console(pOut, pErr, eShared);
      console.ShowProgress("a long progress line");
      console.ShowProgress("short");
      console.Out("/dst/a.txt");
      console.ShowProgress("again");
      console.Err("quillmere-cli: ERROR: /dst/b.txt: Permission denied");
      console.ClearProgress();
      console.ShowProgress("last");
      console.ClearProgress();
    }
    // Read rewinds, reads to EOF and closes the file, so each file can be read only once.
    const auto Read = [](std::FILE* pFile) {
      std::rewind(pFile);
      std::string str;
      for (int c = std::fgetc(pFile); c != EOF; c = std::fgetc(pFile)) str += static_cast<char>(c);
      std::fclose(pFile);
      return str;
    };
    // A carriage return followed by the ANSI erase-to-end-of-screen sequence.
    const std::string strErase = "\r\033[J";
    // Only when stdout shares the terminal does Out first erase the progress line on stderr.
    const std::string strOutErase = eShared == EOutShared::Yes ? strErase : "";
    EXPECT_EQ(Read(pOut), "/dst/a.txt\n");
    // After Err no progress line is left, so the first ClearProgress writes nothing. The erase
    // before "last" comes from ShowProgress.
    EXPECT_EQ(Read(pErr), strErase + "a long progress line\r" + strErase + "short\r" + strOutErase +
                              strErase + "again\r" + strErase +
                              "quillmere-cli: ERROR: /dst/b.txt: Permission denied\n" + strErase +
                              "last\r" + strErase);
  }
}

}  // namespace
}  // namespace quillmere
