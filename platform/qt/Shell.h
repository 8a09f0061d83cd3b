#pragma once

#include <functional>
#include <string>

#include <QString>

namespace quillmere {

// The desktop's "open with the associated program". GUI thread only.
class CShell {
 public:
  // Opens strPath (relative to the working folder, or absolute) as a document with
  // the user's program for its type; never runs the file itself. Returns false when
  // it cannot: no path, a file that cannot be read, or a desktop with no program to
  // ask; *pstrWhy, when given, then says why in a sentence. A true result does not
  // mean the program started: it may still fail on its own.
  static bool OpenDocument(const std::string& strPath, QString* pstrWhy = nullptr);

  // Tests: receives the absolute path of a file that can be read instead of the
  // desktop, and answers as the desktop would (false: no program to ask); an empty
  // function restores the desktop.
  static void SetOpenHook(std::function<bool(const QString& strAbsolutePath)> hook);
};

}  // namespace quillmere
