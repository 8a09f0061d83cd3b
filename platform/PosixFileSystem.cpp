#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include <cerrno>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "platform/Beneath.h"
#include "platform/CopyContents.h"
#include "platform/CopyPreparer.h"
#include "platform/DestinationProbe.h"
#include "platform/Fd.h"
#include "platform/FileSystem.h"
#include "platform/TempOutput.h"
#include "platform/ThreadSafety.h"
#include "platform/TrustedPath.h"

namespace quillmere {

namespace {

// Whether the file system of device nDev is mounted as devtmpfs (/dev): from the
// process's mount table, read again each time, since it is asked for tmpfs folders
// only.
bool IsDevtmpfs(dev_t nDev) {
  FILE* pFile = std::fopen("/proc/self/mountinfo", "re");
  if (pFile == nullptr) return false;
  bool bFound = false;
  char szLine[4096];
  while (!bFound && std::fgets(szLine, sizeof szLine, pFile) != nullptr) {
    unsigned nMajor = 0;
    unsigned nMinor = 0;
    if (std::sscanf(szLine, "%*u %*u %u:%u", &nMajor, &nMinor) != 2) continue;
    if (makedev(nMajor, nMinor) != nDev) continue;
    // The file system type follows the " - " separator.
    const char* pszType = std::strstr(szLine, " - ");
    bFound = pszType != nullptr && std::strncmp(pszType + 3, "devtmpfs ", 9) == 0;
  }
  std::fclose(pFile);
  return bFound;
}

EFileKind KindOf(mode_t nMode) {
  if (S_ISREG(nMode)) return EFileKind::File;
  if (S_ISDIR(nMode)) return EFileKind::Folder;
  return EFileKind::Special;
}

// Whether the folder open as nFd lies on a file system that holds no user's files but
// the kernel's own, often endless or blocking ones (proc, sysfs and their kind).
bool OnPseudoFileSystem(int nFd, const struct stat& st) {
  struct statfs sfs {};
  if (::fstatfs(nFd, &sfs) != 0) return false;
  switch (static_cast<std::uint64_t>(sfs.f_type)) {
    case 0x9FA0:      // proc
    case 0x62656572:  // sysfs
    case 0x1CD1:      // devpts
    case 0x27E0EB:    // cgroup
    case 0x63677270:  // cgroup2
    case 0x64626720:  // debugfs
    case 0x74726163:  // tracefs
    case 0x73636673:  // securityfs
    case 0x6165676C:  // pstore
    case 0xCAFE4A11:  // bpf
    case 0x62656570:  // configfs
    case 0x19800202:  // mqueue
    case 0xF97CFF8C:  // selinuxfs
    case 0xDE5E81E4:  // efivarfs
    case 0x65735543:  // fusectl
    case 0x42494E4D:  // binfmt_misc
    case 0x6E736673:  // nsfs
      return true;
    case 0x01021994:  // tmpfs, which devtmpfs also reports: told apart by its mount
      return IsDevtmpfs(st.st_dev);
    default:
      return false;
  }
}

void FillAttr(const struct stat& st, SFileAttr* pAttr) {
  pAttr->eKind = KindOf(st.st_mode);
  pAttr->nSize = static_cast<std::int64_t>(st.st_size);
  pAttr->tWrite = {static_cast<std::int64_t>(st.st_mtim.tv_sec),
                   static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
  pAttr->id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

class CPosixFileSystem final : public IFileSystem {
 public:
  CPosixFileSystem(ETempFiles eTempFiles, EResolve eResolve, ECopyAhead eCopyAhead)
      : m_eTempFiles(eTempFiles), m_eResolve(eResolve), m_eCopyAhead(eCopyAhead) {}

  // Relative to the open folder, so the kernel walks the folder's path once, not once
  // per name: most of the cost of a scan of many small files.
  void GetAttributesIn(const std::string& strFolder, const std::vector<std::string>& arrNames,
                       std::vector<SAttrResult>* pResults) override {
    pResults->resize(arrNames.size());
    CFd fd;
    if (OpenTrusted(AT_FDCWD, strFolder.empty() ? "." : strFolder, O_PATH | O_DIRECTORY, &fd)
            .Failed()) {
      IFileSystem::GetAttributesIn(strFolder, arrNames, pResults);
      return;
    }
    for (size_t i = 0; i < arrNames.size(); ++i) {
      struct stat st {};
      SAttrResult& result = (*pResults)[i];
      result.err = StatTrusted(fd.Get(), arrNames[i], &st);
      if (result.err.Ok()) FillAttr(st, &result.attr);
    }
  }

  CSysError GetAttributes(const std::string& strPath, SFileAttr* pAttr) override {
    struct stat st {};
    if (CSysError err = StatTrusted(AT_FDCWD, strPath, &st); err.Failed()) return err;
    FillAttr(st, pAttr);
    return CSysError();
  }

  CSysError ListFolder(const std::string& strPath, SFolderListing* pListing) override {
    pListing->arrEntries.clear();
    CFd fd;
    if (CSysError err = OpenTrusted(AT_FDCWD, strPath, O_RDONLY | O_DIRECTORY | O_NOCTTY, &fd);
        err.Failed()) {
      return err;
    }
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) return CSysError::FromErrno();
    pListing->id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    pListing->nMode = st.st_mode & 01777;
    pListing->bPseudo = OnPseudoFileSystem(fd.Get(), st);
    DIR* pDir = ::fdopendir(fd.Get());
    if (pDir == nullptr) return CSysError::FromErrno();
    fd.Release();
    std::unique_ptr<DIR, int (*)(DIR*)> dir(pDir, ::closedir);
    for (;;) {
      errno = 0;
      const struct dirent* pEntry = ::readdir(pDir);
      if (pEntry == nullptr) {
        if (errno == EINTR) continue;  // a signal in a network file system's reply
        if (errno != 0) return CSysError::FromErrno();
        break;
      }
      const char* pszName = pEntry->d_name;
      if (pszName[0] == '.' && (pszName[1] == '\0' || (pszName[1] == '.' && pszName[2] == '\0'))) {
        continue;
      }
      EFileKind eKind = EFileKind::File;
      switch (pEntry->d_type) {
        case DT_REG:
          break;
        case DT_DIR:
          eKind = EFileKind::Folder;
          break;
        case DT_FIFO:
        case DT_SOCK:
        case DT_CHR:
        case DT_BLK:
          eKind = EFileKind::Special;
          break;
        default: {  // a link, or a file system that does not say: follow it
          struct stat stEntry {};
          struct stat stRefused {};
          const CSysError err = StatTrusted(::dirfd(pDir), pszName, &stEntry, &stRefused);
          if (err.Ok()) {
            eKind = KindOf(stEntry.st_mode);
          } else if (S_ISDIR(stRefused.st_mode)) {
            // A link that may not be followed is reported where its target would be
            // read: a link to a folder where folders are entered.
            eKind = EFileKind::Folder;
          }
          break;
        }
      }
      pListing->arrEntries.push_back({pszName, eKind});
    }
    return CSysError();
  }

  SDestinationTraits ProbeDestination(const std::string& strRoot, const std::string& strFolder,
                                      EProbe eProbe) override {
    return ProbePosixDestination(strRoot, strFolder, eProbe, m_eResolve);
  }

  CSysError CreateFolder(const std::string& strRoot, const std::string& strPath,
                         unsigned nMode) override {
    const std::size_t nSlash = strPath.rfind('/');
    if (nSlash == std::string::npos || nSlash + 1 == strPath.size()) {
      return CSysError::FromCode(EINVAL);
    }
    const std::string strParent = nSlash == 0 ? "/" : strPath.substr(0, nSlash);
    const std::string strName = strPath.substr(nSlash + 1);
    CFd parent;
    if (CSysError err = OpenFolderBeneath(strRoot, strParent, m_eResolve, &parent); err.Failed()) {
      return err;
    }
    // Private until it has its bits: nobody else gets in in between.
    if (::mkdirat(parent.Get(), strName.c_str(), 0700) != 0) return CSysError::FromErrno();
    const CFd folder(
        ::openat(parent.Get(), strName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.IsOpen()) return CSysError::FromErrno();
    if (::fchmod(folder.Get(), static_cast<mode_t>(nMode & 01777)) != 0 && errno != ENOSYS &&
        errno != EOPNOTSUPP && errno != EPERM) {
      return CSysError::FromErrno();
    }
    return CSysError();
  }

  CSysError SetFolderMode(const std::string& strRoot, const std::string& strPath,
                          unsigned nMode) override {
    std::string strRel;
    if (!PathBelow(strRoot, strPath, &strRel)) return CSysError::FromCode(EXDEV);
    CFd root;
    if (CSysError err = OpenTrusted(AT_FDCWD, strRoot, O_PATH | O_DIRECTORY, &root); err.Failed()) {
      return err;
    }
    CFd folder;
    if (CSysError err =
            OpenBeneath(root.Get(), strRel, O_RDONLY | O_DIRECTORY, m_eResolve, &folder);
        err.Failed()) {
      return err;
    }
    if (::fchmod(folder.Get(), static_cast<mode_t>(nMode & 01777)) != 0)
      return CSysError::FromErrno();
    return CSysError();
  }

  CSysError CopyFile(const std::string& strSrc, const std::string& strRoot,
                     const std::string& strDst, CopyProgressRoutine pfnProgress,
                     void* pData) override {
    const SCopySettings settings{strRoot, m_eTempFiles, m_eResolve};
    std::unique_ptr<SPreparedCopy> pCopy = TakePrepared(strSrc, strDst);
    if (!pCopy || pCopy->bPrepareInPlace) pCopy = PrepareHere(strSrc, strDst, settings);
    if (pCopy->err.Failed()) return pCopy->err;

    // The new copy is written beside the old one and takes the real name once it is
    // complete, so a failure, a cancel or a crash never leaves a partial file under
    // that name and the older copy survives until then.
    ETempFiles eTempFiles = m_eTempFiles;
    int nChanges = 0;
    for (;;) {
      if (!pCopy->pOut) {
        if (CSysError err = OpenOutput(pCopy.get(), eTempFiles); err.Failed()) return err;
      }
      CTempOutput& out = *pCopy->pOut;
      CSysError err;
      if (pCopy->bWritten) {
        // Written ahead: its bytes are reported as one piece, and a stop still comes
        // before the name.
        pCopy->bWritten = false;
        const std::int64_t nSize = static_cast<std::int64_t>(pCopy->stIn.st_size);
        if (pfnProgress(nSize, 0, pData) == ECopyAnswer::Cancel ||
            pfnProgress(nSize, nSize, pData) == ECopyAnswer::Cancel) {
          err = CSysError::FromCode(ECANCELED);
        }
      } else {
        err = WriteCopy(*pCopy, out, pfnProgress, pData);
      }
      // Here, on this thread, also for a copy written ahead: whatever changed the
      // source until now shows.
      if (err.Ok()) err = CheckSourceUnchanged(*pCopy);
      if (err.Code() == kErrChangedWhileCopied && nChanges < kRetriesOnChange) {
        ++nChanges;
        if (CSysError errRestart = RestartCopy(pCopy.get()); errRestart.Failed()) {
          return errRestart;
        }
        continue;
      }
      if (err.Ok()) err = out.Publish(pCopy->strName);
      if (err.Failed() && out.Unnameable() &&
          RetryOnEintr([&] { return ::lseek(pCopy->pIn->Get(), 0, SEEK_SET); }) == 0) {
        pCopy->pOut.reset();  // once more, into a named file
        eTempFiles = ETempFiles::Named;
        continue;
      }
      return err;
    }
  }

  void ExpectCopies(size_t nCount, const std::string& strRoot, CopyListFunction fnCopy) override {
    EndCopies();
    auto pPreparer = std::make_unique<CCopyPreparer>(
        nCount, std::move(fnCopy), SCopySettings{strRoot, m_eTempFiles, m_eResolve}, m_eCopyAhead);
    CMutexLock lock(m_mutexPreparer);
    m_pPreparer = std::move(pPreparer);
    m_idPreparerOwner = std::this_thread::get_id();
  }

  void EndCopies() override {
    std::unique_ptr<CCopyPreparer> pPreparer;  // stopped once out of the lock
    CMutexLock lock(m_mutexPreparer);
    if (m_idPreparerOwner != std::this_thread::get_id()) return;
    pPreparer = std::move(m_pPreparer);
    m_idPreparerOwner = std::thread::id();
  }

 private:
  // How often a copy whose source changed while it was copied is made again.
  static constexpr int kRetriesOnChange = 2;

  // A copy prepared on this thread, as one off the announced list is. When it finds no
  // descriptor left, the copies prepared ahead hold many: preparing ahead ends (as a
  // copy off the list ends it) and the copy is prepared once more.
  std::unique_ptr<SPreparedCopy> PrepareHere(const std::string& strSrc, const std::string& strDst,
                                             const SCopySettings& settings) {
    auto pCopy = std::make_unique<SPreparedCopy>();
    PrepareCopy(strSrc, strDst, settings, nullptr, EPrepareOutput::Later, pCopy.get());
    if (OutOfDescriptors(pCopy->err) && StopPreparing()) {
      pCopy = std::make_unique<SPreparedCopy>();
      PrepareCopy(strSrc, strDst, settings, nullptr, EPrepareOutput::Later, pCopy.get());
    }
    return pCopy;
  }

  // Makes the output of a copy, with the same fallback as PrepareHere.
  CSysError OpenOutput(SPreparedCopy* pCopy, ETempFiles eTempFiles) {
    for (;;) {
      pCopy->pOut = std::make_unique<CTempOutput>();
      CSysError err = pCopy->pOut->Open(pCopy->pFolder, pCopy->stIn.st_mode & 0777, eTempFiles);
      if (err.Ok() || !OutOfDescriptors(err) || !StopPreparing()) return err;
    }
  }

  // Stops preparing the announced copies of this thread, closing all they hold; false
  // when there was nothing to stop.
  bool StopPreparing() {
    std::unique_ptr<CCopyPreparer> pLeft;  // stopped once out of the lock
    CMutexLock lock(m_mutexPreparer);
    if (!m_pPreparer || m_idPreparerOwner != std::this_thread::get_id()) return false;
    pLeft = std::move(m_pPreparer);
    return true;
  }

  // The prepared copy of strSrc to strDst from the announced list, or null when there
  // is none (then the copy prepares itself, as ever).
  std::unique_ptr<SPreparedCopy> TakePrepared(const std::string& strSrc,
                                              const std::string& strDst) {
    std::unique_ptr<CCopyPreparer> pLeft;  // stopped once out of the lock
    CMutexLock lock(m_mutexPreparer);
    if (!m_pPreparer || m_idPreparerOwner != std::this_thread::get_id()) return nullptr;
    std::unique_ptr<SPreparedCopy> pCopy = m_pPreparer->Take(strSrc, strDst);
    if (!pCopy) pLeft = std::move(m_pPreparer);  // off the announced list: stop preparing
    return pCopy;
  }

  const ETempFiles m_eTempFiles;
  const EResolve m_eResolve;
  const ECopyAhead m_eCopyAhead;
  CMutex m_mutexPreparer;
  std::unique_ptr<CCopyPreparer> m_pPreparer GUARDED_BY(m_mutexPreparer);
  // The thread whose copies are being prepared.
  std::thread::id m_idPreparerOwner GUARDED_BY(m_mutexPreparer);
};

}  // namespace

IFileSystem& RealFileSystem() {
  static CPosixFileSystem s_fs(ETempFiles::UnnamedWherePossible, EResolve::Openat2WherePossible,
                               ECopyAhead::WriteSmallFiles);
  return s_fs;
}

std::unique_ptr<IFileSystem> MakePosixFileSystem(ETempFiles eTempFiles, EResolve eResolve,
                                                 ECopyAhead eCopyAhead) {
  return std::make_unique<CPosixFileSystem>(eTempFiles, eResolve, eCopyAhead);
}

}  // namespace quillmere
