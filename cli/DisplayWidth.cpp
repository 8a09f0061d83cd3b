#include "cli/DisplayWidth.h"

#include <locale.h>
#include <wchar.h>

#include <algorithm>
#include <vector>

namespace quillmere {

namespace {

// One character of the text: where it lies and how many columns it takes.
struct SChar {
  std::size_t nPos;
  std::size_t nLen;
  int nWidth;
};

bool IsContinuation(unsigned char c) { return (c & 0xC0U) == 0x80U; }

// Decodes the character at str[nPos]: its code point and length, or U+FFFD with length
// 1 for a byte that starts no valid sequence. Overlong forms, surrogates and values
// above U+10FFFF are invalid.
char32_t Decode(std::string_view str, std::size_t nPos, std::size_t* pnLen) {
  const auto Byte = [&](std::size_t i) { return static_cast<unsigned char>(str[nPos + i]); };
  const unsigned char c0 = Byte(0);
  *pnLen = 1;
  if (c0 < 0x80U) return c0;
  std::size_t nLen = 0;
  char32_t cp = 0;
  unsigned char nMin = 0x80U;
  unsigned char nMax = 0xBFU;
  if (c0 >= 0xC2U && c0 <= 0xDFU) {
    nLen = 2;
    cp = c0 & 0x1FU;
  } else if (c0 >= 0xE0U && c0 <= 0xEFU) {
    nLen = 3;
    cp = c0 & 0x0FU;
    if (c0 == 0xE0U) nMin = 0xA0U;  // overlong
    if (c0 == 0xEDU) nMax = 0x9FU;  // surrogates
  } else if (c0 >= 0xF0U && c0 <= 0xF4U) {
    nLen = 4;
    cp = c0 & 0x07U;
    if (c0 == 0xF0U) nMin = 0x90U;  // overlong
    if (c0 == 0xF4U) nMax = 0x8FU;  // above U+10FFFF
  } else {
    return 0xFFFD;
  }
  if (nPos + nLen > str.size()) return 0xFFFD;
  for (std::size_t i = 1; i < nLen; ++i) {
    const unsigned char c = Byte(i);
    if (!IsContinuation(c) || (i == 1 && (c < nMin || c > nMax))) return 0xFFFD;
    cp = (cp << 6U) | (c & 0x3FU);
  }
  *pnLen = nLen;
  return cp;
}

// The C.UTF-8 locale, made once; null where the C library lacks it.
locale_t Utf8Locale() {
  static const locale_t loc = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  return loc;
}

// The characters of str with their widths. Switches this thread to C.UTF-8 for the
// width tables and back, so the process's own locale plays no part.
std::vector<SChar> Split(std::string_view str) {
  std::vector<SChar> arrChars;
  arrChars.reserve(str.size());
  const locale_t loc = Utf8Locale();
  const locale_t locBefore = loc != locale_t{} ? ::uselocale(loc) : locale_t{};
  for (std::size_t nPos = 0; nPos < str.size();) {
    std::size_t nLen = 1;
    const char32_t cp = Decode(str, nPos, &nLen);
    // Without the locale every character counts one column.
    int nWidth = 1;
    if (cp >= 0x80U && loc != locale_t{}) {
      nWidth = ::wcwidth(static_cast<wchar_t>(cp));
      if (nWidth < 0) nWidth = 1;
    }
    arrChars.push_back({nPos, nLen, nWidth});
    nPos += nLen;
  }
  if (loc != locale_t{}) ::uselocale(locBefore);
  return arrChars;
}

}  // namespace

std::size_t DisplayWidth(std::string_view str) {
  std::size_t nWidth = 0;
  for (const SChar& ch : Split(str)) nWidth += static_cast<std::size_t>(ch.nWidth);
  return nWidth;
}

std::string_view FitHead(std::string_view str, std::size_t nColumns) {
  std::size_t nUsed = 0;
  std::size_t nEnd = 0;
  for (const SChar& ch : Split(str)) {
    if (nUsed + static_cast<std::size_t>(ch.nWidth) > nColumns) break;
    nUsed += static_cast<std::size_t>(ch.nWidth);
    nEnd = ch.nPos + ch.nLen;
  }
  return str.substr(0, nEnd);
}

std::string_view FitTail(std::string_view str, std::size_t nColumns) {
  const std::vector<SChar> arrChars = Split(str);
  std::size_t nUsed = 0;
  std::size_t nStart = str.size();
  for (auto it = arrChars.rbegin(); it != arrChars.rend(); ++it) {
    if (nUsed + static_cast<std::size_t>(it->nWidth) > nColumns) break;
    nUsed += static_cast<std::size_t>(it->nWidth);
    nStart = it->nPos;
  }
  // Marks whose character was left out would sit on whatever comes before the tail.
  for (const SChar& ch : arrChars) {
    if (ch.nPos < nStart) continue;
    if (ch.nWidth != 0) break;
    nStart = ch.nPos + ch.nLen;
  }
  return str.substr(nStart);
}

std::string ShortenMiddle(std::string_view strPath, std::size_t nColumns) {
  if (DisplayWidth(strPath) <= nColumns) return std::string(strPath);
  constexpr std::string_view kDots = "...";
  if (nColumns <= kDots.size()) return std::string(FitTail(strPath, nColumns));
  const std::size_t nBudget = nColumns - kDots.size();
  const std::size_t nSlash = strPath.rfind('/');
  const std::size_t nName =
      DisplayWidth(nSlash == std::string_view::npos ? strPath : strPath.substr(nSlash));
  if (nName >= nBudget) return std::string(kDots) + std::string(FitTail(strPath, nBudget));
  // About two thirds for the end, more when the file name needs it.
  const std::size_t nTail = std::max(nName, nBudget - nBudget / 3);
  return std::string(FitHead(strPath, nBudget - nTail)) + std::string(kDots) +
         std::string(FitTail(strPath, nTail));
}

}  // namespace quillmere
