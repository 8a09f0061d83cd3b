#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/Folder.h"

namespace quillmere {

// What a configuration file says: the folder pairs in file order and the run options.
struct SConfig {
  std::vector<std::unique_ptr<CFolder>> arrFolders;
  bool bCreateLog = false;
  bool bShowLog = false;
  bool bAutoRun = false;
  bool bAutoExit = false;
  std::string strLogFile = "QuillmereLog.txt";
};

// The ten keys of the file.
enum class EConfigKey {
  Unknown,
  Filter,
  InverseFilter,
  ProcessSubfolders,
  CopyFrom,
  CopyTo,
  CreateLog,
  LogFile,
  ShowLog,
  AutoRun,
  AutoExit,
};

// The key as the file writes it ("COPYFROM"); empty for Unknown.
std::string_view ConfigKeyName(EConfigKey eKey);
// The key spelt exactly strName, byte for byte; Unknown for anything else.
EConfigKey ConfigKeyOf(std::string_view strName);

// Which of the loader's messages a failure gets.
enum class EConfigError {
  None,
  BadLine,     // "Config file error line N"
  NoSource,    // the COPYFROM message
  CannotOpen,  // "Can not open config file"
};

// Why a file was refused, in more words than the loader's messages: what the terminal
// and the job editor say. ConfigReasonTexts() words each of them.
enum class EConfigReason {
  None,
  UnknownKey,         // a key that is none of the ten
  KeyCase,            // one of the ten, not in capitals
  BlankBeforeEquals,  // one of the ten, followed by a blank
  KeyWithoutEquals,   // a line without "="
  EmptyLine,          // an empty line, also one at the end of the file
  ValueWithEquals,    // a key and a value that holds "="
  ValueMissing,       // "KEY=" as the file's last bytes: that "=" is taken as the value
  NulByte,            // a NUL byte in the line
  PairIncomplete,     // COPYTO before any COPYFROM
  SourceEmpty,        // COPYTO while the COPYFROM in force is empty
  TooLarge,           // a file over kMaxConfigBytes
  CannotOpen,         // the file cannot be read; strDetail holds the system's text
};

struct SConfigResult {
  EConfigError eError = EConfigError::None;
  EConfigReason eReason = EConfigReason::None;
  int nLine = 0;          // the failing line, counted from 1; 0 for the whole file
  std::string strDetail;  // what the line holds that is wrong, or the system's text

  bool Ok() const { return eError == EConfigError::None; }
};

struct SConfigReasonText {
  EConfigReason eReason;
  const char* pszText;
};
// Every reason but None with its words: one table for both front ends and the tests.
std::span<const SConfigReasonText> ConfigReasonTexts();
// The words for one reason ("unknown key"); empty for None.
std::string_view ConfigReasonText(EConfigReason eReason);
// A failure in one line of text: "line 3: unknown key: \"FOO\"", or for the whole file
// "cannot open: No such file or directory". Control characters of the file's text are
// shown as \xHH. Empty for a result without failure.
std::string DescribeConfigError(const SConfigResult& result);

// The largest configuration file that is read; a larger one is refused unread. Real
// ones are a few hundred bytes.
inline constexpr std::size_t kMaxConfigBytes = std::size_t{1} << 20;

// Some editors start a UTF-8 text with a byte-order mark; it is no part of the first key.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// One line of a configuration file as the loader reads it. Views into the text.
struct SConfigLine {
  std::string_view strText;   // the line without its line end
  std::string_view strEnd;    // "\r\n", "\r", "\n", or "" for a last line without one
  std::string_view strKey;    // the text between the last two separating "=" (or before one)
  std::string_view strValue;  // the text after the last separating "=", or the whole line
  int nSeparators = 0;        // the "=" that separate: all of the line's but a last byte
  bool bNul = false;          // the line holds a NUL byte
};

// The lines of strText (which starts after any byte-order mark). A line ends at CR, CR LF
// or a lone LF; the text's last byte ends a line too, and when that byte is "=" it is
// part of the value, not a separator.
std::vector<SConfigLine> SplitConfigLines(std::string_view strText);

// Reads the text of a configuration file into *pConfig. Keys and values are matched
// byte for byte: no trimming, no case folding. A line holding a NUL byte fails. Reading
// stops at the first failing line, and *pConfig then holds what the lines before it
// said.
SConfigResult ParseConfig(std::string_view strText, SConfig* pConfig);

}  // namespace quillmere
