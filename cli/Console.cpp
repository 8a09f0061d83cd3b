#include "cli/Console.h"

namespace quillmere {

namespace {

// To the start of the line, then erase from there to the end of the screen.
constexpr char kErase[] = "\r\033[J";

}  // namespace

void CConsole::TakeProgressAway() {
  if (!m_bShown) return;
  std::fputs(kErase, m_pErr);
  std::fflush(m_pErr);
  m_bShown = false;
}

void CConsole::Out(const std::string& strLine) {
  CMutexLock lock(m_mutex);
  if (m_bOutShared) TakeProgressAway();
  std::fputs(strLine.c_str(), m_pOut);
  std::fputc('\n', m_pOut);
  std::fflush(m_pOut);
}

void CConsole::Err(const std::string& strText) {
  CMutexLock lock(m_mutex);
  TakeProgressAway();
  std::fputs(strText.c_str(), m_pErr);
  std::fputc('\n', m_pErr);
  std::fflush(m_pErr);
}

void CConsole::Prompt(const std::string& strText) {
  CMutexLock lock(m_mutex);
  TakeProgressAway();
  std::fputs(strText.c_str(), m_pErr);
  std::fflush(m_pErr);
}

void CConsole::ShowProgress(const std::string& strLine) {
  CMutexLock lock(m_mutex);
  // One write: the erase, the line, and back to its start.
  const std::string strBytes = kErase + strLine + "\r";
  std::fputs(strBytes.c_str(), m_pErr);
  std::fflush(m_pErr);
  m_bShown = true;
}

void CConsole::ClearProgress() {
  CMutexLock lock(m_mutex);
  TakeProgressAway();
}

}  // namespace quillmere
