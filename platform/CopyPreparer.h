#pragma once

// Part of the POSIX file system: what a copy needs before its first byte, and the
// thread that gets it ready for the next copies while one is being made.

#include <sys/stat.h>

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <utility>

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
};

// Whether PrepareCopy makes the output file too.
enum class EPrepareOutput {
  Later,          // the copy makes it when it starts
  UnnamedIfAble,  // now, but only as a file without a name: nothing visible ahead of time
};

// The folder of the previous copy, kept open for the next copy into the same folder.
using SOpenFolder = std::pair<std::string, std::shared_ptr<CFd>>;

// How copies into one destination tree are made.
struct SCopySettings {
  std::string strRoot;  // the destination root (see IFileSystem): nothing below it is
                        // reached through a link
  ETempFiles eTempFiles = ETempFiles::UnnamedWherePossible;
  EResolve eResolve = EResolve::Openat2WherePossible;
};

// Opens and checks what copying strSrc to strDst needs, in the order a copy meets the
// failures; the first failure ends up in pCopy->err. pLastFolder, when given, holds the
// folder of the previous copy for reuse and is updated.
void PrepareCopy(const std::string& strSrc, const std::string& strDst,
                 const SCopySettings& settings, SOpenFolder* pLastFolder, EPrepareOutput eOutput,
                 SPreparedCopy* pCopy);

// Prepares the announced copies on a thread of its own, a few ahead of the one being
// copied, so that opening files overlaps with moving bytes. Only the bytes of one file
// at a time are copied; what is prepared ahead is invisible (open files, outputs
// without a name) and simply closed when the copies end early.
//
// Threads: created, used (Take) and destroyed by one thread, the copying one. Its own
// thread calls fnCopy and PrepareCopy only; the destructor stops and joins it.
class CCopyPreparer {
 public:
  CCopyPreparer(std::size_t nCount, CopyListFunction fnCopy, SCopySettings settings);
  ~CCopyPreparer();
  CCopyPreparer(const CCopyPreparer&) = delete;
  CCopyPreparer& operator=(const CCopyPreparer&) = delete;

  // The next prepared copy if it is the copy of strSrc to strDst; null otherwise (the
  // prepared one is dropped, and so are the rest when the list was left).
  std::unique_ptr<SPreparedCopy> Take(const std::string& strSrc, const std::string& strDst);

 private:
  // Enough to hide the opening of small files, few enough to hold few descriptors.
  static constexpr std::size_t kAhead = 8;

  void Run();

  const std::size_t m_nCount;
  const CopyListFunction m_fnCopy;
  const SCopySettings m_settings;
  CMutex m_mutex;
  CCondVar m_cv;
  std::deque<std::unique_ptr<SPreparedCopy>> m_queue GUARDED_BY(m_mutex);
  bool m_bQuit GUARDED_BY(m_mutex) = false;
  bool m_bDone GUARDED_BY(m_mutex) = false;
  std::thread m_thread;  // last: starts once everything above is built
};

}  // namespace quillmere
