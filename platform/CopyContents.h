#pragma once

// Part of the POSIX file system: moving the bytes of one file.

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "platform/FileSystem.h"
#include "platform/SysError.h"

namespace quillmere {

// The largest piece moved between two progress reports: few system calls for a large
// file on a fast disk.
inline constexpr std::size_t kCopyChunk = std::size_t{16} * 1024 * 1024;
// The smallest: a slow stick or share still reports (and sees a stop) several times a
// second.
inline constexpr std::size_t kMinCopyChunk = std::size_t{64} * 1024;

// The next piece's size after one of nChunk bytes took tElapsed: halved when it took
// longer than a twentieth of a second, doubled when it took less than a fifth of that,
// within kMinCopyChunk and kCopyChunk.
std::size_t NextCopyChunk(std::size_t nChunk, std::chrono::nanoseconds tElapsed);

// Whether the source's holes are kept.
enum class EHoles {
  None,  // the file has no holes (it uses as many blocks as it is long): copy it all
  Keep,  // copy only its data, extent by extent; its holes stay holes in the copy
};

// Copies the first nTotal bytes of fdIn to the same places of the empty file fdOut, in
// the kernel where it can (copy_file_range), else with pread and pwrite. pfnProgress is
// called before the first byte and after every piece with the position reached (holes
// count as copied); when it answers Cancel the copy fails with ECANCELED. A source that
// grows meanwhile is copied as far as nTotal, one that shrinks as far as it reaches:
// whether the source changed is for the caller to find out. With EHoles::Keep the copy
// is nTotal bytes long and uses no more blocks than the source. Calls interrupted by a
// signal are made again.
[[nodiscard]] CSysError CopyContents(int fdIn, int fdOut, std::int64_t nTotal, EHoles eHoles,
                                     CopyProgressRoutine pfnProgress, void* pData);

}  // namespace quillmere
