#include "platform/qt/Shell.h"

#include <utility>

#include <unistd.h>

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include "platform/SysError.h"

namespace quillmere {

namespace {

std::function<bool(const QString&)>& OpenHook() {
  static std::function<bool(const QString&)> s_hook;
  return s_hook;
}

bool Fail(QString* pstrWhy, const QString& strWhy) {
  if (pstrWhy) *pstrWhy = strWhy;
  return false;
}

}  // namespace

bool CShell::OpenDocument(const std::string& strPath, QString* pstrWhy) {
  if (strPath.empty()) return Fail(pstrWhy, QStringLiteral("No file is named."));
  // The desktop's programs report a missing file nowhere the user looks.
  if (::access(strPath.c_str(), R_OK) != 0) {
    QString strText = QString::fromStdString(CSysError::FromErrno().Text()).trimmed();
    return Fail(pstrWhy, strText + QLatin1Char('.'));
  }
  const QString strAbsolute = QFileInfo(QFile::decodeName(strPath.c_str())).absoluteFilePath();
  // A file URL goes to the handler for the file's type, so an executable is shown,
  // never started.
  const bool bAsked = OpenHook() ? OpenHook()(strAbsolute)
                                 : QDesktopServices::openUrl(QUrl::fromLocalFile(strAbsolute));
  if (!bAsked) {
    return Fail(pstrWhy, QStringLiteral("No program to open it with was found on this desktop."));
  }
  return true;
}

void CShell::SetOpenHook(std::function<bool(const QString&)> hook) { OpenHook() = std::move(hook); }

}  // namespace quillmere
