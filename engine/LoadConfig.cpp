#include <cerrno>
#include <string>
#include <utility>

#include "config/ParseConfig.h"
#include "engine/QuillmereJob.h"
#include "platform/File.h"

namespace quillmere {

namespace {

// The program's own texts, exactly as it has always shown them ("befory" included).
constexpr const char* kMsgCannotOpen = "Can not open config file";
constexpr const char* kMsgNoSource =
    "Config File ERROR\r\n COPYFROM are not specified or specified befory COPYTO !";

}  // namespace

SConfigResult ReadConfigFile(const std::string& strPath, std::string* pstrText) {
  const CSysError err = ReadWholeFile(strPath, pstrText, kMaxConfigBytes);
  if (err.Ok()) return {};
  if (err.Code() == EFBIG) return {EConfigError::CannotOpen, EConfigReason::TooLarge, 0, {}};
  std::string strWhy = err.Text();
  while (!strWhy.empty() && (strWhy.back() == '\n' || strWhy.back() == '\r')) strWhy.pop_back();
  return {EConfigError::CannotOpen, EConfigReason::CannotOpen, 0, std::move(strWhy)};
}

bool CQuillmereJob::LoadConfig() {
  FreeFolders();

  std::string strData;
  m_loadResult = ReadConfigFile(m_strCfgFile, &strData);
  if (!m_loadResult.Ok()) {
    // The options of the previous load stay as they were.
    m_host.ShowMessage(kMsgCannotOpen, EMsgIcon::None);
    return false;
  }

  SConfig config;
  m_loadResult = ParseConfig(strData, &config);
  // What the lines before a failing one said is kept, as it always was; no run may
  // start on it, since the load fails.
  m_arrFolders = std::move(config.arrFolders);
  m_pCurFolder = m_arrFolders.empty() ? nullptr : m_arrFolders.back().get();
  m_strLogFile = std::move(config.strLogFile);
  m_bCreateLog = config.bCreateLog;
  m_bShowLog = config.bShowLog;
  m_bAutoRun = config.bAutoRun;
  m_bAutoExit = config.bAutoExit;

  switch (m_loadResult.eError) {
    case EConfigError::None:
      return true;
    case EConfigError::BadLine:
      m_host.ShowMessage("Config file error line " + std::to_string(m_loadResult.nLine),
                         EMsgIcon::None);
      return false;
    case EConfigError::NoSource:
      m_host.ShowMessage(kMsgNoSource, EMsgIcon::Error);
      return false;
    case EConfigError::CannotOpen:
      break;
  }
  return false;
}

}  // namespace quillmere
