#pragma once

#include <string>
#include <string_view>

namespace quillmere {

// A configured folder in the form the scan builds paths in: runs of "/" collapsed to
// one and trailing "/" removed, except that "/" stays "/". A relative path stays
// relative; an empty one stays empty.
std::string NormalizeRoot(const std::string& strPath);

// strFolder and strName joined with one "/" ("/" + "a" is "/a", not "//a"); an empty
// folder gives the name alone.
std::string JoinPath(const std::string& strFolder, const std::string& strName);
// The same into *pstrPath, whose buffer is reused: for loops over many files.
void JoinPathInto(std::string_view strFolder, std::string_view strName, std::string* pstrPath);

// strPath as it may be shown in a log, on stderr or on a terminal line: every control
// byte (below 0x20, and 0x7F) becomes "\xHH" with two upper-case hex digits, and so do
// both bytes of a C1 control character (U+0080 to U+009F, which some terminals also
// obey), so a name can neither end a line nor start a terminal sequence. Anything
// else, invalid UTF-8 included, is kept byte for byte, so a path without control
// characters is shown unchanged.
std::string PrintablePath(std::string_view strPath);

}  // namespace quillmere
