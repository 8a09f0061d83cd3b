#pragma once

// The pure rules of a run: which names take part in a pair, and where a source path
// goes in the destination. No file system, no state.

#include <cstdint>
#include <string>

#include "config/Folder.h"

namespace quillmere {

// Whether a file name matches one pattern: "*" stands for any run of characters, every
// other byte for itself, case included. A "*" right after a "*" is taken literally, as
// the program has always matched.
bool MatchPattern(const std::string& strName, const std::string& strPattern);

// Whether a file name takes part in the pair: it matches one of the patterns (an empty
// pattern neither admits nor excludes), or, with the inverse filter, none of them.
bool PassesFilter(const CFolder& folder, const std::string& strName);

// The destination path of strPath, a path below the source root strSrcRoot (whose
// length is nSrcRootLen) as the scan builds it: the part after the root and its "/",
// joined to strDstRoot. Both roots are normalized (see NormalizeRoot).
std::string MapToDest(const std::string& strSrcRoot, std::int32_t nSrcRootLen,
                      const std::string& strDstRoot, const std::string& strPath);

}  // namespace quillmere
