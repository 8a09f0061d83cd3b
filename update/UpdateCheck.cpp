#include "update/UpdateCheck.h"

#include <cstdio>
#include <utility>

#include <unistd.h>

#include "platform/File.h"

namespace quillmere {

namespace {

// The query is small; a service that takes longer than this is not waited for.
constexpr std::chrono::seconds kQueryTimeout{30};
// How often the thread looks at the abort flag while a question is open.
constexpr std::chrono::milliseconds kAnswerPoll{10};
// The signature lies beside the program, under its name with this appended.
constexpr char kSignatureSuffix[] = ".minisig";

// The private folder of one update in the program's folder, which holds the download and
// the script. Unless it is kept for the script (which removes it itself), it goes with
// the files made in it when the scope ends: every way out of a download, an exception
// included, leaves nothing half checked behind.
class CUpdateFolder {
 public:
  CUpdateFolder(std::string strProgramDir, const std::string& strExeName)
      : m_strProgramDir(std::move(strProgramDir)),
        m_strDownloadName(kDownloadPrefix + strExeName) {}
  ~CUpdateFolder() {
    if (m_strName.empty() || m_bKept) return;
    RemoveOwnFile(DownloadPath());
    RemoveOwnFile(ScriptPath());
    RemoveOwnFolder(m_strProgramDir + m_strName);
  }
  CUpdateFolder(const CUpdateFolder&) = delete;
  CUpdateFolder& operator=(const CUpdateFolder&) = delete;

  // Makes the folder; false when it cannot be made.
  bool Make() {
    std::string strPath;
    if (MakePrivateFolder(m_strProgramDir + kUpdateFolderPrefix, &strPath).Failed()) return false;
    m_strName = strPath.substr(m_strProgramDir.size());
    return true;
  }
  // Its name in the program's folder.
  const std::string& Name() const { return m_strName; }
  std::string DownloadPath() const { return m_strProgramDir + m_strName + "/" + m_strDownloadName; }
  std::string ScriptPath() const { return m_strProgramDir + m_strName + "/" + kUpdaterScript; }
  void Keep() { m_bKept = true; }

 private:
  const std::string m_strProgramDir;
  const std::string m_strDownloadName;
  std::string m_strName;
  bool m_bKept = false;
};

}  // namespace

CUpdateCheck::CUpdateCheck(SProgram program, std::string strQueryUrl, SUpdateServices services,
                           IUpdateHost& host)
    : m_program(std::move(program)),
      m_strQueryUrl(std::move(strQueryUrl)),
      m_services(std::move(services)),
      m_publicKey(ParseMinisignPublicKey(m_program.strPublicKey)),
      m_pHost(&host) {}

void CUpdateCheck::UpdateThreadProc() {
  try {
    Run();
  } catch (...) {
    // Out of memory, for example: the check ends, the program goes on.
  }
  MarkEnded();
}

void CUpdateCheck::Run() {
  if (!FetchAnswer()) return;
  SUpdateFacts facts;
  facts.strAnswer = m_szBuffer;
  facts.strOwnVersion = m_program.strVersion;
  facts.bReplaceable = !m_program.strDir.empty() && FolderWritable(m_program.strDir);
  facts.bSignatureKey = m_publicKey.has_value();
  facts.nLastRequest = m_services.pProfile->GetInt(kProfileSection, kProfileUpdateRequest);
  facts.nNow = Now();
  const SUpdateDecision decision = DecideUpdate(facts);
  switch (decision.eAction) {
    case EUpdateAction::None:
      return;
    case EUpdateAction::Ask: {
      const bool bYes = AskUser(decision.strLastVersion);
      if (m_bAbort) return;  // the window went away; nothing is decided
      if (!bYes) {
        m_services.pProfile->WriteInt(kProfileSection, kProfileUpdateRequest, facts.nNow);
        return;
      }
      break;
    }
    case EUpdateAction::Update:
      break;
  }
  // Also after Yes: a download that fails is not offered again for three days.
  m_services.pProfile->WriteInt(kProfileSection, kProfileUpdateRequest, facts.nNow);
  DownloadUpdate(decision.strUrl, decision.strLastVersion);
}

bool CUpdateCheck::FetchAnswer() {
  std::string strAnswer;
  bool bCut = false;
  SHttpRequest request;
  request.strUrl = m_strQueryUrl;
  request.strAgent = m_program.strAgent;
  request.tTotal = kQueryTimeout;
  request.pAbort = &m_bAbort;
  request.onBody = [&](std::string_view piece) {
    const std::size_t nRoom = kAnswerSize - strAnswer.size();
    strAnswer.append(piece.substr(0, nRoom));
    // The first kAnswerSize bytes are all that is read of a longer answer.
    bCut = piece.size() > nRoom;
    return !bCut;
  };
  const SHttpResult result = m_services.pHttp->Get(request);
  const bool bReceived = result.eOutcome == EHttpOutcome::Completed ||
                         (result.eOutcome == EHttpOutcome::Refused && bCut);
  if (bReceived) m_szBuffer = std::move(strAnswer);
  return bReceived;
}

bool CUpdateCheck::AskUser(const std::string& strLastVersion) {
  std::future<bool> answer;
  {
    CMutexLock lock(m_mutex);
    if (!m_pHost) return false;
    answer = m_pHost->AskYesNo(UpdateQuestionText(m_program.strVersion, strLastVersion));
  }
  while (answer.wait_for(kAnswerPoll) != std::future_status::ready) {
    if (m_bAbort) return false;
  }
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return false;  // closed without an answer
  }
}

bool CUpdateCheck::FetchSignature(const std::string& strUrl, std::string* pstrText) {
  std::string strText;
  SHttpRequest request;
  request.strUrl = strUrl;
  request.strAgent = m_program.strAgent;
  request.tTotal = kQueryTimeout;
  request.pAbort = &m_bAbort;
  request.onHead = [](const SHttpHead& head) {
    return head.nStatus == 200 &&
           (!head.nContentLength || *head.nContentLength <= kMaxSignatureFile);
  };
  request.onBody = [&](std::string_view piece) {
    // Whatever the header said: more than a signature file can be is not read.
    if (piece.size() > kMaxSignatureFile - strText.size()) return false;
    strText.append(piece);
    return true;
  };
  if (m_services.pHttp->Get(request).eOutcome != EHttpOutcome::Completed) return false;
  *pstrText = std::move(strText);
  return true;
}

bool CUpdateCheck::DownloadUpdate(const std::string& strUrl, const std::string& strVersion) {
  if (!m_publicKey) return false;  // no key, no download
  // The running program's own header says which programs can run here.
  const std::string strOwnPath = m_program.strDir + m_program.strExeName;
  std::string strOwnHeader;
  CFile own;
  if (own.OpenRead(strOwnPath).Failed() || own.ReadSome(kElfHeaderSize, &strOwnHeader).Failed()) {
    return false;
  }
  own.Close();
  const std::optional<unsigned> nMode = PermissionBits(strOwnPath);
  if (!nMode) return false;

  // The signature first: it is small, and a release that is not signed for the announced
  // version by our key is not worth downloading.
  std::string strSignatureText;
  if (!FetchSignature(strUrl + kSignatureSuffix, &strSignatureText)) return false;
  const SMinisignParse parsed = ParseMinisignSignature(strSignatureText);
  if (parsed.eError != EMinisignError::None) return false;
  // An older signed release passed off as the announced one names another version.
  if (!TrustedCommentNamesVersion(parsed.signature.strTrustedComment, strVersion)) return false;
  CMinisignVerifier verifier(*m_publicKey, parsed.signature);
  if (verifier.CheckKeyAndComment() != EMinisignError::None) return false;

  // The download and the script are made new in a folder of this check's own, never
  // under a name someone else could have chosen first: what the signature covers is then
  // exactly what the script moves into place.
  CUpdateFolder folder(m_program.strDir, m_program.strExeName);
  if (!folder.Make()) return false;
  CFile file;
  if (file.CreateNew(folder.DownloadPath(), *nMode).Failed()) return false;

  std::optional<std::uint64_t> nDeclared;
  std::uint64_t nReceived = 0;
  std::string strHeader;
  bool bWriteFailed = false;
  SHttpRequest request;
  request.strUrl = strUrl;
  request.strAgent = m_program.strAgent;
  request.pAbort = &m_bAbort;
  request.onHead = [&](const SHttpHead& head) {
    if (head.nStatus != 200 || !head.nContentLength) return false;
    if (*head.nContentLength < 2 || *head.nContentLength > kMaxDownload) return false;
    nDeclared = head.nContentLength;
    verifier.Reserve(static_cast<std::size_t>(*nDeclared));
    return true;
  };
  request.onBody = [&](std::string_view piece) {
    if (!nDeclared || piece.size() > *nDeclared - nReceived) return false;  // more than declared
    if (file.Write(piece).Failed()) {
      bWriteFailed = true;
      return false;
    }
    // The signature is checked over exactly the bytes that went into the file.
    verifier.Update(piece);
    nReceived += piece.size();
    if (strHeader.size() < kElfHeaderSize) {
      strHeader.append(piece.substr(0, kElfHeaderSize - strHeader.size()));
    }
    return true;
  };
  const SHttpResult result = m_services.pHttp->Get(request);
  bool bKeep = result.eOutcome == EHttpOutcome::Completed && nDeclared && nReceived == *nDeclared &&
               !bWriteFailed && verifier.Finish() == EMinisignError::None;
  // Still needed after the signature: the legacy form signs the file itself, and neither
  // the form nor the key id is covered by a signature, so a prehashed signature with its
  // form switched to legacy verifies for a 64-byte "file" that is the digest. Such a file
  // is never a complete program of this machine, so it fails here.
  bKeep = bKeep && IsExecutableFor(strHeader, strOwnHeader);
  if (bKeep && file.Sync().Failed()) bKeep = false;
  if (file.Close().Failed()) bKeep = false;
  if (!bKeep || !WriteUpdaterScript(folder.Name())) return false;

  CMutexLock lock(m_mutex);
  // The window has gone meanwhile, or the script will not start: nothing is replaced.
  if (!m_pHost || !m_pHost->StartScript(m_program.strDir, folder.Name() + "/" + kUpdaterScript)) {
    return false;
  }
  folder.Keep();
  m_pHost->RequestClose();
  return true;
}

bool CUpdateCheck::WriteUpdaterScript(const std::string& strFolder) {
  const std::string strScript = m_program.strDir + strFolder + "/" + kUpdaterScript;
  CFile file;
  if (file.CreateNew(strScript, 0600).Failed()) return false;
#ifdef _WIN32
  const std::string strText = WindowsUpdaterScriptText(m_program.strExeName);
#else
  const std::string strText =
      UpdaterScriptText(m_program.strExeName, strFolder, static_cast<long>(::getpid()));
#endif
  const bool bWritten = file.Write(strText).Ok() && file.Close().Ok();
  if (!bWritten) RemoveOwnFile(strScript);
  return bWritten;
}

void CUpdateCheck::Abort() {
  m_bAbort = true;
  CMutexLock lock(m_mutex);
  m_pHost = nullptr;
}

bool CUpdateCheck::Ended() const {
  CMutexLock lock(m_mutex);
  return m_bEnded;
}

bool CUpdateCheck::WaitEnded(std::chrono::milliseconds tWait) {
  const auto tDeadline = std::chrono::steady_clock::now() + tWait;
  CMutexLock lock(m_mutex);
  while (!m_bEnded) {
    const auto tLeft = tDeadline - std::chrono::steady_clock::now();
    if (tLeft <= std::chrono::nanoseconds::zero()) return false;
    m_cvEnded.WaitFor(m_mutex, tLeft);
  }
  return true;
}

void CUpdateCheck::MarkEnded() {
  {
    CMutexLock lock(m_mutex);
    m_bEnded = true;
  }
  m_cvEnded.NotifyAll();
}

std::uint32_t CUpdateCheck::Now() const {
  // Low 32 bits, as the profile keeps them.
  return static_cast<std::uint32_t>(m_services.pClock->Now());
}

}  // namespace quillmere
