#include "engine/Rules.h"

#include <algorithm>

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

}  // namespace quillmere
