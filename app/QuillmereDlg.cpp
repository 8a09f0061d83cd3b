#include "app/QuillmereDlg.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QShortcut>

#include "app/DialogUnits.h"
#include "app/JobEditor.h"
#include "app/ResultListModel.h"
#include "app/ResultView.h"
#include "engine/Path.h"
#include "platform/CurlHttp.h"
#include "platform/qt/DesktopNotifier.h"
#include "platform/qt/FileChooser.h"
#include "platform/qt/MessageBox.h"
#include "platform/qt/SettingsProfile.h"
#include "platform/qt/Shell.h"
#include "ui/StatusPaint.h"
#include "ui/StatusText.h"

namespace quillmere {

namespace {

constexpr int kRefreshMs = 100;
constexpr std::chrono::milliseconds kStopPoll{10};
// The file chooser has always been handed at most this many bytes of the path.
constexpr size_t kMaxInitialName = 259;

// The window's layout in dialog units, in tab order.
enum class EControl { Button, DefaultButton, EditBox, Panel, Label, CheckBox };
struct SControlTemplate {
  int nId;
  const char* pszName;
  EControl eKind;
  const char* pszCaption;
  int x, y, cx, cy;
};
constexpr int kClientWidth = 471;
constexpr int kClientHeight = 138;
constexpr SControlTemplate kControls[] = {
    {IDC_RUN, "IDC_RUN", EControl::Button, "RUN", 203, 7, 47, 17},
    {IDOK, "IDOK", EControl::DefaultButton, "Close", 258, 7, 46, 17},
    {IDC_CFGFILE, "IDC_CFGFILE", EControl::EditBox, "", 15, 26, 448, 16},
    {IDC_SELECT, "IDC_SELECT", EControl::Button, "Select", 95, 7, 47, 17},
    {IDC_STATUS, "IDC_STATUS", EControl::Panel, "", 15, 50, 448, 82},
    {IDC_EDIT, "IDC_EDIT", EControl::Button, "Edit", 149, 7, 47, 17},
    {-1, "IDC_STATIC", EControl::Label, "Configuration file:", 23, 14, 61, 8},
    {IDC_TESTMODE, "IDC_TESTMODE", EControl::CheckBox, "Test Mode", 311, 15, 49, 10},
};
// What is added once there is something to show, in dialog units: Open log at the end
// of the row of buttons; the list's heading and the list under the panel, with the
// panel's margins; the list takes whatever room the window gains.
constexpr SControlTemplate kOpenLog = {
    IDC_OPENLOG, "IDC_OPENLOG", EControl::Button, "Open log", 416, 7, 47, 17};
// Create job, while the configuration file is not there: between Test Mode and Open log.
constexpr SControlTemplate kCreateJob = {
    IDC_CREATEJOB, "IDC_CREATEJOB", EControl::Button, "Create job", 364, 7, 47, 17};
constexpr int kMarginX = 15;
constexpr int kMarginRight = kClientWidth - 463;
constexpr int kHeadingTop = 137;
constexpr int kHeadingHeight = 10;
constexpr int kListTop = 149;
constexpr int kMarginBottom = 7;
constexpr int kListHeight = 120;    // as the list first shows
constexpr int kMinListHeight = 40;  // the smallest the window may make it

// The first nMax bytes of strText, not cutting a UTF-8 character in two.
std::string CutToBytes(const std::string& strText, size_t nMax) {
  if (strText.size() <= nMax) return strText;
  size_t nEnd = nMax;
  while (nEnd > 0 && (static_cast<unsigned char>(strText[nEnd]) & 0xC0) == 0x80) --nEnd;
  return strText.substr(0, nEnd);
}

// Whether nothing is at strPath (a link that leads nowhere counts as nothing).
bool NothingAt(const std::string& strPath) {
  struct stat st {};
  return ::stat(strPath.c_str(), &st) != 0 && errno == ENOENT;
}

}  // namespace

QIcon LoadMainIcon() {
  QIcon icon;
  for (int nSize : {16, 32, 48, 64, 128, 256}) {
    icon.addFile(QStringLiteral(":/icons/%1/quillmere.png").arg(nSize), QSize(nSize, nSize));
  }
  return icon;
}

CStatusPanel::CStatusPanel(CQuillmereDlg& dlg, QWidget* pParent) : QWidget(pParent), m_dlg(dlg) {
  // Every paint covers the whole area.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void CStatusPanel::paintEvent(QPaintEvent* /*pEvent*/) {
  QPainter painter(this);
  m_dlg.DrawStatus(painter, rect());
}

CQuillmereDlg::CQuillmereDlg(IFileSystem& fs, IClock& clock)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      detail::SGuiHostHolder(*this),
      CQuillmereJob(m_guiHost, fs, clock),
      m_hIcon(LoadMainIcon()) {
  setObjectName(QStringLiteral("IDD_MAIN"));
  setWindowTitle(QStringLiteral("Quillmere"));
  setSizeGripEnabled(false);

  const SDialogUnits units = SDialogUnits::FromFont(font());
  m_sizeSeed = units.ToPixels(0, 0, kClientWidth, kClientHeight).size();
  setFixedSize(m_sizeSeed);

  QWidget* pPrevious = nullptr;
  for (const SControlTemplate& control : kControls) {
    QWidget* pWidget = nullptr;
    const QString strCaption = QString::fromLatin1(control.pszCaption);
    switch (control.eKind) {
      case EControl::Button:
      case EControl::DefaultButton: {
        auto* pButton = new QPushButton(strCaption, this);
        pButton->setAutoDefault(true);
        pButton->setDefault(control.eKind == EControl::DefaultButton);
        pWidget = pButton;
        break;
      }
      case EControl::EditBox:
        pWidget = new QLineEdit(this);
        break;
      case EControl::Panel:
        pWidget = new CStatusPanel(*this, this);
        pWidget->setFocusPolicy(Qt::NoFocus);
        break;
      case EControl::Label: {
        auto* pLabel = new QLabel(strCaption, this);
        pLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        pWidget = pLabel;
        break;
      }
      case EControl::CheckBox:
        pWidget = new QCheckBox(strCaption, this);
        break;
    }
    pWidget->setObjectName(QString::fromLatin1(control.pszName));
    pWidget->setProperty("controlId", control.nId);
    pWidget->setGeometry(units.ToPixels(control.x, control.y, control.cx, control.cy));
    if (pWidget->focusPolicy() != Qt::NoFocus) {
      if (pPrevious) setTabOrder(pPrevious, pWidget);
      pPrevious = pWidget;
    }
  }
  m_pRun = findChild<QPushButton*>(QStringLiteral("IDC_RUN"));
  m_pOk = findChild<QPushButton*>(QStringLiteral("IDOK"));
  m_pCfgFile = findChild<QLineEdit*>(QStringLiteral("IDC_CFGFILE"));
  m_pSelect = findChild<QPushButton*>(QStringLiteral("IDC_SELECT"));
  m_pStatus = findChild<CStatusPanel*>(QStringLiteral("IDC_STATUS"));
  m_pEdit = findChild<QPushButton*>(QStringLiteral("IDC_EDIT"));
  m_pTestMode = findChild<QCheckBox*>(QStringLiteral("IDC_TESTMODE"));

  connect(m_pRun, &QPushButton::clicked, this, [this] { OnRun(); });
  connect(m_pOk, &QPushButton::clicked, this, [this] { accept(); });
  connect(m_pSelect, &QPushButton::clicked, this, [this] { OnSelect(); });
  connect(m_pEdit, &QPushButton::clicked, this, [this] { OnEdit(); });
  auto* pHelp = new QShortcut(QKeySequence::HelpContents, this);
  connect(pHelp, &QShortcut::activated, this, [this] { OnHelp(); });

  m_pResultModel = new CResultListModel(m_guiHost.Results(), this);

  m_pTimerRefresh = new QTimer(this);
  m_pTimerRefresh->setObjectName(QString::number(TIMER_REFRESH));
  m_pTimerRefresh->setInterval(kRefreshMs);
  connect(m_pTimerRefresh, &QTimer::timeout, this, [this] { OnTimer(); });
}

CQuillmereDlg::~CQuillmereDlg() {
  // First, while the window that its question and close request go to still exists.
  m_version.StopUpdateCheck();
  // Normally ConfirmStop has waited already; never leave a worker on a destroyed job.
  if (m_bRunning) g_bStop = true;
  JoinWorker();
  OnDestroy();
  // They read the host's store, which goes before the window's children would.
  delete m_pResults;
  delete m_pResultModel;
}

int CQuillmereDlg::DoModal() {
  OnInitDialog();
  return exec();
}

bool CQuillmereDlg::OnInitDialog() {
  DoDataExchange(EExchange::ToControls);
  setWindowIcon(m_hIcon);
  // Errors are reported before the window is shown; a failing file starts nothing.
  if (LoadConfig() && m_bAutoRun) {
    m_bStartingAutoRun = true;
    OnRun();
    m_bStartingAutoRun = false;
  }
  OfferCreateJob();
  DoDataExchange(EExchange::ToControls);
  // After any automatic start.
  StartUpdateCheck();
  (m_pRun->isEnabled() ? m_pRun : m_pOk)->setFocus();
  return true;
}

void CQuillmereDlg::DoDataExchange(EExchange eDirection) {
  if (eDirection == EExchange::ToControls) {
    m_pCfgFile->setText(QFile::decodeName(m_strCfgFile.c_str()));
    m_pTestMode->setChecked(m_bTestMode);
  } else {
    m_strCfgFile = QFile::encodeName(m_pCfgFile->text()).toStdString();
    m_bTestMode = m_pTestMode->isChecked();
  }
}

void CQuillmereDlg::OnRun() {
  // The job holds one run: reloading would delete the pairs the worker is using.
  if (m_bRunning) return;
  JoinWorker();  // an earlier run's thread, past its last step
  DoDataExchange(EExchange::FromControls);
  const bool bLoaded = LoadConfig();
  OfferCreateJob();
  if (!bLoaded) return;
  // One run per job, whichever program runs it. A file system without locks runs the
  // job unprotected, as before there was a lock.
  if (const CSysError err = m_jobLock.Take(m_strCfgFile); CJobLock::IsBusy(err)) {
    CMessageBox::Show(this, {QCoreApplication::applicationName(),
                             QFile::decodeName(m_strCfgFile.c_str()) +
                                 QStringLiteral(" is in use by another run of this job.\n"
                                                "Nothing was started."),
                             EMsgIcon::Warning, EMsgButtons::Ok});
    return;
  }
  // The list starts afresh, and the log is rewritten: Open log waits for its end.
  m_pResultModel->BeginRun(m_bTestMode);
  RefreshResults();
  m_guiHost.BeginRun();
  m_bRunByAutoRun = m_bStartingAutoRun;
  if (m_pOpenLog) m_pOpenLog->hide();
  // Set before the thread starts, so a close in the meantime is asked about.
  m_bRunning = true;
  try {
    m_worker = std::thread(WorkerThreadProc, this);
    EnableRunControls(ERunControls::Locked);
  } catch (const std::system_error&) {
    m_bRunning = false;
    m_jobLock.Release();
  }
  m_pTimerRefresh->start();  // restarts an armed timer rather than adding one
}

void CQuillmereDlg::OnSelect() {
  DoDataExchange(EExchange::FromControls);
  const QString strInitial = QFile::decodeName(CutToBytes(m_strCfgFile, kMaxInitialName).c_str());
  const std::optional<QString> strChosen =
      CFileChooser::GetOpenFileName(this, strInitial, QStringLiteral("txt"));
  if (!strChosen) return;
  // Loaded at the next RUN, not now.
  m_strCfgFile = QFile::encodeName(*strChosen).toStdString();
  DoDataExchange(EExchange::ToControls);
}

void CQuillmereDlg::OnEdit() {
  // The path held, not what has been typed into the box since.
  if (m_strCfgFile.empty() || NothingAt(m_strCfgFile)) {
    OpenJobEditor();
    return;
  }
  // A file that cannot be read is named in a box with the reason, as before.
  if (::access(m_strCfgFile.c_str(), R_OK) != 0) {
    OpenForUser(m_strCfgFile);
    return;
  }
  // A desktop without a program for it leaves the job editor.
  if (!CShell::OpenDocument(m_strCfgFile)) OpenJobEditor();
}

void CQuillmereDlg::OpenJobEditor() {
  CJobEditor editor(m_strCfgFile, this);
  if (!editor.Open()) return;
  editor.exec();
  if (m_strCfgFile.empty() && !editor.Path().empty()) {
    m_strCfgFile = editor.Path();
    DoDataExchange(EExchange::ToControls);
  }
  OfferCreateJob();
}

void CQuillmereDlg::OfferCreateJob() {
  const bool bOffer = m_loadResult.eReason == EConfigReason::CannotOpen && !m_strCfgFile.empty() &&
                      NothingAt(m_strCfgFile);
  if (!bOffer) {
    if (m_pCreateJob) m_pCreateJob->hide();
    return;
  }
  if (!m_pCreateJob) {
    const SDialogUnits units = SDialogUnits::FromFont(font());
    m_pCreateJob = new QPushButton(QString::fromLatin1(kCreateJob.pszCaption), this);
    m_pCreateJob->setObjectName(QString::fromLatin1(kCreateJob.pszName));
    m_pCreateJob->setProperty("controlId", kCreateJob.nId);
    m_pCreateJob->setAutoDefault(true);
    m_pCreateJob->setGeometry(
        units.ToPixels(kCreateJob.x, kCreateJob.y, kCreateJob.cx, kCreateJob.cy));
    setTabOrder(m_pTestMode, m_pCreateJob);
    if (m_pOpenLog) setTabOrder(m_pCreateJob, m_pOpenLog);
    connect(m_pCreateJob, &QPushButton::clicked, this, [this] { OpenJobEditor(); });
  }
  m_pCreateJob->setToolTip(QStringLiteral("Make the job ") +
                           QFileInfo(QFile::decodeName(m_strCfgFile.c_str())).absoluteFilePath() +
                           QStringLiteral(" in the job editor"));
  m_pCreateJob->show();
}

bool CQuillmereDlg::OpenForUser(const std::string& strPath) {
  QString strWhy;
  if (CShell::OpenDocument(strPath, &strWhy)) return true;
  const QString strShown = QFileInfo(QFile::decodeName(strPath.c_str())).absoluteFilePath();
  CMessageBox::Show(
      this, {QCoreApplication::applicationName(),
             QStringLiteral("Can not open ") +
                 QString::fromUtf8(PrintablePath(QFile::encodeName(strShown).toStdString())) +
                 QLatin1Char('\n') + strWhy,
             EMsgIcon::Error, EMsgButtons::Ok});
  return false;
}

QString CQuillmereDlg::FindHelpPage(const QString& strProgramDir) {
  const QDir dirProgram(strProgramDir.isEmpty() ? QCoreApplication::applicationDirPath()
                                                : strProgramDir);
  const QString arrCandidates[] = {
      dirProgram.filePath(QStringLiteral("quillmere.html")),
      dirProgram.filePath(QStringLiteral(QUILLMERE_HELP_FROM_BIN "/quillmere.html")),
  };
  for (const QString& strPath : arrCandidates) {
    if (QFileInfo(strPath).isFile()) return QDir::cleanPath(strPath);
  }
  return QString();
}

void CQuillmereDlg::OnHelp() {
  const QString strPage = FindHelpPage();
  QString strProblem;
  QString strWhy;
  if (strPage.isEmpty()) {
    strProblem = QStringLiteral("Can not find the help page quillmere.html");
  } else if (!CShell::OpenDocument(QFile::encodeName(strPage).toStdString(), &strWhy)) {
    // Say where the page is, so it can be opened by hand.
    strProblem =
        QStringLiteral("Can not open the help page ") + strPage + QLatin1Char('\n') + strWhy;
  }
  if (!strProblem.isEmpty()) {
    CMessageBox::Show(
        this, {QCoreApplication::applicationName(), strProblem, EMsgIcon::Error, EMsgButtons::Ok});
  }
}

bool CQuillmereDlg::ConfirmStop() {
  // A close that arrives while the question is open waits for its answer.
  if (m_bAskingToStop) return false;
  if (m_bRunning) {
    m_bAskingToStop = true;
    // The program's own caption and text, misspelling included: users and their
    // scripts know the box by them.
    const EMsgAnswer eAnswer = CMessageBox::Show(
        this, {QStringLiteral("Warnibg"),
               QStringLiteral("Pellquist is running, are you sure you want to stop and exit ?"),
               EMsgIcon::Warning, EMsgButtons::YesNo});
    m_bAskingToStop = false;
    if (eAnswer != EMsgAnswer::Yes) return false;
    g_bStop = true;
    // No events are handled while waiting, so no handler runs again meanwhile. The
    // worker never waits for this thread once the stop is raised; the panel goes on
    // being painted.
    for (int nPolls = 1; m_bRunning; ++nPolls) {
      std::this_thread::sleep_for(kStopPoll);
      if (nPolls % (kRefreshMs / kStopPoll.count()) == 0) m_pStatus->repaint();
    }
    JoinWorker();
    // The log the run has shown, and no question box left behind.
    m_guiHost.DeliverRequests(CGuiHost::EDeliver::DocumentsOnly);
  }
  m_pTimerRefresh->stop();
  return true;
}

void CQuillmereDlg::OnOK() {
  if (!ConfirmStop()) return;
  DoDataExchange(EExchange::FromControls);
  QDialog::accept();
}

void CQuillmereDlg::OnCancel() {
  if (!ConfirmStop()) return;
  QDialog::reject();
}

void CQuillmereDlg::accept() { OnOK(); }

void CQuillmereDlg::reject() { OnCancel(); }

void CQuillmereDlg::closeEvent(QCloseEvent* pEvent) {
  if (!ConfirmStop()) {
    pEvent->ignore();
    return;
  }
  // As the window frame's close has always done: on to Cancel, which checks again.
  OnCancel();
  pEvent->accept();
}

void CQuillmereDlg::resizeEvent(QResizeEvent* pEvent) {
  QDialog::resizeEvent(pEvent);
  LayoutResults();
}

void CQuillmereDlg::OnTimer() {
  CheckRunEnded();
  m_guiHost.DeliverRequests();
  RefreshResults();
  m_pStatus->update();
}

void CQuillmereDlg::CheckRunEnded() {
  if (m_bRunning || !m_worker.joinable()) return;
  JoinWorker();
  EnableRunControls(ERunControls::Free);
  OnRunEnded();
}

void CQuillmereDlg::OnRunEnded() {
  RefreshResults();
  // Answered No to the log question: nothing ran, and no log was written.
  if (m_guiHost.RunDeclined()) return;
  if (m_bCreateLog || m_bLogIncomplete) ShowOpenLog(m_strLogFile);
  // Nobody may be looking: an unattended run that failed, or a window in the
  // background, tells the desktop.
  if ((m_bRunByAutoRun && m_nErrors > 0) || !isActiveWindow()) NotifyRunEnded();
}

void CQuillmereDlg::NotifyRunEnded() {
  const QString strJob = QFile::decodeName(m_strCfgFile.c_str());
  const bool bErrors = m_nErrors > 0;
  CDesktopNotifier::SNotification notification;
  notification.strSummary =
      (m_guiHost.Results().ListsAll() ? QStringLiteral("Test Mode: ") : QString()) +
      QFileInfo(strJob).fileName() +
      (bErrors ? QStringLiteral(" ended with errors") : QStringLiteral(" is done"));
  notification.strBody =
      QStringLiteral("Done: ") +
      QString::fromStdString(SummaryText(m_nFiles, m_nSelected, m_nDone, m_nErrors)).trimmed() +
      QLatin1Char('\n') +
      QString::fromUtf8(
          PrintablePath(QFile::encodeName(QFileInfo(strJob).absoluteFilePath()).toStdString()));
  notification.bUrgent = bErrors;
  CDesktopNotifier::Notify(notification);
}

void CQuillmereDlg::OnAutoExit() {
  // The run's end is taken in first, when the request comes before the tick that
  // would have seen it.
  CheckRunEnded();
  // An unattended run that failed must not look like one that worked.
  m_nExitStatus = m_nErrors > 0 ? 1 : 0;
  close();
}

void CQuillmereDlg::RefreshResults() {
  m_pResultModel->Refresh();
  if (!m_pResults && m_pResultModel->rowCount() > 0) ShowResults();
  if (!m_pResults) return;
  m_pResults->Refresh();
  m_pResultsHeading->setText(m_pResultModel->HeadingText());
}

void CQuillmereDlg::ShowResults() {
  m_pResultsHeading = new QLabel(this);
  m_pResultsHeading->setObjectName(QStringLiteral("IDC_RESULTS_HEADING"));
  m_pResultsHeading->setTextFormat(Qt::PlainText);
  m_pResults = new CResultView(*m_pResultModel, this);
  m_pResults->setObjectName(QStringLiteral("IDC_RESULTS"));
  m_pResults->setProperty("controlId", int(IDC_RESULTS));
  setTabOrder(m_pOpenLog ? static_cast<QWidget*>(m_pOpenLog) : m_pTestMode, m_pResults);
  connect(m_pResults, &CResultView::openFolderRequested, this,
          [this](int nRow) { OpenForUser(ContainingFolder(m_pResultModel->Row(nRow).strPath)); });
  // The window becomes resizable; the panel stays as it is, the list takes the room.
  const SDialogUnits units = SDialogUnits::FromFont(font());
  const int nMinExtra =
      units.ToPixels(0, 0, 0, kListTop - kClientHeight + kMinListHeight + kMarginBottom).height();
  const int nExtra =
      units.ToPixels(0, 0, 0, kListTop - kClientHeight + kListHeight + kMarginBottom).height();
  setMinimumSize(m_sizeSeed.width(), m_sizeSeed.height() + nMinExtra);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  resize(qMax(width(), m_sizeSeed.width()), m_sizeSeed.height() + nExtra);
  setSizeGripEnabled(true);
  LayoutResults();
  m_pResultsHeading->show();
  m_pResults->show();
}

void CQuillmereDlg::LayoutResults() {
  if (!m_pResults) return;
  const SDialogUnits units = SDialogUnits::FromFont(font());
  const QRect rcHeading = units.ToPixels(kMarginX, kHeadingTop, 0, kHeadingHeight);
  const QRect rcList = units.ToPixels(kMarginX, kListTop, 0, 0);
  const int nRight = width() - units.ToPixels(0, 0, kMarginRight, 0).width();
  const int nBottom = height() - units.ToPixels(0, 0, 0, kMarginBottom).height();
  m_pResultsHeading->setGeometry(rcHeading.left(), rcHeading.top(), nRight - rcHeading.left(),
                                 rcHeading.height());
  m_pResults->setGeometry(rcList.left(), rcList.top(), nRight - rcList.left(),
                          qMax(0, nBottom - rcList.top()));
}

void CQuillmereDlg::ShowOpenLog(const std::string& strLogFile) {
  m_strShownLog = strLogFile;
  if (!m_pOpenLog) {
    const SDialogUnits units = SDialogUnits::FromFont(font());
    m_pOpenLog = new QPushButton(QString::fromLatin1(kOpenLog.pszCaption), this);
    m_pOpenLog->setObjectName(QString::fromLatin1(kOpenLog.pszName));
    m_pOpenLog->setProperty("controlId", kOpenLog.nId);
    m_pOpenLog->setAutoDefault(true);
    m_pOpenLog->setGeometry(units.ToPixels(kOpenLog.x, kOpenLog.y, kOpenLog.cx, kOpenLog.cy));
    setTabOrder(m_pCreateJob ? static_cast<QWidget*>(m_pCreateJob) : m_pTestMode, m_pOpenLog);
    connect(m_pOpenLog, &QPushButton::clicked, this, [this] { OpenForUser(m_strShownLog); });
  }
  m_pOpenLog->setToolTip(QFileInfo(QFile::decodeName(strLogFile.c_str())).absoluteFilePath());
  m_pOpenLog->show();
}

void CQuillmereDlg::DrawStatus(QPainter& painter, const QRect& rcPanel) {
  PaintStatusView(painter, rcPanel, ComputeStatusView(TakeStatusSnapshot(*this, m_clock.Now())));
}

void CQuillmereDlg::OnFocusClose() { m_pOk->setFocus(); }

void CQuillmereDlg::OnDestroy() { FreeFolders(); }

void CQuillmereDlg::StartUpdateCheck() {
  std::string strServer = m_strUpdateServer;
  while (!strServer.empty() && strServer.back() == '/') strServer.pop_back();
  if (strServer.empty()) return;
  if (!m_pHttp) m_pHttp = std::make_shared<CCurlHttp>();
  if (!m_pProfile) m_pProfile = std::make_shared<CSettingsProfile>();
  // The system clock lives as long as the process; the check may outlive the window.
  std::shared_ptr<IClock> pClock(&SystemClock(), [](IClock*) {});
  m_version.StartUpdateCheck(strServer + kUpdateQueryPath, m_strUpdatePublicKey,
                             QCoreApplication::applicationName().toStdString(),
                             {m_pHttp, m_pProfile, std::move(pClock)}, m_updateHost);
}

void CQuillmereDlg::JoinWorker() {
  if (m_worker.joinable()) m_worker.join();
  m_jobLock.Release();
}

void CQuillmereDlg::EnableRunControls(ERunControls eState) {
  const bool bEnable = eState == ERunControls::Free;
  m_pRun->setEnabled(bEnable);
  m_pTestMode->setEnabled(bEnable);
}

}  // namespace quillmere
