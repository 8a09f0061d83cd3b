#pragma once

// Part of the POSIX file system: following links only where their owner may say where
// they lead. A job is often run by root over folders that other users write to; a
// user's link to a file only root may read would otherwise make the job hand that file
// to the user. This is the rule the kernel applies in sticky folders where it protects
// links, applied to every link the program follows.

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "platform/Fd.h"
#include "platform/SysError.h"

namespace quillmere {

// Whether this process follows a link owned by nLinkOwner that leads to an object owned
// by nTargetOwner: only when the link belongs to the process's user, to root, or to the
// owner of what it leads to.
bool MayFollowLink(uid_t nLinkOwner, uid_t nTargetOwner);

// Opens strPath, relative to nAtFd (AT_FDCWD: the working folder) unless absolute, with
// nFlags (O_CLOEXEC added). Links on the way and at the end are followed where
// MayFollowLink allows it; a link that it does not allow fails the open with EACCES,
// and nothing behind it is opened. Without links on the path this is one system call.
// Any thread.
[[nodiscard]] CSysError OpenTrusted(int nAtFd, const std::string& strPath, int nFlags, CFd* pFd);

// The attributes of strPath relative to nAtFd, links followed as OpenTrusted follows
// them. When a link is refused (EACCES), *pstRefused, if given, describes what it leads
// to, so that a caller can tell a link to a folder from one to a file; nothing of it is
// opened. Any thread.
[[nodiscard]] CSysError StatTrusted(int nAtFd, const std::string& strPath, struct stat* pSt,
                                    struct stat* pstRefused = nullptr);

}  // namespace quillmere
