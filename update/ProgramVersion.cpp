/*
 * Records where the running program lies and its version, and owns the one background update check
 * of a run. StartUpdateCheck hands copies of these fields to a shared CUpdateCheck run on its own
 * thread; StopUpdateCheck, also called by the destructor, aborts it and waits briefly before
 * joining or detaching.
 */
#include "update/ProgramVersion.h"

#include <system_error>
#include <utility>

#include "platform/Process.h"

namespace quillmere {

// The delegated constructor stores "Undef", which LoadVersion then replaces.
CProgramVersion::CProgramVersion() : CProgramVersion(OwnProgramPath(), "Undef") { LoadVersion(); }

CProgramVersion::CProgramVersion(const std::string& strProgramPath, std::string strVersion)
    : m_strVersion(std::move(strVersion)) {
  const std::size_t nSlash = strProgramPath.rfind('/');
  // "/opt/q/quill" gives "/opt/q/" and "quill"; a path without a slash gives an empty folder.
  const std::size_t nNameStart = nSlash == std::string::npos ? 0 : nSlash + 1;
  m_strDir = strProgramPath.substr(0, nNameStart);
  m_strExeName = strProgramPath.substr(nNameStart);
}

CProgramVersion::~CProgramVersion() { StopUpdateCheck(); }

void CProgramVersion::LoadVersion() { m_strVersion = FormatVersion(CompiledVersion()); }

void CProgramVersion::StartUpdateCheck(const std::string& strBaseUrl,
                                       const std::string& strPublicKey, const std::string& strAgent,
                                       SUpdateServices services, IUpdateHost& host) {
  if (m_pCheck) return;  // once per start
  if (InSystemFolder(m_strDir)) return;
  m_nUid = services.pProfile->GetInt(kProfileSection, kProfileUid);
  // Zero means no id stored yet; a new one is the clock's low 32 bits.
  if (m_nUid == 0) {
    m_nUid = static_cast<std::uint32_t>(services.pClock->Now());
    services.pProfile->WriteInt(kProfileSection, kProfileUid, m_nUid);
  }
  m_strQueryUrl = BuildQueryUrl(strBaseUrl, m_nUid);

  // The thread works on copies, so it never reads this object.
  CUpdateCheck::SProgram program{m_strDir, m_strExeName, m_strVersion, strAgent, strPublicKey};
  m_pCheck =
      std::make_shared<CUpdateCheck>(std::move(program), m_strQueryUrl, std::move(services), host);
  try {
    m_hThread = std::thread([pCheck = m_pCheck] { pCheck->UpdateThreadProc(); });
  } catch (const std::system_error&) {
    m_pCheck.reset();  // no check this time; the program goes on
  }
}

void CProgramVersion::StopUpdateCheck(std::chrono::milliseconds tWait) {
  if (!m_pCheck) return;
  // Abort comes first so the thread stops asking and drops the host before any wait.
  m_pCheck->Abort();
  if (m_hThread.joinable()) {
    if (m_pCheck->WaitEnded(tWait)) {
      m_hThread.join();
    } else {
      m_hThread.detach();  // it holds its own share of everything it still uses
    }
  }
}

bool CProgramVersion::UpdateCheckRunning() const { return m_pCheck && !m_pCheck->Ended(); }

}  // namespace quillmere
