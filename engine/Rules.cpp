#include "engine/Rules.h"

#include <locale.h>

#include <algorithm>
#include <cwctype>

#include "engine/Path.h"

namespace quillmere {

bool MatchPattern(const std::string& strName, const std::string& strPattern) {
  const std::size_t nNameLen = strName.size();
  const std::size_t nPatLen = strPattern.size();
  auto patAt = [&](std::size_t i) { return i < nPatLen ? strPattern[i] : '\0'; };
  if (nNameLen == 0) return false;

  std::size_t n = 0;
  std::size_t p = 0;
  if (patAt(0) == '*') {
    if (nPatLen == 1) return true;
    p = 1;
  } else {
    // The literal head, up to the first "*".
    std::size_t i = 0;
    while (i < nNameLen && i < nPatLen) {
      if (strName[i] != strPattern[i]) return false;
      ++i;
      if (patAt(i) == '*') break;
    }
    if (patAt(i) == '*' && i + 1 == nPatLen) return true;
    if (i == nNameLen) return i == nPatLen;
    if (i == nPatLen) return false;
    n = i;
    p = i + 1;
  }

  // Each piece after a "*": find its first character, then see how far it agrees.
  for (;;) {
    const char c = strPattern[p];  // literal, even when it is "*"
    while (n < nNameLen && strName[n] != c) ++n;
    if (n == nNameLen) return false;
    std::size_t k = 0;
    while (n + k < nNameLen && p + k < nPatLen && strName[n + k] == strPattern[p + k]) ++k;
    if (n + k == nNameLen) {
      return p + k == nPatLen || (patAt(p + k) == '*' && p + k + 1 == nPatLen);
    }
    if (patAt(p + k) == '*') {
      n += k;
      p += k + 1;
      if (p == nPatLen) return true;
    } else {
      ++n;
    }
  }
}

bool PassesFilter(const CFolder& folder, const std::string& strName) {
  for (const std::string& strPattern : folder.m_arrFilters) {
    if (strPattern.empty()) continue;  // an empty piece neither admits nor excludes
    if (MatchPattern(strName, strPattern)) return !folder.m_bInverseFilter;
  }
  return folder.m_bInverseFilter;
}

std::string MapToDest(const std::string& strSrcRoot, std::int32_t nSrcRootLen,
                      const std::string& strDstRoot, const std::string& strPath) {
  // The relative part starts after the root and its "/"; the root "/" has it built in.
  const auto nRootLen = static_cast<std::size_t>(std::max<std::int32_t>(nSrcRootLen, 0));
  const bool bRootEndsWithSlash =
      nRootLen > 0 && nRootLen <= strSrcRoot.size() && strSrcRoot[nRootLen - 1] == '/';
  const std::size_t nSkip = nRootLen + (bRootEndsWithSlash ? 0 : 1);
  return JoinPath(strDstRoot, strPath.size() > nSkip ? strPath.substr(nSkip) : std::string());
}

bool DestinationIsOlder(const SFileAttr& src, const SFileAttr& dst,
                        const SDestinationTraits& traits) {
  const SFileTime tSrc = std::min(src.tWrite, traits.tLatestWrite);
  const std::int64_t nTimeStepNs = traits.nTimeStepNs;
  if (nTimeStepNs <= 1) return tSrc > dst.tWrite;
  constexpr std::int64_t kNsPerSec = 1'000'000'000;
  const std::int64_t nStepSec = nTimeStepNs / kNsPerSec;
  // The difference in nanoseconds, unless it is so large in seconds that it could not
  // be computed without overflow, in which case it is far beyond any step.
  const std::int64_t nSecDiff = tSrc.nSec - dst.tWrite.nSec;
  if (nSecDiff > nStepSec + 1) return true;
  if (nSecDiff < -nStepSec - 1) return false;
  const std::int64_t nDiff = nSecDiff * kNsPerSec + (tSrc.nNsec - dst.tWrite.nNsec);
  if (nDiff >= nTimeStepNs) return true;
  if (nDiff <= -nTimeStepNs) return false;
  return src.nSize != dst.nSize;
}

namespace {

// A UTF-8 locale for the case of letters beyond ASCII, whatever the process's locale.
locale_t Utf8Locale() {
  static const locale_t s_locale = [] {
    locale_t loc = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return loc;
  }();
  return s_locale;
}

// The code point starting at strText[*pnPos] and its length; nothing for a byte that
// does not start valid UTF-8.
bool DecodeUtf8(const std::string& strText, std::size_t nPos, char32_t* pcp, std::size_t* pnLen) {
  const auto lead = static_cast<unsigned char>(strText[nPos]);
  std::size_t nLen = 0;
  char32_t cp = 0;
  if (lead < 0x80) {
    *pcp = lead;
    *pnLen = 1;
    return true;
  }
  if ((lead & 0xE0U) == 0xC0) {
    nLen = 2;
    cp = lead & 0x1FU;
  } else if ((lead & 0xF0U) == 0xE0) {
    nLen = 3;
    cp = lead & 0x0FU;
  } else if ((lead & 0xF8U) == 0xF0) {
    nLen = 4;
    cp = lead & 0x07U;
  } else {
    return false;
  }
  if (nPos + nLen > strText.size()) return false;
  for (std::size_t k = 1; k < nLen; ++k) {
    const auto byte = static_cast<unsigned char>(strText[nPos + k]);
    if ((byte & 0xC0U) != 0x80) return false;
    cp = (cp << 6U) | (byte & 0x3FU);
  }
  *pcp = cp;
  *pnLen = nLen;
  return true;
}

void EncodeUtf8(char32_t cp, std::string* pstrOut) {
  if (cp < 0x80) {
    *pstrOut += static_cast<char>(cp);
  } else if (cp < 0x800) {
    *pstrOut += static_cast<char>(0xC0U | (cp >> 6U));
    *pstrOut += static_cast<char>(0x80U | (cp & 0x3FU));
  } else if (cp < 0x10000) {
    *pstrOut += static_cast<char>(0xE0U | (cp >> 12U));
    *pstrOut += static_cast<char>(0x80U | ((cp >> 6U) & 0x3FU));
    *pstrOut += static_cast<char>(0x80U | (cp & 0x3FU));
  } else {
    *pstrOut += static_cast<char>(0xF0U | (cp >> 18U));
    *pstrOut += static_cast<char>(0x80U | ((cp >> 12U) & 0x3FU));
    *pstrOut += static_cast<char>(0x80U | ((cp >> 6U) & 0x3FU));
    *pstrOut += static_cast<char>(0x80U | (cp & 0x3FU));
  }
}

}  // namespace

std::string FoldCase(const std::string& strName) {
  const locale_t loc = Utf8Locale();
  std::string strFolded;
  strFolded.reserve(strName.size());
  for (std::size_t i = 0; i < strName.size();) {
    char32_t cp = 0;
    std::size_t nLen = 0;
    if (!DecodeUtf8(strName, i, &cp, &nLen)) {
      strFolded += strName[i++];
      continue;
    }
    if (cp < 0x80) {
      cp = (cp >= 'A' && cp <= 'Z') ? cp + ('a' - 'A') : cp;
    } else if (loc != static_cast<locale_t>(nullptr)) {
      // Upper first, then lower: "ß" and "ẞ", "ς" and "Σ" end up alike.
      cp = static_cast<char32_t>(::towlower_l(::towupper_l(static_cast<wint_t>(cp), loc), loc));
    }
    EncodeUtf8(cp, &strFolded);
    i += nLen;
  }
  return strFolded;
}

}  // namespace quillmere
