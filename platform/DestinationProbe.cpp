#include "platform/DestinationProbe.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <memory>

#include "platform/Beneath.h"
#include "platform/Fd.h"
#include "platform/TempOutput.h"

namespace quillmere {

namespace {

constexpr std::int64_t kNsPerSec = 1'000'000'000;

// Whether an entry with name strName, differing from an existing one only in case, is
// found in the open folder: then the file system folds case.
bool FoldsCase(int nFolderFd, const std::string& strName) {
  std::string strOther = strName;
  bool bChanged = false;
  for (char& c : strOther) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::islower(byte) != 0) {
      c = static_cast<char>(std::toupper(byte));
      bChanged = true;
    } else if (std::isupper(byte) != 0) {
      c = static_cast<char>(std::tolower(byte));
      bChanged = true;
    }
  }
  if (!bChanged) return false;
  struct stat st {};
  return ::fstatat(nFolderFd, strOther.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Without writing: whether an existing entry of the folder can also be found under its
// name in the other case, while no entry of that other name is listed. An empty
// folder tells nothing; it is then taken to fold case.
bool FoldsCaseByLooking(int nFolderFd) {
  const int nListFd = ::openat(nFolderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (nListFd < 0) return true;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(nListFd), ::closedir);
  if (!dir) {
    ::close(nListFd);
    return true;
  }
  while (const dirent* pEntry = ::readdir(dir.get())) {
    const std::string strName = pEntry->d_name;
    bool bLetter = false;
    for (const char c : strName) bLetter = bLetter || std::isalpha(static_cast<unsigned char>(c));
    if (!bLetter || strName == "." || strName == "..") continue;
    if (!FoldsCase(nFolderFd, strName)) return false;
    // Found under the other name: the same file, unless both names are listed.
    std::string strLower = strName;
    for (char& c : strLower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    ::rewinddir(dir.get());
    int nSameFolded = 0;
    while (const dirent* pOther = ::readdir(dir.get())) {
      std::string strOther = pOther->d_name;
      for (char& c : strOther) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (strOther == strLower) ++nSameFolded;
    }
    return nSameFolded < 2;
  }
  return true;
}

}  // namespace

bool TypeKeepsNanoseconds(std::int64_t nFsType) {
  switch (nFsType) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0x01021994:  // tmpfs
    case 0xF2F52010:  // f2fs
      return true;
    default:
      return false;
  }
}

std::int64_t TimeStepFromProbe(SFileTime tSet, SFileTime tRead) {
  // Far outside the probe's era the arithmetic below could overflow; such a clock is
  // of no use anyway.
  constexpr std::int64_t kMaxSec = std::int64_t{4} * kNsPerSec;
  if (tRead.nSec < 0 || tRead.nSec > kMaxSec || tSet.nSec < 0 || tSet.nSec > kMaxSec) {
    return kCoarsestTimeStepNs;
  }
  const std::int64_t nSet = tSet.nSec * kNsPerSec + tSet.nNsec;
  const std::int64_t nRead = tRead.nSec * kNsPerSec + tRead.nNsec;
  constexpr std::int64_t kSteps[] = {
      kCoarsestTimeStepNs, kNsPerSec, 10'000'000, 1'000'000, 1'000, 100, 1};
  for (const std::int64_t nStep : kSteps) {
    if (nRead % nStep == 0 && std::llabs(nSet - nRead) < nStep) return nStep;
  }
  return kCoarsestTimeStepNs;
}

SFileTime LatestTimeFromProbe(SFileTime tRead) {
  return tRead > kProbeTime && tRead < kLatestPortableTime ? tRead : kLatestPortableTime;
}

SDestinationTraits ProbePosixDestination(const std::string& strRoot, const std::string& strFolder,
                                         EProbe eProbe, EResolve eResolve) {
  CFd folder;
  if (OpenFolderBeneath(strRoot, strFolder, eResolve, &folder).Failed()) {
    // Nothing can be found out where nothing can be reached; a copy will say why.
    return {kCoarsestTimeStepNs, false, kLatestPortableTime};
  }
  struct statfs sfs {};
  if (::fstatfs(folder.Get(), &sfs) == 0 &&
      TypeKeepsNanoseconds(static_cast<std::int64_t>(sfs.f_type))) {
    // Case-insensitive folders of ext4 and f2fs ("casefold") are not told apart here.
    return SDestinationTraits();
  }
  return eProbe == EProbe::MayWrite ? ProbeByWriting(folder.Get()) : ProbeByLooking(folder.Get());
}

SDestinationTraits ProbeByLooking(int nFolderFd) {
  SDestinationTraits traits;
  traits.nTimeStepNs = kCoarsestTimeStepNs;
  traits.bCaseInsensitive = FoldsCaseByLooking(nFolderFd);
  traits.tLatestWrite = kLatestPortableTime;
  return traits;
}

SDestinationTraits ProbeByWriting(int nFolderFd) {
  const std::string strName = NextTempName();
  const CFd probe(::openat(nFolderFd, strName.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0600));
  if (!probe.IsOpen()) return ProbeByLooking(nFolderFd);
  SDestinationTraits traits;
  traits.nTimeStepNs = kCoarsestTimeStepNs;
  traits.tLatestWrite = kLatestPortableTime;
  const struct timespec times[2] = {{kProbeTime.nSec, kProbeTime.nNsec},
                                    {kProbeTime.nSec, kProbeTime.nNsec}};
  struct stat st {};
  if (::futimens(probe.Get(), times) == 0 && ::fstat(probe.Get(), &st) == 0) {
    traits.nTimeStepNs = TimeStepFromProbe(kProbeTime, {st.st_mtim.tv_sec, st.st_mtim.tv_nsec});
  }
  // A file dated later than the file system can store is copied with the latest time it
  // can; without knowing that time, such a file would be copied again on every run.
  const struct timespec latest[2] = {{kLatestPortableTime.nSec, kLatestPortableTime.nNsec},
                                     {kLatestPortableTime.nSec, kLatestPortableTime.nNsec}};
  if (::futimens(probe.Get(), latest) == 0 && ::fstat(probe.Get(), &st) == 0) {
    traits.tLatestWrite = LatestTimeFromProbe({st.st_mtim.tv_sec, st.st_mtim.tv_nsec});
  }
  traits.bCaseInsensitive = FoldsCase(nFolderFd, strName);
  ::unlinkat(nFolderFd, strName.c_str(), 0);
  return traits;
}

}  // namespace quillmere
