/*
 * Checks a job as it is being typed and returns the findings in order: for each pair the source,
 * destination and filter fields, then the log file. A field whose value UnwritableReason rejects
 * gets one error and no further checks of its own. Other values are tested against the file system
 * through stat, resolved absolute paths and a cached, bounded listing of each source folder. The
 * resolved source folders collected in the pair loop are used at the end to tell whether the log
 * lies inside one of them.
 */
#include "app/JobChecks.h"

#include <sys/stat.h>

#include <deque>
#include <filesystem>
#include <system_error>

#include "engine/Rules.h"

namespace quillmere {

namespace {

// How many entries (files and folders) a source listing looks at, at most: a folder
// tree that is large, or loops through links, is cut short rather than walked whole.
constexpr size_t kMaxVisited = 20000;

// Missing also covers any path that stat can not read.
enum class EKind { Missing, Folder, Other };

// stat follows links, so a link to a folder counts as a folder.
EKind KindOf(const std::string& strPath) {
  struct stat st {};
  if (::stat(strPath.c_str(), &st) != 0) return EKind::Missing;
  return S_ISDIR(st.st_mode) ? EKind::Folder : EKind::Other;
}

// strPath made absolute against the working folder, its links and "." and ".." resolved
// as far as it exists, without a trailing "/".
std::string Resolved(const std::string& strPath) {
  // Relative paths are made absolute against the current working folder; weakly_canonical resolves
  // links and dot parts as far as the path exists. On an error the absolute path is only
  // normalized lexically. For example, "jobs/./a/" in /home/u gives "/home/u/jobs/a".
  std::error_code ec;
  std::filesystem::path path =
      std::filesystem::weakly_canonical(std::filesystem::absolute(strPath, ec), ec);
  if (ec) path = std::filesystem::absolute(strPath, ec).lexically_normal();
  std::string strResolved = path.string();
  while (strResolved.size() > 1 && strResolved.back() == '/') strResolved.pop_back();
  return strResolved;
}

// Whether strInner is strOuter or lies below it.
bool IsInside(const std::string& strInner, const std::string& strOuter) {
  // Every resolved absolute path lies below the root.
  if (strOuter == "/") return true;
  // The character after the prefix must be "/": "/data/ab" is not inside "/data/a", but
  // "/data/a/b" is.
  return strInner == strOuter ||
         (strInner.size() > strOuter.size() &&
          strInner.compare(0, strOuter.size(), strOuter) == 0 && strInner[strOuter.size()] == '/');
}

// Only a space or a tab at either end counts, and an empty value has neither.
bool HasOuterBlank(const std::string& str) {
  return !str.empty() &&
         (str.front() == ' ' || str.back() == ' ' || str.front() == '\t' || str.back() == '\t');
}

}  // namespace

// Walks the source breadth first and keeps only the file names, not their paths. The result is
// cached per source and subfolder flag for the checker's life, so later checks of the same pair
// reuse it without reading the disk again.
const CJobChecker::SListing& CJobChecker::Listing(const std::string& strSource, bool bSubfolders) {
  const auto key = std::make_pair(strSource, bSubfolders);
  if (const auto it = m_mapListings.find(key); it != m_mapListings.end()) return it->second;
  // The entry is inserted before the walk, so a listing that is cut short is cached as it stands;
  // std::map keeps the returned reference valid across later insertions.
  SListing& listing = m_mapListings[key];
  std::deque<std::filesystem::path> arrFolders = {std::filesystem::path(strSource)};
  size_t nVisited = 0;
  while (!arrFolders.empty()) {
    std::error_code ec;
    // A folder that can not be opened, or an error while iterating, ends that folder's entries
    // without marking the listing incomplete.
    std::filesystem::directory_iterator it(arrFolders.front(), ec);
    arrFolders.pop_front();
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
      // Folders count toward kMaxVisited as well as files, while only files count toward
      // kMaxListed; reaching either limit stops the whole walk.
      if (++nVisited > kMaxVisited || listing.arrNames.size() >= kMaxListed) {
        listing.bComplete = false;
        return listing;
      }
      std::error_code ecKind;
      // is_directory follows links, so a linked folder is walked too; an entry whose kind can not
      // be read is listed as a file.
      if (it->is_directory(ecKind)) {
        if (bSubfolders) arrFolders.push_back(it->path());
      } else {
        listing.arrNames.push_back(it->path().filename().string());
      }
    }
  }
  return listing;
}

// nPair is the pair's index in the job, and -1 marks a finding about the log.
std::vector<SJobCheck> CJobChecker::Check(const SJob& job) {
  std::vector<SJobCheck> arrChecks;
  auto Add = [&arrChecks](ECheckLevel eLevel, int nPair, EJobField eField, std::string strText) {
    arrChecks.push_back({eLevel, nPair, eField, std::move(strText)});
  };
  std::vector<std::string> arrSources;  // resolved, of the pairs whose source is a folder
  for (size_t n = 0; n < job.arrPairs.size(); ++n) {
    const SJobPair& pair = job.arrPairs[n];
    const int nPair = static_cast<int>(n);
    bool bSourceFolder = false;
    if (const char* pszWhy = UnwritableReason(EJobField::CopyFrom, pair.strCopyFrom)) {
      Add(ECheckLevel::Error, nPair, EJobField::CopyFrom, pszWhy);
    } else {
      switch (KindOf(pair.strCopyFrom)) {
        case EKind::Missing:
          Add(ECheckLevel::Warning, nPair, EJobField::CopyFrom, "the folder does not exist");
          break;
        case EKind::Other:
          Add(ECheckLevel::Warning, nPair, EJobField::CopyFrom, "this is not a folder");
          break;
        case EKind::Folder:
          bSourceFolder = true;
          // Only existing source folders are remembered, in resolved form, for the log check at
          // the end.
          arrSources.push_back(Resolved(pair.strCopyFrom));
          break;
      }
      if (HasOuterBlank(pair.strCopyFrom)) {
        Add(ECheckLevel::Hint, nPair, EJobField::CopyFrom,
            "the path begins or ends with a blank, which is part of the name");
      }
    }
    // An empty destination passes this test and is reported as a warning just below.
    if (const char* pszWhy = UnwritableReason(EJobField::CopyTo, pair.strCopyTo)) {
      Add(ECheckLevel::Error, nPair, EJobField::CopyTo, pszWhy);
    } else if (pair.strCopyTo.empty()) {
      Add(ECheckLevel::Warning, nPair, EJobField::CopyTo, "no destination folder is named");
    } else {
      switch (KindOf(pair.strCopyTo)) {
        case EKind::Missing:
          Add(ECheckLevel::Warning, nPair, EJobField::CopyTo,
              "the folder does not exist (a run creates what is below it, not the folder "
              "itself)");
          break;
        case EKind::Other:
          Add(ECheckLevel::Warning, nPair, EJobField::CopyTo, "this is not a folder");
          break;
        case EKind::Folder:
          break;
      }
      // Tested only when the source value is acceptable, and on resolved paths, so "a/../b" and
      // "b" compare equal; folders that do not exist resolve too.
      if (!UnwritableReason(EJobField::CopyFrom, pair.strCopyFrom) &&
          IsInside(Resolved(pair.strCopyTo), Resolved(pair.strCopyFrom))) {
        Add(ECheckLevel::Warning, nPair, EJobField::CopyTo,
            Resolved(pair.strCopyTo) == Resolved(pair.strCopyFrom)
                ? "the destination is the source itself"
                : "the destination lies inside its source (a run does not copy it into "
                  "itself)");
      }
      if (HasOuterBlank(pair.strCopyTo)) {
        Add(ECheckLevel::Hint, nPair, EJobField::CopyTo,
            "the path begins or ends with a blank, which is part of the name");
      }
    }
    // A filter error skips the pattern and listing checks; continue moves on to the next pair.
    if (const char* pszWhy = UnwritableReason(EJobField::Filter, pair.strFilter)) {
      Add(ECheckLevel::Error, nPair, EJobField::Filter, pszWhy);
      continue;
    }
    // A scratch folder that carries only the filter, so that PassesFilter judges each listed name.
    CFolder folder;
    folder.SplitFilter(pair.strFilter);
    folder.m_bInverseFilter = pair.bInverseFilter;
    for (const std::string& strPattern : folder.m_arrFilters) {
      if (HasOuterBlank(strPattern)) {
        Add(ECheckLevel::Hint, nPair, EJobField::Filter,
            "a pattern begins or ends with a blank, which a name must have too");
        // At most one hint per pair, however many patterns have blanks.
        break;
      }
    }
    if (bSourceFolder) {
      // Listed only when the source is an existing folder.
      const SListing& listing = Listing(pair.strCopyFrom, pair.bProcessSubfolders);
      bool bAny = false;
      for (const std::string& strName : listing.arrNames) {
        if (PassesFilter(folder, strName)) {
          bAny = true;
          break;
        }
      }
      // No hint when the listing was cut short, since a later file might pass, or when the source
      // holds no files at all.
      if (!bAny && listing.bComplete && !listing.arrNames.empty()) {
        Add(ECheckLevel::Hint, nPair, EJobField::Filter,
            pair.bInverseFilter ? "the filter leaves out every file of the source"
                                : "the filter takes no file of the source");
      }
    }
  }

  // The log value is checked for what the file can hold even when logging is off; the other log
  // checks run only when it is on.
  if (const char* pszWhy = UnwritableReason(EJobField::LogFile, job.strLogFile)) {
    Add(ECheckLevel::Error, -1, EJobField::LogFile, pszWhy);
  } else if (job.bCreateLog) {
    if (job.strLogFile.empty()) {
      Add(ECheckLevel::Warning, -1, EJobField::LogFile, "no log file is named");
    } else {
      const std::string strLog = Resolved(job.strLogFile);
      bool bInside = false;
      // With source /data/a and log "/data/a/sub/log.txt", the log counts as inside.
      for (const std::string& strSource : arrSources)
        bInside = bInside || IsInside(strLog, strSource);
      if (bInside) {
        Add(ECheckLevel::Warning, -1, EJobField::LogFile,
            "the log lies inside a source folder, so a run does not write it");
      } else if (KindOf(std::filesystem::path(strLog).parent_path().string()) != EKind::Folder) {
        Add(ECheckLevel::Warning, -1, EJobField::LogFile, "the log's folder does not exist");
      }
    }
  }
  return arrChecks;
}

}  // namespace quillmere
