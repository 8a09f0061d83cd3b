#include <string>

#include "engine/Path.h"
#include "engine/QuillmereJob.h"

namespace quillmere {

namespace {

// Whether strPath is strFolder or lies below it; both absolute and resolved.
bool IsInside(const std::string& strPath, const std::string& strFolder) {
  if (strFolder == "/") return true;
  return strPath.compare(0, strFolder.size(), strFolder) == 0 &&
         (strPath.size() == strFolder.size() || strPath[strFolder.size()] == '/');
}

}  // namespace

bool CQuillmereJob::OpenLog() {
  // Decided before anything is created, so that a refused log leaves no empty file in
  // a source either.
  const std::size_t nSlash = m_strLogFile.rfind('/');
  const std::string strFolder = nSlash == std::string::npos ? std::string(".")
                                : nSlash == 0               ? std::string("/")
                                                            : m_strLogFile.substr(0, nSlash);
  const std::optional<std::string> strRealFolder = RealPath(strFolder);
  if (!strRealFolder) return false;
  for (const std::unique_ptr<CFolder>& pFolder : m_arrFolders) {
    const std::optional<std::string> strSource = RealPath(NormalizeRoot(pFolder->m_strCopyFrom));
    if (strSource && IsInside(*strRealFolder, *strSource)) return false;
  }
  SFileId idLog;
  if (m_fileLog.OpenToReplace(m_strLogFile, &idLog).Failed()) return false;
  const std::optional<SFileId> idConfig = FileIdOf(m_strCfgFile);
  if ((idConfig && *idConfig == idLog) || m_fileLog.Truncate().Failed()) {
    m_fileLog.Close();
    return false;
  }
  return true;
}

void CQuillmereJob::WriteLog(const std::string& strLine) {
  if (!m_bCreateLog) return;
  std::string strBytes;
  strBytes.reserve(strLine.size() + 2);
  strBytes = strLine;
  strBytes += "\r\n";
  // One write per line, so the file on disk is complete up to the last line written.
  if (m_fileLog.Write(strBytes).Failed()) {
    // A full or vanished disk: keep the run going, without a log.
    m_bCreateLog = false;
    m_bLogIncomplete = true;
    m_fileLog.Close();
  }
}

void CQuillmereJob::ReportError(const std::string& strPath, const CSysError& err) {
  // Also without a log, so that the reasons of a failed run are recorded somewhere.
  m_host.OnError(strPath, err);
  if (!m_bCreateLog) return;
  // The system's text ends with CR LF, so the entry takes two lines.
  WriteLog("----------------ERROR: " + err.Text() + "     PATH=" + PrintablePath(strPath));
}

// The blank at the end is part of the text: logs have always ended their summary with it.
std::string SummaryText(std::int32_t nFiles, std::int32_t nSelected, std::int32_t nDone,
                        std::int32_t nErrors) {
  return "Files-" + std::to_string(nFiles) + " Selected-" + std::to_string(nSelected) + " Done-" +
         std::to_string(nDone) + " Errors-" + std::to_string(nErrors) + " ";
}

}  // namespace quillmere
