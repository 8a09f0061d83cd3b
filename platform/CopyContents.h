#pragma once

// Part of the POSIX file system: moving the bytes of one file.

#include <cstddef>
#include <cstdint>

#include "platform/FileSystem.h"
#include "platform/SysError.h"

namespace quillmere {

// Big enough that a large file moves in few system calls, small enough that progress
// is reported many times a second even on fast disks.
inline constexpr std::size_t kCopyChunk = std::size_t{16} * 1024 * 1024;

// Copies nTotal bytes from the current position of fdIn to fdOut, in the kernel where
// it can (copy_file_range), else with read and write. pfnProgress is called before the
// first byte and after every chunk; when it answers Cancel the copy fails with
// ECANCELED. A file that grows meanwhile is copied as far as nTotal: it has a newer
// time by then and is copied again by the next run.
[[nodiscard]] CSysError CopyContents(int fdIn, int fdOut, std::int64_t nTotal,
                                     CopyProgressRoutine pfnProgress, void* pData);

}  // namespace quillmere
