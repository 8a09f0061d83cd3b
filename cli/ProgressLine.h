#pragma once

#include <string>

#include "ui/StatusText.h"

namespace quillmere {

// The status display squeezed into one terminal line of at most nColumns display
// columns (see DisplayWidth): the phase, a bar with the percentage and the time left
// while copying, the counters, and the current path, made printable. The front gives up
// its details (the long counters, then the bar, the short counters, the time left) until
// the path keeps a fair share of the line; a path too long for what is left loses its
// middle, never its end. Empty when there is nothing to show.
std::string ProgressLine(const SStatusSnapshot& snap, int nColumns);

}  // namespace quillmere
