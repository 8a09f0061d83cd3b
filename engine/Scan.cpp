#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/Path.h"
#include "engine/QuillmereJob.h"
#include "engine/Rules.h"
#include "engine/ScanAhead.h"

namespace quillmere {

namespace {

bool Contains(const std::vector<SFileId>& arrIds, const SFileId& id) {
  return std::find(arrIds.begin(), arrIds.end(), id) != arrIds.end();
}

}  // namespace

bool CQuillmereJob::ScanFolder(const std::string& strFolder) {
  m_arrScanPath.clear();
  SFileAttr attrDstRoot;
  m_idDstRoot.reset();
  if (m_fs.GetAttributes(m_strDst, &attrDstRoot).Ok()) m_idDstRoot = attrDstRoot.id;
  CScanPrefetcher prefetcher(m_fs, *m_pCurFolder, m_idDstRoot, strFolder);
  return ScanOneFolder(strFolder, prefetcher);
}

bool CQuillmereJob::ScanOneFolder(const std::string& strFolder, CScanPrefetcher& prefetcher) {
  const CFolder& folder = *m_pCurFolder;
  const std::string strDstDir = MapToDest(strFolder);
  SFileAttr attrDstDir;
  const bool bDstDirMissing = m_fs.GetAttributes(strDstDir, &attrDstDir).Failed();
  bool bAnySelected = false;

  std::shared_ptr<SFolderScan> pScan = prefetcher.Next(strFolder);
  if (pScan->errList.Failed()) {
    // A folder that cannot be read is a failure, not an empty folder.
    ReportError(strFolder, pScan->errList);
    ++m_nErrors;
    return false;
  }
  if (pScan->listing.id == m_idDstRoot) return false;  // the destination inside the source
  if (Contains(m_arrScanPath, pScan->listing.id)) {
    ReportError(strFolder, CSysError::FromCode(ELOOP));  // a link back to a folder above
    return false;
  }
  m_arrScanPath.push_back(pScan->listing.id);

  // The destination side of every file that may be selected, queried in one go.
  const std::vector<SFolderEntry>& arrEntries = pScan->listing.arrEntries;
  std::vector<SAttrResult> arrDstAttr;
  std::vector<std::size_t> arrDstIndex(arrEntries.size(), SIZE_MAX);
  if (!bDstDirMissing) {
    std::vector<std::string> arrNames;
    for (std::size_t i = 0; i < arrEntries.size(); ++i) {
      if (pScan->arrPasses[i] && arrEntries[i].eKind == EFileKind::File) {
        arrDstIndex[i] = arrNames.size();
        arrNames.push_back(arrEntries[i].strName);
      }
    }
    m_fs.GetAttributesIn(strDstDir, arrNames, &arrDstAttr);
  }

  for (std::size_t i = 0; i < arrEntries.size(); ++i) {
    const SFolderEntry& entry = arrEntries[i];
    const std::string strPath = JoinPath(strFolder, entry.strName);
    SetCurSrc(strPath);
    if (entry.eKind == EFileKind::Folder) {
      // Deliberately no stop check here: a stop ends each folder at its next file, so
      // the folders met on the way out are still entered.
      if (folder.m_bProcessSubfolders && ScanOneFolder(strPath, prefetcher)) bAnySelected = true;
      continue;
    }
    ++m_nFiles;
    if (pScan->arrPasses[i]) {
      // The same path MapToDest gives, built from the folder's.
      const std::string strDst = JoinPath(strDstDir, entry.strName);
      SetCurDst(strDst);
      SFileAttr attrSrc;
      CSysError errSrc;
      if (entry.eKind == EFileKind::Special) {
        errSrc = CSysError::FromCode(EOPNOTSUPP);  // never opened: it could block or never end
      } else {
        const SAttrResult& result = pScan->Attributes(m_fs, i);
        errSrc = result.err;
        attrSrc = result.attr;
      }
      if (errSrc.Ok() && attrSrc.eKind == EFileKind::Special) {
        errSrc = CSysError::FromCode(EOPNOTSUPP);
      }
      if (errSrc.Failed()) {
        ReportError(strPath, errSrc);
        if (entry.eKind != EFileKind::Special) ++m_nErrors;
        continue;
      }
      // A missing destination folder, or a destination file that is missing or
      // unreadable, selects the file; otherwise only a strictly newer source does.
      const bool bSelected = bDstDirMissing || arrDstAttr[arrDstIndex[i]].err.Failed() ||
                             attrSrc.tWrite > arrDstAttr[arrDstIndex[i]].attr.tWrite;
      if (bSelected) {
        m_arrFiles.push_back(strPath);
        bAnySelected = true;
        ++m_nSelected;
        m_nBytesTotal = m_nBytesTotal + static_cast<double>(attrSrc.nSize);
      }
    }
    if (g_bStop) {
      // The rest of the walk is no longer the planned one; list the way out directly.
      prefetcher.Abandon();
      m_arrScanPath.pop_back();
      return false;
    }
  }
  m_arrScanPath.pop_back();
  if (bDstDirMissing && bAnySelected) m_arrDirs.push_back(strDstDir);
  return bAnySelected;
}

std::string CQuillmereJob::MapToDest(const std::string& strPath) const {
  return quillmere::MapToDest(m_strSrc, m_nSrcRootLen, m_strDst, strPath);
}

bool CQuillmereJob::PassesFilter(const std::string& strName) const {
  return quillmere::PassesFilter(*m_pCurFolder, strName);
}

}  // namespace quillmere
