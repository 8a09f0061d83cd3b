// quillmere-cli: runs a Quillmere job from a terminal or a scheduler, on the same
// engine as the window.

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/Console.h"
#include "cli/Options.h"
#include "cli/ProgressLine.h"
#include "cli/TerminalHost.h"
#include "config/JobName.h"
#include "engine/Path.h"
#include "engine/QuillmereJob.h"
#include "platform/Clock.h"
#include "platform/JobLock.h"
#include "ui/StatusText.h"
#include "update/VersionText.h"

namespace quillmere {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitErrors = 1;
constexpr int kExitNotRun = 2;
constexpr int kExitBusy = 3;
constexpr int kExitStopped = 130;

void OnStopSignal(int) { g_bStop = true; }

void InstallStopHandlers() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // The first signal asks the run to stop cleanly; a second one ends the program. A
  // system call it interrupts on another thread (on a network file system, say) is
  // restarted rather than failed with EINTR.
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  // A closed terminal or an ended session (SIGHUP) stops a run as cleanly as Ctrl+C.
  for (const int nSignal : {SIGINT, SIGTERM, SIGHUP}) sigaction(nSignal, &action, nullptr);
}

int TerminalColumns() {
  struct winsize ws {};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

// --list: the job folder's jobs by name, one a line.
int PrintJobs() {
  const std::string strFolder = JobFolder();
  const std::vector<std::string> arrNames = ListJobs(strFolder);
  for (const std::string& strName : arrNames) std::printf("%s\n", PrintablePath(strName).c_str());
  if (arrNames.empty() && ::isatty(STDOUT_FILENO)) {
    std::fprintf(stderr, "quillmere-cli: no jobs in %s (a job is a file NAME.txt there)\n",
                 PrintablePath(strFolder).c_str());
  }
  return kExitOk;
}

int Run(int argc, char** argv) {
  const SCliOptions options = ParseCliOptions(argc, argv);
  switch (options.eAction) {
    case ECliAction::Help:
      std::fputs(kCliUsage, stdout);
      return kExitOk;
    case ECliAction::Version:
      std::printf("quillmere-cli %s\n", FormatVersion(CompiledVersion()).c_str());
      return kExitOk;
    case ECliAction::UsageError:
      std::fprintf(stderr, "quillmere-cli: %s\n\n%s", options.strError.c_str(), kCliUsage);
      return kExitNotRun;
    case ECliAction::List:
      return PrintJobs();
    case ECliAction::Run:
      break;
  }
  const bool bQuiet = options.eVerbosity == EVerbosity::Quiet;
  // From here on a Ctrl+C, SIGTERM or SIGHUP is kept for the run, even one that comes before
  // the run has started: the run then does nothing.
  g_bStop = false;
  InstallStopHandlers();

  const bool bErrTerminal = ::isatty(STDERR_FILENO) != 0;
  CConsole console(stdout, stderr,
                   bErrTerminal && ::isatty(STDOUT_FILENO) ? EOutShared::Yes : EOutShared::No);
  CTerminalHost host(console, options.bYes ? EAssumeYes::Yes : EAssumeYes::No, options.eVerbosity);
  CQuillmereJob job(host);
  if (options.strConfig) job.m_strCfgFile = ResolveJobArgument(*options.strConfig);
  job.m_bTestMode = options.bTestMode;
  if (!job.LoadConfig()) {
    // After the message the program has always given: which file, and what is wrong.
    console.Err("quillmere-cli: " + PrintablePath(job.m_strCfgFile) + ": " +
                DescribeConfigError(job.m_loadResult));
    return kExitNotRun;
  }
  if (job.m_arrFolders.empty()) {
    // Most likely a truncated job file: a scheduler must not take it for a good run.
    console.Err("quillmere-cli: " + PrintablePath(job.m_strCfgFile) +
                " names no folder pair (COPYFROM and COPYTO); nothing was done");
    return kExitNotRun;
  }

  // One run per job: a second one ends here, before anything is written.
  CJobLock lock;
  if (const CSysError err = lock.Take(job.m_strCfgFile); err.Failed()) {
    if (CJobLock::IsBusy(err)) {
      console.Err("quillmere-cli: " + PrintablePath(job.m_strCfgFile) +
                  " is in use by another run of this job; nothing was done");
      return kExitBusy;
    }
    // A file system without locks: the job still runs, as it did before there was one.
    if (!bQuiet) {
      console.Err("quillmere-cli: warning: cannot lock " + PrintablePath(job.m_strCfgFile) + ": " +
                  SystemReason(err) + "; running without the lock");
    }
  }

  const bool bShowProgress = bErrTerminal && !bQuiet;
  // Set before the thread starts, so that nothing can see the run as not yet begun.
  job.m_bRunning = true;
  std::mutex mutexDone;
  std::condition_variable cvDone;
  bool bDone = false;
  std::thread worker([&] {
    job.RunJob(CQuillmereJob::EStopAtStart::Keep);
    std::lock_guard guard(mutexDone);
    bDone = true;
    cvDone.notify_one();
  });
  for (;;) {
    {
      // Wakes at once when the run ends, so a short job ends the program at once too.
      std::unique_lock wait(mutexDone);
      if (cvDone.wait_for(wait, std::chrono::milliseconds(100), [&] { return bDone; })) break;
    }
    if (!bShowProgress || host.Asking()) continue;
    // One column spare: a line that fills the last column makes some terminals wrap.
    const std::string strLine =
        ProgressLine(TakeStatusSnapshot(job, SystemClock().Now()), TerminalColumns() - 1);
    console.ShowProgress(strLine);
  }
  worker.join();
  console.ClearProgress();
  lock.Release();

  if (host.Declined()) {
    if (!::isatty(STDIN_FILENO)) {
      console.Err(
          "quillmere-cli: Can not create Log file continue ? No (--yes goes on without a log)");
    }
    return kExitNotRun;
  }
  if (!bQuiet) {
    console.Out("Done: " + SummaryText(job.m_nFiles, job.m_nSelected, job.m_nDone, job.m_nErrors));
    const std::string strLog = host.OpenedDocument();
    if (!strLog.empty()) console.Out(PrintablePath(strLog));
  }
  if (job.m_bLogIncomplete) {
    console.Err("quillmere-cli: the log " + PrintablePath(job.m_strLogFile) +
                " could not be written completely");
  }
  if (g_bStop) return kExitStopped;
  return job.m_nErrors != 0 || job.m_bLogIncomplete ? kExitErrors : kExitOk;
}

}  // namespace
}  // namespace quillmere

int main(int argc, char** argv) { return quillmere::Run(argc, argv); }
