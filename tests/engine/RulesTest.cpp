// Table tests for the engine's pure rules: pattern matching, the order folders are
// created in, and how source paths map to destination paths.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/Path.h"
#include "engine/QuillmereJob.h"
#include "engine/Rules.h"
#include "tests/support/RecordingHost.h"

namespace quillmere {
namespace {

// Each row gives a name, a pattern and whether the whole name must match. Only a lone "*" acts as
// a wildcard, matching any run of characters including none. "?", "." and a "*" right after
// another "*" stand for themselves. For example, "a**c" against "a*c": "a" matches, the first "*"
// takes nothing, the second matches the literal "*", then "c", so it is true. Against "abc" there
// is no literal "*" to meet, so it is false.
TEST(MatchPatternTest, Table) {
  struct SRow {
    const char* pszName;
    const char* pszPattern;
    bool bMatch;
  };
  const SRow kRows[] = {
      {"a.txt", "*.txt", true},
      {"A.TXT", "*.txt", false},      // case matters
      {"a.txt.bak", "*.txt", false},  // the whole name must be covered
      {"readme", "*.*", false},       // "." is literal
      {"read.me", "*.*", true},
      {"abc", "a?c", false},  // "?" is no wildcard
      {"a?c", "a?c", true},
      {"abc", "abc", true},
      {"abcd", "abc", false},
      {"abc", "abcd", false},
      {"", "*", false},  // an empty name matches nothing
      {"x", "*", true},
      {"abc", "a*", true},
      {"abc", "*c", true},
      {"abc", "a*c", true},
      {"ac", "a*c", true},  // "*" may stand for nothing
      {"abd", "a*c", false},
      {"xaxb", "*a*b", true},
      {"aab", "*ab", true},  // a piece is tried again further on
      {"abab", "*ab*", true},
      {"report2024.doc", "report*.doc", true},
      {"report.docx", "report*.doc", false},
      {"abc", "a**c", false},  // "*" after "*" is literal
      {"abc", "**", false},
      {"a*c", "a**c", true},  // ...and so matches a literal "*"
      {"abc", "", false},
  };
  for (const SRow& row : kRows) {
    // EXPECT_EQ goes on to the next row after a failure, so the trace tags each failure with its
    // name and pattern.
    SCOPED_TRACE(std::string(row.pszName) + " ~ " + row.pszPattern);
    EXPECT_EQ(MatchPattern(row.pszName, row.pszPattern), row.bMatch);
  }
}

// Each row sets one folder's filter pieces and inverse flag, then lists which of three fixed names
// pass. An empty piece matches no name, so a filter made only of empty pieces passes nothing, and
// its inverse passes everything.
TEST(PassesFilterTest, Table) {
  struct SRow {
    const char* pszName;
    std::vector<std::string> arrFilters;
    bool bInverse;
    std::vector<std::string> arrPass;  // of the names "a.txt", "b.tmp", "c.bak"
  };
  const SRow kRows[] = {
      {"star", {"*"}, false, {"a.txt", "b.tmp", "c.bak"}},
      {"two_patterns", {"*.tmp", "*.bak"}, false, {"b.tmp", "c.bak"}},
      {"inverse", {"*.tmp", "*.bak"}, true, {"a.txt"}},
      {"empty_filter", {""}, false, {}},
      {"only_semicolons", {"", "", ""}, false, {}},
      {"empty_filter_inverse", {""}, true, {"a.txt", "b.tmp", "c.bak"}},
      {"empty_pieces_ignored", {"*.txt", "", ""}, false, {"a.txt"}},
  };
  test::CRecordingHost host;
  // A single job serves every row. PassesFilter reads the filter through m_pCurFolder, so that
  // pointer is set to the row's folder before any name is tried.
  CQuillmereJob job(host);
  for (const SRow& row : kRows) {
    SCOPED_TRACE(row.pszName);
    CFolder folder;
    folder.m_arrFilters = row.arrFilters;
    folder.m_bInverseFilter = row.bInverse;
    job.m_pCurFolder = &folder;
    std::vector<std::string> arrPassed;
    for (const char* pszFile : {"a.txt", "b.tmp", "c.bak"}) {
      if (job.PassesFilter(pszFile)) arrPassed.push_back(pszFile);
    }
    EXPECT_EQ(arrPassed, row.arrPass);
  }
}

// The rows expect a stable sort by path length, shortest first, so every parent comes before its
// children. For "parents_first" the lengths are 7, 4 and 5, giving "/d/a" (4), "/d/zz" (5),
// "/d/a/bb" (7). Paths of equal length keep their input order rather than being sorted by name:
// "/d/b1" stays before "/d/a1".
TEST(SortFoldersByLengthTest, Table) {
  struct SRow {
    const char* pszName;
    std::vector<std::string> arrIn;
    std::vector<std::string> arrOut;
  };
  const SRow kRows[] = {
      {"empty", {}, {}},
      {"one", {"/d/a"}, {"/d/a"}},
      {"parents_first", {"/d/a/bb", "/d/a", "/d/zz"}, {"/d/a", "/d/zz", "/d/a/bb"}},
      {"equal_lengths_keep_order", {"/d/b1", "/d/a1"}, {"/d/b1", "/d/a1"}},
      {"deep_chain", {"/d/a/b/c", "/d/a/b", "/d/a"}, {"/d/a", "/d/a/b", "/d/a/b/c"}},
      {"stable_among_many",
       {"/d/x/yy", "/d/x", "/d/c/dd", "/d/c", "/d/e"},
       {"/d/x", "/d/c", "/d/e", "/d/x/yy", "/d/c/dd"}},
  };
  test::CRecordingHost host;
  CQuillmereJob job(host);
  for (const SRow& row : kRows) {
    SCOPED_TRACE(row.pszName);
    // The job is shared, so each row replaces m_arrDirs completely before sorting it in place.
    job.m_arrDirs = row.arrIn;
    job.SortFoldersByLength();
    EXPECT_EQ(job.m_arrDirs, row.arrOut);
  }
}

// Each row configures a source and destination root, then maps a path found under the source to
// where it lands under the destination. The rows cover trailing, doubled and single-slash roots
// and relative roots.
TEST(MapToDestTest, Table) {
  struct SRow {
    const char* pszName;
    const char* pszSrcConfigured;
    const char* pszDstConfigured;
    const char* pszPath;  // as the scan builds it below the normalized root
    const char* pszDest;
  };
  const SRow kRows[] = {
      {"plain", "/data", "/backup", "/data/a/b.txt", "/backup/a/b.txt"},
      {"root_itself", "/data", "/backup", "/data", "/backup/"},
      {"trailing_slashes", "/data//", "/backup/", "/data/x", "/backup/x"},
      {"doubled_slashes", "//data//in", "/backup//out", "/data/in/x", "/backup/out/x"},
      {"relative_roots", "src", "out/dst", "src/x/y", "out/dst/x/y"},
      {"source_is_slash", "/", "/backup", "/etc/hosts", "/backup/etc/hosts"},
      {"destination_is_slash", "/data", "/", "/data/x", "/x"},
  };
  test::CRecordingHost host;
  CQuillmereJob job(host);
  for (const SRow& row : kRows) {
    SCOPED_TRACE(row.pszName);
    job.m_strSrc = NormalizeRoot(row.pszSrcConfigured);
    job.m_strDst = NormalizeRoot(row.pszDstConfigured);
    // The cut length comes from the normalized source, not the configured text. With "/data//" the
    // normalized root is what lets "/data/x" keep "/x" for the destination "/backup"; the
    // configured length of 7 would cut the whole path.
    job.m_nSrcRootLen = static_cast<std::int32_t>(job.m_strSrc.size());
    EXPECT_EQ(job.MapToDest(row.pszPath), row.pszDest);
  }
}

// Each row gives a source and destination write time and size, plus the destination's time step
// and latest storable time, and says whether the destination counts as older. With a 1 ns step
// only a strictly later source time counts. With coarser steps, a source less than one step after
// the destination counts as the same time and only a different size selects it. For
// "second_one_step_older", 101 s against 100 s with a 1 s step gives true.
TEST(DestinationIsOlderTest, Table) {
  // One second in nanoseconds, used to express steps.
  constexpr std::int64_t kSec = 1'000'000'000;
  struct SRow {
    const char* pszName;
    SFileTime tSrc;
    std::int64_t nSrcSize;
    SFileTime tDst;
    std::int64_t nDstSize;
    std::int64_t nStep;
    bool bOlder;
    // Defaults to the traits' own latest time, so rows that do not reach it can leave it out.
    SFileTime tLatest = SDestinationTraits().tLatestWrite;
  };
  // exFAT's last moment, 2107-12-31 23:59:59.99.
  constexpr SFileTime kExfatLatest{4'354'819'199, 990'000'000};
  const SRow kRows[] = {
      // Nanosecond destinations: strictly later, sizes never compared.
      {"exact_one_ns_later", {100, 1}, 5, {100, 0}, 5, 1, true},
      {"exact_same_time_other_size", {100, 0}, 5, {100, 0}, 9, 1, false},
      {"exact_destination_later", {100, 0}, 5, {100, 1}, 5, 1, false},
      // Whole seconds: the copy of 100.7 s is 100 s.
      {"second_copy_of_itself", {100, 700'000'000}, 5, {100, 0}, 5, kSec, false},
      {"second_edit_within_step_same_size", {100, 900'000'000}, 5, {100, 0}, 5, kSec, false},
      {"second_edit_within_step_new_size", {100, 900'000'000}, 6, {100, 0}, 5, kSec, true},
      {"second_one_step_older", {101, 0}, 5, {100, 0}, 5, kSec, true},
      {"second_just_under_a_step", {100, 999'999'999}, 5, {100, 0}, 5, kSec, false},
      {"second_destination_newer_within_step_other_size",
       {100, 0},
       5,
       {100, 500'000'000},
       6,
       kSec,
       true},
      {"second_destination_newer_by_a_step", {100, 0}, 5, {101, 0}, 6, kSec, false},
      // FAT's two seconds, NTFS's 100 ns.
      {"fat_copy_of_an_odd_second", {101, 500'000'000}, 5, {100, 0}, 5, 2 * kSec, false},
      {"fat_two_seconds_later", {102, 0}, 5, {100, 0}, 5, 2 * kSec, true},
      {"ntfs_copy_cut_to_100ns", {100, 123'456'789}, 5, {100, 123'456'700}, 5, 100, false},
      {"ntfs_later_by_100ns", {100, 123'456'800}, 5, {100, 123'456'700}, 5, 100, true},
      // Far apart: no overflow on the way.
      {"destination_at_epoch", {4'000'000'000, 0}, 5, {0, 0}, 5, kSec, true},
      {"source_at_epoch", {0, 0}, 5, {4'000'000'000, 0}, 6, kSec, false},
      // Later than the destination can store: its copy got the latest time there is.
      {"beyond_the_latest_copied",
       {5'000'000'000, 0},
       5,
       kExfatLatest,
       5,
       10'000'000,
       false,
       kExfatLatest},
      {"beyond_the_latest_other_size",
       {5'000'000'000, 0},
       6,
       kExfatLatest,
       5,
       10'000'000,
       true,
       kExfatLatest},
      {"beyond_the_latest_copy_older",
       {5'000'000'000, 0},
       5,
       {4'000'000'000, 0},
       5,
       10'000'000,
       true,
       kExfatLatest},
      {"beyond_the_latest_nanoseconds",
       {5'000'000'000, 0},
       5,
       kExfatLatest,
       5,
       1,
       false,
       kExfatLatest},
  };
  for (const SRow& row : kRows) {
    SCOPED_TRACE(row.pszName);
    // Only the write time and size of each side are set; the rest of SFileAttr stays default.
    SFileAttr src;
    src.tWrite = row.tSrc;
    src.nSize = row.nSrcSize;
    SFileAttr dst;
    dst.tWrite = row.tDst;
    dst.nSize = row.nDstSize;
    SDestinationTraits traits;
    traits.nTimeStepNs = row.nStep;
    traits.tLatestWrite = row.tLatest;
    EXPECT_EQ(DestinationIsOlder(src, dst, traits), row.bOlder);
  }
}

// Folding is compared, not the folded text itself. The rows expect ASCII and the listed letters to
// fold alike, bytes that are not valid UTF-8 to be kept while letters around them still fold, and
// no normalization between composed and decomposed forms.
TEST(FoldCaseTest, NamesThatAreOneFileWhereCaseIsFolded) {
  // Spelled out in bytes: "été" and "ÉTÉ", "σοφ" and "Σοφ", "straße" and "STRAẞE",
  // and "é" composed and decomposed.
  const std::string kEteLower = "\xC3\xA9t\xC3\xA9";
  const std::string kEteUpper = "\xC3\x89T\xC3\x89";
  const std::string kSophLower = "\xCF\x83\xCE\xBF\xCF\x86";
  const std::string kSophUpper = "\xCE\xA3\xCE\xBF\xCF\x86";
  // The letters after the escapes are added separately because a C++ hex escape swallows every hex
  // digit that follows it, so "\x9Fe" would be read as a single escape.
  const std::string kStrasseLower = std::string("stra\xC3\x9F") + "e";
  const std::string kStrasseUpper = std::string("STRA\xE1\xBA\x9E") + "E";
  const std::string kInvalid = "\xFF\xFE";
  struct SRow {
    const char* pszName;
    std::string strA;
    std::string strB;
    bool bSame;
  };
  const SRow kRows[] = {
      {"ascii", "Readme.TXT", "README.txt", true},
      {"same_name", "readme.txt", "readme.txt", true},
      {"other_name", "a.txt", "b.txt", false},
      {"latin_accents", kEteLower, kEteUpper, true},
      {"greek", kSophLower, kSophUpper, true},
      {"sharp_s", kStrasseLower, kStrasseUpper, true},
      {"invalid_utf8_kept", kInvalid + "A", kInvalid + "a", true},
      {"invalid_bytes_differ", "\xFF", "\xFE", false},
      {"composed_and_decomposed", "\xC3\xA9", std::string("e") + "\xCC\x81", false},
  };
  for (const SRow& row : kRows) {
    SCOPED_TRACE(row.pszName);
    EXPECT_EQ(FoldCase(row.strA) == FoldCase(row.strB), row.bSame);
  }
}

// The rows expect control bytes to be shown as \x with two uppercase hex digits. That covers bytes
// below 0x20, 0x7F, and the two-byte C1 sequences that begin with 0xC2. Printable UTF-8, invalid
// bytes, other 0xC2 sequences and backslashes pass through unchanged.
TEST(PrintablePathTest, Table) {
  struct SRow {
    const char* pszName;
    std::string strPath;
    std::string strShown;
  };
  // The NUL row is built with an explicit length because a C string would stop at the NUL. The C1
  // row splits its literal so the hex escape cannot run into "2".
  const SRow kRows[] = {
      {"plain", "/data/notes.txt", "/data/notes.txt"},
      {"utf8_and_blanks", "/d/caf\xC3\xA9 \xE6\x96\x87.txt", "/d/caf\xC3\xA9 \xE6\x96\x87.txt"},
      {"invalid_utf8_kept", "/d/\xFF\xFE", "/d/\xFF\xFE"},
      {"line_ends", "a\r\nFiles-9", "a\\x0D\\x0AFiles-9"},
      {"terminal_sequence", "x\x1B]0;t\x07\x1B[2J", "x\\x1B]0;t\\x07\\x1B[2J"},
      {"tab_and_delete", "a\tb\x7F", "a\\x09b\\x7F"},
      {"nul_inside", std::string("a\0b", 3), "a\\x00b"},
      {"c1_control_in_utf8",
       "a\xC2\x9B"
       "2J",
       "a\\xC2\\x9B"
       "2J"},
      {"latin1_letter_after_c2_kept", "\xC2\xA9", "\xC2\xA9"},
      {"backslash_kept", "a\\x0A", "a\\x0A"},
  };
  for (const SRow& row : kRows) {
    SCOPED_TRACE(row.pszName);
    EXPECT_EQ(PrintablePath(row.strPath), row.strShown);
  }
}

}  // namespace
}  // namespace quillmere
