#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/SysError.h"

namespace quillmere {

// What a path names, links followed.
enum class EFileKind {
  File,     // a regular file
  Folder,   // a directory
  Special,  // a FIFO, socket or device: never opened by a copy
};

// Identity of a file system object, to notice a folder met twice.
struct SFileId {
  std::uint64_t nDev = 0;
  std::uint64_t nIno = 0;
  bool operator==(const SFileId&) const = default;
};

// A last-write time with nanoseconds.
struct SFileTime {
  std::int64_t nSec = 0;
  std::int64_t nNsec = 0;
  auto operator<=>(const SFileTime&) const = default;
};

struct SFileAttr {
  EFileKind eKind = EFileKind::File;
  std::int64_t nSize = 0;
  SFileTime tWrite;
  SFileId id;
};

struct SFolderEntry {
  std::string strName;
  // Links are followed: a link to a folder is a Folder. An entry whose kind cannot be
  // told (a broken link) is a File, so that querying it reports the failure. So is a
  // link that may not be followed (see IFileSystem), unless it leads to a folder.
  EFileKind eKind = EFileKind::File;
};

struct SFolderListing {
  SFileId id;                            // the listed folder itself
  unsigned nMode = 0755;                 // its permission and sticky bits (01777 at most)
  bool bPseudo = false;                  // it lies on a pseudo file system (proc, sysfs, ...)
  std::vector<SFolderEntry> arrEntries;  // in the order the file system returns them
};

// The outcome of one attribute query.
struct SAttrResult {
  CSysError err;
  SFileAttr attr;
};

// What a destination file system keeps of what a copy hands it, as far as deciding what
// to copy cares.
struct SDestinationTraits {
  // The finest step of last-write time it keeps, in nanoseconds: 1 on file systems
  // that keep nanoseconds, 100 on NTFS, 10'000'000 on exFAT in the kernel, 1 s on
  // many network and FUSE file systems, 2 s on FAT.
  std::int64_t nTimeStepNs = 1;
  // Names that differ only in case are one file there (FAT, exFAT).
  bool bCaseInsensitive = false;
  // The latest last-write time it stores; a later one is stored as this one (2107 on
  // FAT and exFAT). Unbounded where it is not known.
  SFileTime tLatestWrite{INT64_MAX, 0};
  bool operator==(const SDestinationTraits&) const = default;
};

// Whether finding out about a destination may write into it.
enum class EProbe {
  MayWrite,  // a hidden file may be made and removed again (a real run)
  ReadOnly,  // nothing may be written anywhere (test mode)
};

// The answer of a copy-progress routine.
enum class ECopyAnswer { Continue, Cancel };

// Called on the copying thread before the first byte and after every chunk, with the
// file's size and the bytes transferred so far.
using CopyProgressRoutine = ECopyAnswer (*)(std::int64_t nTotalSize, std::int64_t nTransferred,
                                            void* pData);

// Tells the i-th of the announced copies: its source and its destination.
using CopyListFunction =
    std::function<void(size_t nIndex, std::string* pstrSrc, std::string* pstrDst)>;

// The file services the engine uses. There is deliberately no way to delete or
// truncate anything through it. Implementations are safe to call from several threads
// at once.
//
// Where a path is read, links are followed only where their owner may say where they
// lead: a link that belongs to this process's user, to root, or to the owner of what it
// leads to. Any other link fails what would follow it with EACCES, and nothing behind
// it is read: a job run by root over folders that others write to never hands them a
// file only root may read.
class IFileSystem {
 public:
  virtual ~IFileSystem() = default;

  // Attributes of strPath, links followed. ENOENT when it does not exist (a broken
  // link included).
  [[nodiscard]] virtual CSysError GetAttributes(const std::string& strPath, SFileAttr* pAttr) = 0;

  // The attributes of the entries arrNames of strFolder, one result per name, each as
  // GetAttributes(strFolder + "/" + name) would give it, but cheaper for many names.
  virtual void GetAttributesIn(const std::string& strFolder,
                               const std::vector<std::string>& arrNames,
                               std::vector<SAttrResult>* pResults);

  // Every entry of the folder but "." and "..", read completely before returning.
  // Fails (ENOTDIR, EACCES, ...) when strPath is no folder or cannot be read.
  [[nodiscard]] virtual CSysError ListFolder(const std::string& strPath,
                                             SFolderListing* pListing) = 0;

  // Everything that writes works in a destination tree: strRoot is its root, and the
  // paths written lie below it and begin with it (as the engine builds them). The root
  // itself is reached as any path is, links followed: sticks are often mounted under
  // linked folders. Below it nothing is ever written through a link: a link where a
  // folder or the file should be fails with ELOOP, also when a folder is swapped for a
  // link while the run goes on.

  // What the file system holding the existing folder strFolder (below strRoot) keeps
  // (see SDestinationTraits). Where the kind of file system tells it for certain,
  // nothing is touched; otherwise, with EProbe::MayWrite, a hidden file is made in
  // strFolder, given a time, read back and removed, so that nothing is left behind.
  // What cannot be found out is assumed coarse: 2 s steps. The default (for file
  // systems in memory) keeps nanoseconds and case.
  virtual SDestinationTraits ProbeDestination(const std::string& strRoot,
                                              const std::string& strFolder, EProbe eProbe);

  // Creates one folder level, strPath below strRoot, with the bits nMode & 01777 exactly
  // (the sticky bit kept, setuid and setgid never; the creation mask does not apply).
  // Fails with EEXIST when something has the name already, ENOENT when the parent is
  // missing.
  [[nodiscard]] virtual CSysError CreateFolder(const std::string& strRoot,
                                               const std::string& strPath, unsigned nMode) = 0;

  // Gives the folder strPath below strRoot the bits nMode & 01777.
  [[nodiscard]] virtual CSysError SetFolderMode(const std::string& strRoot,
                                                const std::string& strPath, unsigned nMode) = 0;

  // Copies a regular file over strDst (below strRoot), replacing an older copy, with
  // the source's permission bits and last-write time. A destination without any write
  // permission bit is refused with EACCES; a name held by anything but a regular file
  // is refused and left as it is: EISDIR for a folder, ELOOP for a link, EOPNOTSUPP for
  // a FIFO, socket or device.
  //
  // What a copy guarantees:
  // - The new copy is written beside the destination and takes its name only once it
  //   is complete, with its mode and time set, in one rename. Until then the older
  //   copy stays as it was.
  // - The copy is one version of the source. Once its bytes are written (also when they
  //   were written ahead on another thread), the source's size, last-write and change
  //   time are asked again through the descriptor they were read by. If any of them
  //   differs from what it was when the copy started, the copy does not take its name
  //   and is made again from the start (progress too starts again from 0), at most
  //   twice; a source that changes every time fails with kErrChangedWhileCopied, on
  //   the source. So a file written to now and then (a log) is copied whenever it stays
  //   unchanged for as long as its copy takes, and a source replaced by a rename
  //   meanwhile is copied as the file that was opened. (A long truncation may shorten
  //   a file before the kernel gives it its new times: the copy then holds the shorter
  //   file with the older time, and the next run copies it again.)
  // - On any failure, and when pfnProgress answers Cancel (ECANCELED), nothing written
  //   is left behind and the older copy survives.
  // - A killed process never leaves a truncated file under the destination's name: at
  //   most a hidden ".quillmere-*.tmp" file where the file system has no files without
  //   a name.
  // - Power loss is not covered: the new copy is not flushed to the device before the
  //   rename, so after a crash of the whole machine the file system may show either
  //   copy, or (on a file system that orders neither) an empty or partial one.
  [[nodiscard]] virtual CSysError CopyFile(const std::string& strSrc, const std::string& strRoot,
                                           const std::string& strDst,
                                           CopyProgressRoutine pfnProgress, void* pData) = 0;

  // Announces the copies this thread will make next, in order, all below strRoot, so
  // that they may be prepared ahead (files opened, small ones even written without a
  // name) on other threads while one is being copied. Each is still made by CopyFile,
  // and takes its name there; a CopyFile of anything else, or EndCopies, drops what was
  // prepared. fnCopy is called from other threads, at the same time, until EndCopies
  // returns, so what it reads must not change meanwhile. Doing nothing is a correct
  // implementation.
  virtual void ExpectCopies(size_t /*nCount*/, const std::string& /*strRoot*/,
                            CopyListFunction /*fnCopy*/) {}  // NOLINT: implementations keep it
  virtual void EndCopies() {}
};

// The real file system of this machine.
IFileSystem& RealFileSystem();

// Where a copy is written before it takes its name.
enum class ETempFiles {
  UnnamedWherePossible,  // a file without a name, where the file system has them
  Named,                 // always a hidden ".quillmere-*.tmp" file beside the destination
};

// How paths below a destination root are resolved without following links.
enum class EResolve {
  Openat2WherePossible,  // one openat2 call where the kernel has it
  ComponentWalk,         // folder by folder with O_NOFOLLOW, as on kernels without it
};

// What is done ahead for copies announced with ExpectCopies.
enum class ECopyAhead {
  OpenOnly,         // files are opened ahead on one thread; CopyFile writes every byte
  WriteSmallFiles,  // small files are written ahead too, on that thread and while
                    // CopyFile would wait; CopyFile names them
};

// A file system like RealFileSystem() with the given choices; for tests of each way.
std::unique_ptr<IFileSystem> MakePosixFileSystem(
    ETempFiles eTempFiles, EResolve eResolve = EResolve::Openat2WherePossible,
    ECopyAhead eCopyAhead = ECopyAhead::WriteSmallFiles);

}  // namespace quillmere
