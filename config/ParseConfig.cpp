#include "config/ParseConfig.h"

#include <utility>

namespace quillmere {

namespace {

// What is in force for the pairs that later COPYTO lines create.
struct SPairSettings {
  std::string strFilter = "*";
  std::string strCopyFrom;
  bool bInverseFilter = false;
  bool bProcessSubfolders = true;
};

EConfigError ActOnLine(const std::string& strKey, const std::string& strValue,
                       SPairSettings* pSettings, SConfig* pConfig) {
  if (strKey == "FILTER") {
    pSettings->strFilter = strValue;
  } else if (strKey == "INVERSEFILTER") {
    pSettings->bInverseFilter = strValue == "TRUE";
  } else if (strKey == "CREATELOG") {
    pConfig->bCreateLog = strValue == "TRUE";
  } else if (strKey == "LOGFILE") {
    pConfig->strLogFile = strValue;
  } else if (strKey == "SHOWLOG") {
    pConfig->bShowLog = strValue == "TRUE";
  } else if (strKey == "AUTORUN") {
    pConfig->bAutoRun = strValue == "TRUE";
  } else if (strKey == "AUTOEXIT") {
    pConfig->bAutoExit = strValue == "TRUE";
  } else if (strKey == "PROCESSSUBFOLDERS") {
    // Anything but FALSE keeps subfolders on, as the program has always read it.
    pSettings->bProcessSubfolders = strValue != "FALSE";
  } else if (strKey == "COPYFROM") {
    pSettings->strCopyFrom = strValue;
  } else if (strKey == "COPYTO") {
    // An empty destination is accepted here; the run reports it as missing.
    if (pSettings->strCopyFrom.empty()) return EConfigError::NoSource;
    auto pFolder = std::make_unique<CFolder>();
    pFolder->m_bInverseFilter = pSettings->bInverseFilter;
    pFolder->m_bProcessSubfolders = pSettings->bProcessSubfolders;
    pFolder->SplitFilter(pSettings->strFilter);
    pFolder->m_strCopyFrom = pSettings->strCopyFrom;
    pFolder->m_strCopyTo = strValue;
    pConfig->arrFolders.push_back(std::move(pFolder));
  } else {
    return EConfigError::BadLine;
  }
  return EConfigError::None;
}

}  // namespace

SConfigResult ParseConfig(std::string_view strText, SConfig* pConfig) {
  // Some editors start a UTF-8 text with a byte-order mark; it is no part of the first key.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (strText.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    strText.remove_prefix(kByteOrderMark.size());
  }
  SPairSettings settings;
  std::string strKey;
  std::string strValue;
  bool bNul = false;  // a NUL byte in the line: it would cut a path short unseen
  int nLine = 0;
  const std::size_t nLength = strText.size();
  for (std::size_t i = 0; i < nLength; ++i) {
    const char c = strText[i];
    const bool bLineEnd = c == '\r' || c == '\n';
    if (bLineEnd || i == nLength - 1) {
      // The last byte belongs to the value even when it is "=".
      if (!bLineEnd) strValue += c;
      ++nLine;
      if (c == '\r' && i + 1 < nLength && strText[i + 1] == '\n') ++i;
      if (bNul || c == '\0') return {EConfigError::BadLine, nLine};
      const EConfigError eError = ActOnLine(strKey, strValue, &settings, pConfig);
      if (eError != EConfigError::None) return {eError, nLine};
      strKey.clear();
      strValue.clear();
    } else if (c == '=') {
      // Every "=" separates: the key is the text between the last two of them, so a
      // value can never hold an "=". Kept as the program has always read its files.
      strKey = std::move(strValue);
      strValue.clear();
    } else {
      bNul = bNul || c == '\0';
      strValue += c;
    }
  }
  return {};
}

}  // namespace quillmere
