#pragma once

// The rules of the update check, as plain functions: the query, the service's answer,
// the decision what to do about it, and which downloads can be a program of ours.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere {

// The version service's query, appended to the service's address.
inline constexpr char kUpdateQueryPath[] = "/ver/checkver.php?app=quillmere";
// The profile's section and values of the update check.
inline constexpr char kProfileSection[] = "Default";
inline constexpr char kProfileUid[] = "UID";
inline constexpr char kProfileUpdateRequest[] = "UpdateRequest";
// After a question has been answered the user is not asked again for three days.
inline constexpr std::int64_t kQuestionPause = 259200;
// The service's answer is at most this long; the rest is not read.
inline constexpr std::size_t kAnswerSize = 1024;
// A download larger than this is not a program of ours.
inline constexpr std::uint64_t kMaxDownload = std::uint64_t{256} << 20;
// Bytes of the ELF header that tell class, byte order, type and machine.
inline constexpr std::size_t kElfHeaderSize = 20;

// The four numbers of a program version.
using VersionWords = std::array<unsigned, 4>;

// The four numbers of a version text "a.b.c.d" (decimal digits only, each number at most
// 4294967295); nothing for any other text, "Undef" included.
std::optional<VersionWords> ParseVersionText(std::string_view strVersion);

// Whether strOffered is known to be a later release than strOwn: both are four numbers
// and strOffered is greater, compared number by number from the left.
bool IsNewerVersion(std::string_view strOffered, std::string_view strOwn);

// Whether a signature's trusted comment names strVersion: among the words of the comment
// (separated by blanks or tabs) exactly one begins with "version:", and it is
// "version:" + strVersion. The release script signs "version:<v> file:<name> ...".
bool TrustedCommentNamesVersion(std::string_view strComment, std::string_view strVersion);

// Whether strFolder is where a distribution or the system installs programs (/usr, /bin,
// /sbin, /lib*, /opt, /snap, ...). A program that lies there is updated by its package
// manager and never replaces itself.
bool InSystemFolder(std::string_view strFolder);

// The query URL: the base URL, "&uid=" and the id in upper-case hexadecimal.
std::string BuildQueryUrl(const std::string& strBaseUrl, std::uint32_t nUid);

// The next field of strAnswer from nPos: the bytes up to the next ";", after which nPos
// is left. Nothing (and nPos unchanged) when no ";" follows: the field is incomplete.
std::optional<std::string> NextField(std::string_view strAnswer, std::size_t& nPos);

// The ask flag of the answer, read as the C library's atoi reads a number, but without
// overflow: whether the number it reads is non-zero.
bool AskFlagSet(std::string_view strField);

// Whether the update question may be shown at tNow, given the time of the last
// decision from the profile (0 when there was none). Both are seconds, low 32 bits; the
// difference is taken as a signed 32-bit number, so a clock set back waits until three
// days after the stored time.
bool QuestionPauseOver(std::uint32_t nNow, std::uint32_t nLastRequest);

// The question asking whether to update from strOwnVersion to strLastVersion.
std::string UpdateQuestionText(const std::string& strOwnVersion, const std::string& strLastVersion);

// Whether strHeader (the first bytes of a file) is the ELF header of a program for the
// same class, byte order and machine as strOwnHeader (the running program's own).
bool IsExecutableFor(std::string_view strHeader, std::string_view strOwnHeader);

// What the check does about the service's answer.
enum class EUpdateAction {
  None,    // nothing: up to date, a malformed answer, asked too recently, or no way to update
  Ask,     // ask the user whether to update to strLastVersion, then download strUrl
  Update,  // download strUrl without asking (ask flag 0, and a newer release)
};

struct SUpdateDecision {
  EUpdateAction eAction = EUpdateAction::None;
  std::string strLastVersion;  // the version the service announced
  std::string strUrl;          // where the new program is
};

// Everything the decision depends on.
struct SUpdateFacts {
  std::string_view strAnswer;      // the bytes of the service's answer that were received
  std::string_view strOwnVersion;  // the running program's version text
  bool bReplaceable = false;       // the program's folder lets it be replaced
  bool bSignatureKey = false;      // a key to check the download's signature is built in
  std::uint32_t nLastRequest = 0;  // the profile's UpdateRequest (0: never decided)
  std::uint32_t nNow = 0;          // the clock, low 32 bits
};

// The answer "LastVer;<version>;<ask flag>;<URL>;" asks for an update when the version
// differs byte for byte from the program's own. All four fields must be complete
// before anything is decided, so a cut answer never asks. Nothing is offered without a
// signature key or a replaceable program. The ask flag 0 skips the question only for a
// release known to be newer; an older one, or a version that is not four numbers, is
// asked about like any other (and the three-day pause applies).
SUpdateDecision DecideUpdate(const SUpdateFacts& facts);

}  // namespace quillmere
