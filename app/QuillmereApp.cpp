#include "app/QuillmereApp.h"

#include <chrono>

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>

#include "app/QuillmereDlg.h"
#include "platform/qt/DesktopNotifier.h"

namespace quillmere {

namespace {

// How long the end of the program waits for a notification still on its way.
constexpr std::chrono::seconds kNotificationGrace{3};

}  // namespace

const char kWindowUsage[] =
    "Usage: quillmere [CONFIG]\n"
    "\n"
    "Opens the Quillmere window on the configuration file CONFIG (default:\n"
    "QuillmereCfg.txt in the working folder). The arguments after the program name,\n"
    "joined by single blanks, are the path, so a path with blanks needs no quotes;\n"
    "Qt's own options (such as -platform offscreen) are taken out first.\n"
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the program's version and exit\n"
    "\n"
    "quillmere-cli runs a job in a terminal or from a scheduler.\n";

EInfoRequest InfoRequest(int argc, char** argv) {
  if (argc != 2) return EInfoRequest::None;
  const std::string strArg = argv[1];
  if (strArg == "--help") return EInfoRequest::Help;
  if (strArg == "--version") return EInfoRequest::Version;
  return EInfoRequest::None;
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
  return QFileInfo(strProgramPath).completeBaseName();
}

bool CQuillmereApp::InitInstance(int argc, char** argv) {
  // The profile (per user) is kept under the company key, then the application name;
  // message boxes are captioned with the application name.
  QCoreApplication::setOrganizationName(QString::fromLatin1(kCompanyKey));
  QCoreApplication::setApplicationName(ApplicationNameOf(QCoreApplication::applicationFilePath()));
  QGuiApplication::setDesktopFileName(QStringLiteral("quillmere"));

  CQuillmereDlg dlg;
  const std::string strCfgFile = CommandLineConfigPath(argc, argv);
  if (!strCfgFile.empty()) dlg.m_strCfgFile = strCfgFile;
  dlg.m_strUpdateServer = m_strUpdateServer;
  dlg.m_strUpdatePublicKey = m_strUpdatePublicKey;
  dlg.DoModal();
  m_nExitStatus = dlg.ExitStatus();
  m_bEndAtOnce = !CDesktopNotifier::WaitForPending(kNotificationGrace);
  return false;
}

}  // namespace quillmere
