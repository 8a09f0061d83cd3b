/*
 * Turns argv into SCliOptions with getopt_long. Each recognized option sets a flag, except help
 * and version, which return at once. An unknown option becomes a UsageError that names it. After
 * the loop the flags are checked against each other, the verbosity is chosen, the non-option
 * arguments are taken as the single CONFIG, and --list is checked against that CONFIG.
 */
#include "cli/Options.h"

#include <getopt.h>

namespace quillmere {

const char kCliUsage[] =
    "Usage: quillmere-cli [OPTION]... [CONFIG | NAME]\n"
    "       quillmere-cli --list\n"
    "\n"
    "Brings destination folders up to date from source folders, as the configuration\n"
    "file CONFIG (default: QuillmereCfg.txt in the working folder) describes. Nothing in a\n"
    "destination is ever deleted. A NAME without \"/\" that names no file in the working\n"
    "folder is the job $XDG_CONFIG_HOME/quillmere/NAME.txt (~/.config/quillmere/NAME.txt).\n"
    "\n"
    "  -n, --dry-run, --test-mode\n"
    "                 change nothing; list in the log (and with -v on stdout) what\n"
    "                 would be created and copied\n"
    "  -v, --verbose  print each folder created and each file copied, one line each\n"
    "  -q, --quiet    print nothing but errors\n"
    "      --yes      continue without a log when the log file cannot be created and\n"
    "                 there is no terminal to ask\n"
    "      --list     list the jobs of ~/.config/quillmere by NAME, and exit\n"
    "  -h, --help     show this text\n"
    "      --version  show the program's version\n"
    "\n"
    "Every error of the run is written to stderr, one line each, log or no log.\n"
    "Only one run of a job (one CONFIG file) runs at a time.\n"
    "\n"
    "Exit status: 0 no errors, 1 errors were counted, 2 the job did not run,\n"
    "3 another run of the same job is active (nothing was done),\n"
    "130 stopped by Ctrl+C, SIGTERM or SIGHUP (a second Ctrl+C ends the program at\n"
    "once).\n";

namespace {

// These values are above any char, so the long-only options can never be mistaken for a short
// option letter.
enum : int { kOptYes = 256, kOptVersion, kOptList };

// Two long names map to 'n'. The table ends with the all-null entry that getopt_long requires.
// getopt_long also accepts an unambiguous prefix of a long name, so "--verb" means --verbose.
const struct option kLongOptions[] = {
    {"dry-run", no_argument, nullptr, 'n'},
    {"test-mode", no_argument, nullptr, 'n'},
    {"verbose", no_argument, nullptr, 'v'},
    {"quiet", no_argument, nullptr, 'q'},
    {"yes", no_argument, nullptr, kOptYes},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kOptVersion},
    {"list", no_argument, nullptr, kOptList},
    {nullptr, 0, nullptr, 0},
};

SCliOptions UsageError(std::string strError) {
  SCliOptions options;
  options.eAction = ECliAction::UsageError;
  options.strError = std::move(strError);
  return options;
}

}  // namespace

SCliOptions ParseCliOptions(int argc, char** argv) {
  SCliOptions options;
  bool bQuiet = false;
  bool bVerbose = false;
  bool bList = false;
  // Starts afresh, so that the function can be called more than once.
  optind = 0;
  opterr = 0;  // the messages below, in the program's words
  for (;;) {
    // Before the first call optind is 0, but the arguments start at 1. Comparing optind with this
    // value afterwards shows whether the failing option used up an argument of its own.
    const int nIndexBefore = optind == 0 ? 1 : optind;
    const int nOpt = ::getopt_long(argc, argv, "nvqh", kLongOptions, nullptr);
    if (nOpt == -1) break;
    switch (nOpt) {
      case 'n':
        options.bTestMode = true;
        break;
      case 'v':
        bVerbose = true;
        break;
      case 'q':
        bQuiet = true;
        break;
      case kOptYes:
        options.bYes = true;
        break;
      case kOptList:
        bList = true;
        break;
      case 'h':
        // Returning here means the rest of the line is not read: "--help --bogus" gives Help,
        // while "--bogus --help" gives the error.
        options.eAction = ECliAction::Help;
        return options;
      case kOptVersion:
        options.eAction = ECliAction::Version;
        return options;
      default: {
        // A long option is named by its whole argument, a short one by its letter.
        const std::string strArg = optind > nIndexBefore ? argv[optind - 1] : "";
        // Example: "--frob" gives "unknown option --frob", and "-x" gives "unknown option -x" from
        // optopt. Because the whole argument is used, a long option written with "=value" is
        // reported with its value.
        if (strArg.rfind("--", 0) == 0) return UsageError("unknown option " + strArg);
        return UsageError("unknown option -" + std::string(1, static_cast<char>(optopt)));
      }
    }
  }
  // This is checked after the loop, so the order of -q and -v on the line does not matter.
  if (bQuiet && bVerbose) return UsageError("-q and -v cannot be used together");
  options.eVerbosity = bQuiet     ? EVerbosity::Quiet
                       : bVerbose ? EVerbosity::Verbose
                                  : EVerbosity::Normal;
  // getopt_long has moved the options to the front, so from optind on there are only non-option
  // arguments. "a.txt b.txt" fails at b.txt.
  for (int i = optind; i < argc; ++i) {
    if (options.strConfig) return UsageError("only one configuration file can be given");
    options.strConfig = argv[i];
  }
  if (bList) {
    // So "--list a.txt" is an error rather than a list.
    if (options.strConfig) return UsageError("--list takes no configuration file");
    options.eAction = ECliAction::List;
  }
  return options;
}

}  // namespace quillmere
