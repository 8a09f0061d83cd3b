#pragma once

#include <memory>
#include <string>
#include <thread>

#include <QDialog>
#include <QIcon>
#include <QTimer>
#include <QWidget>

#include "app/GuiHost.h"
#include "app/UpdateHost.h"
#include "engine/QuillmereJob.h"
#include "platform/Http.h"
#include "platform/JobLock.h"
#include "platform/Profile.h"
#include "update/ProgramVersion.h"

class QCheckBox;
class QCloseEvent;
class QLabel;
class QLineEdit;
class QPainter;
class QPaintEvent;
class QPushButton;
class QResizeEvent;

namespace quillmere {

// Identifiers of the main window and its controls. Each control carries its id in the
// "controlId" property and its name as objectName.
enum : int {
  IDOK = 1,
  IDC_RUN = 1000,
  IDC_CFGFILE = 1001,
  IDC_SELECT = 1002,
  IDC_STATUS = 1003,
  IDC_EDIT = 1004,
  IDC_TESTMODE = 1006,
  // Added once there is something to show, so the idle window is the one people know.
  IDC_OPENLOG = 1007,    // opens the log the last run wrote
  IDC_RESULTS = 1008,    // the list of what the last run reported, under the panel
  IDC_CREATEJOB = 1009,  // opens the job editor on a configuration file that is not there
  TIMER_REFRESH = 101,   // objectName of the refresh timer
};

class CQuillmereDlg;
class CResultListModel;
class CResultView;

// The area of the status panel. It draws nothing of its own: the dialog paints it.
class CStatusPanel final : public QWidget {
 public:
  CStatusPanel(CQuillmereDlg& dlg, QWidget* pParent);

 protected:
  void paintEvent(QPaintEvent* pEvent) override;

 private:
  CQuillmereDlg& m_dlg;
};

namespace detail {
// Base of the dialog that holds its host, so the host exists before the job state that
// is given it.
struct SGuiHostHolder {
  explicit SGuiHostHolder(CQuillmereDlg& dlg) : m_guiHost(dlg) {}
  CGuiHost m_guiHost;
};
}  // namespace detail

// The main window: the configuration file box with Select and Edit, RUN, Close, the
// Test Mode box and the status panel. It is the job state too, so every member of the
// job is a member of the window. All its operations run on the GUI thread; the worker
// reaches the window only through the host (CGuiHost).
class CQuillmereDlg final : public QDialog, private detail::SGuiHostHolder, public CQuillmereJob {
  Q_OBJECT

 public:
  // fs and clock must outlive the window.
  explicit CQuillmereDlg(IFileSystem& fs = RealFileSystem(), IClock& clock = SystemClock());
  // Ends the update check without waiting for the network or its question, stops and
  // waits for a run that is still active, then deletes the folder pairs.
  ~CQuillmereDlg() override;

  // Initialises the window and runs it modally; returns once it has closed.
  int DoModal();
  // Icon, first configuration load, automatic start and the update check, before the
  // window is shown. Returns true.
  bool OnInitDialog();

  enum class EExchange { ToControls, FromControls };
  // Binds the configuration file box to m_strCfgFile and the Test Mode box to
  // m_bTestMode, in the direction given.
  void DoDataExchange(EExchange eDirection);

  // RUN: reloads the configuration and, when that works and no other run of the same
  // job (in any program) holds the job's lock, starts the worker and the refresh timer.
  // Ignored while a run is active.
  void OnRun();
  void OnSelect();
  // Edit: the file in the user's program for it; in the job editor when the file is not
  // there yet, or the desktop has no program to open it with.
  void OnEdit();
  // The job editor on m_strCfgFile, modal; when a job without a name is saved, its file
  // becomes m_strCfgFile. The file is read again at the next RUN, as after any edit.
  void OpenJobEditor();
  void OnHelp();
  // Every way of closing passes here. During a run the user is asked; on Yes the run is
  // stopped and waited for. Returns whether closing may go on.
  bool ConfirmStop();
  void OnOK();
  void OnCancel();
  // The refresh tick: carries out the worker's requests and repaints the panel.
  void OnTimer();
  // Paints the status panel into rcPanel from the job state as it is now.
  void DrawStatus(QPainter& painter, const QRect& rcPanel);
  // Moves the keyboard focus to Close.
  void OnFocusClose();
  // The close the worker requests for AUTOEXIT, once its run has ended: the program
  // then exits with 1 when the run counted errors, else 0.
  void OnAutoExit();
  // Opens strPath with the user's program for it (the log, the configuration file, a
  // folder); when that cannot be done, a message box names the file and says why.
  // Returns whether the desktop was asked.
  bool OpenForUser(const std::string& strPath);
  // The exit status the program ends with: 1 after a run that closed the window by
  // AUTOEXIT and counted errors, else 0.
  int ExitStatus() const { return m_nExitStatus; }

  // The help page shown by F1, or an empty text when it cannot be found: beside the
  // program (a build tree), else in the installed data folder (share/quillmere, which
  // minimal installs keep, unlike share/doc). strProgramDir defaults to the program's.
  static QString FindHelpPage(const QString& strProgramDir = QString());

  // Asks the version service, on a thread of its own, whether another release exists.
  // Does nothing without a service address.
  void StartUpdateCheck();

  // Where the program lies, its version, and this start's update check.
  CProgramVersion m_version;
  // The version service: scheme, host and optional port; empty for no update check.
  std::string m_strUpdateServer;
  // The minisign public key line new releases are signed with; empty: none is trusted.
  std::string m_strUpdatePublicKey;
  // The per-user profile and the HTTP client of the update check: QSettings and libcurl
  // unless a test sets others before the window is initialised.
  std::shared_ptr<IProfile> m_pProfile;
  std::shared_ptr<IHttp> m_pHttp;

 public slots:
  void accept() override;
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* pEvent) override;
  void resizeEvent(QResizeEvent* pEvent) override;

 private:
  void OnDestroy();
  // Once the run's thread has cleared m_bRunning: joins it, frees RUN, and tells what
  // the run left (Open log, a notification).
  void CheckRunEnded();
  void OnRunEnded();
  // Takes in what the run has reported; shows the list once there is something in it.
  void RefreshResults();
  void ShowResults();
  void LayoutResults();
  void ShowOpenLog(const std::string& strLogFile);
  // Offers Create job while the configuration file is not there, after a load said so.
  void OfferCreateJob();
  void NotifyRunEnded();
  // Joins the run's thread, once it has ended, and releases the job's lock.
  void JoinWorker();
  // RUN and Test Mode are locked for the length of a run.
  enum class ERunControls { Free, Locked };
  void EnableRunControls(ERunControls eState);

  QIcon m_hIcon;
  QPushButton* m_pRun = nullptr;
  QPushButton* m_pOk = nullptr;
  QLineEdit* m_pCfgFile = nullptr;
  QPushButton* m_pSelect = nullptr;
  CStatusPanel* m_pStatus = nullptr;
  QPushButton* m_pEdit = nullptr;
  QCheckBox* m_pTestMode = nullptr;
  QTimer* m_pTimerRefresh = nullptr;
  CGuiUpdateHost m_updateHost{*this};  // used by m_version's check until it is stopped
  std::thread m_worker;                // the run's thread, joined once it has cleared m_bRunning
  CJobLock m_jobLock;                  // held from RUN until the run's thread is joined
  bool m_bAskingToStop = false;        // the stop question is open
  QSize m_sizeSeed;                    // the window's fixed size before the list shows
  CResultListModel* m_pResultModel = nullptr;
  CResultView* m_pResults = nullptr;    // made when there is first something to list
  QLabel* m_pResultsHeading = nullptr;  // likewise
  QPushButton* m_pOpenLog = nullptr;    // made when a run first writes a log
  QPushButton* m_pCreateJob = nullptr;  // made when a load first finds no file
  std::string m_strShownLog;            // the log Open log opens
  bool m_bStartingAutoRun = false;      // OnRun is called for AUTORUN
  bool m_bRunByAutoRun = false;         // the last run was started by AUTORUN
  int m_nExitStatus = 0;
};

// The window's icon in every size, from the program's resources.
QIcon LoadMainIcon();

}  // namespace quillmere
