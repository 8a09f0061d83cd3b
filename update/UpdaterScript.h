#pragma once

// The replacement script that puts a downloaded new version in place of the program.

#include <string>

namespace quillmere {

// The replacement script keeps the name it has always had, and the download its "Upd"
// before the program's name; both lie in a private folder of one update.
inline constexpr char kUpdaterScript[] = "updater.bat";
inline constexpr char kDownloadPrefix[] = "Upd";
// The private folder's name in the program's folder: this, then six random characters.
inline constexpr char kUpdateFolderPrefix[] = ".quillmere-update-";

// The replacement script, for /bin/sh in the program's folder, lying in the folder
// strFolder there beside the download "Upd" + strExeName: waits (a bounded time) for
// process nPid to end, renames the download over strExeName (one rename, so the program
// is at every moment the old file or the new one), starts the new program and removes
// itself and strFolder. Names are quoted, so any file name works. After a failure it
// starts nothing and removes the download, itself and strFolder.
std::string UpdaterScriptText(const std::string& strExeName, const std::string& strFolder,
                              long nPid);

// The same script for the Windows command interpreter: retries the copy until the old
// program has ended. Names that the interpreter would split are quoted.
std::string WindowsUpdaterScriptText(const std::string& strExeName);

}  // namespace quillmere
