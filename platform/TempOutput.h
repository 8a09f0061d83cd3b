#pragma once

// Part of the POSIX file system: how a copy's new file is written beside the older
// copy and takes its name only once complete. Not for the engine, which sees only
// IFileSystem.

#include <sys/stat.h>

#include <memory>
#include <string>

#include "platform/Fd.h"
#include "platform/FileSystem.h"
#include "platform/SysError.h"

namespace quillmere {

// Refuses to replace what is not a regular file (EISDIR for a folder, ELOOP for a link,
// EOPNOTSUPP for a FIFO, socket or device: left as they are), and what the owner made
// read-only: a file without any write permission bit while the source has one (EACCES),
// also for root. A read-only copy of a read-only source got its bits from the source
// and is replaced, or it would never be brought up to date. stDst describes the name
// itself, not what a link leads to; nSourceMode is the source's mode.
CSysError CheckReplaceable(const struct stat& stDst, mode_t nSourceMode);

// A fresh hidden name of this process, ".quillmere-PID-N.tmp", for a file that is
// removed again (or renamed) before the run ends.
std::string NextTempName();

// Removes from the folder open as nFolderFd the hidden files that runs of this program
// killed before they could remove them left behind: only regular files named exactly
// as NextTempName names them, and only when the process that made them is gone. Each
// folder once per process.
void SweepLeftovers(int nFolderFd);

// Whether CTempOutput::Open may create a named file when the file system has no files
// without a name.
enum class ETempFallback {
  NamedAllowed,  // a hidden ".quillmere-*.tmp" file
  UnnamedOnly,   // fail with EOPNOTSUPP instead: nothing visible is made
};

// The file a new copy is written to before it takes its real name in a destination
// folder: a file without any name where the file system allows it (nothing is left
// behind even by a killed run), else a hidden ".quillmere-PID-N.tmp" file that is
// removed when it never becomes the real file. Works relative to the open folder, so
// the folder's path is walked once.
//
// The protocol: Open, write the contents to Fd(), set mode (unless ModeIsSet()) and
// time, then Publish. Destroying the object before Publish has succeeded removes
// what was written and leaves the older copy as it was. One thread uses an object;
// objects on several threads at once are fine. Calls interrupted by a signal are made
// again.
class CTempOutput {
 public:
  CTempOutput() = default;
  CTempOutput(const CTempOutput&) = delete;
  CTempOutput& operator=(const CTempOutput&) = delete;
  ~CTempOutput();

  // Creates the file in the folder with nMode, the source's bits, where the creation
  // mask lets them through (ModeIsSet() tells), else with 0600 for the caller to set.
  [[nodiscard]] CSysError Open(std::shared_ptr<CFd> pFolder, mode_t nMode, ETempFiles eTempFiles,
                               ETempFallback eFallback = ETempFallback::NamedAllowed);

  int Fd() const { return m_nFd; }
  bool ModeIsSet() const { return m_bModeSet; }
  // True when the file could not be given a name because it cannot be linked here:
  // write it again into an output opened with ETempFiles::Named. What the kernel
  // refused is remembered for this file system (not when the folder was removed
  // meanwhile), and later outputs there are made with a name at once.
  bool Unnameable() const { return m_bUnnameable; }
  // The hidden name while the file has one; empty for a file without a name, and once
  // published.
  const std::string& TempName() const { return m_strTempName; }

  // Gives the file its last-write (and access) time, before Publish.
  [[nodiscard]] CSysError SetTimes(const struct timespec& tAccess, const struct timespec& tWrite);

  // Gives the complete file the name strName in the folder, replacing an older copy
  // only where CheckReplaceable allows it.
  [[nodiscard]] CSysError Publish(const std::string& strName);

 private:
  CSysError CreateNamed();
  CSysError CheckExisting(const std::string& strName) const;
  CSysError CloseFile();
  CSysError LinkTo(const std::string& strName);
  CSysError RestoreTimes(const std::string& strName) const;

  std::shared_ptr<CFd> m_pFolder;
  int m_nFolderFd = -1;
  int m_nFd = -1;
  std::string m_strTempName;  // empty while the file has no name, or has its real one
  mode_t m_nCreateMode = 0600;
  mode_t m_nSourceMode = 0600;  // the bits the new copy takes from its source
  bool m_bModeSet = false;
  bool m_bCreatedNamed = false;  // made with a hidden name: renamed into place
  bool m_bTimesSet = false;
  struct timespec m_times[2]{};  // as SetTimes gave them
  bool m_bUnnameable = false;
};

}  // namespace quillmere
