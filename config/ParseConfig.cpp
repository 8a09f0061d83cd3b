/*
 * Reads configuration text into an SConfig. SplitConfigLines cuts the text into lines and each
 * line into key and value at its "=". ParseConfig looks the key up in kKeys and hands it to
 * ActOnLine, which updates the running SPairSettings or the run options; a COPYTO turns the
 * settings in force into a new CFolder. The first failing line ends the parse, and for an unknown
 * key BadLine tries likely mistakes in turn to give a sharper reason.
 */
#include "config/ParseConfig.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace quillmere {

namespace {

struct SKeyName {
  EConfigKey eKey;
  std::string_view strName;
};
// ConfigKeyName and ConfigKeyOf both scan this table from the start and return the first match.
constexpr std::array<SKeyName, 10> kKeys = {{
    {EConfigKey::Filter, "FILTER"},
    {EConfigKey::InverseFilter, "INVERSEFILTER"},
    {EConfigKey::ProcessSubfolders, "PROCESSSUBFOLDERS"},
    {EConfigKey::CopyFrom, "COPYFROM"},
    {EConfigKey::CopyTo, "COPYTO"},
    {EConfigKey::CreateLog, "CREATELOG"},
    {EConfigKey::LogFile, "LOGFILE"},
    {EConfigKey::ShowLog, "SHOWLOG"},
    {EConfigKey::AutoRun, "AUTORUN"},
    {EConfigKey::AutoExit, "AUTOEXIT"},
}};

// What is in force for the pairs that later COPYTO lines create.
struct SPairSettings {
  // Until a FILTER or PROCESSSUBFOLDERS line says otherwise, pairs get "*" and subfolders on.
  std::string strFilter = "*";
  std::string strCopyFrom;
  bool bInverseFilter = false;
  bool bProcessSubfolders = true;
  bool bSawCopyFrom = false;  // only for saying why a COPYTO has no source
};

std::string Upper(std::string_view str) {
  std::string strUpper(str);
  // The unsigned char cast keeps bytes above 0x7F valid arguments for toupper.
  for (char& c : strUpper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return strUpper;
}

// Why a line whose key is none of the ten was refused.
SConfigResult BadLine(const SConfigLine& line, int nLine) {
  // Starts as UnknownKey with the key as detail; the checks below run in turn and the first that
  // matches replaces the reason.
  SConfigResult result{EConfigError::BadLine, EConfigReason::UnknownKey, nLine,
                       std::string(line.strKey)};
  const std::string_view strText = line.strText;
  if (strText.empty()) {
    result.eReason = EConfigReason::EmptyLine;
    result.strDetail.clear();
    return result;
  }
  // "LOGFILE=" ending the file: its "=" went into the value, so the key is missing.
  if (line.strEnd.empty() && strText.back() == '=') {
    std::string_view strMeant = strText.substr(0, strText.size() - 1);
    const std::size_t nEquals = strMeant.rfind('=');
    if (nEquals != std::string_view::npos) strMeant.remove_prefix(nEquals + 1);
    if (ConfigKeyOf(strMeant) != EConfigKey::Unknown) {
      result.eReason = EConfigReason::ValueMissing;
      result.strDetail = std::string(strText);
      return result;
    }
  }
  if (line.nSeparators == 0) {
    result.eReason = EConfigReason::KeyWithoutEquals;
    result.strDetail = std::string(strText);
    return result;
  }
  const std::string_view strKey = line.strKey;
  // "FILTER =x" has key "FILTER "; trimmed it matches, so this reason wins over KeyCase even for
  // "filter =x", since the trimmed key is upper-cased too.
  const std::size_t nLastNonBlank = strKey.find_last_not_of(" \t");
  if (nLastNonBlank != std::string_view::npos && nLastNonBlank + 1 < strKey.size() &&
      ConfigKeyOf(Upper(strKey.substr(0, nLastNonBlank + 1))) != EConfigKey::Unknown) {
    result.eReason = EConfigReason::BlankBeforeEquals;
    return result;
  }
  if (ConfigKeyOf(Upper(strKey)) != EConfigKey::Unknown) {
    result.eReason = EConfigReason::KeyCase;
    return result;
  }
  // "LOGFILE=/tmp/run=1.txt": the key meant comes before the first "=".
  if (line.nSeparators >= 2 &&
      ConfigKeyOf(strText.substr(0, strText.find('='))) != EConfigKey::Unknown) {
    result.eReason = EConfigReason::ValueWithEquals;
    result.strDetail = std::string(strText);
  }
  return result;
}

EConfigError ActOnLine(EConfigKey eKey, const std::string& strValue, SPairSettings* pSettings,
                       SConfig* pConfig) {
  switch (eKey) {
    case EConfigKey::Filter:
      pSettings->strFilter = strValue;
      break;
    case EConfigKey::InverseFilter:
      // Only the exact bytes TRUE turn these on; "true" or "1" turn them off.
      pSettings->bInverseFilter = strValue == "TRUE";
      break;
    case EConfigKey::CreateLog:
      pConfig->bCreateLog = strValue == "TRUE";
      break;
    case EConfigKey::LogFile:
      pConfig->strLogFile = strValue;
      break;
    case EConfigKey::ShowLog:
      pConfig->bShowLog = strValue == "TRUE";
      break;
    case EConfigKey::AutoRun:
      pConfig->bAutoRun = strValue == "TRUE";
      break;
    case EConfigKey::AutoExit:
      pConfig->bAutoExit = strValue == "TRUE";
      break;
    case EConfigKey::ProcessSubfolders:
      // Anything but FALSE keeps subfolders on, as the program has always read it.
      pSettings->bProcessSubfolders = strValue != "FALSE";
      break;
    case EConfigKey::CopyFrom:
      pSettings->strCopyFrom = strValue;
      pSettings->bSawCopyFrom = true;
      break;
    case EConfigKey::CopyTo: {
      // An empty destination is accepted here; the run reports it as missing.
      if (pSettings->strCopyFrom.empty()) return EConfigError::NoSource;
      auto pFolder = std::make_unique<CFolder>();
      pFolder->m_bInverseFilter = pSettings->bInverseFilter;
      pFolder->m_bProcessSubfolders = pSettings->bProcessSubfolders;
      pFolder->SplitFilter(pSettings->strFilter);
      pFolder->m_strCopyFrom = pSettings->strCopyFrom;
      pFolder->m_strCopyTo = strValue;
      pConfig->arrFolders.push_back(std::move(pFolder));
      break;
    }
    case EConfigKey::Unknown:
      return EConfigError::BadLine;
  }
  return EConfigError::None;
}

}  // namespace

std::string_view ConfigKeyName(EConfigKey eKey) {
  for (const SKeyName& key : kKeys) {
    if (key.eKey == eKey) return key.strName;
  }
  return {};
}

EConfigKey ConfigKeyOf(std::string_view strName) {
  for (const SKeyName& key : kKeys) {
    if (key.strName == strName) return key.eKey;
  }
  return EConfigKey::Unknown;
}

std::vector<SConfigLine> SplitConfigLines(std::string_view strText) {
  std::vector<SConfigLine> arrLines;
  const std::size_t nLength = strText.size();
  std::size_t nStart = 0;
  for (std::size_t i = 0; i < nLength; ++i) {
    const char c = strText[i];
    const bool bLineEnd = c == '\r' || c == '\n';
    // Bytes other than CR and LF are skipped, except the text's last byte, which closes the final
    // line even without a line end.
    if (!bLineEnd && i != nLength - 1) continue;
    SConfigLine line;
    const std::size_t nTextEnd = bLineEnd ? i : i + 1;
    std::size_t nEndLength = bLineEnd ? 1 : 0;
    // CR LF counts as one line end, so its LF does not start an empty line.
    if (c == '\r' && i + 1 < nLength && strText[i + 1] == '\n') {
      nEndLength = 2;
      ++i;
    }
    line.strText = strText.substr(nStart, nTextEnd - nStart);
    line.strEnd = strText.substr(nTextEnd, nEndLength);
    line.bNul = line.strText.find('\0') != std::string_view::npos;
    // Every "=" separates, so a value never holds one; but the text's last byte belongs
    // to the value even when it is "=". Kept as the program has always read its files.
    std::string_view strSeparated = line.strText;
    if (line.strEnd.empty() && !strSeparated.empty() && strSeparated.back() == '=') {
      strSeparated.remove_suffix(1);
    }
    // Example "A=B=C": the last "=" is at 3 and the one before at 1, so the key is "B", the value
    // "C" and nSeparators 2.
    const std::size_t nLast = strSeparated.rfind('=');
    if (nLast == std::string_view::npos) {
      // A line with no separating "=" keeps an empty key, which ConfigKeyOf reports as Unknown.
      line.strValue = line.strText;
    } else {
      line.nSeparators =
          static_cast<int>(std::count(strSeparated.begin(), strSeparated.end(), '='));
      const std::size_t nPrevious =
          nLast == 0 ? std::string_view::npos : strSeparated.rfind('=', nLast - 1);
      const std::size_t nKeyStart = nPrevious == std::string_view::npos ? 0 : nPrevious + 1;
      line.strKey = line.strText.substr(nKeyStart, nLast - nKeyStart);
      line.strValue = line.strText.substr(nLast + 1);
    }
    arrLines.push_back(line);
    nStart = i + 1;
  }
  return arrLines;
}

SConfigResult ParseConfig(std::string_view strText, SConfig* pConfig) {
  // Skipping the mark leaves the line numbers unchanged.
  if (strText.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    strText.remove_prefix(kByteOrderMark.size());
  }
  SPairSettings settings;
  int nLine = 0;
  // Empty text gives no lines and succeeds with the defaults; "FILTER=*\n\n" gives a second, empty
  // line, which fails.
  for (const SConfigLine& line : SplitConfigLines(strText)) {
    ++nLine;
    // A NUL byte would cut a path short unseen.
    if (line.bNul) return {EConfigError::BadLine, EConfigReason::NulByte, nLine, {}};
    const EConfigKey eKey = ConfigKeyOf(line.strKey);
    if (eKey == EConfigKey::Unknown) return BadLine(line, nLine);
    // ActOnLine returns BadLine only for Unknown, already ruled out above, so NoSource is the one
    // error left to handle.
    const EConfigError eError = ActOnLine(eKey, std::string(line.strValue), &settings, pConfig);
    if (eError == EConfigError::NoSource) {
      return {eError,
              settings.bSawCopyFrom ? EConfigReason::SourceEmpty : EConfigReason::PairIncomplete,
              nLine,
              {}};
    }
  }
  return {};
}

}  // namespace quillmere
