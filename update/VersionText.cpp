/*
 * Formats an optional version as dotted text, "Undef" when absent, and yields the version compiled
 * in through QUILLMERE_VERSION_WORDS.
 */
#include "update/VersionText.h"

namespace quillmere {

std::string FormatVersion(const std::optional<VersionWords>& version) {
  if (!version) return "Undef";
  const VersionWords& words = *version;
  return std::to_string(words[0]) + "." + std::to_string(words[1]) + "." +
         std::to_string(words[2]) + "." + std::to_string(words[3]);
}

std::optional<VersionWords> CompiledVersion() {
#ifdef QUILLMERE_VERSION_WORDS
  // The macro's comma-separated numbers fill the words in order; any left out become zero.
  return VersionWords{QUILLMERE_VERSION_WORDS};
#else
  return std::nullopt;
#endif
}

}  // namespace quillmere
