#pragma once

// Part of the POSIX file system: what a copy needs before its first byte, and the
// thread that gets it ready for the next copies while one is being made.

#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Beneath.h"
#include "platform/Fd.h"
#include "platform/FileSystem.h"
#include "platform/SysError.h"
#include "platform/TempOutput.h"
#include "platform/ThreadSafety.h"

namespace quillmere {

// Everything a copy needs before its first byte: the source open, its attributes, the
// destination folder open and, where possible, the output file made.
struct SPreparedCopy {
  std::string strSrc;
  std::string strDst;
  std::string strName;  // the destination's name in its folder
  CSysError err;        // the first failure; the copy reports it
  std::unique_ptr<CFd> pIn;
  struct stat stIn {};
  std::shared_ptr<CFd> pFolder;
  std::unique_ptr<CTempOutput> pOut;  // null: made by the copy itself
  // pOut holds the whole copy, its mode and its times: only the name is missing.
  bool bWritten = false;
  // Nothing but the paths is set: descriptors ran out while preparing it ahead, and the
  // copying thread prepares it itself.
  bool bPrepareInPlace = false;
};

// Whether PrepareCopy makes the output file too.
enum class EPrepareOutput {
  Later,          // the copy makes it when it starts
  UnnamedIfAble,  // now, but only as a file without a name: nothing visible ahead of time
};

// A folder kept open for the next copy from or into the same folder.
using SOpenFolder = std::pair<std::string, std::shared_ptr<CFd>>;

// The folders of the previous copy: files are opened by their names in them, not by
// their whole paths, which would be looked up again component by component.
struct SLastFolders {
  SOpenFolder source;
  SOpenFolder destination;
};

// How copies into one destination tree are made.
struct SCopySettings {
  std::string strRoot;  // the destination root (see IFileSystem): nothing below it is
                        // reached through a link
  ETempFiles eTempFiles = ETempFiles::UnnamedWherePossible;
  EResolve eResolve = EResolve::Openat2WherePossible;
};

// Opens and checks what copying strSrc to strDst needs, in the order a copy meets the
// failures; the first failure ends up in pCopy->err. pLast, when given, holds the
// folders of the previous copy for reuse and is updated.
void PrepareCopy(const std::string& strSrc, const std::string& strDst,
                 const SCopySettings& settings, SLastFolders* pLast, EPrepareOutput eOutput,
                 SPreparedCopy* pCopy);

// Writes the source's bytes into out, then gives it the source's mode and times: all of
// a copy but its name. Progress goes to pfnProgress, which may cancel.
CSysError WriteCopy(const SPreparedCopy& copy, CTempOutput& out, CopyProgressRoutine pfnProgress,
                    void* pData);

// Whether the source, asked through the descriptor its bytes were read by, still has
// the size, last-write and change time of copy.stIn: then what was written from it is
// one version of it. Otherwise kErrChangedWhileCopied; both, and a failure to ask, are
// errors on the source. A source replaced by a rename is not changed: the descriptor
// still reads the file that was opened.
CSysError CheckSourceUnchanged(const SPreparedCopy& copy);

// Gets a copy whose source changed ready to be written again from the start: drops its
// output (the older copy stays as it was) and takes the source's attributes anew from
// its descriptor. Fails (on the source) when the descriptor cannot be asked.
CSysError RestartCopy(SPreparedCopy* pCopy);

// Whether a failure means that this process, or the whole system, has no descriptor left.
inline bool OutOfDescriptors(const CSysError& err) {
  return err.Code() == EMFILE || err.Code() == ENFILE;
}

// Prepares the announced copies on a thread of its own, a few ahead of the one being
// copied, so that opening files overlaps with moving bytes. With ECopyAhead::
// WriteSmallFiles, it also writes small files whole into outputs without a name, and
// so does the copying thread whenever the next copy is not ready yet: two cores copy
// them, and neither thread sleeps while there is work. (A second preparing thread
// would only make three threads share two cores, and cost more than it gains.) Large
// files are still written by the copying thread, one at a time, with their progress.
// Whatever is prepared ahead is invisible (open files, outputs without a name): files
// take their names only from the copying thread, in list order, and what is left over
// is simply closed when the copies end early. A copy that meets the end of the
// process's descriptors while being prepared ahead is handed out unprepared
// (bPrepareInPlace), not as failed.
//
// Threads: created, used (Take) and destroyed by one thread, the copying one. Its own
// thread calls fnCopy (at the same time as the copying thread), PrepareCopy and
// WriteCopy only; the destructor stops and joins it.
class CCopyPreparer {
 public:
  CCopyPreparer(std::size_t nCount, CopyListFunction fnCopy, SCopySettings settings,
                ECopyAhead eCopyAhead = ECopyAhead::OpenOnly);
  ~CCopyPreparer();
  CCopyPreparer(const CCopyPreparer&) = delete;
  CCopyPreparer& operator=(const CCopyPreparer&) = delete;

  // The next prepared copy if it is the copy of strSrc to strDst; null otherwise (the
  // prepared one is dropped, and so are the rest when the list was left).
  std::unique_ptr<SPreparedCopy> Take(const std::string& strSrc, const std::string& strDst);

 private:
  // Enough to keep the preparing thread busy between the copying thread's visits, few
  // enough to hold few descriptors.
  static constexpr std::size_t kAhead = 16;
  // Files up to this size are written ahead; larger ones by the copying thread, which
  // reports their progress as it goes.
  static constexpr std::int64_t kWriteAheadLimit = std::int64_t{1} << 20;

  void Run();
  // Prepares copy i (and writes it when it is small), then puts it in its place.
  void PrepareAhead(std::size_t i, SLastFolders* pLast);

  const std::size_t m_nCount;
  const CopyListFunction m_fnCopy;
  const SCopySettings m_settings;
  const ECopyAhead m_eCopyAhead;
  CMutex m_mutex;
  CCondVar m_cvFilled;  // the next copy in line is ready
  CCondVar m_cvRoom;    // there is room to prepare more, or the threads are to quit
  // The copies from m_nTaken on, in list order; a null one is still being prepared.
  std::deque<std::unique_ptr<SPreparedCopy>> m_queue GUARDED_BY(m_mutex);
  std::size_t m_nTaken GUARDED_BY(m_mutex) = 0;    // copies handed out (or dropped) so far
  std::size_t m_nClaimed GUARDED_BY(m_mutex) = 0;  // copies a thread has started on
  int m_nRoomWaiters GUARDED_BY(m_mutex) = 0;      // threads waiting on m_cvRoom
  bool m_bQuit GUARDED_BY(m_mutex) = false;
  SLastFolders m_lastFoldersOwn;  // the copying thread's, for the copies it writes ahead
  std::thread m_thread;           // last: starts once everything above is built
};

}  // namespace quillmere
