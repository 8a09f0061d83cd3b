// quillmere-cli's command line: every option, its long and short forms, and the mistakes
// that must stop the program before it runs anything.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/Options.h"

namespace quillmere {
namespace {

// Builds an argv the way main receives it: the program name, each argument, then a closing null
// pointer. For {"-v", "job.txt"} argv holds four pointers and argc is 3.
SCliOptions Parse(const std::vector<std::string>& arrArgs) {
  std::string strProgram = "quillmere-cli";
  // The copies give writable char pointers, since arrArgs is const; they must outlive the call
  // because argv points into them.
  std::vector<std::string> arrCopies = arrArgs;
  std::vector<char*> argv = {strProgram.data()};
  for (std::string& str : arrCopies) argv.push_back(str.data());
  argv.push_back(nullptr);
  // argc leaves out the closing null pointer, as main's own argc does.
  return ParseCliOptions(static_cast<int>(argv.size() - 1), argv.data());
}

// Default options with only the action set, so each expected row states just the fields it
// changes.
SCliOptions Opts(ECliAction eAction = ECliAction::Run) {
  SCliOptions options;
  options.eAction = eAction;
  return options;
}

// A mistake is expected as a UsageError action carrying the exact message the parser gives.
SCliOptions Error(const std::string& strError) {
  SCliOptions options = Opts(ECliAction::UsageError);
  options.strError = strError;
  return options;
}

TEST(CliOptionsTest, OptionTable) {
  SCliOptions testMode = Opts();
  testMode.bTestMode = true;
  SCliOptions verboseCfg = Opts();
  verboseCfg.eVerbosity = EVerbosity::Verbose;
  verboseCfg.strConfig = "job.txt";
  SCliOptions quietCfg = Opts();
  quietCfg.eVerbosity = EVerbosity::Quiet;
  quietCfg.strConfig = "job.txt";
  // Expectations build on one another: dryVerbose adds Verbose to testMode, and everything adds
  // --yes and a file name with a blank.
  SCliOptions dryVerbose = testMode;
  dryVerbose.eVerbosity = EVerbosity::Verbose;
  SCliOptions yes = Opts();
  yes.bYes = true;
  SCliOptions everything = dryVerbose;
  everything.bYes = true;
  everything.strConfig = "my job.txt";
  // After "--", or standing alone as "-", a word starting with a dash is the configuration file's
  // name, not an option.
  SCliOptions dashV = Opts();
  dashV.strConfig = "-v";
  SCliOptions dash = Opts();
  dash.strConfig = "-";

  struct SRow {
    const char* pszName;
    std::vector<std::string> arrArgs;
    SCliOptions expected;
  };
  const SRow kRows[] = {
      {"nothing", {}, Opts()},
      {"test_mode_kept", {"--test-mode"}, testMode},
      {"dry_run", {"--dry-run"}, testMode},
      {"n", {"-n"}, testMode},
      {"verbose_before_config", {"--verbose", "job.txt"}, verboseCfg},
      {"v", {"-v", "job.txt"}, verboseCfg},
      {"quiet_after_config", {"job.txt", "--quiet"}, quietCfg},
      {"q", {"job.txt", "-q"}, quietCfg},
      {"short_options_together", {"-nv"}, dryVerbose},
      {"yes", {"--yes"}, yes},
      {"all_at_once", {"-n", "my job.txt", "--yes", "-v"}, everything},
      {"double_dash_ends_options", {"--", "-v"}, dashV},
      {"lone_dash_is_a_file", {"-"}, dash},
      {"help", {"--help"}, Opts(ECliAction::Help)},
      {"h", {"job.txt", "-h"}, Opts(ECliAction::Help)},
      {"version", {"--version"}, Opts(ECliAction::Version)},
      {"version_before_a_mistake", {"--version", "--fast"}, Opts(ECliAction::Version)},
      {"unknown_long", {"--fast"}, Error("unknown option --fast")},
      {"unknown_short", {"-x"}, Error("unknown option -x")},
      {"unknown_short_in_a_group", {"-vx"}, Error("unknown option -x")},
      {"argument_to_a_flag", {"--yes=1"}, Error("unknown option --yes=1")},
      {"two_configs", {"a.txt", "b.txt"}, Error("only one configuration file can be given")},
      {"quiet_and_verbose", {"-q", "-v"}, Error("-q and -v cannot be used together")},
      {"list", {"--list"}, Opts(ECliAction::List)},
      {"list_with_a_config", {"--list", "a.txt"}, Error("--list takes no configuration file")},
      {"help_before_list", {"--help", "--list"}, Opts(ECliAction::Help)},
  };
  // Action and error text are checked for every row, but whole structures only for Run rows, so
  // Help, Version, List and error rows are not held to their other fields.
  for (const SRow& row : kRows) {
    SCOPED_TRACE(row.pszName);
    const SCliOptions options = Parse(row.arrArgs);
    EXPECT_EQ(options.eAction, row.expected.eAction);
    EXPECT_EQ(options.strError, row.expected.strError);
    if (row.expected.eAction == ECliAction::Run) {
      EXPECT_EQ(options, row.expected);
    }
  }
}

// Short forms are sought with their following comma, so "-v," cannot be found inside "--verbose"
// or "--version" and each short form must appear on its own.
TEST(CliOptionsTest, HelpListsEveryOption) {
  for (const char* pszOption :
       {"--test-mode", "--dry-run", "-n,", "--verbose", "-v,", "--quiet", "-q,", "--yes", "--help",
        "-h,", "--version", "--list", "NAME", "Exit status", "3 another run"}) {
    SCOPED_TRACE(pszOption);
    EXPECT_NE(std::string(kCliUsage).find(pszOption), std::string::npos);
  }
}

}  // namespace
}  // namespace quillmere
