#pragma once

#include <cstdio>
#include <string>

#include "platform/ThreadSafety.h"

namespace quillmere {

// Whether stdout goes to the terminal that shows the progress line.
enum class EOutShared { No, Yes };

// The terminal front end's output: lines on stdout and on stderr, and the one progress
// line on stderr. Lines come from the main thread and the worker; each takes the
// progress line away first (where it shares the terminal with it), so nothing is
// written into it, and the next refresh draws the line again below them.
//
// The progress line is drawn from the start of the terminal's line, the erase reaches
// to the end of the screen, and the cursor is left at the start again: a line that the
// terminal re-wrapped onto two rows when its window got narrower is erased whole by the
// next refresh, so no stale piece of it stays behind.
//
// Thread-safe. A write that blocks (a full pipe) holds up the other writers.
class CConsole {
 public:
  CConsole(std::FILE* pOut, std::FILE* pErr, EOutShared eOutShared)
      : m_pOut(pOut), m_pErr(pErr), m_bOutShared(eOutShared == EOutShared::Yes) {}

  // strLine and a newline on stdout.
  void Out(const std::string& strLine);
  // strText and a newline on stderr.
  void Err(const std::string& strText);
  // strText on stderr without a newline, after the progress line is taken away: the
  // prompt of a question.
  void Prompt(const std::string& strText);
  // Draws the progress line (already fitted to the terminal) in place of the last one.
  void ShowProgress(const std::string& strLine);
  // Takes the progress line away, if it is shown.
  void ClearProgress();

 private:
  void TakeProgressAway() REQUIRES(m_mutex);

  CMutex m_mutex;
  std::FILE* const m_pOut;
  std::FILE* const m_pErr;
  const bool m_bOutShared;
  bool m_bShown GUARDED_BY(m_mutex) = false;
};

}  // namespace quillmere
