#pragma once

#include <cstddef>
#include <memory>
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

enum class EConfigError {
  None,
  BadLine,   // a line whose key is unknown (nLine tells which)
  NoSource,  // a COPYTO before any COPYFROM
};

struct SConfigResult {
  EConfigError eError = EConfigError::None;
  int nLine = 0;  // the failing line, counted from 1
};

// The largest configuration file that is read; a larger one is refused unread. Real
// ones are a few hundred bytes.
inline constexpr std::size_t kMaxConfigBytes = std::size_t{1} << 20;

// Reads the text of a configuration file into *pConfig. Keys and values are matched
// byte for byte: no trimming, no case folding. A line ends at CR, CR LF or a lone LF;
// the text's last byte ends a line too. A line holding a NUL byte fails. Reading stops
// at the first failing line, and *pConfig then holds what the lines before it said.
SConfigResult ParseConfig(std::string_view strText, SConfig* pConfig);

}  // namespace quillmere
