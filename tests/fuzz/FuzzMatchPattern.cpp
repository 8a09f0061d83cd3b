// The pattern matcher against fnmatch as an oracle. The input is a name and a pattern
// split at the first NUL byte. Where both are in the common ground of the two rules
// (no NUL; in the name no character special to fnmatch; in the pattern "*" as the only
// special character and never two in a row, which this matcher takes literally), they
// must agree.

#include <fnmatch.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/Rules.h"

namespace {

bool InCommonGround(const std::string& strName, const std::string& strPattern) {
  if (strName.empty()) return false;  // an empty name matches nothing here, "*" there
  if (strName.find_first_of(std::string("*?[\\\0", 5)) != std::string::npos) return false;
  if (strPattern.find_first_of(std::string("?[\\\0", 4)) != std::string::npos) return false;
  return strPattern.find("**") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
  const std::string strInput(reinterpret_cast<const char*>(pData), nSize);
  const std::size_t nSplit = strInput.find('\0');
  const std::string strName = strInput.substr(0, nSplit);
  const std::string strPattern = nSplit == std::string::npos ? "*" : strInput.substr(nSplit + 1);
  const bool bMatch = quillmere::MatchPattern(strName, strPattern);
  if (InCommonGround(strName, strPattern)) {
    const bool bOracle = ::fnmatch(strPattern.c_str(), strName.c_str(), 0) == 0;
    if (bMatch != bOracle) std::abort();
  }
  return 0;
}
