/*
 * Implements IHost for tests: each engine request is appended under one mutex to its own list or
 * counter, and AskYesNo answers with a preset value. Folder, file and error notifications share
 * one event list so their interleaving is kept. Tests read copies of the lists through the
 * accessors.
 */
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/Host.h"
#include "platform/ThreadSafety.h"

namespace quillmere::test {

// A host that records what the engine asked of the window and answers questions
// with a preset answer. Safe to call from the worker thread.
class CRecordingHost : public IHost {
 public:
  struct SMessage {
    std::string strText;
    EMsgIcon eIcon;
    // The defaulted equality lets tests compare whole message lists directly.
    bool operator==(const SMessage&) const = default;
  };

  void ShowMessage(const std::string& strText, EMsgIcon eIcon) override {
    CMutexLock lock(m_mutex);
    m_arrMessages.push_back({strText, eIcon});
  }
  // Every question gets the same answer until SetNextAnswer changes it; the default is no.
  bool AskYesNo(const std::string& strText) override {
    CMutexLock lock(m_mutex);
    m_arrQuestions.push_back(strText);
    return m_bNextAnswer;
  }
  void OpenDocument(const std::string& strPath) override {
    // The hook runs before the lock is taken, so it may call the host's accessors; the request is
    // recorded after the hook returns.
    if (m_onOpenDocument) m_onOpenDocument(strPath);
    CMutexLock lock(m_mutex);
    m_arrOpened.push_back(strPath);
  }
  void FocusClose() override {
    CMutexLock lock(m_mutex);
    ++m_nFocusRequests;
  }
  void RequestClose() override {
    // As with OpenDocument, the hook runs outside the lock and the count rises after it returns.
    if (m_onRequestClose) m_onRequestClose();
    CMutexLock lock(m_mutex);
    ++m_nCloseRequests;
  }
  void OnFolderCreated(const std::string& strPath) override { Record("folder " + strPath); }
  void OnFileCopied(const std::string& strDst) override { Record("file " + strDst); }
  void OnError(const std::string& strPath, const CSysError& err) override {
    // The error code is written as a decimal number, as in "error 2 /a/b".
    Record("error " + std::to_string(err.Code()) + " " + strPath);
  }

  // Run on the calling thread when the request arrives; set before the run.
  std::function<void(const std::string&)> m_onOpenDocument;
  std::function<void()> m_onRequestClose;

  void SetNextAnswer(bool bYes) {
    CMutexLock lock(m_mutex);
    m_bNextAnswer = bYes;
  }
  std::vector<SMessage> Messages() const {
    CMutexLock lock(m_mutex);
    return m_arrMessages;
  }
  std::vector<std::string> Questions() const {
    CMutexLock lock(m_mutex);
    return m_arrQuestions;
  }
  std::vector<std::string> Opened() const {
    CMutexLock lock(m_mutex);
    return m_arrOpened;
  }
  int FocusRequests() const {
    CMutexLock lock(m_mutex);
    return m_nFocusRequests;
  }
  int CloseRequests() const {
    CMutexLock lock(m_mutex);
    return m_nCloseRequests;
  }
  // The run's notifications in order: "folder PATH", "file PATH", "error ERRNO PATH".
  std::vector<std::string> Events() const {
    CMutexLock lock(m_mutex);
    return m_arrEvents;
  }

 private:
  // One list for all three notification kinds keeps them in the order they were called.
  void Record(std::string strEvent) {
    CMutexLock lock(m_mutex);
    m_arrEvents.push_back(std::move(strEvent));
  }

  mutable CMutex m_mutex;
  bool m_bNextAnswer GUARDED_BY(m_mutex) = false;
  std::vector<SMessage> m_arrMessages GUARDED_BY(m_mutex);
  std::vector<std::string> m_arrQuestions GUARDED_BY(m_mutex);
  std::vector<std::string> m_arrOpened GUARDED_BY(m_mutex);
  int m_nFocusRequests GUARDED_BY(m_mutex) = 0;
  int m_nCloseRequests GUARDED_BY(m_mutex) = 0;
  std::vector<std::string> m_arrEvents GUARDED_BY(m_mutex);
};

}  // namespace quillmere::test
