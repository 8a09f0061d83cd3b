#pragma once

// The pure rules of a run: which names take part in a pair, and where a source path
// goes in the destination. No file system, no state.

#include <cstdint>
#include <string>

#include "config/Folder.h"
#include "platform/FileSystem.h"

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

// Whether the destination copy dst of the source file src is out of date, on a
// destination whose last-write times step by traits.nTimeStepNs. Where it keeps nanoseconds
// (a step of 1), only a strictly later source time counts; sizes are not compared.
// Where it is coarser, the copy's time is the source's cut down to the step, so it is
// out of date when it is older by at least a step, or, when the two times lie within
// a step of each other either way, when the sizes differ (an edit that the coarse
// clock cannot show). A copy newer by a step or more is left alone. A source time later
// than the destination can store counts as the latest it can, which its copy got.
bool DestinationIsOlder(const SFileAttr& src, const SFileAttr& dst,
                        const SDestinationTraits& traits);

// strName with its letters folded to one case, as a case-insensitive file system
// compares names: two names with the same folded form are one file there. Letters of
// every script are folded where the system knows their case (ASCII at least); bytes
// that are not valid UTF-8 are kept as they are.
std::string FoldCase(const std::string& strName);

}  // namespace quillmere
