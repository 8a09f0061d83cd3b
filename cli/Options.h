#pragma once

#include <optional>
#include <string>

namespace quillmere {

// What quillmere-cli prints while it runs.
enum class EVerbosity {
  Quiet,    // nothing but errors
  Normal,   // the progress line on a terminal, the summary, the log's path
  Verbose,  // and each folder created and file copied, one line each
};

enum class ECliAction {
  Run,
  List,  // the names of the jobs in the job folder
  Help,
  Version,
  UsageError,
};

// The command line of quillmere-cli, taken apart.
struct SCliOptions {
  ECliAction eAction = ECliAction::Run;
  std::string strError;  // for UsageError: what is wrong, one line without a newline
  bool bTestMode = false;
  bool bYes = false;
  EVerbosity eVerbosity = EVerbosity::Normal;
  std::optional<std::string> strConfig;  // the one CONFIG argument (a path or a NAME), if given

  bool operator==(const SCliOptions&) const = default;
};

// Reads the options (anywhere on the line, GNU style; "--" ends them) and at most one
// CONFIG argument (--list takes none). --help and --version win over everything after
// them. argv may be reordered. Not thread-safe (getopt's state is process-wide).
SCliOptions ParseCliOptions(int argc, char** argv);

// The text of --help.
extern const char kCliUsage[];

}  // namespace quillmere
