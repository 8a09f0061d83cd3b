#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Clock.h"
#include "platform/Http.h"
#include "platform/Profile.h"
#include "platform/ThreadSafety.h"
#include "update/Minisign.h"
#include "update/UpdateRules.h"
#include "update/UpdaterScript.h"

namespace quillmere {

// What the update check does outside itself. The check's thread calls it; the calls
// never wait for the GUI thread.
class IUpdateHost {
 public:
  virtual ~IUpdateHost() = default;
  // Shows strText with Yes and No (question icon, the application's name as caption)
  // and returns at once. The future becomes true for Yes, false for No; it is left
  // broken when the question is closed without an answer (the window went away).
  virtual std::future<bool> AskYesNo(const std::string& strText) = 0;
  // Starts "/bin/sh strScript" in the folder strDir, detached from this program, so it
  // goes on once the program has ended. Returns whether it started.
  virtual bool StartScript(const std::string& strDir, const std::string& strScript) = 0;
  // Asks the main window to close, as if the user had closed it; does not wait.
  virtual void RequestClose() = 0;
};

// The services one check works with. Held jointly by the window and the check's thread,
// so a thread that is left behind at teardown still finds them.
struct SUpdateServices {
  std::shared_ptr<IHttp> pHttp;
  std::shared_ptr<IProfile> pProfile;
  std::shared_ptr<IClock> pClock;
};

// ---- One run of the check, on a thread of its own.

// The state of one check: what the version record gave it, the services, the answer and
// the abort flag. Shared by the window and the thread.
class CUpdateCheck {
 public:
  struct SProgram {
    std::string strDir;      // the program's folder, ending with "/"
    std::string strExeName;  // the program's file name
    std::string strVersion;  // its version text
    std::string strAgent;    // the User-Agent of requests
    // The minisign public key line that releases must be signed with; empty (or not a
    // key) for none, and then nothing is ever downloaded.
    std::string strPublicKey;
  };

  CUpdateCheck(SProgram program, std::string strQueryUrl, SUpdateServices services,
               IUpdateHost& host);

  // The thread's body: asks the service and, when it says so, asks the user, downloads
  // and starts the replacement. Ends quietly on every failure; never throws.
  void UpdateThreadProc();

  // Fetches the signature strUrl + ".minisig" and then the program at strUrl, stored as
  // "Upd" + name in a new private folder (kUpdateFolderPrefix and random characters,
  // mode 0700) in the running program's folder, so that no other user can plant, follow
  // or change anything of it; keeps it only when the signature is by the built-in key,
  // its trusted comment names strVersion (the announced version) and it covers exactly
  // the bytes stored; then writes the script beside it, starts it and asks the window to
  // close. Returns false, leaving nothing behind, when anything is refused or fails.
  bool DownloadUpdate(const std::string& strUrl, const std::string& strVersion);

  // Writes the replacement script as a new file into strFolder, a private folder in the
  // program's folder named relative to it. Returns false when it could not be written
  // completely (nothing is then left).
  bool WriteUpdaterScript(const std::string& strFolder);

  // Any thread: the check is to end as soon as it can, and not use the host any more.
  // Returns at once.
  void Abort();
  bool Aborted() const { return m_bAbort; }

  // Whether UpdateThreadProc has returned.
  bool Ended() const;
  // Waits until UpdateThreadProc has returned, at most tWait. Returns whether it had.
  bool WaitEnded(std::chrono::milliseconds tWait);

  // The bytes of the service's answer that were received (at most kAnswerSize).
  std::string m_szBuffer;

 private:
  void Run();
  // Reads the service's answer into m_szBuffer; false when none was received.
  bool FetchAnswer();
  bool AskUser(const std::string& strLastVersion);
  // Reads the signature file at strUrl (at most kMaxSignatureFile bytes) into
  // *pstrText; false when none was received completely.
  bool FetchSignature(const std::string& strUrl, std::string* pstrText);
  std::uint32_t Now() const;
  void MarkEnded();

  const SProgram m_program;
  const std::string m_strQueryUrl;
  const SUpdateServices m_services;
  const std::optional<SMinisignPublicKey> m_publicKey;
  std::atomic<bool> m_bAbort{false};

  mutable CMutex m_mutex;
  CCondVar m_cvEnded;
  IUpdateHost* m_pHost GUARDED_BY(m_mutex);  // null once aborted
  bool m_bEnded GUARDED_BY(m_mutex) = false;
};

}  // namespace quillmere
