/*
 * Decides from the command line what the process runs: with --edit first, the job editor alone,
 * possibly after choosing a file in the job folder; otherwise the main window on the configuration
 * path. The application and profile names are set before either starts. After the window closes,
 * its exit status is kept, and so is whether desktop notifications were still pending after the
 * grace period.
 */
#include "app/QuillmereApp.h"

#include <chrono>
#include <optional>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include "app/JobEditor.h"
#include "app/QuillmereDlg.h"
#include "config/JobName.h"
#include "platform/qt/DesktopNotifier.h"
#include "platform/qt/FileChooser.h"

namespace quillmere {

namespace {

// How long the end of the program waits for a notification still on its way.
constexpr std::chrono::seconds kNotificationGrace{3};

// The job editor alone, for quillmere --edit.
void RunJobEditor(const SEditRequest& edit) {
  // Set for the whole application before the chooser or editor opens, so both carry the icon.
  QGuiApplication::setWindowIcon(LoadMainIcon());
  std::string strFile = ResolveJobArgument(edit.strFile);
  if (edit.bChoose) {
    const std::string strFolder = JobFolder();
    // The folder is made first so the chooser can start in it; an empty folder name skips this.
    if (!strFolder.empty()) QDir().mkpath(QFile::decodeName(strFolder.c_str()));
    const std::optional<QString> strChosen = CFileChooser::GetOpenFileName(
        nullptr, QFile::decodeName(strFolder.c_str()) + QLatin1Char('/'), QStringLiteral("txt"));
    // Cancelling the chooser ends the process without opening an editor.
    if (!strChosen) return;
    strFile = QFile::encodeName(*strChosen).toStdString();
  }
  CJobEditor editor(strFile);
  // A false Open has already shown its message box, so the editor is not shown.
  if (editor.Open()) editor.exec();
}

}  // namespace

const char kWindowUsage[] =
    "Usage: quillmere [CONFIG | NAME]\n"
    "       quillmere --edit [CONFIG | NAME]\n"
    "       quillmere --edit --choose\n"
    "\n"
    "Opens the Quillmere window on the configuration file CONFIG (default:\n"
    "QuillmereCfg.txt in the working folder). The arguments after the program name,\n"
    "joined by single blanks, are the path, so a path with blanks needs no quotes;\n"
    "Qt's own options (such as -platform offscreen) are taken out first. A NAME without\n"
    "\"/\" that names no file in the working folder is the job\n"
    "$XDG_CONFIG_HOME/quillmere/NAME.txt (~/.config/quillmere/NAME.txt).\n"
    "\n"
    "  --edit     open the job editor on the file (a new job without one)\n"
    "  --edit --choose\n"
    "             choose a job of ~/.config/quillmere to edit\n"
    "  --help     show this text and exit\n"
    "  --version  show the program's version and exit\n"
    "\n"
    "quillmere-cli runs a job in a terminal or from a scheduler.\n";

EInfoRequest InfoRequest(int argc, char** argv) {
  // Only a lone argument counts: "quillmere --help x" is the configuration path "--help x".
  if (argc != 2) return EInfoRequest::None;
  const std::string strArg = argv[1];
  if (strArg == "--help") return EInfoRequest::Help;
  if (strArg == "--version") return EInfoRequest::Version;
  return EInfoRequest::None;
}

SEditRequest EditRequest(int argc, char** argv) {
  SEditRequest request;
  if (argc < 2 || std::string(argv[1]) != "--edit") return request;
  request.bEdit = true;
  // Only exactly "--edit --choose" chooses; "--edit --choose x" is the path "--choose x".
  if (argc == 3 && std::string(argv[2]) == "--choose") {
    request.bChoose = true;
    return request;
  }
  // Shifting by one makes "--edit" the skipped first argument, so "quillmere --edit my job" gives
  // "my job".
  request.strFile = CommandLineConfigPath(argc - 1, argv + 1);
  return request;
}

std::string CommandLineConfigPath(int argc, char** argv) {
  std::string strPath;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) strPath += ' ';
    strPath += argv[i];
  }
  return strPath;
}

QString ApplicationNameOf(const QString& strProgramPath) {
  // Only the last extension goes: "a.b.exe" gives "a.b".
  return QFileInfo(strProgramPath).completeBaseName();
}

bool CQuillmereApp::InitInstance(int argc, char** argv) {
  // The profile (per user) is kept under the company key, then the application name;
  // message boxes are captioned with the application name.
  QCoreApplication::setOrganizationName(QString::fromLatin1(kCompanyKey));
  QCoreApplication::setApplicationName(ApplicationNameOf(QCoreApplication::applicationFilePath()));
  QGuiApplication::setDesktopFileName(QStringLiteral("quillmere"));

  // The editor path returns before the main window exists, so m_nExitStatus stays 0.
  if (const SEditRequest edit = EditRequest(argc, argv); edit.bEdit) {
    RunJobEditor(edit);
    return false;
  }
  CQuillmereDlg dlg;
  const std::string strCfgFile = CommandLineConfigPath(argc, argv);
  // An empty command line keeps the dialog's own default file.
  if (!strCfgFile.empty()) dlg.m_strCfgFile = ResolveJobArgument(strCfgFile);
  dlg.m_strUpdateServer = m_strUpdateServer;
  dlg.m_strUpdatePublicKey = m_strUpdatePublicKey;
  dlg.DoModal();
  m_nExitStatus = dlg.ExitStatus();
  // False means a notification is still pending after the grace period.
  m_bEndAtOnce = !CDesktopNotifier::WaitForPending(kNotificationGrace);
  return false;
}

}  // namespace quillmere
