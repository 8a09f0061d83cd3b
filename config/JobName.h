#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quillmere {

// Jobs by name. A NAME without "/" that names nothing in the working folder stands for
// the job file $XDG_CONFIG_HOME/quillmere/NAME.txt (~/.config/quillmere/NAME.txt when
// that variable is unset, empty or not an absolute path). Every path that exists keeps
// meaning what it always meant.

// The folder of the jobs named so, from the values of XDG_CONFIG_HOME and HOME (either
// may be null). Empty when neither gives an absolute path.
std::string JobFolderOf(const char* pszXdgConfigHome, const char* pszHome);

// The same from this process's environment; without HOME, from the user's account.
std::string JobFolder();

// The job file strArg names by name, or nothing when it names a path: strArg is empty,
// holds a "/", bExistsHere (something of that name is in the working folder), or there
// is no job folder.
std::optional<std::string> JobPathOf(const std::string& strArg, bool bExistsHere,
                                     const std::string& strJobFolder);

// The configuration file a command line's strArg means, resolved as above against the
// working folder (anything of that name there, even a link that leads nowhere, wins)
// and JobFolder().
std::string ResolveJobArgument(const std::string& strArg);

// The names of the jobs in strFolder, sorted byte by byte: every file whose name ends
// in ".txt" (and has more before it), links followed, that the loader reads as a job,
// without the ".txt". A log kept beside the jobs is no job. Empty when the folder cannot
// be read.
std::vector<std::string> ListJobs(const std::string& strFolder);

}  // namespace quillmere
