#pragma once

#include <array>
#include <optional>
#include <string>

namespace quillmere {

// The four numbers of a program version.
using VersionWords = std::array<unsigned, 4>;

// The version text: the four numbers joined by points, or "Undef" without a version.
std::string FormatVersion(const std::optional<VersionWords>& version);

// The version compiled into this program, if any.
std::optional<VersionWords> CompiledVersion();

}  // namespace quillmere
