// The main window on the offscreen platform: layout, run control, closing, the
// worker's question and the panel's colours. Message boxes, the file chooser and the
// desktop's "open" go through their test hooks, so nothing here waits for a person.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCheckBox>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include "app/QuillmereApp.h"
#include "app/QuillmereDlg.h"
#include "app/ResultListModel.h"
#include "app/ResultView.h"
#include "engine/Path.h"
#include "engine/QuillmereJob.h"
#include "platform/JobLock.h"
#include "platform/qt/DesktopNotifier.h"
#include "platform/qt/FileChooser.h"
#include "platform/qt/MessageBox.h"
#include "platform/qt/Shell.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/MemFileSystem.h"
#include "tests/support/StepClock.h"
#include "tests/support/TempDir.h"

namespace quillmere {
namespace {

using test::CScopedTempDir;

const char kStopQuestion[] = "Pellquist is running, are you sure you want to stop and exit ?";
const char kLogQuestion[] = "Can not create Log file continue ?";
const SFileTime kOld{1'600'000'000, 0};

// An in-memory file system whose copies hold until the test opens the gate; a copy
// waiting at the gate keeps reporting progress, so a stop cancels it.
class CGateFileSystem : public test::CMemFileSystem {
 public:
  CSysError CopyFile(const std::string& strSrc, const std::string& strRoot,
                     const std::string& strDst, CopyProgressRoutine pfnProgress,
                     void* pData) override {
    m_bCopying = true;
    while (!m_bOpen) {
      if (pfnProgress(1, 0, pData) == ECopyAnswer::Cancel) {
        if (m_onCancel) m_onCancel();
        return CSysError::FromCode(ECANCELED);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return CMemFileSystem::CopyFile(strSrc, strRoot, strDst, pfnProgress, pData);
  }

  std::atomic<bool> m_bOpen{false};
  std::atomic<bool> m_bCopying{false};
  std::function<void()> m_onCancel;  // runs on the worker; set before the run
};

template <typename T>
T* Control(const CQuillmereDlg& dlg, const char* pszName) {
  T* pControl = dlg.findChild<T*>(QString::fromLatin1(pszName));
  if (!pControl) qFatal("no control %s", pszName);
  return pControl;
}

QTimer* RefreshTimer(const CQuillmereDlg& dlg) {
  return dlg.findChild<QTimer*>(QString::number(TIMER_REFRESH));
}

// Counts the paint events of a widget.
class CPaintCounter : public QObject {
 public:
  explicit CPaintCounter(QWidget* pWidget) { pWidget->installEventFilter(this); }
  int Count() const { return m_nPaints; }

 protected:
  bool eventFilter(QObject* /*pWatched*/, QEvent* pEvent) override {
    if (pEvent->type() == QEvent::Paint) ++m_nPaints;
    return false;
  }

 private:
  int m_nPaints = 0;
};

// The visible box of the window with this text, if any.
QMessageBox* OpenBox(const CQuillmereDlg& dlg, const char* pszText) {
  for (QMessageBox* pBox : dlg.findChildren<QMessageBox*>()) {
    if (pBox->isVisible() && pBox->text() == QString::fromLatin1(pszText)) return pBox;
  }
  return nullptr;
}

// The window's results list, which exists only once a run has listed something.
CResultView* Results(const CQuillmereDlg& dlg) {
  return dlg.findChild<CResultView*>(QStringLiteral("IDC_RESULTS"));
}

// Each row of the list as "KIND|PATH|REASON".
QStringList ListedRows(const CQuillmereDlg& dlg) {
  QStringList arrRows;
  const CResultView* pView = Results(dlg);
  if (!pView) return arrRows;
  const QAbstractItemModel* pModel = pView->model();
  for (int nRow = 0; nRow < pModel->rowCount(); ++nRow) {
    QStringList arrCells;
    for (int nColumn = 0; nColumn < pModel->columnCount(); ++nColumn) {
      arrCells << pModel->data(pModel->index(nRow, nColumn)).toString();
    }
    arrRows << arrCells.join(QLatin1Char('|'));
  }
  return arrRows;
}

// A log's lines without the headings and the summary, ERROR entries as
// "ERROR|PATH|REASON", so they compare with the list's rows.
QStringList LoggedRows(const std::string& strLog, const QString& strFolderKind,
                       const QString& strFileKind) {
  QStringList arrRows;
  const QStringList arrLines = QString::fromUtf8(strLog).split(QStringLiteral("\r\n"));
  bool bFolders = false;
  for (int i = 0; i < arrLines.size(); ++i) {
    const QString& strLine = arrLines[i];
    if (strLine.isEmpty() || strLine.startsWith(QStringLiteral("Files-"))) continue;
    if (strLine.startsWith(QStringLiteral("-----------------------------"))) {
      bFolders = strLine.contains(QStringLiteral("Create Folders:"));
      continue;
    }
    if (strLine.startsWith(QStringLiteral("----------------ERROR: "))) {
      const QString strPath = arrLines.value(i + 1).mid(QStringLiteral("     PATH=").size());
      arrRows << QStringLiteral("ERROR|") + strPath + QLatin1Char('|') +
                     strLine.mid(QStringLiteral("----------------ERROR: ").size());
      ++i;
      continue;
    }
    arrRows << (bFolders ? strFolderKind : strFileKind) + QLatin1Char('|') + strLine +
                   QLatin1Char('|');
  }
  return arrRows;
}

// A double-click on row nRow of the list, as the desktop delivers it: a click, then
// the second press.
void DoubleClick(CResultView* pList, int nRow) {
  const QPoint ptRow = pList->visualRect(pList->model()->index(nRow, 1)).center();
  QTest::mouseClick(pList->viewport(), Qt::LeftButton, {}, ptRow);
  QTest::mouseDClick(pList->viewport(), Qt::LeftButton, {}, ptRow);
}

// Waits until the run has ended and the window has taken its end in.
bool WaitForRunEnd(const CQuillmereDlg& dlg) {
  return QTest::qWaitFor([&dlg] {
    return dlg.m_nPhase == PHASE_DONE && !dlg.m_bRunning &&
           Control<QPushButton>(dlg, "IDC_RUN")->isEnabled();
  });
}

// Three files whose older copies in the destination cannot be replaced (read-only,
// while their sources are not: refused even for root), one of them with a line break
// in its name, and one that copies. Returns the three destination paths.
std::vector<std::string> MakeThreeFailingFiles(const CScopedTempDir& dir) {
  ::mkdir(dir.Sub("src").c_str(), 0777);
  ::mkdir(dir.Sub("dst").c_str(), 0777);
  std::vector<std::string> arrFailing;
  for (const char* pszName : {"a.txt", "new\nline.txt", "c.txt"}) {
    test::WriteFile(dir.Sub("dst/") + pszName, "old");
    test::SetTimes(dir.Sub("dst/") + pszName, 1'600'000'000);
    ::chmod((dir.Sub("dst/") + pszName).c_str(), 0444);
    test::WriteFile(dir.Sub("src/") + pszName, "new");
    arrFailing.push_back(dir.Sub("dst/") + pszName);
  }
  test::WriteFile(dir.Sub("src/ok.txt"), "fine");
  return arrFailing;
}

// A window over the gate file system, with one pair /src -> /dst holding one file, and
// a configuration file that names the pair after strOptions.
struct SGateWindow {
  explicit SGateWindow(const std::string& strOptions = std::string()) {
    fs.AddFile("/src/a.txt", "hello", kOld);
    fs.AddFolder("/dst");
    dlg.m_strCfgFile = dir.Sub("QuillmereCfg.txt");
    test::WriteFile(dlg.m_strCfgFile, strOptions + "COPYFROM=/src\r\nCOPYTO=/dst\r\n");
  }

  CScopedTempDir dir;
  test::CStepClock clock;
  CGateFileSystem fs;
  CQuillmereDlg dlg{fs, clock};
};

class TestQuillmereDlg : public QObject {
  Q_OBJECT

 private:
  std::vector<CMessageBox::SBox> m_arrBoxes;
  std::vector<QString> m_arrOpened;
  bool m_bDesktopOpens = true;  // what the desktop answers when asked to open a file
  std::vector<CDesktopNotifier::SNotification> m_arrNotifications;

  int BoxesWithText(const char* pszText) const {
    int n = 0;
    for (const CMessageBox::SBox& box : m_arrBoxes) n += box.strText == QLatin1String(pszText);
    return n;
  }

 private slots:
  void init() {
    g_bStop = false;
    m_arrBoxes.clear();
    m_arrOpened.clear();
    CMessageBox::Reset();
    CMessageBox::SetObserver([this](const CMessageBox::SBox& box) { m_arrBoxes.push_back(box); });
    CFileChooser::Reset();
    CShell::SetOpenHook([this](const QString& strPath) {
      m_arrOpened.push_back(strPath);
      return m_bDesktopOpens;
    });
    m_bDesktopOpens = true;
    m_arrNotifications.clear();
    CDesktopNotifier::SetHook([this](const CDesktopNotifier::SNotification& notification) {
      m_arrNotifications.push_back(notification);
    });
  }

  void layout() {
    SGateWindow window;
    CQuillmereDlg& dlg = window.dlg;
    dlg.OnInitDialog();
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));

    QCOMPARE(dlg.windowTitle(), QStringLiteral("Quillmere"));
    QCOMPARE(dlg.minimumSize(), dlg.maximumSize());
    QVERIFY(!(dlg.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));

    struct SExpected {
      const char* pszName;
      int nId;
      const char* pszCaption;
    };
    const SExpected kExpected[] = {
        {"IDC_RUN", 1000, "RUN"},
        {"IDOK", 1, "Close"},
        {"IDC_SELECT", 1002, "Select"},
        {"IDC_EDIT", 1004, "Edit"},
        {"IDC_TESTMODE", 1006, "Test Mode"},
    };
    for (const SExpected& control : kExpected) {
      auto* pButton = Control<QAbstractButton>(dlg, control.pszName);
      QCOMPARE(pButton->property("controlId").toInt(), control.nId);
      QCOMPARE(pButton->text(), QString::fromLatin1(control.pszCaption));
    }
    QCOMPARE(Control<QLineEdit>(dlg, "IDC_CFGFILE")->property("controlId").toInt(), 1001);
    QCOMPARE(Control<QWidget>(dlg, "IDC_STATUS")->property("controlId").toInt(), 1003);
    QVERIFY(dlg.findChild<QLabel*>(QStringLiteral("IDC_STATIC")) != nullptr);

    // Tab order, and the focus on RUN at the start.
    QCOMPARE(dlg.focusWidget(), Control<QWidget>(dlg, "IDC_RUN"));
    QStringList arrOrder;
    QWidget* pWidget = Control<QWidget>(dlg, "IDC_RUN");
    do {
      if (pWidget->focusPolicy() & Qt::TabFocus) arrOrder << pWidget->objectName();
      pWidget = pWidget->nextInFocusChain();
    } while (pWidget != Control<QWidget>(dlg, "IDC_RUN"));
    QCOMPARE(arrOrder, (QStringList{"IDC_RUN", "IDOK", "IDC_CFGFILE", "IDC_SELECT", "IDC_EDIT",
                                    "IDC_TESTMODE"}));
    // Close is the default button wherever the focus is not on another button.
    Control<QWidget>(dlg, "IDC_CFGFILE")->setFocus();
    QVERIFY(Control<QPushButton>(dlg, "IDOK")->isDefault());

    // Geometry: one row of buttons, the box and the panel below it at the same width,
    // the window's proportions, and room for the panel's six lines.
    const QRect rcSelect = Control<QWidget>(dlg, "IDC_SELECT")->geometry();
    const QRect rcEdit = Control<QWidget>(dlg, "IDC_EDIT")->geometry();
    const QRect rcRun = Control<QWidget>(dlg, "IDC_RUN")->geometry();
    const QRect rcOk = Control<QWidget>(dlg, "IDOK")->geometry();
    const QRect rcBox = Control<QWidget>(dlg, "IDC_CFGFILE")->geometry();
    const QRect rcStatus = Control<QWidget>(dlg, "IDC_STATUS")->geometry();
    const QRect rcLabel = dlg.findChild<QLabel*>(QStringLiteral("IDC_STATIC"))->geometry();
    const QRect rcTest = Control<QWidget>(dlg, "IDC_TESTMODE")->geometry();
    // Edges are rounded one by one, so equal widths may differ by a pixel.
    for (const QRect& rc : {rcEdit, rcRun, rcOk}) {
      QCOMPARE(rc.top(), rcSelect.top());
      QCOMPARE(rc.height(), rcSelect.height());
    }
    QVERIFY(qAbs(rcEdit.width() - rcSelect.width()) <= 1);
    QVERIFY(qAbs(rcRun.width() - rcSelect.width()) <= 1);
    QVERIFY(rcOk.width() <= rcRun.width());  // one unit narrower
    QVERIFY(rcLabel.right() < rcSelect.left());
    QVERIFY(rcSelect.right() < rcEdit.left() && rcEdit.right() < rcRun.left());
    QVERIFY(rcRun.right() < rcOk.left() && rcOk.right() < rcTest.left());
    QVERIFY(rcSelect.bottom() < rcBox.top() && rcBox.bottom() < rcStatus.top());
    QCOMPARE(rcBox.left(), rcStatus.left());
    QCOMPARE(rcBox.right(), rcStatus.right());
    QVERIFY(rcStatus.height() >= 6 * 20);
    for (const QRect& rc : {rcSelect, rcEdit, rcRun, rcOk, rcBox, rcStatus, rcLabel, rcTest}) {
      QVERIFY(dlg.rect().contains(rc));
    }
    const double dAspect = double(dlg.width()) / dlg.height();
    QVERIFY(qAbs(dAspect - 471.0 / 138.0) < 0.1);
    // Nothing of what a run may add is there yet.
    QCOMPARE(Results(dlg), nullptr);
    QCOMPARE(dlg.findChild<QWidget*>(QStringLiteral("IDC_OPENLOG")), nullptr);
    QCOMPARE(dlg.findChild<QWidget*>(QStringLiteral("IDC_RESULTS_HEADING")), nullptr);
    QCOMPARE(dlg.findChild<QWidget*>(QStringLiteral("IDC_CREATEJOB")), nullptr);
  }

  void failingConfigurationStartsNothing() {
    CScopedTempDir dir;
    CQuillmereDlg dlg;
    dlg.m_strCfgFile = dir.Sub("missing.txt");
    CMessageBox::SetNextAnswer(EMsgAnswer::Ok);
    dlg.OnInitDialog();
    dlg.show();
    CMessageBox::SetNextAnswer(EMsgAnswer::Ok);
    QTest::mouseClick(Control<QPushButton>(dlg, "IDC_RUN"), Qt::LeftButton);

    QCOMPARE(BoxesWithText("Can not open config file"), 2);
    QCOMPARE(m_arrBoxes.back().strCaption, QCoreApplication::applicationName());
    QVERIFY(!dlg.m_bRunning);
    QVERIFY(!RefreshTimer(dlg)->isActive());
    QVERIFY(Control<QPushButton>(dlg, "IDC_RUN")->isEnabled());
    QCOMPARE(dlg.m_nPhase.load(), int(PHASE_IDLE));
  }

  void runEndsInSummary_data() {
    QTest::addColumn<bool>("bMissingSource");
    QTest::addColumn<QRgb>("rgbSummary");
    QTest::newRow("no errors: green") << false << qRgb(0, 128, 0);
    QTest::newRow("missing source: dark red") << true << qRgb(160, 0, 0);
  }
  void runEndsInSummary() {
    QFETCH(bool, bMissingSource);
    QFETCH(QRgb, rgbSummary);
    CScopedTempDir dir;
    ::mkdir(dir.Sub("src").c_str(), 0777);
    ::mkdir(dir.Sub("dst").c_str(), 0777);
    test::WriteFile(dir.Sub("src/a.txt"), "alpha");
    test::WriteFile(dir.Sub("src/b.txt"), "beta");
    const std::string strSource = bMissingSource ? dir.Sub("nowhere") : dir.Sub("src");
    CQuillmereDlg dlg;
    dlg.m_strCfgFile = dir.Sub("QuillmereCfg.txt");
    test::WriteFile(dlg.m_strCfgFile,
                    "COPYFROM=" + strSource + "\nCOPYTO=" + dir.Sub("dst") + "\n");
    dlg.OnInitDialog();
    dlg.show();
    auto* pRun = Control<QPushButton>(dlg, "IDC_RUN");

    // Twice: the second run reloads the file and counts afresh.
    for (int nRun = 1; nRun <= 2; ++nRun) {
      QTest::mouseClick(pRun, Qt::LeftButton);
      QVERIFY(RefreshTimer(dlg)->isActive());
      QTRY_VERIFY(dlg.m_nPhase == PHASE_DONE && pRun->isEnabled());
      QCOMPARE(dlg.m_nFiles.load(), bMissingSource ? 0 : 2);
      QCOMPARE(dlg.m_nErrors.load(), bMissingSource ? 1 : 0);
    }
    QTRY_COMPARE(dlg.focusWidget(), Control<QWidget>(dlg, "IDOK"));
    if (!bMissingSource) QCOMPARE(test::ReadFile(dir.Sub("dst/b.txt")), std::string("beta"));
    // Somebody is looking at the window: the desktop is not told.
    QVERIFY(dlg.isActiveWindow());
    QVERIFY(m_arrNotifications.empty());

    const QImage image = Control<QWidget>(dlg, "IDC_STATUS")->grab().toImage();
    const QRgb rgbOther = rgbSummary == qRgb(0, 128, 0) ? qRgb(160, 0, 0) : qRgb(0, 128, 0);
    int nSummary = 0;
    int nOther = 0;
    for (int y = 0; y < 20; ++y) {
      for (int x = 0; x < image.width(); ++x) {
        nSummary += image.pixel(x, y) == rgbSummary;
        nOther += image.pixel(x, y) == rgbOther;
      }
    }
    QVERIFY(nSummary > 100);
    QCOMPARE(nOther, 0);
    QCOMPARE(image.pixel(image.width() - 1, 10), qRgb(192, 192, 192));
    for (int y = 20; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) QCOMPARE(image.pixel(x, y), qRgb(192, 192, 192));
    }
  }

  // Another program running the same job keeps RUN from starting anything; once that
  // program is killed, RUN works. The window holds the lock for exactly its own run.
  void secondRunOfTheSameJobStartsNothing() {
    SGateWindow window;
    CQuillmereDlg& dlg = window.dlg;
    CGateFileSystem& fs = window.fs;
    const std::string strCfg = dlg.m_strCfgFile;
    dlg.OnInitDialog();
    dlg.show();
    auto* pRun = Control<QPushButton>(dlg, "IDC_RUN");

    const pid_t pid = test::StartLockHolder(strCfg);
    QVERIFY(pid > 0);
    CMessageBox::SetNextAnswer(EMsgAnswer::Ok);
    QTest::mouseClick(pRun, Qt::LeftButton);
    QCOMPARE(m_arrBoxes.size(), size_t(1));
    QCOMPARE(m_arrBoxes[0].strText,
             QString::fromStdString(strCfg) +
                 QStringLiteral(" is in use by another run of this job.\nNothing was started."));
    QCOMPARE(m_arrBoxes[0].strCaption, QCoreApplication::applicationName());
    QVERIFY(!dlg.m_bRunning);
    QVERIFY(pRun->isEnabled());
    QCOMPARE(dlg.m_nPhase.load(), int(PHASE_IDLE));
    QVERIFY(!fs.Exists("/dst/a.txt"));

    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    QTest::mouseClick(pRun, Qt::LeftButton);
    QTRY_VERIFY(fs.m_bCopying);
    CJobLock probe;
    QVERIFY(CJobLock::IsBusy(probe.Take(strCfg)));
    fs.m_bOpen = true;
    QTRY_VERIFY(dlg.m_nPhase == PHASE_DONE && pRun->isEnabled());
    QVERIFY(fs.Exists("/dst/a.txt"));
    QVERIFY(probe.Take(strCfg).Ok());
    QCOMPARE(m_arrBoxes.size(), size_t(1));
  }

  void closeDuringRunAnsweredNo() {
    SGateWindow window;
    CQuillmereDlg& dlg = window.dlg;
    CGateFileSystem& fs = window.fs;
    dlg.OnInitDialog();
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QTest::mouseClick(Control<QPushButton>(dlg, "IDC_RUN"), Qt::LeftButton);
    QVERIFY(!Control<QWidget>(dlg, "IDC_RUN")->isEnabled());
    QVERIFY(!Control<QWidget>(dlg, "IDC_TESTMODE")->isEnabled());
    QTRY_VERIFY(fs.m_bCopying);
    // The refresh timer repaints the panel while nothing else happens to the window.
    const CPaintCounter paints(Control<QWidget>(dlg, "IDC_STATUS"));
    QTRY_VERIFY(paints.Count() >= 3);

    CMessageBox::SetNextAnswer(EMsgAnswer::No);
    dlg.close();
    QCOMPARE(BoxesWithText(kStopQuestion), 1);
    QCOMPARE(m_arrBoxes.back().strCaption, QStringLiteral("Warnibg"));
    QCOMPARE(m_arrBoxes.back().eIcon, EMsgIcon::Warning);
    QVERIFY(dlg.isVisible());
    QVERIFY(dlg.m_bRunning);
    QVERIFY(RefreshTimer(dlg)->isActive());

    // The run goes on to its normal end; the window stays.
    fs.m_bOpen = true;
    QTRY_VERIFY(dlg.m_nPhase == PHASE_DONE && !dlg.m_bRunning);
    QCOMPARE(dlg.m_nDone.load(), 1);
    QVERIFY(fs.Exists("/dst/a.txt"));
    QTest::qWait(150);
    QVERIFY(dlg.isVisible());

    // Closing now asks nothing.
    dlg.close();
    QCOMPARE(BoxesWithText(kStopQuestion), 1);
    QVERIFY(!dlg.isVisible());
  }

  void closeDuringRunAnsweredYes_data() {
    QTest::addColumn<QString>("strHow");
    QTest::addColumn<int>("nResult");
    QTest::newRow("title-bar close") << "close" << int(QDialog::Rejected);
    QTest::newRow("Escape") << "escape" << int(QDialog::Rejected);
    QTest::newRow("Close button") << "button" << int(QDialog::Accepted);
  }
  void closeDuringRunAnsweredYes() {
    QFETCH(QString, strHow);
    QFETCH(int, nResult);
    SGateWindow window;
    CQuillmereDlg& dlg = window.dlg;
    CGateFileSystem& fs = window.fs;
    // Whether the pairs were still there when the worker saw the stop.
    std::atomic<bool> bPairsAtStop{false};
    fs.m_onCancel = [&] { bPairsAtStop = !dlg.m_arrFolders.empty() && dlg.m_pCurFolder; };
    dlg.OnInitDialog();
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QTest::mouseClick(Control<QPushButton>(dlg, "IDC_RUN"), Qt::LeftButton);
    QTRY_VERIFY(fs.m_bCopying);

    CMessageBox::SetNextAnswer(EMsgAnswer::Yes);
    if (strHow == "close") {
      dlg.close();
    } else if (strHow == "escape") {
      QTest::keyClick(&dlg, Qt::Key_Escape);
    } else {
      QTest::mouseClick(Control<QPushButton>(dlg, "IDOK"), Qt::LeftButton);
    }

    // Asked once: the second pass through the stop check asks nothing.
    QCOMPARE(BoxesWithText(kStopQuestion), 1);
    QVERIFY(!dlg.m_bRunning);
    QVERIFY(!dlg.isVisible());
    QCOMPARE(dlg.result(), nResult);
    QVERIFY(!RefreshTimer(dlg)->isActive());
    QVERIFY(bPairsAtStop);
    QVERIFY(!fs.Exists("/dst/a.txt"));
    QCOMPARE(dlg.m_nPhase.load(), int(PHASE_DONE));
  }

  void logQuestion_data() {
    QTest::addColumn<QString>("strEnd");
    QTest::newRow("answered Yes: runs without a log") << "yes";
    QTest::newRow("answered No: nothing runs") << "no";
    QTest::newRow("stop while the worker waits") << "stop";
  }
  void logQuestion() {
    QFETCH(QString, strEnd);
    SGateWindow window("CREATELOG=TRUE\r\nLOGFILE=no/such/folder/log.txt\r\n");
    CQuillmereDlg& dlg = window.dlg;
    CGateFileSystem& fs = window.fs;
    fs.m_bOpen = true;
    dlg.OnInitDialog();
    dlg.show();
    QTest::mouseClick(Control<QPushButton>(dlg, "IDC_RUN"), Qt::LeftButton);
    // A real box this time: the worker waits for it.
    QTRY_VERIFY(OpenBox(dlg, kLogQuestion) != nullptr);
    QMessageBox* pBox = OpenBox(dlg, kLogQuestion);
    QCOMPARE(pBox->windowTitle(), QCoreApplication::applicationName());
    QVERIFY(dlg.m_bRunning);

    if (strEnd == "yes") {
      QTest::mouseClick(pBox->button(QMessageBox::Yes), Qt::LeftButton);
      QTRY_VERIFY(dlg.m_nPhase == PHASE_DONE && !dlg.m_bRunning);
      QVERIFY(fs.Exists("/dst/a.txt"));
      QVERIFY(dlg.isVisible());
    } else if (strEnd == "no") {
      QTest::mouseClick(pBox->button(QMessageBox::No), Qt::LeftButton);
      QTRY_VERIFY(!dlg.m_bRunning);
      QCOMPARE(dlg.m_nPhase.load(), int(PHASE_IDLE));
      QVERIFY(!fs.Exists("/dst/a.txt"));
      QTest::qWait(150);
      QVERIFY(dlg.isVisible());
    } else {
      // The stop must not wait for the question: the worker gives it up.
      CMessageBox::SetNextAnswer(EMsgAnswer::Yes);
      dlg.close();
      QVERIFY(!dlg.m_bRunning);
      QVERIFY(!dlg.isVisible());
      QTRY_VERIFY(OpenBox(dlg, kLogQuestion) == nullptr);
      QVERIFY(!fs.Exists("/dst/a.txt"));
      QCOMPARE(dlg.m_nPhase.load(), int(PHASE_IDLE));
    }
    QCOMPARE(BoxesWithText(kLogQuestion), 1);
  }

  void autoRunAndAutoExitCloseByThemselves() {
    SGateWindow window("AUTORUN=TRUE\r\nAUTOEXIT=TRUE\r\n");
    CQuillmereDlg& dlg = window.dlg;
    CGateFileSystem& fs = window.fs;
    fs.m_bOpen = true;
    // Ends a window that does not close by itself, so the failure is reported.
    QTimer::singleShot(30000, &dlg, [&dlg] { dlg.done(99); });
    const int nResult = dlg.DoModal();
    QCOMPARE(nResult, int(QDialog::Rejected));
    QVERIFY(fs.Exists("/dst/a.txt"));
    QVERIFY(m_arrBoxes.empty());
  }

  // The real program, unattended and without a display, on a configuration whose path has
  // a blank in it: its exit status says whether the run counted errors, with or without
  // a session bus to tell the desktop, and a bus that never answers holds it up for a
  // few seconds at most (a wait for that bus would last a minute).
  void unattendedProgramExitStatus_data() {
    QTest::addColumn<bool>("bErrors");
    QTest::addColumn<QString>("strBus");
    QTest::newRow("no errors: 0") << false << "none";
    QTest::newRow("errors: 1") << true << "none";
    QTest::newRow("errors, a bus that never answers: 1") << true << "silent";
  }
  void unattendedProgramExitStatus() {
    QFETCH(bool, bErrors);
    QFETCH(QString, strBus);
    CScopedTempDir dir;
    ::mkdir(dir.Sub("my jobs").c_str(), 0777);
    ::mkdir(dir.Sub("src").c_str(), 0777);
    ::mkdir(dir.Sub("dst").c_str(), 0777);
    test::WriteFile(dir.Sub("src/a.txt"), "alpha");
    const std::string strCfg = dir.Sub("my jobs/job.txt");
    test::WriteFile(
        strCfg,
        "AUTORUN=TRUE\nAUTOEXIT=TRUE\nCREATELOG=TRUE\nLOGFILE=" + dir.Sub("log.txt") +
            "\nCOPYFROM=" + dir.Sub("src") + "\nCOPYTO=" + dir.Sub("dst") + "\n" +
            (bErrors ? "COPYFROM=" + dir.Sub("nowhere") + "\nCOPYTO=" + dir.Sub("dst") + "\n"
                     : std::string()));
    // A bus that takes connections and never says a word.
    const std::string strBusPath = dir.Sub("bus");
    const int nBus = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(nBus >= 0);
    struct SCloser {
      int nFd;
      ~SCloser() { ::close(nFd); }
    } closeBus{nBus};
    if (strBus == "silent") {
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      QVERIFY(strBusPath.size() < sizeof address.sun_path);
      std::copy(strBusPath.begin(), strBusPath.end(), address.sun_path);
      QVERIFY(::bind(nBus, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0);
      QVERIFY(::listen(nBus, 16) == 0);
    }
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Qt's own option is taken out of the command line before the path is read from it.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(dir.Sub("config")));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + QString::fromStdString(strBusPath));
    process.setProcessEnvironment(env);
    process.start(
        QStringLiteral(QUILLMERE_APP_PATH),
        {QStringLiteral("-platform"), QStringLiteral("offscreen"), QString::fromStdString(strCfg)});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), bErrors ? 1 : 0);
    QCOMPARE(test::ReadFile(dir.Sub("dst/a.txt")), std::string("alpha"));
    const std::string strSummary =
        bErrors ? "Files-1 Selected-1 Done-1 Errors-1 " : "Files-1 Selected-1 Done-1 Errors-0 ";
    QVERIFY(test::ReadFile(dir.Sub("log.txt")).find(strSummary) != std::string::npos);
  }

  void commandLine_data() {
    QTest::addColumn<QStringList>("arrArgs");
    QTest::addColumn<QString>("strPath");
    QTest::newRow("none") << QStringList{} << "";
    QTest::newRow("one path") << QStringList{"job.txt"} << "job.txt";
    QTest::newRow("a path split at its blanks")
        << QStringList{"My", "Jobs/a.txt"} << "My Jobs/a.txt";
    QTest::newRow("quotes stay") << QStringList{"\"a b.txt\""} << "\"a b.txt\"";
    QTest::newRow("trailing blank kept") << QStringList{"a.txt "} << "a.txt ";
  }
  void commandLine() {
    QFETCH(QStringList, arrArgs);
    QFETCH(QString, strPath);
    std::vector<QByteArray> arrBytes{QByteArray("quillmere")};
    for (const QString& strArg : arrArgs) arrBytes.push_back(strArg.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& bytes : arrBytes) argv.push_back(bytes.data());
    QCOMPARE(QString::fromStdString(CommandLineConfigPath(int(argv.size()), argv.data())), strPath);
    QCOMPARE(ApplicationNameOf(QStringLiteral("/opt/tools/quillmere")),
             QStringLiteral("quillmere"));
    QCOMPARE(ApplicationNameOf(QStringLiteral("/opt/tools/quillmere.bin")),
             QStringLiteral("quillmere"));
  }

  void infoRequest() {
    struct SRow {
      std::vector<std::string> arrArgs;
      EInfoRequest eExpected;
    };
    const SRow kRows[] = {
        {{"--help"}, EInfoRequest::Help},
        {{"--version"}, EInfoRequest::Version},
        {{}, EInfoRequest::None},
        {{"--help", "me.txt"}, EInfoRequest::None},  // a path with blanks
        {{"-h"}, EInfoRequest::None},
        {{"--version "}, EInfoRequest::None},
    };
    for (const SRow& row : kRows) {
      std::vector<std::string> arrCopies = row.arrArgs;
      std::string strProgram = "quillmere";
      std::vector<char*> argv = {strProgram.data()};
      for (std::string& str : arrCopies) argv.push_back(str.data());
      QCOMPARE(InfoRequest(int(argv.size()), argv.data()), row.eExpected);
    }
  }

  // The real program answers --help and --version without a display and opens nothing.
  void helpAndVersionNeedNoDisplay() {
    struct SRow {
      const char* pszArg;
      QString strStart;
    };
    const SRow kRows[] = {
        {"--help", QStringLiteral("Usage: quillmere [CONFIG | NAME]\n")},
        {"--version", QStringLiteral("quillmere " QUILLMERE_PROJECT_VERSION "\n")},
    };
    for (const SRow& row : kRows) {
      QProcess process;
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      for (const char* pszName : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        env.remove(QString::fromLatin1(pszName));
      }
      process.setProcessEnvironment(env);
      process.start(QStringLiteral(QUILLMERE_APP_PATH), {QString::fromLatin1(row.pszArg)});
      QVERIFY(process.waitForFinished(30000));
      QCOMPARE(process.exitStatus(), QProcess::NormalExit);
      QCOMPARE(process.exitCode(), 0);
      const QString strOut = QString::fromUtf8(process.readAllStandardOutput());
      QVERIFY2(strOut.startsWith(row.strStart), qPrintable(strOut));
      QCOMPARE(process.readAllStandardError(), QByteArray());
    }
  }

  // Installed, the page lies in the program's data folder, which minimal installs keep.
  void helpPageFoundWhereItIsInstalled() {
    CScopedTempDir dir;
    for (const char* pszFolder : {"bin", "share", "share/quillmere", "share/doc"}) {
      QVERIFY(::mkdir(dir.Sub(pszFolder).c_str(), 0777) == 0);
    }
    const QString strBin = QString::fromStdString(dir.Sub("bin"));
    QCOMPARE(CQuillmereDlg::FindHelpPage(strBin), QString());
    test::WriteFile(dir.Sub("share/quillmere/quillmere.html"), "<html></html>");
    QCOMPARE(CQuillmereDlg::FindHelpPage(strBin),
             QString::fromStdString(dir.Sub("share/quillmere/quillmere.html")));
    // Beside the program (a build tree) comes first.
    test::WriteFile(dir.Sub("bin/quillmere.html"), "<html></html>");
    QCOMPARE(CQuillmereDlg::FindHelpPage(strBin),
             QString::fromStdString(dir.Sub("bin/quillmere.html")));
  }

  void selectAndEdit() {
    CScopedTempDir dir;
    CQuillmereDlg dlg;
    auto* pBox = Control<QLineEdit>(dlg, "IDC_CFGFILE");
    dlg.DoDataExchange(CQuillmereDlg::EExchange::ToControls);
    QCOMPARE(pBox->text(), QStringLiteral("QuillmereCfg.txt"));  // the default
    test::WriteFile(dir.Sub("held.txt"), "");
    test::WriteFile(dir.Sub("typed.txt"), "");
    dlg.m_strCfgFile = dir.Sub("held.txt");
    dlg.DoDataExchange(CQuillmereDlg::EExchange::ToControls);
    dlg.show();
    pBox->clear();
    const QString strTyped = QString::fromStdString(dir.Sub("typed.txt"));
    QTest::keyClicks(pBox, strTyped);

    // Edit opens the path held, not the one typed since.
    QTest::mouseClick(Control<QPushButton>(dlg, "IDC_EDIT"), Qt::LeftButton);
    QCOMPARE(m_arrOpened, (std::vector<QString>{QString::fromStdString(dir.Sub("held.txt"))}));

    // Select reads the box first; cancelling it keeps the typed path for Edit.
    QString strInitial;
    CFileChooser::SetObserver([&strInitial](const QString& strName) { strInitial = strName; });
    CFileChooser::SetNextResult(std::nullopt);
    QTest::mouseClick(Control<QPushButton>(dlg, "IDC_SELECT"), Qt::LeftButton);
    QCOMPARE(strInitial, strTyped);
    QTest::mouseClick(Control<QPushButton>(dlg, "IDC_EDIT"), Qt::LeftButton);
    QCOMPARE(m_arrOpened.back(), strTyped);

    // A chosen file shows in the box and is not loaded yet.
    CFileChooser::SetNextResult(QString::fromStdString(dir.Sub("chosen.txt")));
    QTest::mouseClick(Control<QPushButton>(dlg, "IDC_SELECT"), Qt::LeftButton);
    QCOMPARE(pBox->text(), QString::fromStdString(dir.Sub("chosen.txt")));
    QCOMPARE(dlg.m_strCfgFile, dir.Sub("chosen.txt"));
    QVERIFY(m_arrBoxes.empty());
  }

  void helpKeyOpensTheHelpPage() {
    CQuillmereDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QTest::keyClick(&dlg, Qt::Key_F1);
    QCOMPARE(m_arrOpened.size(), size_t(1));
    QVERIFY(m_arrOpened[0].endsWith(QStringLiteral("/quillmere.html")));
    QVERIFY(QFileInfo(m_arrOpened[0]).isFile());
  }

  // A run whose copies fail lists each failure as the log has it, with or without a
  // log; the list appears under the panel, which keeps its place, and the window
  // becomes resizable, the list taking the room it gains.
  void errorsAreListedAsTheLogHasThem_data() {
    QTest::addColumn<bool>("bLog");
    QTest::newRow("without a log") << false;
    QTest::newRow("with a log") << true;
  }
  void errorsAreListedAsTheLogHasThem() {
    QFETCH(bool, bLog);
    CScopedTempDir dir;
    const std::vector<std::string> arrFailing = MakeThreeFailingFiles(dir);
    CQuillmereDlg dlg;
    dlg.m_strCfgFile = dir.Sub("QuillmereCfg.txt");
    test::WriteFile(dlg.m_strCfgFile,
                    (bLog ? "CREATELOG=TRUE\nLOGFILE=" + dir.Sub("log.txt") + "\n" : "") +
                        "COPYFROM=" + dir.Sub("src") + "\nCOPYTO=" + dir.Sub("dst") + "\n");
    dlg.OnInitDialog();
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    auto* pStatus = Control<QWidget>(dlg, "IDC_STATUS");
    const QRect rcStatus = pStatus->geometry();
    const QSize sizeIdle = dlg.size();

    QTest::mouseClick(Control<QPushButton>(dlg, "IDC_RUN"), Qt::LeftButton);
    QVERIFY(WaitForRunEnd(dlg));
    QCOMPARE(dlg.m_nErrors.load(), 3);
    QCOMPARE(dlg.m_nDone.load(), 1);

    QStringList arrExpected;
    for (const std::string& strPath : arrFailing) {
      arrExpected << QStringLiteral("ERROR|") + QString::fromUtf8(PrintablePath(strPath)) +
                         QStringLiteral("|Permission denied");
    }
    // In the order the folder lists them, which the log has too.
    QTRY_COMPARE(ListedRows(dlg).size(), arrExpected.size());
    QStringList arrListed = ListedRows(dlg);
    arrListed.sort();
    arrExpected.sort();
    QCOMPARE(arrListed, arrExpected);
    QCOMPARE(arrListed.filter(QStringLiteral("/dst/new\\x0Aline.txt|")).size(), 1);
    arrExpected = ListedRows(dlg);
    if (bLog) {
      const QStringList arrLogged = LoggedRows(
          test::ReadFile(dir.Sub("log.txt")), QStringLiteral("New folder"), QStringLiteral("Copy"));
      QCOMPARE(ListedRows(dlg), arrLogged.filter(QRegularExpression(QStringLiteral("^ERROR\\|"))));
    }
    CResultView* pList = Results(dlg);
    QVERIFY(pList->isVisible());
    auto* pHeading = Control<QLabel>(dlg, "IDC_RESULTS_HEADING");
    QCOMPARE(pHeading->text(),
             QStringLiteral("3 errors; double-click an error to open its folder"));
    QCOMPARE(dlg.findChild<QWidget*>(QStringLiteral("IDC_OPENLOG")) != nullptr, bLog);

    // Below the panel, which is where it was; the window has grown and may grow more.
    QCOMPARE(pStatus->geometry(), rcStatus);
    QVERIFY(pHeading->geometry().top() > rcStatus.bottom());
    QVERIFY(pList->geometry().top() > pHeading->geometry().bottom());
    QCOMPARE(pList->geometry().left(), rcStatus.left());
    QCOMPARE(pList->geometry().right(), rcStatus.right());
    QVERIFY(dlg.height() > sizeIdle.height());
    QVERIFY(dlg.minimumSize() != dlg.maximumSize());
    QCOMPARE(dlg.minimumWidth(), sizeIdle.width());
    const QRect rcList = pList->geometry();
    dlg.resize(dlg.width() + 200, dlg.height() + 100);
    QTRY_COMPARE(pList->geometry().size(), rcList.size() + QSize(200, 100));
    QCOMPARE(pStatus->geometry(), rcStatus);
    QCOMPARE(pList->geometry().topLeft(), rcList.topLeft());

    // Ctrl+C copies the selected rows; a double-click opens an error's folder.
    pList->setFocus();
    pList->selectRow(2);
    QTest::keyClick(pList, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(pList, Qt::Key_C, Qt::ControlModifier);
    QString strCopied;
    for (const QString& strRow : arrExpected) {
      const QStringList arrCells = strRow.split(QLatin1Char('|'));
      strCopied += arrCells[1] + QLatin1Char('\t') + arrCells[2] + QLatin1Char('\n');
    }
    QCOMPARE(QGuiApplication::clipboard()->text(), strCopied);
    m_arrOpened.clear();
    DoubleClick(pList, 1);
    QCOMPARE(m_arrOpened, (std::vector<QString>{QString::fromStdString(dir.Sub("dst"))}));
    QVERIFY(m_arrBoxes.empty());

    // The next run starts the list afresh.
    for (const std::string& strPath : arrFailing) ::chmod(strPath.c_str(), 0644);
    QTest::mouseClick(Control<QPushButton>(dlg, "IDC_RUN"), Qt::LeftButton);
    QVERIFY(WaitForRunEnd(dlg));
    QCOMPARE(dlg.m_nErrors.load(), 0);
    QTRY_COMPARE(ListedRows(dlg), QStringList());
    QCOMPARE(pHeading->text(), QStringLiteral("No errors"));
  }

  // Test Mode lists what would be created and copied, in the log's order, with or
  // without a log, and changes nothing.
  void testModeListsWhatWouldBeDone_data() {
    QTest::addColumn<bool>("bLog");
    QTest::newRow("without a log") << false;
    QTest::newRow("with a log") << true;
  }
  void testModeListsWhatWouldBeDone() {
    QFETCH(bool, bLog);
    CScopedTempDir dir;
    test::CStepClock clock;
    test::CMemFileSystem fs;
    // The scan finds the folders below before the folders above them.
    fs.AddFile("/src/a/bb/x.txt", "x", kOld);
    fs.AddFile("/src/a/y.txt", "y", kOld);
    fs.AddFile("/src/zz/z.txt", "z", kOld);
    fs.AddFolder("/dst");
    CQuillmereDlg dlg(fs, clock);
    dlg.m_strCfgFile = dir.Sub("QuillmereCfg.txt");
    test::WriteFile(dlg.m_strCfgFile,
                    (bLog ? "CREATELOG=TRUE\nLOGFILE=" + dir.Sub("log.txt") + "\n" : "") +
                        std::string("COPYFROM=/src\nCOPYTO=/dst\n"));
    dlg.OnInitDialog();
    dlg.show();
    QTest::mouseClick(Control<QCheckBox>(dlg, "IDC_TESTMODE"), Qt::LeftButton);
    QTest::mouseClick(Control<QPushButton>(dlg, "IDC_RUN"), Qt::LeftButton);
    QVERIFY(WaitForRunEnd(dlg));

    const QStringList arrExpected = {
        "New folder|/dst/a/bb|", "New folder|/dst/a|", "New folder|/dst/zz|",
        "Copy|/dst/a/bb/x.txt|", "Copy|/dst/a/y.txt|", "Copy|/dst/zz/z.txt|",
    };
    QTRY_COMPARE(ListedRows(dlg), arrExpected);
    if (bLog) {
      QCOMPARE(LoggedRows(test::ReadFile(dir.Sub("log.txt")), QStringLiteral("New folder"),
                          QStringLiteral("Copy")),
               arrExpected);
    }
    QCOMPARE(Control<QLabel>(dlg, "IDC_RESULTS_HEADING")->text(),
             QStringLiteral("Test Mode: 3 folders would be created, 3 files would be copied"));
    QVERIFY(fs.CreatedFolders().empty());
    QVERIFY(fs.CopiedFiles().empty());
    // Only an error's folder opens from the list.
    CResultView* pList = Results(dlg);
    DoubleClick(pList, 3);
    QVERIFY(m_arrOpened.empty());
  }

  // Open log opens the log the run wrote; whatever cannot be opened (the log, with
  // Open log or SHOWLOG, the configuration file with Edit, the help page with F1) is
  // named in a box with the reason.
  void openLogAndFilesThatCannotBeOpened() {
    SGateWindow window;
    CQuillmereDlg& dlg = window.dlg;
    window.fs.m_bOpen = true;
    test::WriteFile(dlg.m_strCfgFile, "CREATELOG=TRUE\r\nLOGFILE=" + window.dir.Sub("run.log") +
                                          "\r\nSHOWLOG=TRUE\r\nCOPYFROM=/src\r\nCOPYTO=/dst\r\n");
    const QString strLog = QString::fromStdString(window.dir.Sub("run.log"));
    const QString strNoProgram =
        QStringLiteral("No program to open it with was found on this desktop.");
    dlg.OnInitDialog();
    dlg.show();
    QCOMPARE(dlg.findChild<QWidget*>(QStringLiteral("IDC_OPENLOG")), nullptr);

    // SHOWLOG, with no program for the log.
    m_bDesktopOpens = false;
    CMessageBox::SetNextAnswer(EMsgAnswer::Ok);
    QTest::mouseClick(Control<QPushButton>(dlg, "IDC_RUN"), Qt::LeftButton);
    QVERIFY(WaitForRunEnd(dlg));
    QTRY_COMPARE(m_arrBoxes.size(), size_t(1));
    QCOMPARE(m_arrBoxes[0].strText, QStringLiteral("Can not open ") + strLog + '\n' + strNoProgram);
    QCOMPARE(m_arrBoxes[0].strCaption, QCoreApplication::applicationName());
    QCOMPARE(m_arrBoxes[0].eIcon, EMsgIcon::Error);
    QCOMPARE(m_arrOpened, (std::vector<QString>{strLog}));

    // Open log, answered and not.
    auto* pOpenLog = Control<QPushButton>(dlg, "IDC_OPENLOG");
    QVERIFY(pOpenLog->isVisible());
    QCOMPARE(pOpenLog->text(), QStringLiteral("Open log"));
    QVERIFY(pOpenLog->geometry().left() >
            Control<QWidget>(dlg, "IDC_TESTMODE")->geometry().right());
    QCOMPARE(pOpenLog->geometry().right(),
             Control<QWidget>(dlg, "IDC_CFGFILE")->geometry().right());
    CMessageBox::SetNextAnswer(EMsgAnswer::Ok);
    QTest::mouseClick(pOpenLog, Qt::LeftButton);
    QCOMPARE(m_arrBoxes.size(), size_t(2));
    QCOMPARE(m_arrBoxes[1].strText, m_arrBoxes[0].strText);
    m_bDesktopOpens = true;
    QTest::mouseClick(pOpenLog, Qt::LeftButton);
    QCOMPARE(m_arrOpened, (std::vector<QString>{strLog, strLog, strLog}));
    QCOMPARE(m_arrBoxes.size(), size_t(2));

    // Edit on a file that cannot be read: the reason is the system's. (One that is not
    // there yet opens the job editor.)
    dlg.m_strCfgFile += "/below-a-file.txt";
    CMessageBox::SetNextAnswer(EMsgAnswer::Ok);
    QTest::mouseClick(Control<QPushButton>(dlg, "IDC_EDIT"), Qt::LeftButton);
    QCOMPARE(m_arrBoxes.size(), size_t(3));
    QCOMPARE(m_arrBoxes[2].strText, QStringLiteral("Can not open ") +
                                        QString::fromStdString(dlg.m_strCfgFile) +
                                        QStringLiteral("\nNot a directory."));
    QCOMPARE(m_arrOpened.size(), size_t(3));

    // F1 with no program for the page.
    m_bDesktopOpens = false;
    CMessageBox::SetNextAnswer(EMsgAnswer::Ok);
    QTest::keyClick(&dlg, Qt::Key_F1);
    QCOMPARE(m_arrBoxes.size(), size_t(4));
    QVERIFY(m_arrBoxes[3].strText.startsWith(QStringLiteral("Can not open the help page ")));
    QVERIFY(m_arrBoxes[3].strText.endsWith(QStringLiteral("/quillmere.html\n") + strNoProgram));
  }

  // The status an unattended window exits with, and whether it tells the desktop.
  void exitStatusAndNotification_data() {
    QTest::addColumn<QString>("strOptions");
    QTest::addColumn<bool>("bTestMode");
    QTest::addColumn<bool>("bErrors");
    QTest::addColumn<int>("nStatus");
    QTest::addColumn<int>("nNotifications");
    const QString strAuto = QStringLiteral("AUTORUN=TRUE\r\nAUTOEXIT=TRUE\r\n");
    QTest::newRow("AUTOEXIT, no errors: 0") << strAuto << false << false << 0 << 0;
    QTest::newRow("AUTOEXIT, errors: 1 and a notification") << strAuto << false << true << 1 << 1;
    QTest::newRow("test mode, no errors: 0") << strAuto << true << false << 0 << 0;
    QTest::newRow("test mode, errors: 1") << strAuto << true << true << 1 << 1;
    QTest::newRow("AUTORUN alone, errors, closed by hand: 0")
        << QStringLiteral("AUTORUN=TRUE\r\n") << false << true << 0 << 1;
  }
  void exitStatusAndNotification() {
    QFETCH(QString, strOptions);
    QFETCH(bool, bTestMode);
    QFETCH(bool, bErrors);
    QFETCH(int, nStatus);
    QFETCH(int, nNotifications);
    CScopedTempDir dir;
    test::CStepClock clock;
    test::CMemFileSystem fs;
    fs.AddFile("/src/a.txt", "a", kOld);
    fs.AddFolder("/dst");
    CQuillmereDlg dlg(fs, clock);
    dlg.m_strCfgFile = dir.Sub("job.txt");
    dlg.m_bTestMode = bTestMode;
    test::WriteFile(dlg.m_strCfgFile,
                    strOptions.toStdString() +
                        (bErrors ? "COPYFROM=/nowhere\r\n" : "COPYFROM=/src\r\n") +
                        "COPYTO=/dst\r\n");
    // Closes a window that does not close by itself once its run is over; ends one
    // that hangs, so the failure is reported.
    QTimer closer;
    connect(&closer, &QTimer::timeout, &dlg, [&dlg] {
      if (dlg.isVisible() && dlg.m_nPhase == PHASE_DONE && !dlg.m_bRunning) dlg.close();
    });
    if (!strOptions.contains(QStringLiteral("AUTOEXIT"))) closer.start(300);
    QTimer::singleShot(30000, &dlg, [&dlg] { dlg.done(99); });
    QCOMPARE(dlg.DoModal(), int(QDialog::Rejected));
    QCOMPARE(dlg.ExitStatus(), nStatus);
    QCOMPARE(dlg.m_nErrors.load(), bErrors ? 1 : 0);
    QCOMPARE(int(m_arrNotifications.size()), nNotifications);
    if (nNotifications == 0) return;
    const CDesktopNotifier::SNotification& notification = m_arrNotifications[0];
    QCOMPARE(notification.strSummary, (bTestMode ? QStringLiteral("Test Mode: ") : QString()) +
                                          QStringLiteral("job.txt ended with errors"));
    QCOMPARE(notification.strBody, QStringLiteral("Done: Files-0 Selected-0 Done-0 Errors-1\n") +
                                       QString::fromStdString(dlg.m_strCfgFile));
    QVERIFY(notification.bUrgent);
  }

  // A run that ends while the window is in the background tells the desktop, errors or
  // not.
  void notifiesWhenTheWindowIsInTheBackground() {
    SGateWindow window;
    CQuillmereDlg& dlg = window.dlg;
    dlg.OnInitDialog();
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    QTest::mouseClick(Control<QPushButton>(dlg, "IDC_RUN"), Qt::LeftButton);
    QTRY_VERIFY(window.fs.m_bCopying);
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QVERIFY(!dlg.isActiveWindow());
    window.fs.m_bOpen = true;
    QVERIFY(WaitForRunEnd(dlg));
    QTRY_COMPARE(m_arrNotifications.size(), size_t(1));
    QCOMPARE(m_arrNotifications[0].strSummary, QStringLiteral("QuillmereCfg.txt is done"));
    QCOMPARE(m_arrNotifications[0].strBody,
             QStringLiteral("Done: Files-1 Selected-1 Done-1 Errors-0\n") +
                 QString::fromStdString(dlg.m_strCfgFile));
    QVERIFY(!m_arrNotifications[0].bUrgent);
    QTest::qWait(250);
    QCOMPARE(m_arrNotifications.size(), size_t(1));
  }
};

}  // namespace
}  // namespace quillmere

QTEST_MAIN(quillmere::TestQuillmereDlg)
#include "QuillmereDlgTest.moc"
