#include "config/JobDocument.h"

#include <array>
#include <utility>

namespace quillmere {

namespace {

constexpr std::string_view kCrLf = "\r\n";

// The four settings a COPYTO line takes in, in the order new lines set them.
constexpr std::array<EConfigKey, 4> kPairSettings = {EConfigKey::CopyFrom, EConfigKey::Filter,
                                                     EConfigKey::InverseFilter,
                                                     EConfigKey::ProcessSubfolders};
// The run options, in the order new lines set them.
constexpr std::array<EConfigKey, 5> kRunOptions = {EConfigKey::CreateLog, EConfigKey::LogFile,
                                                   EConfigKey::ShowLog, EConfigKey::AutoRun,
                                                   EConfigKey::AutoExit};

bool IsPairSetting(EConfigKey eKey) {
  for (const EConfigKey eSetting : kPairSettings) {
    if (eSetting == eKey) return true;
  }
  return false;
}

const char* BoolText(bool b) { return b ? "TRUE" : "FALSE"; }

// What is in force for the next COPYTO line of the text being written.
struct SInForce {
  std::string strCopyFrom;
  std::string strFilter = "*";
  bool bInverseFilter = false;
  bool bProcessSubfolders = true;

  // As the loader reads each of the four.
  void Apply(EConfigKey eKey, const std::string& strValue) {
    switch (eKey) {
      case EConfigKey::CopyFrom:
        strCopyFrom = strValue;
        break;
      case EConfigKey::Filter:
        strFilter = strValue;
        break;
      case EConfigKey::InverseFilter:
        bInverseFilter = strValue == "TRUE";
        break;
      case EConfigKey::ProcessSubfolders:
        bProcessSubfolders = strValue != "FALSE";
        break;
      default:
        break;
    }
  }

  // Whether the setting eKey in force is the pair's.
  bool Matches(EConfigKey eKey, const SJobPair& pair) const {
    switch (eKey) {
      case EConfigKey::CopyFrom:
        return strCopyFrom == pair.strCopyFrom;
      case EConfigKey::Filter:
        return strFilter == pair.strFilter;
      case EConfigKey::InverseFilter:
        return bInverseFilter == pair.bInverseFilter;
      case EConfigKey::ProcessSubfolders:
        return bProcessSubfolders == pair.bProcessSubfolders;
      default:
        return true;
    }
  }
};

// The value of the pair setting eKey that writes the pair's.
std::string SettingValue(EConfigKey eKey, const SJobPair& pair) {
  switch (eKey) {
    case EConfigKey::CopyFrom:
      return pair.strCopyFrom;
    case EConfigKey::Filter:
      return pair.strFilter;
    case EConfigKey::InverseFilter:
      return BoolText(pair.bInverseFilter);
    case EConfigKey::ProcessSubfolders:
      return BoolText(pair.bProcessSubfolders);
    default:
      return {};
  }
}

// The value of the run option eKey that writes the job's.
std::string OptionValue(EConfigKey eKey, const SJob& job) {
  switch (eKey) {
    case EConfigKey::CreateLog:
      return BoolText(job.bCreateLog);
    case EConfigKey::LogFile:
      return job.strLogFile;
    case EConfigKey::ShowLog:
      return BoolText(job.bShowLog);
    case EConfigKey::AutoRun:
      return BoolText(job.bAutoRun);
    case EConfigKey::AutoExit:
      return BoolText(job.bAutoExit);
    default:
      return {};
  }
}

// Whether the run option eKey of the two jobs differs.
bool OptionDiffers(EConfigKey eKey, const SJob& job, const SJob& other) {
  return OptionValue(eKey, job) != OptionValue(eKey, other);
}

// The form field whose rule a written value of eKey follows.
EJobField FieldOf(EConfigKey eKey) {
  switch (eKey) {
    case EConfigKey::CopyFrom:
      return EJobField::CopyFrom;
    case EConfigKey::CopyTo:
      return EJobField::CopyTo;
    case EConfigKey::LogFile:
      return EJobField::LogFile;
    default:
      return EJobField::Filter;
  }
}

// One line of the text being written.
struct SOutLine {
  std::string strText;
  std::string strEnd;
  EConfigKey eKey = EConfigKey::Unknown;
  bool bOfGonePair = false;  // a setting line above a COPYTO that is no longer written
  bool bDrop = false;
};

}  // namespace

bool SJobPair::operator==(const SJobPair& other) const {
  return strCopyFrom == other.strCopyFrom && strCopyTo == other.strCopyTo &&
         strFilter == other.strFilter && bInverseFilter == other.bInverseFilter &&
         bProcessSubfolders == other.bProcessSubfolders;
}

SJob JobOf(const SConfig& config) {
  SJob job;
  for (const auto& pFolder : config.arrFolders) {
    SJobPair pair;
    pair.strCopyFrom = pFolder->m_strCopyFrom;
    pair.strCopyTo = pFolder->m_strCopyTo;
    // Splitting keeps every piece, so joining them gives the FILTER value back.
    pair.strFilter.clear();
    for (size_t i = 0; i < pFolder->m_arrFilters.size(); ++i) {
      if (i > 0) pair.strFilter += ';';
      pair.strFilter += pFolder->m_arrFilters[i];
    }
    pair.bInverseFilter = pFolder->m_bInverseFilter;
    pair.bProcessSubfolders = pFolder->m_bProcessSubfolders;
    pair.nOrigin = static_cast<int>(job.arrPairs.size());
    job.arrPairs.push_back(std::move(pair));
  }
  job.bCreateLog = config.bCreateLog;
  job.bShowLog = config.bShowLog;
  job.bAutoRun = config.bAutoRun;
  job.bAutoExit = config.bAutoExit;
  job.strLogFile = config.strLogFile;
  return job;
}

const char* UnwritableReason(EJobField eField, std::string_view strValue) {
  if (eField == EJobField::CopyFrom && strValue.empty()) return "a pair needs a source folder";
  for (const char c : strValue) {
    if (c == '=') return "a value cannot contain \"=\"";
    if (c == '\r' || c == '\n') return "a value cannot contain a line break";
    if (c == '\0') return "a value cannot contain a NUL byte";
  }
  return nullptr;
}

SConfigResult CJobDocument::Read(std::string_view strText) {
  SConfig config;
  SConfigResult result = ParseConfig(strText, &config);
  if (!result.Ok()) return result;
  m_strText = std::string(strText);
  m_bByteOrderMark = strText.substr(0, kByteOrderMark.size()) == kByteOrderMark;
  m_arrLines.clear();
  m_arrCopyTo.clear();
  const std::string_view strBody =
      std::string_view(m_strText).substr(m_bByteOrderMark ? kByteOrderMark.size() : 0);
  for (const SConfigLine& line : SplitConfigLines(strBody)) {
    const EConfigKey eKey = ConfigKeyOf(line.strKey);
    if (eKey == EConfigKey::CopyTo) m_arrCopyTo.push_back(m_arrLines.size());
    m_arrLines.push_back(
        {std::string(line.strText), std::string(line.strEnd), eKey, std::string(line.strValue)});
  }
  m_job = JobOf(config);
  return result;
}

bool CJobDocument::Write(const SJob& job, std::string* pstrText) const {
  const size_t nLines = m_arrLines.size();
  const size_t nPairs = m_arrCopyTo.size();
  const size_t nRows = job.arrPairs.size();
  // New lines end as the text's first line does: a file keeps one kind of line end.
  const std::string strNewEnd =
      nLines > 0 && !m_arrLines[0].strEnd.empty() ? m_arrLines[0].strEnd : std::string(kCrLf);

  // Which row keeps which pair of the text read: those in the order they were read.
  std::vector<int> arrRowOfPair(nPairs, -1);
  std::vector<int> arrPairOfRow(nRows, -1);
  int nLastKept = -1;
  for (size_t nRow = 0; nRow < nRows; ++nRow) {
    const int nOrigin = job.arrPairs[nRow].nOrigin;
    if (nOrigin > nLastKept && nOrigin < static_cast<int>(nPairs)) {
      arrRowOfPair[nOrigin] = static_cast<int>(nRow);
      arrPairOfRow[nRow] = nOrigin;
      nLastKept = nOrigin;
    }
  }

  // The last line has no line end and its "=" is the last byte, which only there is part
  // of the value: kept as it is, it must stay last.
  bool bPinned = nLines > 0 && m_arrLines.back().strEnd.empty() &&
                 !m_arrLines.back().strText.empty() && m_arrLines.back().strText.back() == '=';
  if (bPinned) {
    const SLine& last = m_arrLines.back();
    if (last.eKey == EConfigKey::CopyTo) {
      const int nRow = arrRowOfPair[nPairs - 1];
      bPinned = nRow >= 0 && job.arrPairs[nRow].strCopyTo == last.strValue;
    } else if (!IsPairSetting(last.eKey)) {
      bPinned = !OptionDiffers(last.eKey, job, m_job);
    }
  }
  const size_t nAppendAt = bPinned ? nLines - 1 : nLines;

  // Where each new row goes: before which line of the text read. After the row kept
  // above it; else where the pairs above the first kept one were; else after the last
  // pair read, or at the end.
  std::vector<std::vector<size_t>> arrRowsBefore(nLines + 1);
  std::vector<int> arrNextKept(nRows + 1, -1);
  for (size_t nRow = nRows; nRow-- > 0;) {
    arrNextKept[nRow] = arrPairOfRow[nRow] >= 0 ? arrPairOfRow[nRow] : arrNextKept[nRow + 1];
  }
  int nPreviousKept = -1;
  for (size_t nRow = 0; nRow < nRows; ++nRow) {
    if (arrPairOfRow[nRow] >= 0) {
      nPreviousKept = arrPairOfRow[nRow];
      continue;
    }
    size_t nSlot = nLines;
    if (nPreviousKept >= 0) {
      nSlot = m_arrCopyTo[nPreviousKept] + 1;
    } else if (arrNextKept[nRow] >= 0) {
      nSlot = arrNextKept[nRow] == 0 ? 0 : m_arrCopyTo[arrNextKept[nRow] - 1] + 1;
    } else if (nPairs > 0) {
      nSlot = m_arrCopyTo.back() + 1;
    }
    if (nSlot == nLines) {
      if (bPinned && m_arrLines.back().eKey == EConfigKey::CopyTo) return false;
      nSlot = nAppendAt;
    }
    arrRowsBefore[nSlot].push_back(nRow);
  }

  // The setting lines above a COPYTO that goes.
  std::vector<bool> arrOfGonePair(nLines, false);
  {
    size_t nPair = nPairs;
    bool bGone = false;
    for (size_t i = nLines; i-- > 0;) {
      if (m_arrLines[i].eKey == EConfigKey::CopyTo) {
        --nPair;
        bGone = arrRowOfPair[nPair] < 0;
      } else {
        arrOfGonePair[i] = bGone && IsPairSetting(m_arrLines[i].eKey);
      }
    }
  }
  // The last line of each run option: the one that counts.
  std::array<bool, kRunOptions.size()> arrOptionRead{};
  std::vector<bool> arrCounts(nLines, false);
  for (size_t i = nLines; i-- > 0;) {
    for (size_t n = 0; n < kRunOptions.size(); ++n) {
      if (m_arrLines[i].eKey == kRunOptions[n] && !arrOptionRead[n]) {
        arrOptionRead[n] = true;
        arrCounts[i] = true;
      }
    }
  }

  bool bOk = true;
  // A line the writer makes: it always has a line end, so that its value never ends
  // the text (where a last "=" would count as part of it).
  auto Written = [&bOk, &strNewEnd](EConfigKey eKey, const std::string& strValue,
                                    const std::string& strEnd) {
    if (UnwritableReason(FieldOf(eKey), strValue)) bOk = false;
    SOutLine line;
    line.strText = std::string(ConfigKeyName(eKey)) + "=" + strValue;
    line.strEnd = strEnd.empty() ? strNewEnd : strEnd;
    line.eKey = eKey;
    return line;
  };
  auto Kept = [](const SLine& line, bool bOfGonePair) {
    return SOutLine{line.strText, line.strEnd, line.eKey, bOfGonePair};
  };

  std::vector<SOutLine> arrOut;
  SInForce inForce;
  size_t nBlockStart = 0;  // the first line written after the last COPYTO written
  auto WritePair = [&](const SJobPair& pair, const SLine* pLine) {
    for (const EConfigKey eKey : kPairSettings) {
      if (inForce.Matches(eKey, pair)) continue;
      const std::string strValue = SettingValue(eKey, pair);
      // The line that sets it just above, with no COPYTO between, now sets it so.
      size_t j = arrOut.size();
      while (j > nBlockStart && arrOut[j - 1].eKey != eKey) --j;
      if (j > nBlockStart) {
        const std::string strEnd = arrOut[j - 1].strEnd;
        arrOut[j - 1] = Written(eKey, strValue, strEnd);
      } else {
        arrOut.push_back(Written(eKey, strValue, ""));
      }
      inForce.Apply(eKey, strValue);
    }
    if (pLine && pLine->strValue == pair.strCopyTo) {
      arrOut.push_back(Kept(*pLine, false));
    } else {
      arrOut.push_back(Written(EConfigKey::CopyTo, pair.strCopyTo, pLine ? pLine->strEnd : ""));
    }
    nBlockStart = arrOut.size();
  };

  size_t nPair = 0;
  for (size_t i = 0; i <= nLines; ++i) {
    for (const size_t nRow : arrRowsBefore[i]) WritePair(job.arrPairs[nRow], nullptr);
    if (i == nAppendAt) {
      // A run option the text does not set yet, and the job sets otherwise.
      for (size_t n = 0; n < kRunOptions.size(); ++n) {
        if (!arrOptionRead[n] && OptionDiffers(kRunOptions[n], job, SJob())) {
          arrOut.push_back(Written(kRunOptions[n], OptionValue(kRunOptions[n], job), ""));
        }
      }
    }
    if (i == nLines) break;
    const SLine& line = m_arrLines[i];
    if (line.eKey == EConfigKey::CopyTo) {
      const int nRow = arrRowOfPair[nPair++];
      if (nRow >= 0) WritePair(job.arrPairs[nRow], &line);
    } else if (IsPairSetting(line.eKey)) {
      arrOut.push_back(Kept(line, arrOfGonePair[i]));
      inForce.Apply(line.eKey, line.strValue);
    } else if (arrCounts[i] && OptionDiffers(line.eKey, job, m_job)) {
      arrOut.push_back(Written(line.eKey, OptionValue(line.eKey, job), line.strEnd));
    } else {
      arrOut.push_back(Kept(line, false));
    }
  }
  if (!bOk) return false;

  // A setting line of a pair that went, which no COPYTO reads any more, goes too.
  {
    std::array<bool, kPairSettings.size()> arrSetBelow{};
    bool bCopyToBelow = false;
    for (size_t j = arrOut.size(); j-- > 0;) {
      if (arrOut[j].eKey == EConfigKey::CopyTo) {
        bCopyToBelow = true;
        arrSetBelow = {};
        continue;
      }
      for (size_t n = 0; n < kPairSettings.size(); ++n) {
        if (arrOut[j].eKey != kPairSettings[n]) continue;
        const bool bRead = bCopyToBelow && !arrSetBelow[n];
        arrSetBelow[n] = true;
        if (!bRead && arrOut[j].bOfGonePair) arrOut[j].bDrop = true;
      }
    }
    std::erase_if(arrOut, [](const SOutLine& line) { return line.bDrop; });
  }

  std::string strText(m_bByteOrderMark ? kByteOrderMark : std::string_view());
  for (size_t j = 0; j < arrOut.size(); ++j) {
    strText += arrOut[j].strText;
    // The text's last line had none; a line after it needs one.
    strText += arrOut[j].strEnd.empty() && j + 1 < arrOut.size() ? strNewEnd : arrOut[j].strEnd;
  }
  *pstrText = std::move(strText);
  return true;
}

}  // namespace quillmere
