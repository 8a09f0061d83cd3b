#include "update/UpdaterScript.h"

#include <string_view>
#include <utility>

namespace quillmere {

namespace {

// A word for /bin/sh that stands for exactly strText.
std::string ShellQuote(const std::string& strText) {
  std::string strQuoted = "'";
  for (char c : strText) {
    if (c == '\'') {
      strQuoted += "'\\''";
    } else {
      strQuoted += c;
    }
  }
  return strQuoted + "'";
}

// A name for the Windows command interpreter: unchanged unless the interpreter would
// split it or read part of it as a command.
std::string CmdQuote(const std::string& strName) {
  std::string strEscaped;
  bool bQuote = false;
  for (char c : strName) {
    if (c == '%') {
      strEscaped += "%%";  // a batch file reads a single % as the start of a variable
      continue;
    }
    if (std::string_view(" \t&()[]{}^=;!'+,`~").find(c) != std::string_view::npos) {
      bQuote = true;
    }
    strEscaped += c;
  }
  return bQuote ? "\"" + strEscaped + "\"" : strEscaped;
}

}  // namespace

std::string UpdaterScriptText(const std::string& strExeName, const std::string& strFolder,
                              long nPid) {
  // @NAME@ marks where a value goes; the values are inserted in one pass, so a file name
  // that contains such a mark stays as it is.
  constexpr std::string_view kTemplate =
      R"(#!/bin/sh
# Written by the program in the folder above, and run there: once the program has
# ended, puts its downloaded new version in place, starts it and removes this script
# and its folder.
tries=0
while kill -0 @PID@ 2>/dev/null; do
  tries=$((tries + 1))
  if [ "$tries" -gt 600 ]; then
    rm -f -- @UPD@ @SELF@
    rmdir -- @DIR@
    exit 1
  fi
  sleep 0.5 2>/dev/null || sleep 1
done
if ! mv -f -- @UPD@ @EXE@; then
  rm -f -- @UPD@ @SELF@
  rmdir -- @DIR@
  exit 1
fi
./@EXE@ &
rm -f -- @SELF@
rmdir -- @DIR@
)";
  const std::pair<std::string_view, std::string> arrValues[] = {
      {"@PID@", std::to_string(nPid)},
      {"@UPD@", ShellQuote(strFolder + "/" + kDownloadPrefix + strExeName)},
      {"@EXE@", ShellQuote(strExeName)},
      {"@SELF@", ShellQuote(strFolder + "/" + kUpdaterScript)},
      {"@DIR@", ShellQuote(strFolder)},
  };
  std::string strScript;
  for (std::size_t i = 0; i < kTemplate.size();) {
    bool bReplaced = false;
    for (const auto& [strMark, strValue] : arrValues) {
      if (kTemplate.substr(i, strMark.size()) == strMark) {
        strScript += strValue;
        i += strMark.size();
        bReplaced = true;
        break;
      }
    }
    if (!bReplaced) strScript += kTemplate[i++];
  }
  return strScript;
}

std::string WindowsUpdaterScriptText(const std::string& strExeName) {
  const std::string strUpd = CmdQuote("Upd" + strExeName);
  const std::string strExe = CmdQuote(strExeName);
  return ":start\r\ncopy  " + strUpd + " " + strExe +
         "\r\nif not %errorlevel% == 0 goto start\r\ndel " + strUpd + "\r\n" + strExe +
         "\r\ndel updater.bat";
}

}  // namespace quillmere
