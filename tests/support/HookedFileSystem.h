#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "platform/FileSystem.h"

namespace quillmere::test {

// Forwards to the real file system; calls a test's hook before each copy, with the
// copy's destination, and, when given one, a hook at each progress report of a copy,
// with its source, before the caller's progress routine. Copies are prepared ahead as
// the real file system does, or each by itself.
class CHookedFileSystem : public IFileSystem {
 public:
  enum class EPrepare { Ahead, ByEachCopy };
  using ProgressHook =
      std::function<void(const std::string& strSrc, std::int64_t nTotal, std::int64_t nDone)>;
  CHookedFileSystem(EPrepare ePrepare, std::function<void(const std::string&)> onCopy,
                    ProgressHook onProgress = nullptr)
      : m_ePrepare(ePrepare), m_onCopy(std::move(onCopy)), m_onProgress(std::move(onProgress)) {}

  CSysError GetAttributes(const std::string& strPath, SFileAttr* pAttr) override {
    return m_real.GetAttributes(strPath, pAttr);
  }
  CSysError ListFolder(const std::string& strPath, SFolderListing* pListing) override {
    return m_real.ListFolder(strPath, pListing);
  }
  CSysError CreateFolder(const std::string& strRoot, const std::string& strPath,
                         unsigned nMode) override {
    return m_real.CreateFolder(strRoot, strPath, nMode);
  }
  CSysError SetFolderMode(const std::string& strRoot, const std::string& strPath,
                          unsigned nMode) override {
    return m_real.SetFolderMode(strRoot, strPath, nMode);
  }
  CSysError CopyFile(const std::string& strSrc, const std::string& strRoot,
                     const std::string& strDst, CopyProgressRoutine pfnProgress,
                     void* pData) override {
    m_onCopy(strDst);
    if (!m_onProgress) return m_real.CopyFile(strSrc, strRoot, strDst, pfnProgress, pData);
    SProgress progress{this, &strSrc, pfnProgress, pData};
    return m_real.CopyFile(strSrc, strRoot, strDst, &HookedProgress, &progress);
  }
  void ExpectCopies(size_t nCount, const std::string& strRoot, CopyListFunction fnCopy) override {
    if (m_ePrepare == EPrepare::Ahead) m_real.ExpectCopies(nCount, strRoot, std::move(fnCopy));
  }
  void EndCopies() override { m_real.EndCopies(); }

 private:
  struct SProgress {
    CHookedFileSystem* pThis;
    const std::string* pstrSrc;
    CopyProgressRoutine pfnProgress;
    void* pData;
  };
  static ECopyAnswer HookedProgress(std::int64_t nTotal, std::int64_t nDone, void* pData) {
    const auto* p = static_cast<SProgress*>(pData);
    p->pThis->m_onProgress(*p->pstrSrc, nTotal, nDone);
    return p->pfnProgress(nTotal, nDone, p->pData);
  }

  IFileSystem& m_real = RealFileSystem();
  const EPrepare m_ePrepare;
  const std::function<void(const std::string&)> m_onCopy;
  const ProgressHook m_onProgress;
};

}  // namespace quillmere::test
