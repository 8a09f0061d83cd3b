/*
 * Builds and shows the paths the scan works with: NormalizeRoot cleans a configured root, JoinPath
 * returns what JoinPathInto writes, and PrintablePath escapes a path for display.
 */
#include "engine/Path.h"

namespace quillmere {

std::string NormalizeRoot(const std::string& strPath) {
  std::string strResult;
  strResult.reserve(strPath.size());
  for (char c : strPath) {
    // A "/" right after another is skipped, so "a//b" gives "a/b", while a leading "/" stays.
    if (c == '/' && !strResult.empty() && strResult.back() == '/') continue;
    strResult += c;
  }
  while (strResult.size() > 1 && strResult.back() == '/') strResult.pop_back();
  return strResult;
}

std::string JoinPath(const std::string& strFolder, const std::string& strName) {
  std::string strResult;
  JoinPathInto(strFolder, strName, &strResult);
  return strResult;
}

void JoinPathInto(std::string_view strFolder, std::string_view strName, std::string* pstrPath) {
  pstrPath->reserve(strFolder.size() + 1 + strName.size());
  pstrPath->assign(strFolder);
  // No "/" is added after an empty folder, or after a folder that already ends in one, such as
  // "/".
  if (!pstrPath->empty() && pstrPath->back() != '/') pstrPath->push_back('/');
  pstrPath->append(strName);
}

std::string PrintablePath(std::string_view strPath) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string strResult;
  strResult.reserve(strPath.size());
  auto AddEscaped = [&strResult](unsigned char byte) {
    strResult += "\\x";
    strResult += kHex[byte >> 4U];
    strResult += kHex[byte & 0x0FU];
  };
  for (std::size_t i = 0; i < strPath.size(); ++i) {
    const auto byte = static_cast<unsigned char>(strPath[i]);
    const auto next = i + 1 < strPath.size() ? static_cast<unsigned char>(strPath[i + 1]) : 0U;
    if (byte < 0x20 || byte == 0x7F) {
      AddEscaped(byte);
    } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
      AddEscaped(byte);
      AddEscaped(next);
      ++i;
    } else {
      strResult += strPath[i];
    }
  }
  return strResult;
}

}  // namespace quillmere
