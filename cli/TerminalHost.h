#pragma once

#include <atomic>
#include <string>

#include "cli/Console.h"
#include "cli/Options.h"
#include "platform/Host.h"
#include "platform/ThreadSafety.h"

namespace quillmere {

// Whether a question may be answered Yes when no terminal can be asked.
enum class EAssumeYes { No, Yes };

// The host of the terminal front end: messages and every error of the run go to
// stderr, with -v each folder created and file copied to stdout, the question is asked
// on the terminal when there is one, and "open the log" is remembered so that its path
// can be printed at the end. Paths are made printable before they are shown.
class CTerminalHost final : public IHost {
 public:
  // console must outlive the host.
  CTerminalHost(CConsole& console, EAssumeYes eAssumeYes, EVerbosity eVerbosity)
      : m_console(console), m_bAssumeYes(eAssumeYes == EAssumeYes::Yes), m_eVerbosity(eVerbosity) {}

  void ShowMessage(const std::string& strText, EMsgIcon eIcon) override;
  bool AskYesNo(const std::string& strText) override;
  void OpenDocument(const std::string& strPath) override;
  void FocusClose() override {}
  void RequestClose() override {}
  void OnFolderCreated(const std::string& strPath) override;
  void OnFileCopied(const std::string& strDst) override;
  void OnError(const std::string& strPath, const CSysError& err) override;

  // True while a question waits for its answer: the progress line keeps quiet.
  bool Asking() const { return m_bAsking; }
  // Whether a question was answered No.
  bool Declined() const { return m_bDeclined; }
  // The document the run asked to open, or empty.
  std::string OpenedDocument() const;

 private:
  CConsole& m_console;
  const bool m_bAssumeYes;
  const EVerbosity m_eVerbosity;
  std::atomic<bool> m_bAsking{false};
  std::atomic<bool> m_bDeclined{false};
  mutable CMutex m_mutex;
  std::string m_strOpened GUARDED_BY(m_mutex);
};

// The text of a message box for a terminal: CR LF line ends become LF.
std::string TerminalText(const std::string& strText);

// The system's text for err on one line, without its line end.
std::string SystemReason(const CSysError& err);

// The stderr line of an ERROR entry: the program's name, the path (printable) and the
// system's reason, on one line.
std::string ErrorLine(const std::string& strPath, const CSysError& err);

}  // namespace quillmere
