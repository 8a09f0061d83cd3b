#pragma once

// Part of the POSIX file system: reaching paths below a destination root without ever
// following a link there, so that whoever may write into a destination cannot make a
// copy land outside it.

#include <sys/types.h>

#include <string>

#include "platform/Fd.h"
#include "platform/FileSystem.h"
#include "platform/SysError.h"

namespace quillmere {

// The part of strPath below strRoot: "" for the root itself, "a/b" for strRoot + "/a/b".
// False when strPath does not lie in or below strRoot. Both are in the form the engine
// builds them: no doubled or trailing "/" (but the root "/").
bool PathBelow(const std::string& strRoot, const std::string& strPath, std::string* pstrRel);

// Opens strRel below the folder open as nRootFd with nFlags, O_NOFOLLOW added. No link
// is followed on the way or at the end, and the walk never leaves the root: ELOOP when
// a link stands where a folder or the object should be, EXDEV for "..". An empty
// strRel opens the root itself.
[[nodiscard]] CSysError OpenBeneath(int nRootFd, const std::string& strRel, int nFlags,
                                    EResolve eResolve, CFd* pFd);

// Opens the folder strFolder, which lies in or below strRoot, as an O_PATH handle: the
// root itself is reached as any path is (sticks are often mounted under linked
// folders), through links its owners may follow (see TrustedPath.h), everything below
// it as OpenBeneath does.
[[nodiscard]] CSysError OpenFolderBeneath(const std::string& strRoot, const std::string& strFolder,
                                          EResolve eResolve, CFd* pFd);

}  // namespace quillmere
