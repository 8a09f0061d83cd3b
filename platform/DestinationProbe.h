#pragma once

// Part of the POSIX file system: finding out what a destination file system keeps.

#include <cstdint>
#include <string>

#include "platform/FileSystem.h"

namespace quillmere {

// The last-write time a probe sets on its hidden file: an odd second and nanoseconds
// that no coarser step divides, within the range of every file system's clock.
inline constexpr SFileTime kProbeTime{1'600'000'001, 987'654'321};
// The latest last-write time that every file system a copy may land on stores as it is
// (2106-02-07 06:28:14 UTC): FAT and exFAT end in 2107, network file systems that send
// times as 32 bits in 2106. Later times are stored cut down to their last moment by some
// and wrapped around into the past by others (those behind FUSE and the network), so a
// copy onto a file system that is not known to keep any time never carries a later one.
inline constexpr SFileTime kLatestPortableTime{4'294'967'294, 0};
// What is assumed where nothing can be found out: FAT's step, the coarsest in use.
inline constexpr std::int64_t kCoarsestTimeStepNs = 2'000'000'000;

// Whether a file system of this statfs type keeps last-write times to the nanosecond
// for certain (ext2/3/4, xfs, btrfs, tmpfs, f2fs).
bool TypeKeepsNanoseconds(std::int64_t nFsType);

// The time step of a file system that stored tSet as tRead: the largest of the usual
// steps that divides tRead and lies within one step of tSet, whether the file system
// cut the time down or rounded it. kCoarsestTimeStepNs when none fits.
std::int64_t TimeStepFromProbe(SFileTime tSet, SFileTime tRead);

// The probe itself, on the real file system (see IFileSystem::ProbeDestination).
SDestinationTraits ProbePosixDestination(const std::string& strRoot, const std::string& strFolder,
                                         EProbe eProbe, EResolve eResolve);

// The latest time a file system stores, from what it kept of kLatestPortableTime: that
// time, unless it kept an earlier one that a clock could still show (it cut the time
// down to its own last moment).
SFileTime LatestTimeFromProbe(SFileTime tRead);

// The two ways of finding out, in the folder open as nFolderFd, whatever the kind of
// file system. By writing: a hidden file is made there, given kProbeTime, read back,
// given kLatestPortableTime, read back, and removed. By looking: nothing is written; the time step
// is taken to be the coarsest, and an existing name looked up in the other case tells whether case
// is folded (an empty folder is taken to fold it, so that test mode warns of a clash rather than
// promise a copy that a real run would refuse). Writing falls back to looking where nothing can be
// written. Looking takes kLatestPortableTime for the latest.
SDestinationTraits ProbeByWriting(int nFolderFd);
SDestinationTraits ProbeByLooking(int nFolderFd);

}  // namespace quillmere
