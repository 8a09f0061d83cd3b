#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/Folder.h"
#include "platform/FileSystem.h"
#include "platform/ThreadSafety.h"

namespace quillmere {

// The destination folder of a source folder, as the scan maps it.
using MapFolderFunction = std::function<std::string(const std::string& strFolder)>;

// What the scan needs of one source folder: its listing, which entries pass the
// filter, and the attributes of the files among them. Either thread may query those
// attributes: each entry is claimed by one of them, queried and marked ready.
struct SFolderScan {
  std::string strPath;  // the folder listed, as the scan names it
  CSysError errList;
  SFolderListing listing;
  std::vector<char> arrPasses;       // per entry: a file (of any kind) that passes
  std::vector<SAttrResult> arrAttr;  // per entry, for regular files that pass
  std::unique_ptr<std::atomic<std::uint8_t>[]> pState;
  // Counts the runs of queries finished, so that a thread waiting for an entry sleeps
  // on one word, and is woken only when it does sleep.
  std::atomic<std::uint32_t> nFinishedRuns{0};
  std::atomic<bool> bWaiting{false};
  std::size_t nBack = 0;  // the scan's thread only: where its queries from the end got to
  // The destination side, claimed and queried for the whole folder at once: by the scan
  // when it gets there, or before by the walk ahead when it is so far ahead that it
  // would otherwise wait. State as pState's.
  std::atomic<std::uint8_t> nDstState{0};
  std::vector<SAttrResult> arrDstAttr;  // once ready: per entry, for regular files that pass

  // Lists strFolder and, when that works, prepares it with Prepare.
  static std::shared_ptr<SFolderScan> List(IFileSystem& fs, const CFolder& folder,
                                           const std::string& strFolder);

  // Decides per entry whether it passes the pair's filter, and marks the regular
  // files among those free to be queried.
  void Prepare(const CFolder& folder);

  // Claims the free entries from nFrom on (up to a batch, and up to the first one the
  // other thread has), queries them in one call and marks them ready. Returns where
  // the claimed run ended.
  std::size_t QueryFrom(IFileSystem& fs, std::size_t nFrom);

  // Claims free entries from the end of the listing down (up to a batch, and up to the
  // first one the other thread has), queries them and marks them ready. Only for the
  // scan's thread: while the walk ahead queries from the front, it works from the far
  // end, so that the two meet once per folder instead of taking turns. Returns whether
  // it claimed any.
  bool QueryFromEnd(IFileSystem& fs);

  // The attributes of entry i, querying them here unless the other thread has; while
  // the other thread is querying them now, queries from the end, then waits.
  const SAttrResult& Attributes(IFileSystem& fs, std::size_t i);

  // For the scan: true when it is to query the destination side itself, false when the
  // walk ahead has (arrDstAttr is ready). Waits while the walk is querying it.
  bool TakeDestination();

  // For the walk ahead, with the side claimed: queries the destination side in
  // strDstFolder and marks it ready, or, when that folder is not there, leaves it to
  // the scan again.
  void QueryDestination(IFileSystem& fs, const std::string& strDstFolder);

 private:
  void Query(IFileSystem& fs, const std::vector<std::size_t>& arrClaimed);
  // Counts a finished run of queries and wakes the scan if it sleeps.
  void SignalRunFinished();
  // For the scan's thread: sleeps until a run of queries finishes, unless fnDone
  // already holds.
  template <typename Done>
  void WaitForRun(Done fnDone);
};

// What keeps a walk out of folders: the destination root (when it lies inside the
// source) and the folders at and above the source root, which a link below it could
// lead back to.
struct SWalkGuards {
  std::optional<SFileId> idDstRoot;
  std::vector<SFileId> arrAboveRoot;  // the source root's parent, its parent, ... up to "/"
};

// Why a listed folder is not entered, if it is not.
enum class ESkip {
  None,
  Unreadable,        // it could not be listed
  DestinationRoot,   // the destination inside its own source
  Loop,              // a link back to a folder on the way down, or above the source root
  PseudoFileSystem,  // proc, sysfs and their kind: no user's files, and endless ones
};

// The one rule both the scan and the walk ahead apply. arrPath holds the folders being
// walked, the source root first.
ESkip SkipReason(const SFolderScan& scan, const SWalkGuards& guards,
                 const std::vector<SFileId>& arrPath);

// Walks the source tree of one pair on a second thread, listing each folder ahead of
// the scan and querying the attributes of its files until the scan gets there; from
// then on both threads query, each taking what the other has not. When it is so far
// ahead that it would wait for room, or has walked the whole tree, it queries the
// destination side of the folders last queued instead. It visits folders
// in the order the scan does and decides the same way which ones to enter, but the
// scan does not rely on that: Next hands back only the listing of the folder asked
// for, and lists by itself once the walk has gone elsewhere. It only reads.
//
// Threads: built, used and destroyed by the scan's thread; its own thread is joined by
// Abandon or the destructor. fs and folder must outlive it.
class CScanPrefetcher {
 public:
  // Starts the walk at strRoot; folders are entered as SkipReason says. fnMap gives
  // the destination folder of a source folder.
  CScanPrefetcher(IFileSystem& fs, const CFolder& folder, SWalkGuards guards,
                  MapFolderFunction fnMap, const std::string& strRoot);
  ~CScanPrefetcher();
  CScanPrefetcher(const CScanPrefetcher&) = delete;
  CScanPrefetcher& operator=(const CScanPrefetcher&) = delete;

  // The scan of strFolder: the one the walk prepared when it is the next in line,
  // else one listed here and now (and the walk, which has gone astray, is stopped).
  std::shared_ptr<SFolderScan> Next(const std::string& strFolder);

  // Stops the walk and waits for its thread; from then on Next lists folders itself.
  // For a scan that leaves the planned walk (a stop request).
  void Abandon();

 private:
  // Bounds the memory the walk may run ahead by.
  static constexpr std::size_t kMaxQueuedEntries = std::size_t{32} * 1024;
  // The walk takes the destination side only of folders this small, so that a scan
  // waiting for it (or a stop) never waits long; while it walks, only among the last
  // ones queued.
  static constexpr std::size_t kMaxDestinationAheadEntries = 4096;
  static constexpr std::size_t kDestinationAheadReach = 64;

  // Returns false when told to quit.
  bool Visit(const std::string& strFolder, std::vector<SFileId>* pPath);
  bool Push(std::shared_ptr<SFolderScan> pScan);
  // Claims the destination side of a queued folder, looking from the *pnFromBack-th
  // last one towards the front, at most nReach folders; *pnFromBack is moved past the
  // folders looked at. Null when none of them is free.
  std::shared_ptr<SFolderScan> ClaimDestinationAhead(std::size_t* pnFromBack, std::size_t nReach)
      REQUIRES(m_mutex);
  void QueryDestinationAhead(SFolderScan& scan);

  IFileSystem& m_fs;
  const CFolder& m_folder;
  const SWalkGuards m_guards;
  const MapFolderFunction m_fnMap;
  CMutex m_mutex;
  CCondVar m_cvReady;  // something was queued, or the walk finished
  CCondVar m_cvRoom;   // the scan took something, or the walk is to quit
  std::deque<std::shared_ptr<SFolderScan>> m_queue GUARDED_BY(m_mutex);
  std::size_t m_nQueuedEntries GUARDED_BY(m_mutex) = 0;
  bool m_bFinished GUARDED_BY(m_mutex) = false;
  std::atomic<bool> m_bQuit{false};  // written under m_mutex, read anywhere
  bool m_bAbandoned = false;         // scan thread only
  std::thread m_thread;              // last: starts once everything above is built
};

}  // namespace quillmere
