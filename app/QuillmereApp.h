#pragma once

#include <string>

#include <QString>

namespace quillmere {

// The application: one per process, created by main once Qt has taken its own options
// from the command line.
class CQuillmereApp {
 public:
  // Names the application and its profile, takes the configuration path from the
  // command line (a job NAME too), and runs the main window until it closes; or, for
  // --edit, the job editor alone. argv is the command line without Qt's own options.
  // Returns false: the process ends with the window.
  bool InitInstance(int argc, char** argv);

  // The version service the main window asks for another release; empty: none.
  std::string m_strUpdateServer;
  // The minisign public key a new release must be signed with; empty: nothing is
  // downloaded.
  std::string m_strUpdatePublicKey;

  // Set by InitInstance: the status the process exits with (the window's, see
  // CQuillmereDlg::ExitStatus).
  int m_nExitStatus = 0;
  // Set by InitInstance: a desktop notification is still held by a session bus that
  // does not answer. The process then ends at once (std::_Exit), since Qt's own
  // teardown would wait for that bus.
  bool m_bEndAtOnce = false;
};

// The configuration path of a command line: the arguments after the program name joined
// by single blanks, taken as they are (the shell has already removed any quotes). Empty
// when there are none.
std::string CommandLineConfigPath(int argc, char** argv);

// quillmere --edit [FILE], the job editor alone: FILE is the rest of the command line
// joined by single blanks (a path, or a job NAME), empty for a new job not named yet.
// quillmere --edit --choose first asks which job to edit, in the job folder.
struct SEditRequest {
  bool bEdit = false;
  bool bChoose = false;
  std::string strFile;
};
SEditRequest EditRequest(int argc, char** argv);

// What a command line asks for before any window opens: --help or --version as its only
// argument. Anything else is the configuration path, as it has always been.
enum class EInfoRequest { None, Help, Version };
EInfoRequest InfoRequest(int argc, char** argv);

// The text of quillmere --help.
extern const char kWindowUsage[];

// The application name: the program file's name without its extension.
QString ApplicationNameOf(const QString& strProgramPath);

// The company key under which the profile is stored.
inline constexpr char kCompanyKey[] = "Brantlow";

}  // namespace quillmere
