#pragma once

// The replacement script that puts a downloaded new version in place of the program.

#include <string>

namespace quillmere {

// The replacement script keeps the name it has always had.
inline constexpr char kUpdaterScript[] = "updater.bat";

// The replacement script, for /bin/sh in the program's folder: waits (a bounded time)
// for process nPid to end, renames "Upd" + strExeName over strExeName, starts the new
// program and removes itself. Names are quoted, so any file name works. After a failure
// it starts nothing and removes the download and itself.
std::string UpdaterScriptText(const std::string& strExeName, long nPid);

// The same script for the Windows command interpreter: retries the copy until the old
// program has ended. Names that the interpreter would split are quoted.
std::string WindowsUpdaterScriptText(const std::string& strExeName);

}  // namespace quillmere
