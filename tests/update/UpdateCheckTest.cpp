// The version record, the answer of the version service, the question's pause, the
// download and the replacement script. HTTP, the profile, the clock and the window are
// fakes; files are real, in a temporary folder.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/Fd.h"
#include "platform/File.h"
#include "platform/Process.h"
#include "tests/support/Signing.h"
#include "tests/support/StepClock.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"
#include "tests/update/UpdateFakes.h"
#include "update/ProgramVersion.h"
#include "update/UpdateCheck.h"

namespace quillmere {
namespace {

using test::CCannedHttp;
using test::CMemProfile;
using test::CRecordingUpdateHost;
using test::CScopedTempDir;
using test::CStepClock;
using test::FolderNames;
using test::OwnElfHeader;
using test::WaitFor;
using EAnswer = CRecordingUpdateHost::EAnswer;

// Canned answers are registered under these exact strings, and MakeCheck points every check at
// kQueryUrl, so an answer meant for the check must be set on this URL.
constexpr char kQueryUrl[] = "http://versions.test/ver/checkver.php?app=quillmere&uid=1";
// The download URL that every answer names; Downloaded() reports whether a check asked for it.
constexpr char kNewUrl[] = "http://versions.test/new/prog";
// The signature is looked for at the download URL with ".minisig" appended; the refused-download
// rows expect it as the second request, before the program itself.
constexpr char kSignatureUrl[] = "http://versions.test/new/prog.minisig";
// Starting time of the step clock; a decision made during a check is stored as the low 32 bits of
// this value.
constexpr std::int64_t kNow = 1'700'000'000;
// How long a script run by /bin/sh may take before its test gives up.
constexpr std::chrono::seconds kScriptTimeout{60};

// ---- The version record

TEST(ProgramVersion, SplitsItsPathIntoFolderAndName) {
  // One path per row, with the folder and the name it is expected to split into.
  struct SRow {
    const char* pszName;
    const char* pszPath;
    const char* pszDir;
    const char* pszExe;
  };
  // The folder keeps its trailing slash, and a path without any slash has an empty folder, so
  // folder plus name always gives back the path, even when the path is empty.
  const SRow arrRows[] = {
      {"folder and name", "/opt/tools/prog", "/opt/tools/", "prog"},
      {"name with dots", "/opt/tools/prog.v2.bin", "/opt/tools/", "prog.v2.bin"},
      {"root folder", "/prog", "/", "prog"},
      {"no folder", "prog", "", "prog"},
      {"unknown path", "", "", ""},
  };
  for (const SRow& row : arrRows) {
    SCOPED_TRACE(row.pszName);
    // The explicit path bypasses the running program's own file; the version text is not examined
    // by the split.
    const CProgramVersion version(row.pszPath, "1.0.0.0");
    EXPECT_EQ(version.m_strDir, row.pszDir);
    EXPECT_EQ(version.m_strExeName, row.pszExe);
    // The invariant every row checks: the two parts rebuild the path exactly.
    EXPECT_EQ(version.m_strDir + version.m_strExeName, row.pszPath);
  }
}

// Four words are joined with dots as plain decimal numbers, without padding; a missing version
// reads "Undef".
TEST(ProgramVersion, FormatsFourNumbersOrUndef) {
  EXPECT_EQ(FormatVersion(VersionWords{1, 2, 1, 1}), "1.2.1.1");
  EXPECT_EQ(FormatVersion(VersionWords{65535, 0, 10, 7}), "65535.0.10.7");
  EXPECT_EQ(FormatVersion(std::nullopt), "Undef");
}

// The default constructor describes the running program, which here is the test binary itself.
TEST(ProgramVersion, TheRunningProgramKnowsItsFileAndVersion) {
  const CProgramVersion version;
  EXPECT_EQ(version.m_strDir + version.m_strExeName, OwnProgramPath());
  // The folder ends in '/', so appending the name gives a full path.
  EXPECT_EQ(version.m_strDir.back(), '/');
  // The build compiles the project's version in.
  EXPECT_EQ(version.m_strVersion, FormatVersion(CompiledVersion()));
  // "Undef" here would mean the compiled-in version could not be formatted as four numbers.
  EXPECT_NE(version.m_strVersion, "Undef");
}

// ---- The rules

TEST(UpdateRules, QueryUrlCarriesTheIdInUpperCaseHex) {
  // The id is appended as "&uid=" and upper-case hex without leading zeros: 0x00ABCDEF becomes
  // "ABCDEF".
  EXPECT_EQ(BuildQueryUrl("http://h/ver/checkver.php?app=quillmere", 0x00ABCDEF),
            "http://h/ver/checkver.php?app=quillmere&uid=ABCDEF");
  // The base is taken as it stands, and the largest 32-bit id needs all eight digits.
  EXPECT_EQ(BuildQueryUrl("b", 0xFFFFFFFF), "b&uid=FFFFFFFF");
  // Percent signs in the base stay as they are: it is never used as a format.
  EXPECT_EQ(BuildQueryUrl("http://h/%s%n?a=%d", 1), "http://h/%s%n?a=%d&uid=1");
}

// The whole text is pinned, CR LF line ends and spacing included, with the own version first and
// the announced one second.
TEST(UpdateRules, QuestionText) {
  EXPECT_EQ(UpdateQuestionText("1.0.0.0", "1.2.0.0"),
            "There is a new version available !\r\n\r\nYour version: 1.0.0.0\r\n"
            "Last version:1.2.0.0\r\n\r\nWhould you like to update now ?");
}

// IsExecutableFor accepts a header only if it is an ELF program whose class, byte order, type and
// machine all match the reference header.
TEST(UpdateRules, RecognisesProgramsOfThisMachineOnly) {
  const std::string strOwn = OwnElfHeader();
  // Twenty bytes reach the end of the two-byte machine field at offsets 18 and 19.
  ASSERT_GE(strOwn.size(), 20u);
  // A copy of the own header with a single byte changed, so each row differs from the accepted
  // header in one field only.
  auto patched = [&](std::size_t nOffset, char c) {
    std::string strHeader = strOwn;
    strHeader[nOffset] = c;
    return strHeader;
  };
  struct SRow {
    const char* pszName;
    std::string strHeader;
    bool bAccepted;
  };
  // ELF byte 5 gives the byte order, 1 meaning little-endian; it decides which byte of the machine
  // field (18 or 19) and of the type field (16 or 17) is the low one the rows patch.
  const bool bLittle = strOwn[5] == 1;
  const SRow arrRows[] = {
      {"a program like this one", strOwn, true},
      {"another class (32/64 bit)", patched(4, strOwn[4] == 1 ? 2 : 1), false},
      {"another byte order", patched(5, bLittle ? 2 : 1), false},
      {"another machine",
       patched(bLittle ? 18 : 19, static_cast<char>(strOwn[bLittle ? 18 : 19] ^ 0x40)), false},
      {"an object file, not a program", patched(bLittle ? 16 : 17, 1), false},
      {"a Windows program", "MZ" + std::string(62, '\0'), false},
      {"a web page", "<!DOCTYPE html><html><body>Not found</body></html>", false},
      {"a header cut short", strOwn.substr(0, 19), false},
  };
  // Each row is checked against this program's own header.
  for (const SRow& row : arrRows) {
    SCOPED_TRACE(row.pszName);
    EXPECT_EQ(IsExecutableFor(row.strHeader, strOwn), row.bAccepted);
  }
  // With a reference that is no ELF header, even a real program header is refused.
  EXPECT_FALSE(IsExecutableFor(strOwn, "#!/bin/sh\necho not a program\n"));
}

// DecideUpdate turns the answer and the facts about the running program into None, Ask or Update,
// carrying the announced version and URL when it acts.
TEST(UpdateRules, DecisionNamesTheAnnouncedVersionAndWhereItIs) {
  // Seconds in a day; the rows place the last question one and four days before now.
  constexpr std::uint32_t kDay = 86400;
  // Used as facts.nNow, so the last-request times in the rows are relative to it.
  constexpr std::uint32_t kToday = 1'700'000'000;
  // Updatable has both a replaceable file and a key; the other two ways each remove one.
  enum class EWay { Updatable, NotReplaceable, NoKey };
  struct SRow {
    const char* pszName;
    std::string strVersion;  // announced
    const char* pszAskFlag;
    const char* pszOwnVersion;
    EWay eWay;
    std::uint32_t nLastRequest;
    EUpdateAction eAction;
  };
  // Update needs an ask flag of 0 and an announced version that parses as four numbers and is
  // strictly newer; anything older, equal in number but different in text, or unparsable asks
  // instead, whatever the flag. A question is held back for three days after the last one, while
  // an update without question ignores that time. A file that cannot be replaced or a missing key
  // always gives None.
  const SRow kRows[] = {
      {"asks", "2.0.0.0", "1", "1.0.0.0", EWay::Updatable, 0, EUpdateAction::Ask},
      {"updates without asking", "2.0.0.0", "0", "1.0.0.0", EWay::Updatable, 0,
       EUpdateAction::Update},
      {"up to date", "1.0.0.0", "1", "1.0.0.0", EWay::Updatable, 0, EUpdateAction::None},
      {"cannot be replaced", "2.0.0.0", "1", "1.0.0.0", EWay::NotReplaceable, 0,
       EUpdateAction::None},
      {"no key to check a release", "2.0.0.0", "0", "1.0.0.0", EWay::NoKey, 0, EUpdateAction::None},
      {"asked yesterday", "2.0.0.0", "1", "1.0.0.0", EWay::Updatable, kToday - kDay,
       EUpdateAction::None},
      {"asked four days ago", "2.0.0.0", "1", "1.0.0.0", EWay::Updatable, kToday - 4 * kDay,
       EUpdateAction::Ask},
      {"no question needed, asked yesterday", "2.0.0.0", "0", "1.0.0.0", EWay::Updatable,
       kToday - kDay, EUpdateAction::Update},
      // Numbers compare as numbers, not as text.
      {"newer in the second number", "1.10.0.0", "0", "1.9.0.0", EWay::Updatable, 0,
       EUpdateAction::Update},
      {"newer in the last number", "1.0.0.1", "0", "1.0.0.0", EWay::Updatable, 0,
       EUpdateAction::Update},
      // Back to an older release: never without the user's Yes.
      {"older, ask flag 0", "0.9.0.0", "0", "1.0.0.0", EWay::Updatable, 0, EUpdateAction::Ask},
      {"older by text order only newer", "1.9.0.0", "0", "1.10.0.0", EWay::Updatable, 0,
       EUpdateAction::Ask},
      {"older, ask flag 0, asked yesterday", "0.9.0.0", "0", "1.0.0.0", EWay::Updatable,
       kToday - kDay, EUpdateAction::None},
      {"same numbers, other text", "01.0.0.0", "0", "1.0.0.0", EWay::Updatable, 0,
       EUpdateAction::Ask},
      {"three numbers", "2.0.0", "0", "1.0.0.0", EWay::Updatable, 0, EUpdateAction::Ask},
      {"five numbers", "2.0.0.0.0", "0", "1.0.0.0", EWay::Updatable, 0, EUpdateAction::Ask},
      {"a number beyond 32 bits", "4294967296.0.0.0", "0", "1.0.0.0", EWay::Updatable, 0,
       EUpdateAction::Ask},
      {"a blank after the version", "2.0.0.0 ", "0", "1.0.0.0", EWay::Updatable, 0,
       EUpdateAction::Ask},
      {"own version undefined", "2.0.0.0", "0", "Undef", EWay::Updatable, 0, EUpdateAction::Ask},
  };
  // Each row rebuilds an answer of four ';'-terminated fields around its version and ask flag.
  for (const SRow& row : kRows) {
    SCOPED_TRACE(row.pszName);
    const std::string strAnswer =
        "LastVer;" + row.strVersion + ";" + row.pszAskFlag + ";http://h/new;";
    SUpdateFacts facts;
    facts.strAnswer = strAnswer;
    facts.strOwnVersion = row.pszOwnVersion;
    // The facts are filled field by field; any left at its default would change the rows' outcome.
    facts.bReplaceable = row.eWay != EWay::NotReplaceable;
    facts.bSignatureKey = row.eWay != EWay::NoKey;
    facts.nLastRequest = row.nLastRequest;
    facts.nNow = kToday;
    const SUpdateDecision decision = DecideUpdate(facts);
    EXPECT_EQ(decision.eAction, row.eAction);
    // The version and URL are only meaningful when the decision acts.
    if (row.eAction != EUpdateAction::None) {
      EXPECT_EQ(decision.strLastVersion, row.strVersion);
      EXPECT_EQ(decision.strUrl, "http://h/new");
    }
  }
  // The same answer without the ';' after the URL is refused, even though a newer version and a
  // Yes-free flag would otherwise lead to an update.
  SUpdateFacts cut;
  cut.strAnswer = "LastVer;2.0.0.0;1;http://h/new";
  cut.strOwnVersion = "1.0.0.0";
  cut.bReplaceable = cut.bSignatureKey = true;
  EXPECT_EQ(DecideUpdate(cut).eAction, EUpdateAction::None) << "URL unended";
}

// A version text is exactly four dot-separated decimal numbers, each within 32 bits; leading zeros
// are read away ("007" is 7).
TEST(UpdateRules, VersionTexts) {
  // Four plain numbers come back as the same four words.
  EXPECT_EQ(ParseVersionText("1.2.3.4"), (VersionWords{1, 2, 3, 4}));
  // The largest 32-bit word, a number above 16 bits and leading zeros are all taken.
  EXPECT_EQ(ParseVersionText("4294967295.0.65536.007"), (VersionWords{4294967295u, 0, 65536, 7}));
  // Any empty part, extra or missing part, sign, blank, line end, value of 2^32 or more, or other
  // separator makes the whole text unreadable.
  for (const char* pszText : {"", "Undef", "1.2.3", "1.2.3.4.5", "1..3.4", ".1.2.3", "1.2.3.4.",
                              "1.2.3.-4", "1.2.3.+4", " 1.2.3.4", "1.2.3.4 ", "1.2.3.4\n",
                              "1.2.3.4294967296", "1.2.3.99999999999999999999", "1,2,3,4"}) {
    // The trace shows the text, so a failing row is found at once.
    SCOPED_TRACE(pszText);
    EXPECT_EQ(ParseVersionText(pszText), std::nullopt);
  }
  EXPECT_TRUE(IsNewerVersion("2.0.0.0", "1.99.99.99"));
  EXPECT_FALSE(IsNewerVersion("1.0.0.0", "1.0.0.0"));
  EXPECT_FALSE(IsNewerVersion("0.9.9.9", "1.0.0.0"));
  // Nothing is newer than an undefined own version, which is why DecideUpdate then asks.
  EXPECT_FALSE(IsNewerVersion("2.0.0.0", "Undef"));
}

// The signed comment must carry "version:" followed by exactly the announced version as one whole
// word, once.
TEST(UpdateRules, TrustedCommentMustNameTheAnnouncedVersion) {
  // One trusted comment, the announced version, and whether the comment is expected to name it.
  struct SRow {
    const char* pszName;
    const char* pszComment;
    const char* pszVersion;
    bool bNamed;
  };
  // Words are separated by blanks or tabs; a longer or shorter version, a prefix to the keyword, a
  // blank after the colon, or a second version word, even an identical one, all fail, as does an
  // empty announced version.
  const SRow arrRows[] = {
      {"as the release script signs", "version:1.2.3.4 file:quillmere timestamp:1", "1.2.3.4",
       true},
      {"alone", "version:1.2.3.4", "1.2.3.4", true},
      {"between tabs", "timestamp:1\tversion:1.2.3.4\tfile:q", "1.2.3.4", true},
      {"another version", "version:1.2.3.3 file:quillmere", "1.2.3.4", false},
      {"a longer version", "version:1.2.3.45", "1.2.3.4", false},
      {"a prefix of the version", "version:1.2.3", "1.2.3.4", false},
      {"inside another word", "myversion:1.2.3.4", "1.2.3.4", false},
      {"with a blank after the colon", "version: 1.2.3.4", "1.2.3.4", false},
      {"two versions", "version:1.2.3.4 version:0.1.0.0", "1.2.3.4", false},
      {"the same version twice", "version:1.2.3.4 version:1.2.3.4", "1.2.3.4", false},
      {"minisign's default comment", "timestamp:1700000000\tfile:quillmere\thashed", "1.2.3.4",
       false},
      {"empty comment", "", "1.2.3.4", false},
      {"empty version announced", "version:", "", false},
  };
  // Each comment is matched against its row's announced version.
  for (const SRow& row : arrRows) {
    SCOPED_TRACE(row.pszName);
    EXPECT_EQ(TrustedCommentNamesVersion(row.pszComment, row.pszVersion), row.bNamed);
  }
}

// Folders under /usr, /bin, /sbin, /opt and /snap, matched as whole path parts, count as system
// folders, with or without the trailing slash; a look-alike such as /usrlocal/ or /usr/bin below a
// home folder does not, and neither does an empty folder.
TEST(UpdateRules, ProgramsInSystemFoldersBelongToThePackageManager) {
  struct SRow {
    const char* pszFolder;
    bool bSystem;
  };
  // One folder per row and whether it counts as a system folder.
  const SRow arrRows[] = {
      {"/usr/bin/", true},
      {"/usr/local/bin/", true},
      {"/usr/games/", true},
      {"/usr/lib/quillmere/", true},
      {"/bin/", true},
      {"/sbin/", true},
      {"/usr/sbin/", true},
      {"/opt/quillmere/bin/", true},
      {"/opt/", true},
      {"/snap/bin/", true},
      {"/usr/bin", true},
      {"/home/ann/bin/", false},
      {"/home/ann/.local/bin/", false},
      {"/tmp/q/", false},
      {"/srv/tools/", false},
      {"/usrlocal/", false},
      {"/optional/", false},
      {"/home/ann/usr/bin/", false},
      {"", false},
  };
  // The folder is the trace, so a failing row names itself.
  for (const SRow& row : arrRows) {
    SCOPED_TRACE(row.pszFolder);
    EXPECT_EQ(InSystemFolder(row.pszFolder), row.bSystem);
  }
}

// The shell script must start with its interpreter line, wait while the old process still exists,
// move the download over the program, start it in the background and then remove itself and its
// folder.
TEST(UpdateRules, ShellScriptQuotesNamesAndWaitsForTheProgram) {
  // Program name, private folder and the process id the script waits for.
  const std::string strPlain = UpdaterScriptText("prog", ".quillmere-update-Ab12Cd", 4242);
  // The interpreter line has to be the very first bytes.
  EXPECT_EQ(strPlain.rfind("#!/bin/sh\n", 0), 0u);
  // kill -0 only tests whether the process exists, so the loop ends once the old program has gone.
  EXPECT_NE(strPlain.find("while kill -0 4242 2>/dev/null; do\n"), std::string::npos);
  // The download is "Upd" plus the program name inside the private folder; "--" keeps a name
  // starting with '-' from being read as an option.
  EXPECT_NE(strPlain.find("if ! mv -f -- '.quillmere-update-Ab12Cd/Updprog' 'prog'; then\n"),
            std::string::npos);
  // The program is started from the folder the script runs in, and the cleanup only follows that
  // start.
  EXPECT_NE(strPlain.find("./'prog' &\nrm -f -- '.quillmere-update-Ab12Cd/updater.bat'\n"
                          "rmdir -- '.quillmere-update-Ab12Cd'\n"),
            std::string::npos)
      << strPlain;
  // A blank stays inside the word; a single quote ends it, is escaped, and it goes on.
  const std::string strOdd = UpdaterScriptText("it's my prog", "d", 1);
  // Inside single quotes a blank is literal; each single quote in a name becomes '\'' so the word
  // can go on.
  EXPECT_NE(strOdd.find("mv -f -- 'd/Updit'\\''s my prog' 'it'\\''s my prog'"), std::string::npos)
      << strOdd;
}

// The Windows script copies until the copy succeeds, deletes the download, starts the program and
// deletes itself; the exact text, with its double blank after copy, is pinned.
TEST(UpdateRules, WindowsScriptText) {
  EXPECT_EQ(WindowsUpdaterScriptText("prog.exe"),
            ":start\r\ncopy  Updprog.exe prog.exe\r\nif not %errorlevel% == 0 goto start\r\n"
            "del Updprog.exe\r\nprog.exe\r\ndel updater.bat");
  // Names the interpreter would split are quoted, so the copy can succeed.
  EXPECT_EQ(WindowsUpdaterScriptText("my prog.exe"),
            ":start\r\ncopy  \"Updmy prog.exe\" \"my prog.exe\"\r\n"
            "if not %errorlevel% == 0 goto start\r\ndel \"Updmy prog.exe\"\r\n"
            "\"my prog.exe\"\r\ndel updater.bat");
  // An ampersand is quoted as well, while a plain name such as prog.exe stays bare.
  EXPECT_EQ(WindowsUpdaterScriptText("a&b.exe"),
            ":start\r\ncopy  \"Upda&b.exe\" \"a&b.exe\"\r\nif not %errorlevel% == 0 goto start\r\n"
            "del \"Upda&b.exe\"\r\n\"a&b.exe\"\r\ndel updater.bat");
}

// ---- One check against canned answers

class UpdateCheckTest : public ::testing::Test {
 protected:
  // The fake program begins with this test binary's own ELF header, so downloads built the same
  // way pass the machine check.
  void SetUp() override {
    m_strOwnHeader = OwnElfHeader();
    // An empty header would make every program row meaningless.
    ASSERT_FALSE(m_strOwnHeader.empty());
    // The folder keeps a trailing slash, as CProgramVersion splits it.
    m_strDir = m_tmp.Path() + "/";
    // The running program's content is checked later to prove it was never written to.
    test::WriteFile(m_strDir + "prog", m_strOwnHeader + "the running program");
    // Mode 0750 is what a stored download must copy.
    ASSERT_EQ(::chmod((m_strDir + "prog").c_str(), 0750), 0);
  }

  // The services are copied from the fixture's shared pointers at this call, so a row that swaps
  // m_pHttp, m_pProfile or m_pClock must do so before it calls MakeCheck.
  std::unique_ptr<CUpdateCheck> MakeCheck(IUpdateHost& host,
                                          const std::string& strVersion = "1.0.0.0") {
    // The check trusts only the fixture's key, given as its public key line.
    return std::make_unique<CUpdateCheck>(
        CUpdateCheck::SProgram{m_strDir, "prog", strVersion, "prog", m_key.PublicKeyLine()},
        kQueryUrl, SUpdateServices{m_pHttp, m_pProfile, m_pClock}, host);
  }

  // The answer of the service, and a new program at kNewUrl with its signature for the
  // announced version.
  void Answer(const std::string& strAnswer) {
    // The answer, the program at kNewUrl, and a matching signature are all registered, so a caller
    // only overrides what its case changes.
    m_pHttp->Set(kQueryUrl, CCannedHttp::Body(strAnswer));
    // The same bytes NewProgram gives are always served, so the signature below fits them.
    m_pHttp->Set(kNewUrl, CCannedHttp::Body(NewProgram()));
    // The first field, the keyword, is skipped; the second is taken as the version to sign for.
    std::size_t nPos = 0;
    NextField(strAnswer, nPos);
    // An answer without a second field gets no signature; the check must stop before asking for
    // one in that case.
    if (const std::optional<std::string> strVersion = NextField(strAnswer, nPos)) {
      // Signed for the announced version, so the trusted comment names the version the check
      // expects.
      m_pHttp->Set(kSignatureUrl, CCannedHttp::Body(m_key.SignRelease(NewProgram(), *strVersion)));
    }
  }
  // The own header keeps the header check content; the text after it marks the new program.
  std::string NewProgram() const { return m_strOwnHeader + "the new program"; }

  // The names of the updates' private folders in the program's folder.
  std::vector<std::string> UpdateFolders() const {
    // Only names that start with the prefix are kept.
    std::vector<std::string> arrFolders;
    for (const std::string& strName : FolderNames(m_strDir)) {
      // rfind from position 0 tests for a prefix only.
      if (strName.rfind(kUpdateFolderPrefix, 0) == 0) arrFolders.push_back(strName);
    }
    // The names are returned in the order FolderNames listed them.
    return arrFolders;
  }
  // What a check that succeeded left for its script, which no test here runs.
  void RemoveUpdateFolders() const {
    // Removing these keeps a successful row from leaving a folder that the next row's folder
    // listing would count.
    for (const std::string& strName : UpdateFolders())
      std::filesystem::remove_all(m_strDir + strName);
  }

  // Whether the program itself was requested, whatever came back.
  bool Downloaded() const {
    // The fake records every URL asked for, in order.
    const std::vector<std::string> arrUrls = m_pHttp->Urls();
    // True once kNewUrl appears anywhere in the recorded requests.
    return std::find(arrUrls.begin(), arrUrls.end(), kNewUrl) != arrUrls.end();
  }

  // Each test gets its own temporary program folder.
  CScopedTempDir m_tmp;
  // The program folder with its trailing slash.
  std::string m_strDir;
  // The running program's own ELF header, read in SetUp.
  std::string m_strOwnHeader;
  // A fresh key pair per test; signatures made with any other key must be refused.
  const test::CTestReleaseKey m_key;  // the key the program trusts
  // Rows that need a clean request log replace this pointer before MakeCheck.
  std::shared_ptr<CCannedHttp> m_pHttp = std::make_shared<CCannedHttp>();
  // Rows that need no stored decision replace this pointer before MakeCheck.
  std::shared_ptr<CMemProfile> m_pProfile = std::make_shared<CMemProfile>();
  // The clock begins at kNow for every test.
  std::shared_ptr<CStepClock> m_pClock = std::make_shared<CStepClock>(kNow);
};

// How a single check reacts to each service answer: nothing, a question (always answered No here),
// or a download that ends in a close request.
TEST_F(UpdateCheckTest, ActsOnTheServiceAnswer) {
  // The URL field with its ending ';'.
  const std::string strUrlField = std::string(kNewUrl) + ";";
  // The download URL's ";" lies beyond the first 1024 bytes.
  const std::string strCutAnswer =
      "LastVer;2.0.0.0;0;" + std::string(kNewUrl) + "?" + std::string(1100, 'p') + ";";
  enum class EDoes { Nothing, Asks, Downloads };
  struct SRow {
    const char* pszName;
    std::optional<std::string> strAnswer;  // nothing: the service cannot be reached
    const char* pszOwnVersion;
    EDoes eDoes;
  };
  // The keyword must match in case and stand at the very start; an ask flag of 0, -0, an empty
  // field or a non-number means no question, while " +7" or 2^32 asks; bytes after the fourth ';'
  // are ignored.
  const SRow arrRows[] = {
      {"no service", std::nullopt, "1.0.0.0", EDoes::Nothing},
      {"empty answer", "", "1.0.0.0", EDoes::Nothing},
      {"keyword in other case", "lastver;2.0.0.0;0;" + strUrlField, "1.0.0.0", EDoes::Nothing},
      {"blank before keyword", " LastVer;2.0.0.0;0;" + strUrlField, "1.0.0.0", EDoes::Nothing},
      {"line end before keyword", "\r\nLastVer;2.0.0.0;0;" + strUrlField, "1.0.0.0",
       EDoes::Nothing},
      {"web page", "<html><body>Not Found</body></html>", "1.0.0.0", EDoes::Nothing},
      {"same version", "LastVer;1.0.0.0;1;" + strUrlField, "1.0.0.0", EDoes::Nothing},
      {"same version and blank", "LastVer;1.0.0.0 ;1;" + strUrlField, "1.0.0.0", EDoes::Asks},
      {"older version", "LastVer;0.9.0.0;1;" + strUrlField, "1.0.0.0", EDoes::Asks},
      {"older version, ask flag 0", "LastVer;0.9.0.0;0;" + strUrlField, "1.0.0.0", EDoes::Asks},
      {"not four numbers, ask flag 0", "LastVer;2.0.0;0;" + strUrlField, "1.0.0.0", EDoes::Asks},
      {"own version undefined", "LastVer;1.0.0.0;1;" + strUrlField, "Undef", EDoes::Asks},
      {"own version undefined, ask flag 0", "LastVer;1.0.0.0;0;" + strUrlField, "Undef",
       EDoes::Asks},
      {"ask flag 0", "LastVer;2.0.0.0;0;" + strUrlField, "1.0.0.0", EDoes::Downloads},
      {"ask flag -0", "LastVer;2.0.0.0;-0;" + strUrlField, "1.0.0.0", EDoes::Downloads},
      {"ask flag not a number", "LastVer;2.0.0.0;yes;" + strUrlField, "1.0.0.0", EDoes::Downloads},
      {"ask flag empty", "LastVer;2.0.0.0;;" + strUrlField, "1.0.0.0", EDoes::Downloads},
      {"ask flag with blank and sign", "LastVer;2.0.0.0; +7;" + strUrlField, "1.0.0.0",
       EDoes::Asks},
      {"ask flag beyond 32 bits", "LastVer;2.0.0.0;4294967296;" + strUrlField, "1.0.0.0",
       EDoes::Asks},
      {"bytes after the fourth field", "LastVer;2.0.0.0;0;" + strUrlField + "more;", "1.0.0.0",
       EDoes::Downloads},
      {"last ; missing", "LastVer;2.0.0.0;0;" + std::string(kNewUrl), "1.0.0.0", EDoes::Nothing},
      {"third field unended", "LastVer;2.0.0.0;0", "1.0.0.0", EDoes::Nothing},
      {"longer than 1024 bytes", "LastVer;2.0.0.0;0;" + strUrlField + std::string(3000, 'x'),
       "1.0.0.0", EDoes::Downloads},
      {"field cut at 1024 bytes", strCutAnswer, "1.0.0.0", EDoes::Nothing},
  };
  // The fakes are rebuilt per row, so no row sees another's requests or stored decision.
  for (const SRow& row : arrRows) {
    SCOPED_TRACE(row.pszName);
    // Replaced before Answer and MakeCheck, so both use this row's fake.
    m_pHttp = std::make_shared<CCannedHttp>();
    // A fresh profile means no earlier question holds this row's question back.
    m_pProfile = std::make_shared<CMemProfile>();
    // Without an answer the query URL has nothing registered, which stands for an unreachable
    // service.
    if (row.strAnswer) Answer(*row.strAnswer);
    // A No keeps the asking rows from downloading.
    CRecordingUpdateHost host(EAnswer::No);
    std::unique_ptr<CUpdateCheck> pCheck = MakeCheck(host, row.pszOwnVersion);
    // Runs the whole check on this thread, so everything below is final.
    pCheck->UpdateThreadProc();

    // The check reports it has ended on every path, success or not.
    EXPECT_TRUE(pCheck->Ended());
    // One question exactly for the asking rows, none otherwise.
    EXPECT_EQ(host.Questions().size(), row.eDoes == EDoes::Asks ? 1u : 0u);
    // Only rows that decide to update ask for the program.
    EXPECT_EQ(Downloaded(), row.eDoes == EDoes::Downloads);
    // A close request follows only a complete, accepted download.
    EXPECT_EQ(host.CloseRequests(), row.eDoes == EDoes::Downloads ? 1 : 0);
    // A decision is recorded whenever one was made.
    EXPECT_EQ(m_pProfile->Find(kProfileUpdateRequest).has_value(), row.eDoes != EDoes::Nothing);
    // The kept answer never grows beyond kAnswerSize, however long the service's answer is.
    EXPECT_LE(pCheck->m_szBuffer.size(), kAnswerSize);
    // When the service answered, the query was the first request and was sent with the program's
    // agent name.
    if (row.strAnswer) {
      // At least the query itself must have been recorded.
      ASSERT_FALSE(m_pHttp->Urls().empty());
      // The query comes before any signature or program request.
      EXPECT_EQ(m_pHttp->Urls().front(), kQueryUrl);
      // The agent name is the fourth SProgram field, "prog".
      EXPECT_EQ(m_pHttp->Agents().front(), "prog");
    }
    // A downloading row leaves a private folder behind; it is removed before the next row.
    RemoveUpdateFolders();
  }
}

// The host receives the question text that names the own version and the announced one.
TEST_F(UpdateCheckTest, QuestionNamesBothVersions) {
  // Ask flag 1 with a newer version, so a question is due.
  Answer("LastVer;2.1.0.7;1;" + std::string(kNewUrl) + ";");
  // The No keeps this test from downloading anything.
  CRecordingUpdateHost host(EAnswer::No);
  // The own version is passed explicitly, so the expected text is known.
  MakeCheck(host, "1.0.0.0")->UpdateThreadProc();
  // Exactly one question is asked.
  ASSERT_EQ(host.Questions().size(), 1u);
  // Same text as UpdateQuestionText with the own version first.
  EXPECT_EQ(host.Questions()[0], UpdateQuestionText("1.0.0.0", "2.1.0.7"));
}

// A question waits until now minus the stored time reaches 259200 seconds, three days; the stored
// time is the clock's low 32 bits.
TEST_F(UpdateCheckTest, QuestionWaitsThreeDaysAfterADecision) {
  // The clock value, the stored time if any, and whether a question is expected.
  struct SRow {
    const char* pszName;
    std::int64_t tNow;
    std::optional<std::uint32_t> nLastRequest;
    bool bAsked;
  };
  // A stored time ahead of now, by an hour or by more than three days, keeps the question back. At
  // 0x1'0000'1000 the low bits are 0x1000 and the stored value is those bits minus 345600,
  // wrapped; the row expects the gap to read as 345600, so a question follows.
  const SRow arrRows[] = {
      {"never asked", kNow, std::nullopt, true},
      {"asked a day ago", kNow, kNow - 86400, false},
      {"one second short of three days", kNow, kNow - 259199, false},
      {"exactly three days", kNow, kNow - 259200, true},
      {"long ago", kNow, 1000, true},
      {"clock set back an hour", kNow, kNow + 3600, false},
      {"clock set back beyond three days", kNow, kNow + 400000, false},
      // Low 32 bits of the clock past 2^31.
      {"after 2038, never asked", 0x9000'0000LL, std::nullopt, true},
      {"after 2038, asked a day ago", 0x9000'0000LL, 0x9000'0000u - 86400, false},
      {"across 2^32, four days on", 0x1'0000'1000LL,
       static_cast<std::uint32_t>(0x1'0000'1000LL - 4LL * 86400), true},
  };
  // Each row needs its own profile and clock, set before MakeCheck copies them.
  for (const SRow& row : arrRows) {
    SCOPED_TRACE(row.pszName);
    m_pProfile = std::make_shared<CMemProfile>();
    // A fresh clock per row, at the row's own time.
    m_pClock = std::make_shared<CStepClock>(row.tNow);
    // Rows without a stored time leave the profile empty.
    if (row.nLastRequest)
      m_pProfile->WriteInt(kProfileSection, kProfileUpdateRequest, *row.nLastRequest);
    // Ask flag 1 with a newer version, so only the waiting rule decides.
    Answer("LastVer;2.0.0.0;1;" + std::string(kNewUrl) + ";");
    // Answered No, so the check never goes on to download.
    CRecordingUpdateHost host(EAnswer::No);
    // The check runs on this thread and is done when the call returns.
    MakeCheck(host)->UpdateThreadProc();
    // The question appears exactly when the waiting rule allows it.
    EXPECT_EQ(host.Questions().size(), row.bAsked ? 1u : 0u);
    // No records the decision; an unasked check leaves the stored time alone.
    const std::optional<std::uint32_t> nStored = m_pProfile->Find(kProfileUpdateRequest);
    // An asked row stores the clock's low 32 bits; an unasked one keeps its seeded value, or none.
    EXPECT_EQ(nStored,
              row.bAsked ? std::optional(static_cast<std::uint32_t>(row.tNow)) : row.nLastRequest);
    // A No never leads to the program's download.
    EXPECT_FALSE(Downloaded());
  }
}

// A Yes stores the decision time first, so even a failed download holds the next question back for
// three days.
TEST_F(UpdateCheckTest, YesRecordsTheDecisionBeforeTheDownload) {
  // Ask flag 1, so the host's Yes starts the download.
  Answer("LastVer;2.0.0.0;1;" + std::string(kNewUrl) + ";");
  // The program's URL now answers 404, so the download must fail.
  m_pHttp->Set(kNewUrl, CCannedHttp::Body("not found", 404));
  // The host says Yes to the question.
  CRecordingUpdateHost host(EAnswer::Yes);
  // The check runs to its end on this thread.
  MakeCheck(host)->UpdateThreadProc();
  // The question was asked before any download.
  EXPECT_EQ(host.Questions().size(), 1u);
  // The program was requested after the Yes.
  EXPECT_TRUE(Downloaded());
  // The download failed, and the question waits three days all the same.
  EXPECT_EQ(m_pProfile->Find(kProfileUpdateRequest), static_cast<std::uint32_t>(kNow));
  // No close request after a failed download.
  EXPECT_EQ(host.CloseRequests(), 0);
}

// A good download goes into a new private folder with the script; files at the program folder's
// own Updprog and script names are left untouched.
TEST_F(UpdateCheckTest, CompleteDownloadIsStoredAndTheScriptStarted) {
  // Files under the names an earlier version used are someone else's: they stay as they are.
  test::WriteFile(m_strDir + "Updprog", "old download, longer than the new one ...........");
  // An old script under the script name in the program folder itself.
  test::WriteFile(m_strDir + kUpdaterScript, "old script");
  // Ask flag 0 and a newer version: the check downloads without asking.
  Answer("LastVer;2.0.0.0;0;" + std::string(kNewUrl) + ";");
  // Built from an empty body; its length and pieces are replaced below.
  CCannedHttp::SResponse response = CCannedHttp::Body("");
  // The body arrives in pieces, the header split across them.
  const std::string strNew = NewProgram();
  // Content-Length must equal the body size for the download to be accepted.
  response.head.nContentLength = strNew.size();
  // Pieces of 3 and 14 bytes split the ELF header, so the header check must look at the assembled
  // start of the file.
  response.arrPieces = {strNew.substr(0, 3), strNew.substr(3, 14), strNew.substr(17)};
  // Registered after Answer, so it replaces the whole-body answer at kNewUrl.
  m_pHttp->Set(kNewUrl, response);
  // Default host; with ask flag 0 no question is asked.
  CRecordingUpdateHost host;
  // The check runs to its end on this thread.
  MakeCheck(host)->UpdateThreadProc();

  // Everything of the update lies in one new folder that only this user may enter.
  const std::vector<std::string> arrFolders = UpdateFolders();
  // Exactly one private folder is made.
  ASSERT_EQ(arrFolders.size(), 1u);
  // The folder name used in all checks below.
  const std::string& strFolder = arrFolders[0];
  // Names are compared in the order FolderNames gives; the two old files remain beside the new
  // folder.
  EXPECT_EQ(FolderNames(m_strDir),
            (std::vector<std::string>{strFolder, "Updprog", "prog", kUpdaterScript}));
  // Only the owner may enter the folder.
  EXPECT_EQ(PermissionBits(m_strDir + strFolder), 0700u);
  // The folder holds just the download and the script.
  EXPECT_EQ(FolderNames(m_strDir + strFolder),
            (std::vector<std::string>{"Updprog", kUpdaterScript}));
  // The download is stored byte for byte.
  EXPECT_EQ(test::ReadFile(m_strDir + strFolder + "/Updprog"), strNew);
  // Runs as the old one did.
  EXPECT_EQ(PermissionBits(m_strDir + strFolder + "/Updprog"), 0750u);
  // The script is written for the program's name, the folder's own name and this process's id.
  EXPECT_EQ(test::ReadFile(m_strDir + strFolder + "/" + kUpdaterScript),
            UpdaterScriptText("prog", strFolder, static_cast<long>(::getpid())));
  // The host is asked to start the script by its full path inside the folder.
  EXPECT_EQ(host.Started(), std::vector<std::string>{m_strDir + strFolder + "/" + kUpdaterScript});
  // After the script is started, the window is asked to close once.
  EXPECT_EQ(host.CloseRequests(), 1);
  // The running program is never written to; only the script replaces it.
  EXPECT_EQ(test::ReadFile(m_strDir + "prog"), m_strOwnHeader + "the running program");
  // The old download file keeps its longer content.
  EXPECT_EQ(test::ReadFile(m_strDir + "Updprog"),
            "old download, longer than the new one ...........");
  // The old script keeps its content too.
  EXPECT_EQ(test::ReadFile(m_strDir + kUpdaterScript), "old script");
}

// Every way a download can be refused leaves the program folder exactly as it was, starts nothing
// and asks for no close.
TEST_F(UpdateCheckTest, RefusedDownloadsLeaveNothingBehind) {
  // The program the good rows would serve.
  const std::string strNew = NewProgram();
  // Builds a canned reply with its own status, Content-Length, body pieces and transport outcome.
  auto response = [](long nStatus, std::optional<std::uint64_t> nLength,
                     std::vector<std::string> arrPieces,
                     EHttpOutcome eOutcome = EHttpOutcome::Completed) {
    // A reply built field by field, nothing taken from a default body.
    CCannedHttp::SResponse r;
    // Whether the transfer reports completion or failure.
    r.eOutcome = eOutcome;
    // Status and the declared Content-Length, which may be absent.
    r.head = {nStatus, nLength};
    // The body pieces as they arrive.
    r.arrPieces = std::move(arrPieces);
    // The finished reply.
    return r;
  };
  // A valid signature for whatever body a row serves, so those rows fail on a check other than the
  // signature.
  auto signature = [&](const std::string& strFile) {
    return CCannedHttp::Body(m_key.SignRelease(strFile, "2.0.0.0"));
  };
  // A copy of the program for another machine.
  std::string strOtherMachine = strNew;
  // Byte 18 holds the machine field's low byte in a little-endian header; flipping one bit names
  // another machine.
  strOtherMachine[18] = static_cast<char>(strOtherMachine[18] ^ 0x40);
  // A copy of the program that will differ in its last byte.
  std::string strChanged = strNew;
  // One bit of the last byte flipped, so the original signature no longer fits.
  strChanged.back() = static_cast<char>(strChanged.back() ^ 1);
  // A web page served in place of a program or a signature.
  const std::string strPage = "<html><body>Moved</body></html>";
  // A second key pair, which the check does not trust.
  const test::CTestReleaseKey otherKey;
  // The prehashed signature with its form switched to legacy, which makes it a valid
  // signature of the 64-byte digest: served as the program, only the header check stops it.
  std::string strSwitched = m_key.SignRelease(strNew, "2.0.0.0");
  {
    // The signature line follows the first, untrusted comment line of the minisign file.
    const std::size_t nStart = strSwitched.find('\n') + 1;
    // The signature line ends at the next newline.
    const std::size_t nEnd = strSwitched.find('\n', nStart);
    // The decoded line starts with the two-byte algorithm id; the prehashed form is "ED", the
    // legacy form "Ed".
    std::string strRaw = test::Base64Decode(strSwitched.substr(nStart, nEnd - nStart));
    // Byte 1 becomes 'd', so the prehashed form reads as legacy.
    strRaw[1] = 'd';
    // The changed signature line goes back between the unchanged lines.
    strSwitched.replace(nStart, nEnd - nStart, test::Base64Encode(strRaw));
  }
  // The program reply, the signature reply, and whether the program was asked for.
  struct SRow {
    const char* pszName;
    CCannedHttp::SResponse download;
    CCannedHttp::SResponse signature;
    // False where the signature already failed, so the program was never requested.
    bool bProgramFetched;  // whether the program itself was asked for
  };
  // The program must come with status 200, a Content-Length equal to the body, more than one byte
  // and at most kMaxDownload, and an ELF header for this machine; the signature must be by the
  // trusted key, name the announced version and stay within kMaxSignatureFile, with or without a
  // Content-Length.
  const SRow arrRows[] = {
      {"short body", response(200, 1000, {strNew}, EHttpOutcome::Failed), signature(strNew), true},
      {"short body the transport missed", response(200, strNew.size() + 1, {strNew}),
       signature(strNew), true},
      {"more than declared", response(200, 10, {strNew}), signature(strNew), true},
      // Signed, yet no program of ours.
      {"not a program", CCannedHttp::Body(strPage), signature(strPage), true},
      {"program for another machine", CCannedHttp::Body(strOtherMachine),
       signature(strOtherMachine), true},
      {"404 carrying a program", CCannedHttp::Body(strNew, 404), signature(strNew), true},
      {"no Content-Length", response(200, std::nullopt, {strNew}), signature(strNew), true},
      {"declared length 1", response(200, 1, {"\x7F"}), signature("\x7F"), true},
      {"declared length 0", response(200, 0, {}), signature(""), true},
      {"beyond 256 MiB", response(200, kMaxDownload + 1, {strNew}), signature(strNew), true},
      {"transfer broken off", response(200, strNew.size(), {strNew}, EHttpOutcome::Failed),
       signature(strNew), true},
      // The signature.
      {"program changed by one byte", CCannedHttp::Body(strChanged), signature(strNew), true},
      {"signature missing", CCannedHttp::Body(strNew), CCannedHttp::Body("not found", 404), false},
      {"signature by another key", CCannedHttp::Body(strNew),
       CCannedHttp::Body(otherKey.SignRelease(strNew, "2.0.0.0")), false},
      {"an older release's signature", CCannedHttp::Body(strNew),
       CCannedHttp::Body(m_key.SignRelease(strNew, "1.5.0.0")), false},
      {"signature is a web page", CCannedHttp::Body(strNew), CCannedHttp::Body(strPage), false},
      {"signature file oversized", CCannedHttp::Body(strNew),
       CCannedHttp::Body(m_key.SignRelease(strNew, "2.0.0.0") +
                         std::string(kMaxSignatureFile, '\n')),
       false},
      {"signature file oversized, no Content-Length", CCannedHttp::Body(strNew),
       response(200, std::nullopt, {std::string(kMaxSignatureFile, 'x'), "x"}), false},
      {"form switched, digest served as the program", CCannedHttp::Body(test::Blake2b512(strNew)),
       CCannedHttp::Body(strSwitched), true},
  };
  // Each row starts from a clean folder and a fresh request log.
  for (const SRow& row : arrRows) {
    SCOPED_TRACE(row.pszName);
    // What a row that failed kept is no concern of the next.
    RemoveUpdateFolders();
    // A fresh fake per row, before Answer and MakeCheck.
    m_pHttp = std::make_shared<CCannedHttp>();
    // Answer registers everything; the row then overrides the program and the signature.
    Answer("LastVer;2.0.0.0;0;" + std::string(kNewUrl) + ";");
    // The row's own program reply at kNewUrl.
    m_pHttp->Set(kNewUrl, row.download);
    // The row's own signature reply.
    m_pHttp->Set(kSignatureUrl, row.signature);
    // Default host; with ask flag 0 no question is asked.
    CRecordingUpdateHost host;
    // The check runs to its end on this thread.
    MakeCheck(host)->UpdateThreadProc();
    // The requests in the order they were made.
    const std::vector<std::string> arrUrls = m_pHttp->Urls();
    // The query and the signature request at least.
    ASSERT_GE(arrUrls.size(), 2u);
    // The signature is asked for before the program.
    EXPECT_EQ(arrUrls[1], kSignatureUrl);  // the signature comes first
    // The program is asked for only when the signature passed.
    EXPECT_EQ(Downloaded(), row.bProgramFetched);
    // Nothing but the running program remains: a refused download removes its private folder.
    EXPECT_EQ(FolderNames(m_strDir), std::vector<std::string>{"prog"});
    // No script was started.
    EXPECT_TRUE(host.Started().empty());
    // No close request after a refusal.
    EXPECT_EQ(host.CloseRequests(), 0);
  }
}

// A signature in the legacy form is taken, as long as its trusted comment names the announced
// version.
TEST_F(UpdateCheckTest, LegacySignatureIsAccepted) {
  // Ask flag 0 with a newer version, so the check downloads.
  Answer("LastVer;2.0.0.0;0;" + std::string(kNewUrl) + ";");
  // Replaces Answer's prehashed signature with a legacy one made by the trusted key.
  m_pHttp->Set(kSignatureUrl,
               CCannedHttp::Body(m_key.Sign(NewProgram(), "version:2.0.0.0 file:prog",
                                            EMinisignAlgorithm::Legacy)));
  // Default host; no question is asked.
  CRecordingUpdateHost host;
  // The check runs to its end on this thread.
  MakeCheck(host)->UpdateThreadProc();
  // A successful check leaves its private folder.
  const std::vector<std::string> arrFolders = UpdateFolders();
  // Exactly one private folder.
  ASSERT_EQ(arrFolders.size(), 1u);
  // The download is stored byte for byte.
  EXPECT_EQ(test::ReadFile(m_strDir + arrFolders[0] + "/Updprog"), NewProgram());
  // The window is asked to close once.
  EXPECT_EQ(host.CloseRequests(), 1);
}

// With an empty or unreadable public key no question is asked, no folder made and no download
// made.
TEST_F(UpdateCheckTest, WithoutAKeyNothingIsOfferedOrDownloaded) {
  Answer("LastVer;2.0.0.0;0;" + std::string(kNewUrl) + ";");
  // Both keys share one fake, so the last request recorded is this round's.
  for (const char* pszKey : {"", "RWnot-a-key"}) {
    // The key text is the trace.
    SCOPED_TRACE(pszKey);
    // A fresh host per key.
    CRecordingUpdateHost host;
    // Built by hand to pass the key text that MakeCheck would not.
    CUpdateCheck check(CUpdateCheck::SProgram{m_strDir, "prog", "1.0.0.0", "prog", pszKey},
                       kQueryUrl, SUpdateServices{m_pHttp, m_pProfile, m_pClock}, host);
    // The check runs to its end on this thread.
    check.UpdateThreadProc();
    // The service may be asked; it offers nothing.
    EXPECT_EQ(m_pHttp->Urls().back(), kQueryUrl);
    // No question without a key.
    EXPECT_TRUE(host.Questions().empty());
    // No folder was made.
    EXPECT_EQ(FolderNames(m_strDir), std::vector<std::string>{"prog"});
    // No close request.
    EXPECT_EQ(host.CloseRequests(), 0);
    // And the download itself refuses.
    EXPECT_FALSE(check.DownloadUpdate(kNewUrl, "2.0.0.0"));
  }
  // Across both keys the program was never requested.
  EXPECT_FALSE(Downloaded());
}

// When the script cannot be started, the private folder goes again and the window stays open.
TEST_F(UpdateCheckTest, ScriptThatCannotStartLeavesNothingAndKeepsTheWindow) {
  // Ask flag 0, so the check goes as far as starting the script.
  Answer("LastVer;2.0.0.0;0;" + std::string(kNewUrl) + ";");
  // Default host, changed below.
  CRecordingUpdateHost host;
  // Starts reported by the host fail.
  host.m_bStartWorks = false;
  // The check runs to its end on this thread.
  MakeCheck(host)->UpdateThreadProc();
  // The start was tried once.
  EXPECT_EQ(host.Started().size(), 1u);
  // The folder, download and script were all removed.
  EXPECT_EQ(FolderNames(m_strDir), std::vector<std::string>{"prog"});
  // No close request after a failed start.
  EXPECT_EQ(host.CloseRequests(), 0);
}

// ---- The update's files against another user of the program's folder

// The program lies in a folder everyone may write (sticky, as /tmp is), and another user
// has planted something under a name an update used to take. The check runs in a child
// that then ends, as the program would, and its script puts the release in place: the
// program becomes exactly the signed release, and nothing of the other user's is written
// to, followed or run.
TEST_F(UpdateCheckTest, NamesPlantedInTheProgramsFolderChangeNothing) {
  // A release that runs, so that the script's start of it does no harm.
  std::string strRelease;
  // A real program for this machine, so the script's start of it ends at once.
  ASSERT_TRUE(ReadWholeFile("/bin/true", &strRelease).Ok());
  // The header check runs on the first kElfHeaderSize bytes, as the check itself does.
  ASSERT_TRUE(IsExecutableFor(strRelease.substr(0, kElfHeaderSize), m_strOwnHeader));
  // Registered by hand: Answer would serve NewProgram, not this release.
  m_pHttp->Set(kQueryUrl, CCannedHttp::Body("LastVer;2.0.0.0;0;" + std::string(kNewUrl) + ";"));
  // The release itself at kNewUrl.
  m_pHttp->Set(kNewUrl, CCannedHttp::Body(strRelease));
  // A signature by the trusted key, naming the announced version.
  m_pHttp->Set(kSignatureUrl, CCannedHttp::Body(m_key.SignRelease(strRelease, "2.0.0.0")));
  // World-writable with the sticky bit, so others may create names here but not remove this user's
  // files.
  ASSERT_EQ(::chmod(m_tmp.Path().c_str(), 01777), 0);
  // Restored at the start of each row.
  const std::string strOldProgram = test::ReadFile(m_strDir + "prog");
  // A second folder, outside the program's, for the link targets.
  CScopedTempDir elsewhere;
  // A file a planted link points at.
  const std::string strVictim = elsewhere.Sub("victim");
  // Its content must never change.
  const std::string strVictimText = "the victim's own bytes\n";
  // A name that must never come to exist through a link.
  const std::string strNowhere = elsewhere.Sub("not-yet");
  // The planted file's content.
  const std::string strPlantedText = "planted by another user\n";
  // What the other user writes into a planted file once the release has been checked.
  const std::string strAttack = "#!/bin/sh\ntouch attacker-ran\n";
  // Only root can give the planted names to another user; otherwise they stay this one's.
  const bool bOtherOwner = ::geteuid() == 0;
  // The user id given to the planted names when running as root.
  constexpr uid_t kOtherUser = 65534;

  // The planted thing: a world-writable file, a link to a file, or a link to a name not yet taken.
  enum class EPlant { WritableFile, LinkToVictim, LinkToNowhere };
  // The case name, the planted name in the program folder, and its kind.
  struct SRow {
    const char* pszName;
    const char* pszPlanted;  // in the program's folder
    EPlant ePlant;
  };
  // Each row plants one thing under Updprog or the script's name.
  const SRow arrRows[] = {
      {"world-writable file at Upd<name>", "Updprog", EPlant::WritableFile},
      {"link at Upd<name> to a victim", "Updprog", EPlant::LinkToVictim},
      {"world-writable file at updater.bat", kUpdaterScript, EPlant::WritableFile},
      {"link at updater.bat to a victim", kUpdaterScript, EPlant::LinkToVictim},
      {"link at updater.bat to a name not yet taken", kUpdaterScript, EPlant::LinkToNowhere},
  };
  // Each row restores the program and the victim first.
  for (const SRow& row : arrRows) {
    SCOPED_TRACE(row.pszName);
    // A new file under the name: the previous row's started program may still be
    // running from the old one, which cannot be written then (ETXTBSY).
    test::WriteFile(m_strDir + "prog.new", strOldProgram);
    // Mode 0750, which the release must take on.
    ASSERT_EQ(::chmod((m_strDir + "prog.new").c_str(), 0750), 0);
    // The rename swaps in the restored program in one step.
    ASSERT_EQ(::rename((m_strDir + "prog.new").c_str(), (m_strDir + "prog").c_str()), 0);
    // The victim gets its own bytes again for each row.
    test::WriteFile(strVictim, strVictimText);
    // The planted name in the program folder.
    const std::string strPlanted = m_strDir + row.pszPlanted;
    // Closes itself when it goes out of scope or is reassigned.
    CFd attacker;  // the other user's handle on the file it planted
    // Plants this row's kind of thing.
    switch (row.ePlant) {
      // A planted file anyone may write.
      case EPlant::WritableFile:
        // The planted file gets its marker text.
        test::WriteFile(strPlanted, strPlantedText);
        // Anyone may write the planted file.
        ASSERT_EQ(::chmod(strPlanted.c_str(), 0666), 0);
        // The handle stays open so the file can be rewritten later, after the check.
        attacker = CFd(::open(strPlanted.c_str(), O_RDWR | O_CLOEXEC));
        // The handle must be open for the later rewrite.
        ASSERT_TRUE(attacker.IsOpen());
        break;
      // A link to the victim file.
      case EPlant::LinkToVictim:
        // A link at the planted name to the victim.
        ASSERT_EQ(::symlink(strVictim.c_str(), strPlanted.c_str()), 0);
        break;
      // A link to a name not yet taken.
      case EPlant::LinkToNowhere:
        // The link's target must never be created.
        ASSERT_EQ(::symlink(strNowhere.c_str(), strPlanted.c_str()), 0);
        break;
    }
    // Only as root is the owner changed.
    if (bOtherOwner) {
      // lchown changes the link itself, not what it points at.
      ASSERT_EQ(::lchown(strPlanted.c_str(), kOtherUser, kOtherUser), 0);
    }
    // Afterwards the folder must hold only the planted name and the program.
    std::vector<std::string> arrAfter{row.pszPlanted, "prog"};
    // Sorted, matching the order FolderNames lists names in.
    std::sort(arrAfter.begin(), arrAfter.end());
    // Whatever happens to the planted thing, it is checked as the other user left it.
    auto expectPlantedAsLeft = [&](const std::string& strText) {
      // Filled by lstat below.
      struct stat st {};
      // lstat looks at the link itself rather than its target.
      ASSERT_EQ(::lstat(strPlanted.c_str(), &st), 0);
      // The owner is only known when it was changed.
      if (bOtherOwner) {
        // The owner is still the other user.
        EXPECT_EQ(st.st_uid, kOtherUser);
      }
      // A planted file keeps its content and mode.
      if (row.ePlant == EPlant::WritableFile) {
        // The file content is as the other user wrote it.
        EXPECT_EQ(test::ReadFile(strPlanted), strText);
        // The mode is still 0666.
        EXPECT_EQ(st.st_mode & 07777, 0666u);
      } else {
        // A link is still a link.
        ASSERT_TRUE(S_ISLNK(st.st_mode));
        // And still points where it did.
        EXPECT_EQ(std::filesystem::read_symlink(strPlanted).string(),
                  row.ePlant == EPlant::LinkToVictim ? strVictim : strNowhere);
      }
      // Nothing was written through a link.
      EXPECT_EQ(test::ReadFile(strVictim), strVictimText);
      // Nothing was created through the dangling link.
      EXPECT_NE(::access(strNowhere.c_str(), F_OK), 0) << "created through the link";
    };

    // The ready pipe: the child reports whether its check ended in a close request.
    int arrReady[2] = {-1, -1};
    // The go pipe: the parent tells the child when to end.
    int arrGo[2] = {-1, -1};
    // Close-on-exec keeps these pipe ends out of the script the child starts.
    ASSERT_EQ(::pipe2(arrReady, O_CLOEXEC), 0);
    // The parent reads the child's report here.
    CFd readyRead(arrReady[0]);
    // The child writes its report here.
    CFd readyWrite(arrReady[1]);
    // The go pipe, also close-on-exec.
    ASSERT_EQ(::pipe2(arrGo, O_CLOEXEC), 0);
    // The child waits on this end before it ends.
    CFd goRead(arrGo[0]);
    // The parent writes the go signal here.
    CFd goWrite(arrGo[1]);
    // The child plays the running program; its pid is the one the script waits for.
    const pid_t pidProgram = ::fork();
    // The fork must succeed.
    ASSERT_GE(pidProgram, 0);
    // Only the child takes this branch.
    if (pidProgram == 0) {
      // The program: checks, starts the script, and ends when the test says so.
      readyRead = CFd();
      // The child closes the ends it does not use.
      goWrite = CFd();
      // A host of the child's own.
      CRecordingUpdateHost host;
      // The script is really started, through /bin/sh.
      host.m_bRunScripts = true;
      // The child's check runs to its end before it reports.
      MakeCheck(host)->UpdateThreadProc();
      // 'y' only when exactly one close request came, that is, the script was started.
      char c = host.CloseRequests() == 1 ? 'y' : 'n';
      // After its report the child blocks until the parent writes to the go pipe.
      if (::write(readyWrite.Get(), &c, 1) == 1) (void)!::read(goRead.Get(), &c, 1);
      ::_exit(0);
    }
    // The parent closes its unused ends, so only the child holds the other ones.
    readyWrite = CFd();
    // The parent's copy of the go read end is closed too.
    goRead = CFd();
    // Stays 'n' if the child reports nothing.
    char cStarted = 'n';
    // Blocks until the child's check is over.
    EXPECT_EQ(::read(readyRead.Get(), &cStarted, 1), 1);
    // The child's check must have started the script.
    EXPECT_EQ(cStarted, 'y') << "the script was not started";
    // The release was fetched and checked: nothing went through the planted name.
    expectPlantedAsLeft(strPlantedText);
    // Only the world-writable file rows hold a handle.
    if (attacker.IsOpen()) {
      // The other user now rewrites its file, as it could do after any check.
      EXPECT_EQ(::ftruncate(attacker.Get(), 0), 0);
      // The script text is written in its place.
      EXPECT_EQ(::pwrite(attacker.Get(), strAttack.data(), strAttack.size(), 0),
                static_cast<ssize_t>(strAttack.size()));
      // Closed here because a file still open for writing cannot be run, so a script that ran it
      // would now succeed.
      attacker = CFd();  // a file open for writing could not be run
    }
    // The child ends, and with it the script's wait loop.
    EXPECT_EQ(::write(goWrite.Get(), "x", 1), 1);  // the program ends
    ::waitpid(pidProgram, nullptr, 0);

    // Waiting is only worthwhile when a script was started.
    if (cStarted == 'y') {
      EXPECT_TRUE(WaitFor(
          [&] {
            // Done once only the planted name and the program remain and the program is the
            // release.
            return FolderNames(m_strDir) == arrAfter &&
                   test::ReadFile(m_strDir + "prog") == strRelease;
          },
          kScriptTimeout));
    }
    // The program is exactly the signed release.
    EXPECT_EQ(test::ReadFile(m_strDir + "prog"), strRelease);
    // The mode is the old program's 0750.
    EXPECT_EQ(PermissionBits(m_strDir + "prog"), 0750u);
    // Nothing of the other user's ran, and the update's folder is gone.
    EXPECT_EQ(FolderNames(m_strDir), arrAfter);
    // The planted thing is unchanged apart from the other user's own rewrite.
    expectPlantedAsLeft(strAttack);
    ::unlink(strPlanted.c_str());
    ::unlink(strNowhere.c_str());
    ::unlink((m_strDir + "attacker-ran").c_str());
    // Anything a failed row left is removed before the next.
    RemoveUpdateFolders();
  }
}

// Two updates never share a folder: nobody can plant anything under a name before the
// update makes it.
TEST_F(UpdateCheckTest, EachUpdateMakesAFolderOfItsOwn) {
  // Ask flag 0, so each check goes as far as starting its script.
  Answer("LastVer;2.0.0.0;0;" + std::string(kNewUrl) + ";");
  // The script path of each check.
  std::vector<std::string> arrStarted;
  // Two checks in the same program folder.
  for (int i = 0; i < 2; ++i) {
    // A fresh host per check.
    CRecordingUpdateHost host;
    // Each check runs to its end.
    MakeCheck(host)->UpdateThreadProc();
    // Each check starts exactly one script.
    ASSERT_EQ(host.Started().size(), 1u);
    // Its path is kept for the comparison below.
    arrStarted.push_back(host.Started()[0]);
  }
  // The two scripts lie at different paths.
  EXPECT_NE(arrStarted[0], arrStarted[1]);
  // Both private folders remain.
  const std::vector<std::string> arrFolders = UpdateFolders();
  // Two checks make two folders.
  ASSERT_EQ(arrFolders.size(), 2u);
  // Each folder is checked on its own.
  for (const std::string& strFolder : arrFolders) {
    // The folder name is the trace.
    SCOPED_TRACE(strFolder);
    // The prefix is followed by exactly six characters.
    EXPECT_EQ(strFolder.size(), std::string(kUpdateFolderPrefix).size() + 6);
    // Filled by lstat below.
    struct stat st {};
    // lstat, so a link in its place would not pass as a folder.
    ASSERT_EQ(::lstat((m_strDir + strFolder).c_str(), &st), 0);
    // A real folder, not a link.
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // Owned by this user.
    EXPECT_EQ(st.st_uid, ::geteuid());
    // Mode exactly 0700.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // Each folder holds its own download and script.
    EXPECT_EQ(FolderNames(m_strDir + strFolder),
              (std::vector<std::string>{"Updprog", kUpdaterScript}));
  }
}

// A question left open when the check is aborted ends it without a stored decision, a download or
// any file.
TEST_F(UpdateCheckTest, UnansweredQuestionEndsAtTeardownWithoutADecision) {
  // Ask flag 1, so the check asks and waits.
  Answer("LastVer;2.0.0.0;1;" + std::string(kNewUrl) + ";");
  // This host never answers its question.
  CRecordingUpdateHost host(EAnswer::Never);
  // The check object, shared with the thread below.
  std::unique_ptr<CUpdateCheck> pCheck = MakeCheck(host);
  // Run on its own thread because the question blocks.
  std::thread thread([&] { pCheck->UpdateThreadProc(); });
  while (host.Questions().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Abort arrives while the question is pending.
  pCheck->Abort();
  // The thread returns once the check has ended.
  thread.join();
  // The aborted check reports it has ended.
  EXPECT_TRUE(pCheck->Ended());
  // No decision time is stored without an answer.
  EXPECT_FALSE(m_pProfile->Find(kProfileUpdateRequest).has_value());
  // Nothing was downloaded.
  EXPECT_FALSE(Downloaded());
  // The program folder holds only the program.
  EXPECT_EQ(FolderNames(m_strDir), std::vector<std::string>{"prog"});
}

// ---- The check as the window starts and ends it

TEST_F(UpdateCheckTest, InstallationIdIsMadeOnceAndSentWithEveryQuery) {
  // The base query, to which StartUpdateCheck appends the id.
  const std::string strBase = "http://versions.test/ver/checkver.php?app=quillmere";
  // With no stored id, the clock's low 32 bits become the id.
  m_pClock = std::make_shared<CStepClock>(0x1'00AB'CDEFLL);  // low 32 bits: 00ABCDEF
  // One host for all three starts.
  CRecordingUpdateHost host;
  {
    // Each block ends its version before the next one starts.
    CProgramVersion version(m_strDir + "prog", "1.0.0.0");
    // Starts the check with the trusted key and the shared fakes.
    version.StartUpdateCheck(strBase, m_key.PublicKeyLine(), "prog",
                             {m_pHttp, m_pProfile, m_pClock}, host);
    // The id comes from the clock's low 32 bits.
    EXPECT_EQ(version.m_nUid, 0x00ABCDEFu);
    // The query URL carries the id in hex.
    EXPECT_EQ(version.m_strQueryUrl, strBase + "&uid=ABCDEF");
  }
  // The new id is stored in the profile.
  EXPECT_EQ(m_pProfile->Find(kProfileUid), 0x00ABCDEFu);
  // The clock moves on 1000 seconds.
  m_pClock->Tick(1000);
  {
    // A second start with the id already stored.
    CProgramVersion version(m_strDir + "prog", "1.0.0.0");
    // Same base, key and services as the first start.
    version.StartUpdateCheck(strBase, m_key.PublicKeyLine(), "prog",
                             {m_pHttp, m_pProfile, m_pClock}, host);
    // The stored id is reused although the clock has moved.
    EXPECT_EQ(version.m_strQueryUrl, strBase + "&uid=ABCDEF");
  }
  // A stored 0 counts as missing.
  m_pProfile->WriteInt(kProfileSection, kProfileUid, 0);
  {
    // A third start after a 0 was stored.
    CProgramVersion version(m_strDir + "prog", "1.0.0.0");
    // Same base, key and services as before.
    version.StartUpdateCheck(strBase, m_key.PublicKeyLine(), "prog",
                             {m_pHttp, m_pProfile, m_pClock}, host);
    // A new id from the moved clock: 0x00ABCDEF plus 1000 is 0x00ABD1D7.
    EXPECT_EQ(version.m_nUid, 0x00ABD1D7u);
  }
  // The new id replaces the stored 0.
  EXPECT_EQ(m_pProfile->Find(kProfileUid), 0x00ABD1D7u);
}

// A program under /usr/bin makes no request and no id, and stopping the check that never ran is
// harmless.
TEST_F(UpdateCheckTest, ProgramInASystemFolderStartsNoCheck) {
  // A host that should stay unused.
  CRecordingUpdateHost host;
  // The path places the program in a system folder.
  CProgramVersion version("/usr/bin/prog", "1.0.0.0");
  // No check starts for a system folder.
  version.StartUpdateCheck("http://versions.test/ver/checkver.php?app=quillmere",
                           m_key.PublicKeyLine(), "prog", {m_pHttp, m_pProfile, m_pClock}, host);
  // No check is running.
  EXPECT_FALSE(version.UpdateCheckRunning());
  // Stopping without a running check is harmless.
  version.StopUpdateCheck();
  // No request was made.
  EXPECT_TRUE(m_pHttp->Urls().empty());
  // No id was made.
  EXPECT_FALSE(m_pProfile->Find(kProfileUid).has_value());
}

// StopUpdateCheck returns while the query still hangs, and the version can then be destroyed.
TEST_F(UpdateCheckTest, TeardownDoesNotWaitForTheNetwork) {
  // The base query the version builds on.
  const std::string strBase = "http://versions.test/ver/checkver.php?app=quillmere";
  // The profile is empty, so the id is kNow's low 32 bits and the hanging URL is built the same
  // way.
  m_pHttp->Hang(BuildQueryUrl(strBase, static_cast<std::uint32_t>(kNow)));
  // A host that should get no question.
  CRecordingUpdateHost host;
  // Held by a pointer so it can be destroyed while the request still hangs.
  auto pVersion = std::make_unique<CProgramVersion>(m_strDir + "prog", "1.0.0.0");
  // Starts the check, whose query then hangs.
  pVersion->StartUpdateCheck(strBase, m_key.PublicKeyLine(), "prog",
                             {m_pHttp, m_pProfile, m_pClock}, host);
  while (!m_pHttp->m_bHanging) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The check is running while its request hangs.
  EXPECT_TRUE(pVersion->UpdateCheckRunning());
  // Stop must not wait for the hanging request.
  pVersion->StopUpdateCheck();
  // After the stop no check is running.
  EXPECT_FALSE(pVersion->UpdateCheckRunning());
  // Destroying the version must not block either.
  pVersion.reset();
  // No question reached the host.
  EXPECT_TRUE(host.Questions().empty());
}

// ---- The replacement script, run by /bin/sh

class UpdaterScriptTest : public ::testing::TestWithParam<const char*> {};

// A stand-in for a program: a shell script that leaves a mark in its folder.
std::string MarkingProgram(const std::string& strMark) {
  // Written under another name first, so the mark never shows half written.
  return "#!/bin/sh\necho " + strMark + " > mark.tmp && mv mark.tmp started-mark\n";
}

// The script waits for the old process, then renames the download over the program and starts it,
// whatever characters the name holds.
TEST_P(UpdaterScriptTest, ReplacesTheProgramOnceItHasEndedAndStartsIt) {
  // The program name, one per instance.
  const std::string strExe = GetParam();
  // A temporary folder per instance.
  CScopedTempDir tmp;
  // The program folder with its trailing slash.
  const std::string strDir = tmp.Path() + "/";
  // A fixed six-character suffix keeps the folder name known.
  const std::string strFolder = std::string(kUpdateFolderPrefix) + "x1Y2z3";
  // The private folder, as a check makes it.
  ASSERT_EQ(::mkdir((strDir + strFolder).c_str(), 0700), 0);
  // The download is "Upd" plus the program name inside the private folder.
  const std::string strDownload = strDir + strFolder + "/Upd" + strExe;
  // The old program leaves "old" as its mark.
  test::WriteFile(strDir + strExe, MarkingProgram("old"));
  // The new program leaves "new" as its mark.
  test::WriteFile(strDownload, MarkingProgram("new"));
  // The new program must be runnable.
  ASSERT_EQ(::chmod(strDownload.c_str(), 0755), 0);
  // The file identity is kept to show the program later is this very file.
  const std::optional<SFileId> downloadId = FileIdOf(strDownload);
  // The identity must be readable.
  ASSERT_TRUE(downloadId);

  // The old program: a child that runs until it is told to end.
  const pid_t pidOld = ::fork();
  // The fork must succeed.
  ASSERT_GE(pidOld, 0);
  // The child pauses until it is signalled.
  if (pidOld == 0) {
    ::pause();
    ::_exit(0);
  }
  // The script path, relative to the program folder.
  const std::string strScript = strFolder + "/" + kUpdaterScript;
  // The script waits for the child's pid.
  test::WriteFile(strDir + strScript, UpdaterScriptText(strExe, strFolder, pidOld));
  // Started from the program folder, so the script's relative names resolve there.
  ASSERT_TRUE(StartDetached("/bin/sh", {strScript}, strDir).Ok());

  // While it runs, its file stays.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // After 300 ms the old program is still untouched.
  EXPECT_EQ(test::ReadFile(strDir + strExe), MarkingProgram("old"));
  ::kill(pidOld, SIGTERM);
  ::waitpid(pidOld, nullptr, 0);

  // The new program leaves its mark once the script has started it.
  ASSERT_TRUE(WaitFor([&] { return ::access((strDir + "started-mark").c_str(), F_OK) == 0; },
                      kScriptTimeout));
  // The script removes itself and its folder.
  ASSERT_TRUE(
      WaitFor([&] { return ::access((strDir + strFolder).c_str(), F_OK) != 0; }, kScriptTimeout));
  // The mark came from the new program.
  EXPECT_EQ(test::ReadFile(strDir + "started-mark"), "new\n");
  // The program now has the new content.
  EXPECT_EQ(test::ReadFile(strDir + strExe), MarkingProgram("new"));
  // Renamed, not copied: the program was at every moment one whole file.
  EXPECT_EQ(FileIdOf(strDir + strExe), downloadId);
  // Only the program and the mark remain.
  EXPECT_EQ(FolderNames(strDir), (std::vector<std::string>{strExe, "started-mark"}));
}

// Names with a blank, quotes, a dollar sign, a backtick, a leading dash and @EXE@ must all pass
// unchanged through the script's quoting.
INSTANTIATE_TEST_SUITE_P(Names, UpdaterScriptTest,
                         ::testing::Values("prog", "my prog", "it's \"quoted\" $HOME `x`",
                                           "-starts-with-dash", "a @EXE@ mark"),
                         [](const auto& param) {
                           // Builds an instance name from the parameter.
                           std::string strName;
                           // Every character of the name is considered.
                           for (char c : std::string(param.param)) {
                             // Every character other than a letter or digit becomes '_', so the
                             // instance name is valid.
                             strName += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           }
                           // The index keeps names apart that map to the same text.
                           return strName + std::to_string(param.index);
                         });

// Without a download the script starts nothing, leaves the program as it was and still removes
// itself and its folder.
TEST(UpdaterScript, StartsNothingWhenTheNewProgramCannotBePutInPlace) {
  // A temporary folder for this test.
  CScopedTempDir tmp;
  // The program folder with its trailing slash.
  const std::string strDir = tmp.Path() + "/";
  // The old program leaves "old" as its mark.
  test::WriteFile(strDir + "prog", MarkingProgram("old"));
  // The old program is runnable.
  ASSERT_EQ(::chmod((strDir + "prog").c_str(), 0755), 0);
  // No downloaded file, and the old program has ended already.
  const std::string strFolder = std::string(kUpdateFolderPrefix) + "x1Y2z3";
  // The private folder, with no download in it.
  ASSERT_EQ(::mkdir((strDir + strFolder).c_str(), 0700), 0);
  // A child that ends at once.
  const pid_t pidGone = ::fork();
  // The child exits immediately.
  if (pidGone == 0) ::_exit(0);
  ::waitpid(pidGone, nullptr, 0);
  // The script path, relative to the program folder.
  const std::string strScript = strFolder + "/" + kUpdaterScript;
  // The script waits for the child's pid; as that process is already gone, the wait ends at once.
  test::WriteFile(strDir + strScript, UpdaterScriptText("prog", strFolder, pidGone));
  // Started from the program folder, as a check starts it.
  ASSERT_TRUE(StartDetached("/bin/sh", {strScript}, strDir).Ok());

  // The script removes itself and its folder.
  ASSERT_TRUE(WaitFor([&] { return FolderNames(strDir) == std::vector<std::string>{"prog"}; },
                      kScriptTimeout));
  // The old program is unchanged, and since it never ran no mark was made.
  EXPECT_EQ(test::ReadFile(strDir + "prog"), MarkingProgram("old"));
}

}  // namespace
}  // namespace quillmere
