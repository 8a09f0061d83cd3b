#include "engine/ScanAhead.h"

#include <algorithm>
#include <utility>

#include "engine/Path.h"
#include "engine/Rules.h"

namespace quillmere {

namespace {

// Whose turn it is to query an entry's attributes, or a folder's destination side
// (which the walk ahead leaves to the scan when it finds no destination folder).
enum : std::uint8_t { kFree, kTaken, kReady, kLeftToScan };

// Entries queried in one call: few enough that the other thread, needing one of them,
// does not wait long.
constexpr std::size_t kQueryBatch = 32;

bool Contains(const std::vector<SFileId>& arrIds, const SFileId& id) {
  return std::find(arrIds.begin(), arrIds.end(), id) != arrIds.end();
}

}  // namespace

std::shared_ptr<SFolderScan> SFolderScan::List(IFileSystem& fs, const CFolder& folder,
                                               const std::string& strFolder) {
  auto pScan = std::make_shared<SFolderScan>();
  pScan->strPath = strFolder;
  pScan->errList = fs.ListFolder(strFolder, &pScan->listing);
  if (pScan->errList.Ok()) pScan->Prepare(folder);
  return pScan;
}

void SFolderScan::Prepare(const CFolder& folder) {
  const std::size_t nEntries = listing.arrEntries.size();
  arrPasses.assign(nEntries, 0);
  arrAttr.resize(nEntries);
  pState = std::make_unique<std::atomic<std::uint8_t>[]>(nEntries);
  nBack = nEntries;
  for (std::size_t i = 0; i < nEntries; ++i) {
    const SFolderEntry& entry = listing.arrEntries[i];
    arrPasses[i] =
        static_cast<char>(entry.eKind != EFileKind::Folder && PassesFilter(folder, entry.strName));
    pState[i].store(arrPasses[i] && entry.eKind == EFileKind::File ? kFree : kReady,
                    std::memory_order_relaxed);
  }
}

void SFolderScan::Query(IFileSystem& fs, const std::vector<std::size_t>& arrClaimed) {
  std::vector<std::string> arrNames;
  arrNames.reserve(arrClaimed.size());
  for (const std::size_t i : arrClaimed) arrNames.push_back(listing.arrEntries[i].strName);
  std::vector<SAttrResult> arrResults;
  fs.GetAttributesIn(strPath, arrNames, &arrResults);
  for (std::size_t k = 0; k < arrClaimed.size(); ++k) {
    arrAttr[arrClaimed[k]] = arrResults[k];
    pState[arrClaimed[k]].store(kReady, std::memory_order_release);
  }
  SignalRunFinished();
}

void SFolderScan::SignalRunFinished() {
  // Sequentially consistent with the waiter's flag and count: either the waiter sees
  // the new count, and with it what was stored before, or this thread sees that it
  // waits.
  nFinishedRuns.fetch_add(1);
  if (bWaiting.load()) nFinishedRuns.notify_all();
}

template <typename Done>
void SFolderScan::WaitForRun(Done fnDone) {
  bWaiting.store(true);
  const std::uint32_t nRuns = nFinishedRuns.load();
  if (!fnDone()) nFinishedRuns.wait(nRuns);
  bWaiting.store(false);
}

std::size_t SFolderScan::QueryFrom(IFileSystem& fs, std::size_t nFrom) {
  std::vector<std::size_t> arrClaimed;
  std::size_t i = nFrom;
  for (; i < listing.arrEntries.size() && arrClaimed.size() < kQueryBatch; ++i) {
    std::uint8_t nExpected = kFree;
    if (!pState[i].compare_exchange_strong(nExpected, kTaken, std::memory_order_acq_rel)) {
      if (nExpected == kReady) continue;
      break;  // the other thread is on it
    }
    arrClaimed.push_back(i);
  }
  if (!arrClaimed.empty()) Query(fs, arrClaimed);
  return i;
}

bool SFolderScan::QueryFromEnd(IFileSystem& fs) {
  std::vector<std::size_t> arrClaimed;
  while (nBack > 0 && arrClaimed.size() < kQueryBatch) {
    std::uint8_t nExpected = kFree;
    if (!pState[nBack - 1].compare_exchange_strong(nExpected, kTaken, std::memory_order_acq_rel)) {
      if (nExpected == kReady) {
        --nBack;
        continue;
      }
      nBack = 0;  // met the other thread: everything before is its, or ready
      break;
    }
    arrClaimed.push_back(--nBack);
  }
  if (arrClaimed.empty()) return false;
  Query(fs, arrClaimed);
  return true;
}

bool SFolderScan::TakeDestination() {
  for (;;) {
    std::uint8_t nState = nDstState.load();
    if (nState == kReady) return false;
    if (nState != kTaken && nDstState.compare_exchange_strong(nState, kTaken)) return true;
    if (nState != kTaken) continue;
    // The walk ahead is querying it now.
    WaitForRun([this] { return nDstState.load() != kTaken; });
  }
}

void SFolderScan::QueryDestination(IFileSystem& fs, const std::string& strDstFolder) {
  SFileAttr attrFolder;
  // A folder still missing is the scan's to find missing; one made meanwhile, its to
  // query.
  const bool bFound = fs.GetAttributes(strDstFolder, &attrFolder).Ok();
  if (bFound) {
    std::vector<std::size_t> arrFiles;
    std::vector<std::string> arrNames;
    for (std::size_t i = 0; i < listing.arrEntries.size(); ++i) {
      if (arrPasses[i] && listing.arrEntries[i].eKind == EFileKind::File) {
        arrFiles.push_back(i);
        arrNames.push_back(listing.arrEntries[i].strName);
      }
    }
    std::vector<SAttrResult> arrResults;
    fs.GetAttributesIn(strDstFolder, arrNames, &arrResults);
    arrDstAttr.resize(listing.arrEntries.size());
    for (std::size_t k = 0; k < arrFiles.size(); ++k) arrDstAttr[arrFiles[k]] = arrResults[k];
  }
  nDstState.store(bFound ? kReady : kLeftToScan);
  SignalRunFinished();
}

const SAttrResult& SFolderScan::Attributes(IFileSystem& fs, std::size_t i) {
  std::uint8_t nState = pState[i].load(std::memory_order_acquire);
  if (nState == kFree) {
    QueryFrom(fs, i);
    nState = pState[i].load(std::memory_order_acquire);
  }
  while (nState != kReady) {
    // The other thread is querying it: rather than wait, query what lies furthest off.
    if (QueryFromEnd(fs)) {
      nState = pState[i].load(std::memory_order_acquire);
      continue;
    }
    WaitForRun([this, i] { return pState[i].load(std::memory_order_acquire) == kReady; });
    nState = pState[i].load(std::memory_order_acquire);
  }
  return arrAttr[i];
}

ESkip SkipReason(const SFolderScan& scan, const SWalkGuards& guards,
                 const std::vector<SFileId>& arrPath) {
  if (scan.errList.Failed()) return ESkip::Unreadable;
  if (scan.listing.id == guards.idDstRoot) return ESkip::DestinationRoot;
  if (Contains(arrPath, scan.listing.id) || Contains(guards.arrAboveRoot, scan.listing.id)) {
    return ESkip::Loop;
  }
  if (scan.listing.bPseudo) return ESkip::PseudoFileSystem;
  return ESkip::None;
}

CScanPrefetcher::CScanPrefetcher(IFileSystem& fs, const CFolder& folder, SWalkGuards guards,
                                 MapFolderFunction fnMap, const std::string& strRoot)
    : m_fs(fs), m_folder(folder), m_guards(std::move(guards)), m_fnMap(std::move(fnMap)) {
  m_thread = std::thread([this, strRoot] {
    std::vector<SFileId> arrPath;
    Visit(strRoot, &arrPath);
    {
      CMutexLock lock(m_mutex);
      m_bFinished = true;
    }
    m_cvReady.NotifyAll();
    // The scan still has the queued folders before it: take their destination side
    // from the far end until it catches up. Nothing is queued any more, and the scan
    // takes folders off the front, so a count from the back stays true.
    std::size_t nFromBack = 0;
    for (;;) {
      std::shared_ptr<SFolderScan> pScan;
      {
        CMutexLock lock(m_mutex);
        if (m_bQuit) break;
        pScan = ClaimDestinationAhead(&nFromBack, SIZE_MAX);
      }
      if (!pScan) break;
      QueryDestinationAhead(*pScan);
    }
  });
}

CScanPrefetcher::~CScanPrefetcher() { Abandon(); }

std::shared_ptr<SFolderScan> CScanPrefetcher::Next(const std::string& strFolder) {
  if (!m_bAbandoned) {
    std::shared_ptr<SFolderScan> pScan;
    {
      CMutexLock lock(m_mutex);
      while (m_queue.empty() && !m_bFinished) m_cvReady.Wait(m_mutex);
      if (!m_queue.empty()) {
        pScan = std::move(m_queue.front());
        m_queue.pop_front();
        m_nQueuedEntries -= pScan->listing.arrEntries.size();
      }
    }
    m_cvRoom.NotifyAll();
    if (pScan && pScan->strPath == strFolder) return pScan;
    // The walk has nothing for this folder, or went elsewhere than the scan: nothing
    // it has queued or will queue can be trusted to fit any more.
    Abandon();
  }
  return SFolderScan::List(m_fs, m_folder, strFolder);
}

void CScanPrefetcher::Abandon() {
  if (m_bAbandoned) return;
  m_bAbandoned = true;
  {
    CMutexLock lock(m_mutex);  // so that a waiting Push cannot miss it
    m_bQuit = true;
  }
  m_cvRoom.NotifyAll();
  m_thread.join();
}

bool CScanPrefetcher::Visit(const std::string& strFolder, std::vector<SFileId>* pPath) {
  if (m_bQuit) return false;
  auto pScan = std::make_shared<SFolderScan>();
  pScan->strPath = strFolder;
  pScan->errList = m_fs.ListFolder(strFolder, &pScan->listing);
  const bool bEnter = SkipReason(*pScan, m_guards, *pPath) == ESkip::None;
  if (bEnter) pScan->Prepare(m_folder);
  if (!Push(pScan)) return false;
  if (!bEnter) return true;
  // The scan may already be working on this folder; query whatever it has not taken.
  for (std::size_t i = 0; i < pScan->listing.arrEntries.size();) {
    if (m_bQuit) return false;
    i = std::max(i + 1, pScan->QueryFrom(m_fs, i));
  }
  if (!m_folder.m_bProcessSubfolders) return true;
  pPath->push_back(pScan->listing.id);
  for (const SFolderEntry& entry : pScan->listing.arrEntries) {
    if (entry.eKind != EFileKind::Folder) continue;
    if (!Visit(JoinPath(strFolder, entry.strName), pPath)) return false;
  }
  pPath->pop_back();
  return true;
}

bool CScanPrefetcher::Push(std::shared_ptr<SFolderScan> pScan) {
  for (;;) {
    std::shared_ptr<SFolderScan> pAhead;
    {
      CMutexLock lock(m_mutex);
      if (m_bQuit) return false;
      if (m_queue.empty() || m_nQueuedEntries < kMaxQueuedEntries) {
        m_nQueuedEntries += pScan->listing.arrEntries.size();
        m_queue.push_back(std::move(pScan));
        break;
      }
      // Rather than wait for room, take work off the scan: the destination side of a
      // folder it will come to last.
      std::size_t nFromBack = 0;
      pAhead = ClaimDestinationAhead(&nFromBack, kDestinationAheadReach);
      if (!pAhead) {
        m_cvRoom.Wait(m_mutex);
        continue;
      }
    }
    QueryDestinationAhead(*pAhead);
  }
  m_cvReady.NotifyAll();
  return true;
}

std::shared_ptr<SFolderScan> CScanPrefetcher::ClaimDestinationAhead(std::size_t* pnFromBack,
                                                                    std::size_t nReach) {
  for (std::size_t nLooked = 0; *pnFromBack < m_queue.size() && nLooked < nReach; ++nLooked) {
    const std::shared_ptr<SFolderScan>& pScan = m_queue[m_queue.size() - ++*pnFromBack];
    // Folders not entered were never prepared: nothing in them is queried.
    if (!pScan->pState || pScan->listing.arrEntries.size() > kMaxDestinationAheadEntries) {
      continue;
    }
    std::uint8_t nExpected = kFree;
    if (pScan->nDstState.compare_exchange_strong(nExpected, kTaken)) return pScan;
  }
  return nullptr;
}

void CScanPrefetcher::QueryDestinationAhead(SFolderScan& scan) {
  scan.QueryDestination(m_fs, m_fnMap(scan.strPath));
}

}  // namespace quillmere
