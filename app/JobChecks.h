#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "config/JobDocument.h"

namespace quillmere {

// How much a finding of the job editor weighs: an error keeps the job from being saved
// (the file cannot say it), a warning is what a run would report or refuse, a hint is
// worth a look.
enum class ECheckLevel { Error, Warning, Hint };

// One finding about the job as the form shows it.
struct SJobCheck {
  ECheckLevel eLevel = ECheckLevel::Hint;
  int nPair = -1;  // the pair (from 0) it is about, or -1 for the run options
  EJobField eField = EJobField::CopyFrom;
  std::string strText;

  bool operator==(const SJobCheck&) const = default;
};

// The job editor's checks as the user types: what the file cannot say, folders that do
// not exist, a destination inside its source, a filter that takes no file of its source,
// a log inside a source. Relative paths are taken from the working folder, as a run
// takes them. Looks at the file system (the folders named, and a bounded listing of
// each source, kept for the checker's life); not thread-safe.
class CJobChecker {
 public:
  std::vector<SJobCheck> Check(const SJob& job);

  // The most files of a source that are looked at; a source with more gets no hint
  // about its filter unless one of these passes it.
  static constexpr size_t kMaxListed = 5000;

 private:
  struct SListing {
    std::vector<std::string> arrNames;  // the files' names
    bool bComplete = true;              // every file of the source is in arrNames
  };
  const SListing& Listing(const std::string& strSource, bool bSubfolders);

  std::map<std::pair<std::string, bool>, SListing> m_mapListings;
};

}  // namespace quillmere
