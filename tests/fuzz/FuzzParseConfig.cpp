// The configuration parser on any bytes: it must not crash, read out of bounds or
// grow without bound, and what it reports must hang together.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/ParseConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
  const std::string_view strText(reinterpret_cast<const char*>(pData), nSize);
  quillmere::SConfig config;
  const quillmere::SConfigResult result = quillmere::ParseConfig(strText, &config);
  // A failure names its line and its reason; success names neither.
  if (!result.Ok() && (result.nLine < 1 || result.eReason == quillmere::EConfigReason::None ||
                       quillmere::DescribeConfigError(result).empty())) {
    std::abort();
  }
  if (result.Ok() && result.eReason != quillmere::EConfigReason::None) std::abort();
  for (const auto& pFolder : config.arrFolders) {
    // Every pair has its source, and at least one (possibly empty) pattern.
    if (pFolder->m_strCopyFrom.empty() || pFolder->m_arrFilters.empty()) std::abort();
  }
  return 0;
}
