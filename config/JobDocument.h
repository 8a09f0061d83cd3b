#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/ParseConfig.h"

namespace quillmere {

// One folder pair as the job editor shows it: everything a COPYTO line takes in.
struct SJobPair {
  std::string strCopyFrom;
  std::string strCopyTo;
  std::string strFilter = "*";  // the FILTER value: the patterns joined by ";"
  bool bInverseFilter = false;
  bool bProcessSubfolders = true;
  // The pair of the text read that this one is (0 for its first COPYTO), or -1 for a
  // pair added since. It tells the writer which lines to keep; equality ignores it.
  int nOrigin = -1;

  bool operator==(const SJobPair& other) const;
};

// A whole job as the editor shows it: the pairs in file order and the run options.
struct SJob {
  std::vector<SJobPair> arrPairs;
  bool bCreateLog = false;
  bool bShowLog = false;
  bool bAutoRun = false;
  bool bAutoExit = false;
  std::string strLogFile = "QuillmereLog.txt";

  bool operator==(const SJob& other) const = default;
};

// The job a parsed configuration describes; nOrigin counts the pairs from 0.
SJob JobOf(const SConfig& config);

// The values of a job's form and where they go in the file.
enum class EJobField { CopyFrom, CopyTo, Filter, LogFile };

// Why strValue cannot stand as the value of eField, or nullptr when it can: the file
// has no way to write "=", a line break or a NUL in a value, nor an empty source.
const char* UnwritableReason(EJobField eField, std::string_view strValue);

// A configuration file held as the lines it was read from, so that a job can be written
// back changing only the lines that say something else now.
//
// Reading and writing are pure: no files. Not thread-safe; one thread at a time.
class CJobDocument {
 public:
  // An empty text: a new file.
  CJobDocument() = default;

  // Takes strText as the loader would read it. On failure the result says where and
  // why, and the document is left as it was.
  SConfigResult Read(std::string_view strText);

  // What the text read says.
  const SJob& Job() const { return m_job; }
  // The text read, byte for byte.
  const std::string& Text() const { return m_strText; }

  // The text that says job. Every line of the text read is kept byte for byte, line end
  // included, unless what it says changed: a changed value is written over its own
  // line, a pair that is gone takes its COPYTO line with it, and a pair that needs a
  // setting other than the one in force gets it from the line that sets it just above
  // it, else from a new line. New lines are KEY=VALUE with the text's own line end (CR
  // LF for a new file); new pairs go where they stand among the old, new run options at
  // the end. So the job read gives back the text read, byte for byte. Pairs in the
  // order of their nOrigin are kept; one out of that order is written as a new pair.
  // Returns false, writing nothing, when a value it would have to write cannot be
  // written (see UnwritableReason).
  bool Write(const SJob& job, std::string* pstrText) const;

 private:
  // One line of the text read.
  struct SLine {
    std::string strText;  // without its line end
    std::string strEnd;   // "\r\n", "\r", "\n", or "" for a last line without one
    EConfigKey eKey = EConfigKey::Unknown;
    std::string strValue;
  };

  std::string m_strText;
  bool m_bByteOrderMark = false;
  std::vector<SLine> m_arrLines;
  std::vector<std::size_t> m_arrCopyTo;  // the line of each pair's COPYTO
  SJob m_job;
};

}  // namespace quillmere
