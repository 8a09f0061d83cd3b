#include <algorithm>
#include <string>

#include "engine/Path.h"
#include "engine/QuillmereJob.h"

namespace quillmere {

bool CQuillmereJob::CreateFolders() {
  WriteLog("-----------------------------Create Folders:-----------");
  for (const std::string& strDir : m_arrDirs) WriteLog(PrintablePath(strDir));
  // A front end that lists what would be done hears it in the log's order.
  if (m_bTestMode) {
    for (const std::string& strDir : m_arrDirs) m_host.OnFolderCreated(strDir);
  }
  SortFoldersByLength();
  if (m_bTestMode) return true;
  // Nothing is created once a stop has come.
  for (const std::string& strDir : m_arrDirs) {
    if (g_bStop) break;
    // The source folder's bits, so that a private folder stays private in the copy and
    // a shared one (1777) keeps users from removing each other's files; but its files
    // must get in first where the bits would keep the copy out.
    auto it = m_mapDirModes.find(strDir);
    const unsigned nMode = it == m_mapDirModes.end() ? 0755U : it->second & 01777U;
    const bool bLate = (nMode & 0700U) != 0700U;
    const unsigned nNow = bLate ? (nMode | 0700U) : nMode;
    if (CSysError err = m_fs.CreateFolder(m_strDst, strDir, nNow); err.Failed()) {
      ReportError(strDir, err);
      continue;
    }
    m_host.OnFolderCreated(strDir);
    if (bLate) m_arrLateModes.emplace_back(strDir, nMode);
  }
  return true;
}

void CQuillmereJob::ApplyLateFolderModes() {
  // Deepest first: a parent that loses its own access last lets the walk down through.
  for (auto it = m_arrLateModes.rbegin(); it != m_arrLateModes.rend(); ++it) {
    if (CSysError err = m_fs.SetFolderMode(m_strDst, it->first, it->second); err.Failed()) {
      ReportError(it->first, err);
    }
  }
  m_arrLateModes.clear();
}

void CQuillmereJob::SortFoldersByLength() {
  // By length alone and stable, so paths of equal length keep the scan's order; a
  // parent, being a prefix, always comes before what lies below it.
  std::stable_sort(m_arrDirs.begin(), m_arrDirs.end(),
                   [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
}

}  // namespace quillmere
