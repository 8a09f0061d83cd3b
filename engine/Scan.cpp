#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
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

// Marks the files that pass the filter and whose names fold to the name of an earlier
// one in the listing.
void MarkCaseClashes(const SFolderScan& scan, std::vector<char>* pClash) {
  std::unordered_set<std::string> setSeen;
  const std::vector<SFolderEntry>& arrEntries = scan.listing.arrEntries;
  for (std::size_t i = 0; i < arrEntries.size(); ++i) {
    if (!scan.arrPasses[i] || arrEntries[i].eKind != EFileKind::File) continue;
    if (!setSeen.insert(FoldCase(arrEntries[i].strName)).second) (*pClash)[i] = 1;
  }
}

}  // namespace

bool CQuillmereJob::ScanFolder(const std::string& strFolder) {
  m_arrScanPath.clear();
  m_walkGuards = SWalkGuards();
  SFileAttr attrDstRoot;
  SDestinationTraits rootTraits;
  if (m_fs.GetAttributes(m_strDst, &attrDstRoot).Ok()) {
    m_walkGuards.idDstRoot = attrDstRoot.id;
    rootTraits = DestinationTraits(m_strDst, attrDstRoot.id.nDev);
  }
  // The folders above the source root, as the system finds them from it: a link below
  // the root that leads to one of them would walk the root again, or all of "/".
  std::string strAbove = strFolder.empty() ? std::string("..") : JoinPath(strFolder, "..");
  SFileAttr attrAbove;
  constexpr int kMaxDepth = 256;
  for (int nDepth = 0; nDepth < kMaxDepth && m_fs.GetAttributes(strAbove, &attrAbove).Ok();
       ++nDepth) {
    if (Contains(m_walkGuards.arrAboveRoot, attrAbove.id)) break;  // "/" is its own parent
    m_walkGuards.arrAboveRoot.push_back(attrAbove.id);
    strAbove += "/..";
  }
  CScanPrefetcher prefetcher(
      m_fs, *m_pCurFolder, m_walkGuards,
      [strSrc = m_strSrc, nSrcRootLen = m_nSrcRootLen, strDst = m_strDst](const std::string& str) {
        return quillmere::MapToDest(strSrc, nSrcRootLen, strDst, str);
      },
      strFolder);
  return ScanOneFolder(strFolder, rootTraits, prefetcher);
}

const SDestinationTraits& CQuillmereJob::DestinationTraits(const std::string& strFolder,
                                                           std::uint64_t nDev) {
  auto it = m_mapDstTraits.find(nDev);
  if (it == m_mapDstTraits.end()) {
    // Test mode changes nothing, so it may not leave a probe's trace either.
    const EProbe eProbe = m_bTestMode ? EProbe::ReadOnly : EProbe::MayWrite;
    it = m_mapDstTraits.emplace(nDev, m_fs.ProbeDestination(m_strDst, strFolder, eProbe)).first;
  }
  return it->second;
}

bool CQuillmereJob::ScanOneFolder(const std::string& strFolder,
                                  const SDestinationTraits& parentTraits,
                                  CScanPrefetcher& prefetcher) {
  const CFolder& folder = *m_pCurFolder;
  const std::string strDstDir = MapToDest(strFolder);
  SFileAttr attrDstDir;
  const bool bDstDirMissing = m_fs.GetAttributes(strDstDir, &attrDstDir).Failed();
  // A folder still to be made lies on its parent's file system.
  const SDestinationTraits traits =
      bDstDirMissing ? parentTraits : DestinationTraits(strDstDir, attrDstDir.id.nDev);
  bool bAnySelected = false;
  std::optional<std::uint32_t> oListFolder;  // this folder's number in m_arrFiles

  std::shared_ptr<SFolderScan> pScan = prefetcher.Next(strFolder);
  switch (SkipReason(*pScan, m_walkGuards, m_arrScanPath)) {
    case ESkip::None:
      break;
    case ESkip::Unreadable:
      // A folder that cannot be read is a failure, not an empty folder.
      ReportError(strFolder, pScan->errList);
      ++m_nErrors;
      return false;
    case ESkip::DestinationRoot:
      return false;
    case ESkip::Loop:
      ReportError(strFolder, CSysError::FromCode(ELOOP));
      return false;
    case ESkip::PseudoFileSystem:
      ReportError(strFolder, CSysError::FromCode(EOPNOTSUPP));
      return false;
  }
  m_arrScanPath.push_back(pScan->listing.id);

  // On a destination that folds case, the second and later of the names that become one
  // file there are never written: the first in listing order is the one copied.
  const std::vector<SFolderEntry>& arrEntries = pScan->listing.arrEntries;
  std::vector<char> arrClash(arrEntries.size(), 0);
  if (traits.bCaseInsensitive) MarkCaseClashes(*pScan, &arrClash);

  // The destination side of every file that may be selected: from the walk ahead when
  // it got there first, else queried here in batches, so that a stop is seen between
  // them even in a folder of a million files.
  std::vector<SAttrResult> arrDstAttr;
  std::vector<std::size_t> arrDstIndex(arrEntries.size(), SIZE_MAX);
  const bool bDstAhead = !bDstDirMissing && !pScan->TakeDestination();
  if (!bDstDirMissing && !bDstAhead) {
    std::vector<std::string> arrNames;
    for (std::size_t i = 0; i < arrEntries.size(); ++i) {
      if (pScan->arrPasses[i] && arrEntries[i].eKind == EFileKind::File && !arrClash[i]) {
        arrDstIndex[i] = arrNames.size();
        arrNames.push_back(arrEntries[i].strName);
      }
    }
    if (!QueryInBatches(strDstDir, arrNames, &arrDstAttr)) return StopScan(prefetcher);
  }

  for (std::size_t i = 0; i < arrEntries.size(); ++i) {
    const SFolderEntry& entry = arrEntries[i];
    const std::string strPath = JoinPath(strFolder, entry.strName);
    SetCurSrc(strPath);
    if (entry.eKind == EFileKind::Folder) {
      if (folder.m_bProcessSubfolders && ScanOneFolder(strPath, traits, prefetcher)) {
        bAnySelected = true;
      }
      // A stop ends the whole scan at once, on every level.
      if (g_bStop) return StopScan(prefetcher);
      continue;
    }
    ++m_nFiles;
    if (pScan->arrPasses[i]) {
      // The same path MapToDest gives, built from the folder's.
      const std::string strDst = JoinPath(strDstDir, entry.strName);
      SetCurDst(strDst);
      if (arrClash[i]) {
        // Writing it would replace the copy of the first name: "File exists".
        ReportError(strDst, CSysError::FromCode(EEXIST));
        ++m_nErrors;
        continue;
      }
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
      // unreadable, selects the file; otherwise only a newer source does, as far as the
      // destination's clock can tell.
      const SAttrResult* pDst = nullptr;
      if (!bDstDirMissing) pDst = bDstAhead ? &pScan->arrDstAttr[i] : &arrDstAttr[arrDstIndex[i]];
      const bool bSelected =
          pDst == nullptr || pDst->err.Failed() || DestinationIsOlder(attrSrc, pDst->attr, traits);
      if (bSelected) {
        if (!oListFolder) oListFolder = m_arrFiles.AddFolder(strFolder);
        m_arrFiles.Add(*oListFolder, entry.strName);
        bAnySelected = true;
        ++m_nSelected;
        m_nBytesTotal = m_nBytesTotal + static_cast<double>(attrSrc.nSize);
      }
    }
    if (g_bStop) return StopScan(prefetcher);
  }
  m_arrScanPath.pop_back();
  if (bDstDirMissing && bAnySelected) {
    m_arrDirs.push_back(strDstDir);
    m_mapDirModes[strDstDir] = pScan->listing.nMode & 01777;
  }
  return bAnySelected;
}

bool CQuillmereJob::StopScan(CScanPrefetcher& prefetcher) {
  // The walk ahead stops too; nothing more is listed.
  prefetcher.Abandon();
  m_arrScanPath.pop_back();
  return false;
}

bool CQuillmereJob::QueryInBatches(const std::string& strFolder,
                                   const std::vector<std::string>& arrNames,
                                   std::vector<SAttrResult>* pResults) {
  constexpr std::size_t kBatch = 4096;
  pResults->clear();
  pResults->reserve(arrNames.size());
  std::vector<std::string> arrBatch;
  std::vector<SAttrResult> arrBatchResults;
  for (std::size_t nFrom = 0; nFrom < arrNames.size(); nFrom += kBatch) {
    if (g_bStop) return false;
    const std::size_t nTo = std::min(arrNames.size(), nFrom + kBatch);
    arrBatch.assign(arrNames.begin() + static_cast<std::ptrdiff_t>(nFrom),
                    arrNames.begin() + static_cast<std::ptrdiff_t>(nTo));
    m_fs.GetAttributesIn(strFolder, arrBatch, &arrBatchResults);
    pResults->insert(pResults->end(), arrBatchResults.begin(), arrBatchResults.end());
  }
  return true;
}

std::string CQuillmereJob::MapToDest(const std::string& strPath) const {
  return quillmere::MapToDest(m_strSrc, m_nSrcRootLen, m_strDst, strPath);
}

bool CQuillmereJob::PassesFilter(const std::string& strName) const {
  return quillmere::PassesFilter(*m_pCurFolder, strName);
}

}  // namespace quillmere
