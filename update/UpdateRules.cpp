#include "update/UpdateRules.h"

#include <cstdio>

namespace quillmere {

namespace {

constexpr char kAnswerKeyword[] = "LastVer";

unsigned ElfHalfWord(std::string_view strHeader, std::size_t nOffset) {
  const auto lo = static_cast<unsigned char>(strHeader[nOffset]);
  const auto hi = static_cast<unsigned char>(strHeader[nOffset + 1]);
  // Byte 5 of the identification: 1 little-endian, 2 big-endian.
  return strHeader[5] == 2 ? (lo << 8u) | hi : (hi << 8u) | lo;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::optional<VersionWords> ParseVersionText(std::string_view strVersion) {
  VersionWords words{};
  std::size_t nPos = 0;
  for (std::size_t nWord = 0; nWord < words.size(); ++nWord) {
    if (nWord > 0) {
      if (nPos >= strVersion.size() || strVersion[nPos] != '.') return std::nullopt;
      ++nPos;
    }
    const std::size_t nStart = nPos;
    std::uint64_t nValue = 0;
    for (; nPos < strVersion.size() && strVersion[nPos] >= '0' && strVersion[nPos] <= '9'; ++nPos) {
      nValue = nValue * 10 + static_cast<unsigned>(strVersion[nPos] - '0');
      if (nValue > 0xFFFF'FFFFu) return std::nullopt;
    }
    if (nPos == nStart) return std::nullopt;
    words[nWord] = static_cast<unsigned>(nValue);
  }
  if (nPos != strVersion.size()) return std::nullopt;
  return words;
}

bool IsNewerVersion(std::string_view strOffered, std::string_view strOwn) {
  const std::optional<VersionWords> offered = ParseVersionText(strOffered);
  const std::optional<VersionWords> own = ParseVersionText(strOwn);
  return offered && own && *offered > *own;
}

bool TrustedCommentNamesVersion(std::string_view strComment, std::string_view strVersion) {
  constexpr std::string_view kKey = "version:";
  if (strVersion.empty()) return false;
  int nVersionWords = 0;
  bool bNamed = false;
  std::size_t nPos = 0;
  while (nPos < strComment.size()) {
    while (nPos < strComment.size() && IsBlank(strComment[nPos])) ++nPos;
    const std::size_t nStart = nPos;
    while (nPos < strComment.size() && !IsBlank(strComment[nPos])) ++nPos;
    const std::string_view strWord = strComment.substr(nStart, nPos - nStart);
    if (!strWord.starts_with(kKey)) continue;
    ++nVersionWords;
    bNamed = strWord.substr(kKey.size()) == strVersion;
  }
  // Two versions in one comment name neither.
  return nVersionWords == 1 && bNamed;
}

bool InSystemFolder(std::string_view strFolder) {
  // Where packages put programs; a user's own folders (home, /tmp, /srv) are not here.
  constexpr std::string_view kSystemRoots[] = {"/usr/",   "/bin/",   "/sbin/",      "/lib/",
                                               "/lib32/", "/lib64/", "/libx32/",    "/opt/",
                                               "/snap/",  "/app/",   "/nix/store/", "/gnu/store/"};
  std::string strPath(strFolder);
  if (strPath.empty() || strPath.back() != '/') strPath += '/';
  for (std::string_view strRoot : kSystemRoots) {
    if (strPath.starts_with(strRoot)) return true;
  }
  return false;
}

std::string BuildQueryUrl(const std::string& strBaseUrl, std::uint32_t nUid) {
  char szUid[16];
  std::snprintf(szUid, sizeof szUid, "%X", static_cast<unsigned>(nUid));
  return strBaseUrl + "&uid=" + szUid;
}

std::optional<std::string> NextField(std::string_view strAnswer, std::size_t& nPos) {
  if (nPos > strAnswer.size()) return std::nullopt;
  const std::size_t nEnd = strAnswer.find(';', nPos);
  if (nEnd == std::string_view::npos) return std::nullopt;
  std::string strField(strAnswer.substr(nPos, nEnd - nPos));
  nPos = nEnd + 1;
  return strField;
}

bool AskFlagSet(std::string_view strField) {
  std::size_t i = 0;
  while (i < strField.size() &&
         std::string_view(" \t\n\v\f\r").find(strField[i]) != std::string_view::npos) {
    ++i;
  }
  if (i < strField.size() && (strField[i] == '+' || strField[i] == '-')) ++i;
  // Only zero or not matters, so the digits are never added up and cannot overflow.
  for (; i < strField.size() && strField[i] >= '0' && strField[i] <= '9'; ++i) {
    if (strField[i] != '0') return true;
  }
  return false;
}

bool QuestionPauseOver(std::uint32_t nNow, std::uint32_t nLastRequest) {
  // Never asked yet. Taken apart so that it holds after 2038 too, when the low 32 bits
  // of the clock read as a negative number.
  if (nLastRequest == 0) return true;
  const auto nElapsed = static_cast<std::int32_t>(nNow - nLastRequest);
  return nElapsed >= kQuestionPause;
}

std::string UpdateQuestionText(const std::string& strOwnVersion,
                               const std::string& strLastVersion) {
  // The program's own text, "Whould" and the missing blank after "version:" included.
  return "There is a new version available !\r\n\r\nYour version: " + strOwnVersion +
         "\r\nLast version:" + strLastVersion + "\r\n\r\nWhould you like to update now ?";
}

bool IsExecutableFor(std::string_view strHeader, std::string_view strOwnHeader) {
  if (strHeader.size() < kElfHeaderSize || strOwnHeader.size() < kElfHeaderSize) return false;
  constexpr std::string_view kMagic(
      "\x7F"
      "ELF",
      4);
  if (strHeader.substr(0, 4) != kMagic || strOwnHeader.substr(0, 4) != kMagic) return false;
  // Class (32/64 bit) and byte order.
  if (strHeader[4] != strOwnHeader[4] || strHeader[5] != strOwnHeader[5]) return false;
  const unsigned nType = ElfHalfWord(strHeader, 16);
  constexpr unsigned kExec = 2, kDyn = 3;  // a program, or a position-independent one
  if (nType != kExec && nType != kDyn) return false;
  return ElfHalfWord(strHeader, 18) == ElfHalfWord(strOwnHeader, 18);
}

SUpdateDecision DecideUpdate(const SUpdateFacts& facts) {
  std::size_t nPos = 0;
  const std::optional<std::string> strKeyword = NextField(facts.strAnswer, nPos);
  if (!strKeyword || *strKeyword != kAnswerKeyword) return {};
  const std::optional<std::string> strLastVersion = NextField(facts.strAnswer, nPos);
  if (!strLastVersion || *strLastVersion == facts.strOwnVersion) return {};  // up to date
  const std::optional<std::string> strAskFlag = NextField(facts.strAnswer, nPos);
  const std::optional<std::string> strUrl = NextField(facts.strAnswer, nPos);
  if (!strAskFlag || !strUrl) return {};
  // A program that cannot be replaced, or could not tell a signed release from another,
  // is not offered a new version.
  if (!facts.bReplaceable || !facts.bSignatureKey) return {};
  // Without a question only forward: the service cannot silently take the program back
  // to an older release, whose faults may since have been mended.
  if (!AskFlagSet(*strAskFlag) && IsNewerVersion(*strLastVersion, facts.strOwnVersion)) {
    return {EUpdateAction::Update, *strLastVersion, *strUrl};
  }
  if (!QuestionPauseOver(facts.nNow, facts.nLastRequest)) return {};
  return {EUpdateAction::Ask, *strLastVersion, *strUrl};
}

}  // namespace quillmere
