#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillmere {

// Terminal columns of UTF-8 text, as a UTF-8 terminal shows it: wide characters (Chinese,
// Japanese, Korean, most emoji) take two columns, combining marks and other zero-width
// characters none, everything else one. Widths come from the C library's tables
// (wcwidth) in the C.UTF-8 locale, whatever locale the program runs in. A byte that
// does not belong to valid UTF-8, and a character without a width (a control, an
// unassigned code point), counts one column: terminals show a replacement for it, and
// counting more never lets a line overflow.
std::size_t DisplayWidth(std::string_view str);

// The longest start of str that takes at most nColumns columns. Characters are never
// split; a zero-width mark stays with the character before it.
std::string_view FitHead(std::string_view str, std::size_t nColumns);

// The longest end of str that takes at most nColumns columns, never beginning with a
// zero-width mark that belonged to a character left out.
std::string_view FitTail(std::string_view str, std::size_t nColumns);

// A path in at most nColumns columns: unchanged when it fits; otherwise its middle gives
// way to "...", keeping the end (the file name whole where it fits) and some of the
// start. Below four columns only the end is kept.
std::string ShortenMiddle(std::string_view strPath, std::size_t nColumns);

}  // namespace quillmere
