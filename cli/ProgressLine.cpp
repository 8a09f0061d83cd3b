/*
 * Builds the one-line progress display for the scan and copy phases. Fronts lays out candidate
 * texts to go before the path, from the most detailed to the barest. ProgressLine keeps the first
 * of them whose width still leaves the path its room, and ShortenMiddle fits the path into
 * whatever columns remain. Other phases, and a width of zero or less, give an empty line.
 */
#include "cli/ProgressLine.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "cli/DisplayWidth.h"
#include "engine/Path.h"
#include "engine/QuillmereJob.h"

namespace quillmere {

namespace {

// The path keeps at least this share of the line, and never less than kMinPathColumns,
// unless it is shorter itself.
constexpr std::size_t kMinPathColumns = 16;
constexpr std::size_t kPathShare = 4;  // a quarter of the line
constexpr int kFullBar = 20;

enum class ECounters { All, DoneAndErrors, None };
enum class EWord { Shown, Left };
enum class ETimeLeft { Shown, Left };

struct SCopyForm {
  EWord eWord;
  int nBar;  // 0: no bar
  ETimeLeft eTimeLeft;
  ECounters eCounters;
};

// From the most detailed to the barest; the first is the line a wide terminal shows.
const SCopyForm kCopyForms[] = {
    {EWord::Shown, kFullBar, ETimeLeft::Shown, ECounters::All},
    {EWord::Shown, kFullBar / 2, ETimeLeft::Shown, ECounters::DoneAndErrors},
    {EWord::Shown, 0, ETimeLeft::Shown, ECounters::DoneAndErrors},
    {EWord::Left, 0, ETimeLeft::Shown, ECounters::None},
    {EWord::Left, 0, ETimeLeft::Left, ECounters::None},
};

std::string CopyFront(const SStatusSnapshot& snap, const SStatusView& view, const SCopyForm& form) {
  std::string strFront;
  if (form.eWord == EWord::Shown) strFront += "Copying ";
  if (form.nBar > 0) {
    // Example: a fraction of 0.37 and a bar of 20 give 7 '#' and 13 '-'.
    const int nFilled = static_cast<int>(view.dFraction * form.nBar);
    strFront += '[';
    strFront.append(static_cast<size_t>(nFilled), '#');
    strFront.append(static_cast<size_t>(form.nBar - nFilled), '-');
    strFront += "] ";
  }
  char szPercent[32];
  // The percent is truncated, so 0.999 shows 99. "%3d" pads it to three columns, as in " 37 % ".
  std::snprintf(szPercent, sizeof szPercent, "%3d %% ", static_cast<int>(view.dFraction * 100.0));
  strFront += szPercent;
  if (form.eTimeLeft == ETimeLeft::Shown) {
    // Trailing spaces are trimmed from the time text, and an empty result leaves out the "left"
    // part entirely.
    std::string strLeft = FormatRemainingTime(snap.tNow - snap.tCopyStart, DoneFraction(snap));
    while (!strLeft.empty() && strLeft.back() == ' ') strLeft.pop_back();
    if (!strLeft.empty()) {
      strFront += "left ";
      strFront += strLeft;
      strFront += ' ';
    }
  }
  if (form.eCounters == ECounters::All) {
    strFront += view.arrLines[4];
  } else if (form.eCounters == ECounters::DoneAndErrors) {
    strFront += "Done-";
    strFront += std::to_string(snap.nDone);
    strFront += " Errors-";
    strFront += std::to_string(snap.nErrors);
    strFront += ' ';
  }
  return strFront;
}

std::vector<std::string> Fronts(const SStatusSnapshot& snap) {
  const SStatusView view = ComputeStatusView(snap);
  // In the scan phase the fronts go from phase and counters, to counters alone, to the file count,
  // to nothing; the last leaves the whole line to the path.
  if (snap.nPhase == PHASE_SCAN) {
    return {view.arrLines[0] + " " + view.arrLines[3],  // phase and counters
            view.arrLines[3], "Files-" + std::to_string(snap.nFiles) + " ", ""};
  }
  std::vector<std::string> arrFronts;
  for (const SCopyForm& form : kCopyForms) arrFronts.push_back(CopyFront(snap, view, form));
  return arrFronts;
}

}  // namespace

std::string ProgressLine(const SStatusSnapshot& snap, int nColumns) {
  if (nColumns <= 0) return std::string();
  if (snap.nPhase != PHASE_SCAN && snap.nPhase != PHASE_COPY) return std::string();
  const auto nWidth = static_cast<std::size_t>(nColumns);
  const std::string strPath = PrintablePath(snap.strCurSrc);
  // Example: an 80-column line and a 50-column path give the path min(50, max(16, 20)) = 20
  // columns. A front then fits when it is at most 60 columns wide.
  const std::size_t nPathRoom =
      std::min(DisplayWidth(strPath), std::max(kMinPathColumns, nWidth / kPathShare));
  const std::vector<std::string> arrFronts = Fronts(snap);
  // The barest front is the fallback when none of them leaves that room.
  std::string strFront = arrFronts.back();
  for (const std::string& str : arrFronts) {
    if (DisplayWidth(str) + nPathRoom <= nWidth) {
      strFront = str;
      break;
    }
  }
  const std::size_t nFront = DisplayWidth(strFront);
  // A front that fills the line on its own is cut to the line, and no path is shown.
  if (nFront >= nWidth) return std::string(FitHead(strFront, nWidth));
  // The path gets all the columns left, which may be more than nPathRoom: a 30-column front on 80
  // columns leaves it 50.
  return strFront + ShortenMiddle(strPath, nWidth - nFront);
}

}  // namespace quillmere
