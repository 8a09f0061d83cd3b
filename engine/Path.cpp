#include "engine/Path.h"

namespace quillmere {

std::string NormalizeRoot(const std::string& strPath) {
  std::string strResult;
  strResult.reserve(strPath.size());
  for (char c : strPath) {
    if (c == '/' && !strResult.empty() && strResult.back() == '/') continue;
    strResult += c;
  }
  while (strResult.size() > 1 && strResult.back() == '/') strResult.pop_back();
  return strResult;
}

std::string JoinPath(const std::string& strFolder, const std::string& strName) {
  std::string strResult;
  strResult.reserve(strFolder.size() + 1 + strName.size());
  strResult = strFolder;
  if (!strResult.empty() && strResult.back() != '/') strResult += '/';
  strResult += strName;
  return strResult;
}

std::string PrintablePath(std::string_view strPath) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string strResult;
  strResult.reserve(strPath.size());
  for (const char c : strPath) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      strResult += "\\x";
      strResult += kHex[byte >> 4U];
      strResult += kHex[byte & 0x0FU];
    } else {
      strResult += c;
    }
  }
  return strResult;
}

}  // namespace quillmere
