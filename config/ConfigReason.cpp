/*
 * Turns a configuration load result into one line of English text. Each reason has a fixed text in
 * a table, which ConfigReasonText searches in order. DescribeConfigError puts "line N: " before
 * that text when a line is known, and adds the detail after it. The detail of CannotOpen is added
 * as it stands; any other detail is quoted, with its control characters escaped.
 */
#include <array>
#include <cstdio>

#include "config/ParseConfig.h"

namespace quillmere {

namespace {

constexpr std::array<SConfigReasonText, 12> kReasonTexts = {{
    {EConfigReason::UnknownKey, "unknown key"},
    {EConfigReason::KeyCase, "key not in capitals"},
    {EConfigReason::BlankBeforeEquals, "blank before \"=\""},
    {EConfigReason::KeyWithoutEquals, "key without \"=\""},
    {EConfigReason::EmptyLine, "empty line"},
    {EConfigReason::ValueWithEquals, "a value cannot contain \"=\""},
    {EConfigReason::ValueMissing, "value missing: the file ends with \"=\" and no line end"},
    {EConfigReason::NulByte, "NUL byte in the line"},
    {EConfigReason::PairIncomplete, "pair incomplete: COPYTO before any COPYFROM"},
    {EConfigReason::SourceEmpty, "pair incomplete: the COPYFROM above it is empty"},
    {EConfigReason::TooLarge, "file too large (over 1 MiB)"},
    {EConfigReason::CannotOpen, "cannot open"},
}};

// strText in quotes, its control characters as \xHH, so that a line of the file can
// neither end nor colour the line it is shown in.
std::string Quoted(std::string_view strText) {
  std::string strQuoted = "\"";
  for (const char c : strText) {
    const auto uc = static_cast<unsigned char>(c);
    if (uc < 0x20 || uc == 0x7F) {
      // Four characters and the NUL: 0x1B, for example, becomes \x1B.
      char szHex[5];
      std::snprintf(szHex, sizeof szHex, "\\x%02X", uc);
      strQuoted += szHex;
    } else {
      strQuoted += c;
    }
  }
  return strQuoted + "\"";
}

}  // namespace

std::span<const SConfigReasonText> ConfigReasonTexts() { return kReasonTexts; }

std::string_view ConfigReasonText(EConfigReason eReason) {
  for (const SConfigReasonText& text : kReasonTexts) {
    if (text.eReason == eReason) return text.pszText;
  }
  // A reason missing from the table gives an empty text.
  return {};
}

std::string DescribeConfigError(const SConfigResult& result) {
  // A result without an error gives an empty text.
  if (result.Ok()) return {};
  std::string strText;
  // A line of 0 names no line, so the prefix is left out.
  if (result.nLine > 0) strText = "line " + std::to_string(result.nLine) + ": ";
  strText += ConfigReasonText(result.eReason);
  if (result.eReason == EConfigReason::CannotOpen) {
    if (!result.strDetail.empty()) strText += ": " + result.strDetail;
  } else if (result.eReason == EConfigReason::UnknownKey || !result.strDetail.empty()) {
    // An unknown key is named even when it is empty ("=TRUE").
    strText += ": " + Quoted(result.strDetail);
  }
  return strText;
}

}  // namespace quillmere
