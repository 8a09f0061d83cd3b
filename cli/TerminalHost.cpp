#include "cli/TerminalHost.h"

#include <poll.h>
#include <unistd.h>

#include <cctype>

#include "engine/Path.h"
#include "engine/QuillmereJob.h"

namespace quillmere {

std::string TerminalText(const std::string& strText) {
  std::string strResult;
  for (size_t i = 0; i < strText.size(); ++i) {
    if (strText[i] == '\r' && i + 1 < strText.size() && strText[i + 1] == '\n') continue;
    strResult += strText[i];
  }
  return strResult;
}

std::string SystemReason(const CSysError& err) {
  std::string strReason = err.Text();
  while (!strReason.empty() && (strReason.back() == '\n' || strReason.back() == '\r')) {
    strReason.pop_back();
  }
  return strReason;
}

std::string ErrorLine(const std::string& strPath, const CSysError& err) {
  // An empty path (a pair without a folder) would otherwise vanish from the line.
  const std::string strShown = strPath.empty() ? "\"\"" : PrintablePath(strPath);
  return "quillmere-cli: ERROR: " + strShown + ": " + SystemReason(err);
}

void CTerminalHost::ShowMessage(const std::string& strText, EMsgIcon /*eIcon*/) {
  m_console.Err(TerminalText(strText));
}

namespace {

// Reads one answer line from the terminal, giving up (No) once a stop is requested so
// that the run never hangs on an unanswered question.
bool ReadYes() {
  std::string strLine;
  for (;;) {
    if (g_bStop) return false;
    struct pollfd pfd = {STDIN_FILENO, POLLIN, 0};
    int nReady = ::poll(&pfd, 1, 100);
    if (nReady <= 0) continue;
    char c = 0;
    ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n <= 0) return false;  // end of input counts as No
    if (c == '\n') break;
    strLine += c;
  }
  size_t nStart = 0;
  while (nStart < strLine.size() && std::isspace(static_cast<unsigned char>(strLine[nStart]))) {
    ++nStart;
  }
  return nStart < strLine.size() && (strLine[nStart] == 'y' || strLine[nStart] == 'Y');
}

}  // namespace

bool CTerminalHost::AskYesNo(const std::string& strText) {
  bool bYes = m_bAssumeYes;
  if (::isatty(STDIN_FILENO)) {
    m_bAsking = true;
    m_console.Prompt(TerminalText(strText) + " [y/N] ");
    bYes = ReadYes();
    m_bAsking = false;
  } else if (bYes) {
    // Nobody was asked: a scheduler's mail should still tell why there is no log.
    m_console.Err("quillmere-cli: " + TerminalText(strText) + " Yes (--yes)");
  }
  if (!bYes) m_bDeclined = true;
  return bYes;
}

void CTerminalHost::OpenDocument(const std::string& strPath) {
  CMutexLock lock(m_mutex);
  m_strOpened = strPath;
}

void CTerminalHost::OnFolderCreated(const std::string& strPath) {
  // A folder ends with "/", so it reads apart from a file of the same name.
  if (m_eVerbosity == EVerbosity::Verbose) m_console.Out(PrintablePath(strPath) + "/");
}

void CTerminalHost::OnFileCopied(const std::string& strDst) {
  if (m_eVerbosity == EVerbosity::Verbose) m_console.Out(PrintablePath(strDst));
}

void CTerminalHost::OnError(const std::string& strPath, const CSysError& err) {
  m_console.Err(ErrorLine(strPath, err));
}

std::string CTerminalHost::OpenedDocument() const {
  CMutexLock lock(m_mutex);
  return m_strOpened;
}

}  // namespace quillmere
