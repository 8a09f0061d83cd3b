#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/FileSystem.h"
#include "platform/SysError.h"

namespace quillmere {

// An unbuffered file: every Write reaches the system at once. Move-only; closes on
// destruction. Not thread-safe: one thread uses one object at a time.
class CFile {
 public:
  CFile() = default;
  ~CFile();
  CFile(CFile&& other) noexcept;
  CFile& operator=(CFile&& other) noexcept;
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;

  // Opens an existing regular file for reading. Anything else (a folder, a FIFO, a
  // device) is refused at once rather than read or waited on: EISDIR for a folder,
  // EINVAL for the rest.
  [[nodiscard]] CSysError OpenRead(const std::string& strPath);

  // Creates the file for writing, emptying an existing one (mode 0666 less umask).
  // A FIFO without a reader fails with ENXIO instead of blocking.
  [[nodiscard]] CSysError Create(const std::string& strPath);

  // Creates strPath as a new file for writing with exactly the permission bits nMode (the
  // umask does not apply). Anything that has the name already (a file, a folder, a link,
  // even one that leads nowhere) fails with EEXIST and is neither opened nor followed, so
  // what another user planted there is never written to. On failure nothing it made is
  // left.
  [[nodiscard]] CSysError CreateNew(const std::string& strPath, unsigned nMode);

  // Opens for writing, without emptying it, the regular file strPath that has this one
  // name only, creating it (0666 less umask) when it is missing. A link in its place
  // is refused (ELOOP) rather than followed; a folder, FIFO or device (EINVAL) and a
  // file with further hard links (EMLINK) are refused too, so that a name planted
  // where a log goes cannot redirect it. *pId tells which file it is.
  [[nodiscard]] CSysError OpenToReplace(const std::string& strPath, SFileId* pId);

  // Empties the open file.
  [[nodiscard]] CSysError Truncate();

  // Reads from the current position to the end of the file into *pstrData.
  [[nodiscard]] CSysError ReadToEnd(std::string* pstrData);

  // Reads at most nMax bytes from the current position into *pstrData; fewer only at
  // the end of the file.
  [[nodiscard]] CSysError ReadSome(size_t nMax, std::string* pstrData);

  // Writes all of data, looping over short writes; on failure some of it may be written.
  [[nodiscard]] CSysError Write(std::string_view data);

  // Waits until what was written has reached the device.
  [[nodiscard]] CSysError Sync();

  // Closes the file; the result reports a failure the system only noticed now.
  CSysError Close();

  bool IsOpen() const { return m_nFd >= 0; }

 private:
  // Create and CreateNew: O_NONBLOCK keeps open() of a FIFO without a reader from
  // waiting (it fails with ENXIO); writes block as usual afterwards.
  enum class ETruncate { Yes, No };
  CSysError OpenForWriting(const std::string& strPath, int nExtraFlags, unsigned nMode,
                           ETruncate eTruncate);

  int m_nFd = -1;
};

// Reads a whole regular file (see CFile::OpenRead for what is refused).
[[nodiscard]] CSysError ReadWholeFile(const std::string& strPath, std::string* pstrData);

// The same for a file of at most nMaxBytes: a larger one fails with EFBIG, without
// more than nMaxBytes + 1 bytes of it ever being read.
[[nodiscard]] CSysError ReadWholeFile(const std::string& strPath, std::string* pstrData,
                                      std::size_t nMaxBytes);

// Removes a file. Only for files this program has written itself and no longer needs:
// the synchronisation never removes anything.
CSysError RemoveOwnFile(const std::string& strPath);

// Creates the folder strPrefix + six random characters, which no other folder has had a
// moment before, with mode 0700 (less the umask): only this user can enter it, and the
// files made in it are out of other users' reach. *pstrPath receives its path.
[[nodiscard]] CSysError MakePrivateFolder(const std::string& strPrefix, std::string* pstrPath);

// Removes an empty folder this program made itself and no longer needs.
CSysError RemoveOwnFolder(const std::string& strPath);

// The permission bits (0777) of a path, links followed; nothing when it cannot be read.
std::optional<unsigned> PermissionBits(const std::string& strPath);

// The identity of the file strPath, links followed; nothing when it cannot be found.
std::optional<SFileId> FileIdOf(const std::string& strPath);

// The absolute path of strPath with every link, "." and ".." resolved; nothing when it
// does not exist.
std::optional<std::string> RealPath(const std::string& strPath);

// Whether this process may create and rename files in strFolder.
bool FolderWritable(const std::string& strFolder);

}  // namespace quillmere
