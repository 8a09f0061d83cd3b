// Desktop notifications over D-Bus. Run on a private session bus (dbus-run-session)
// with a stand-in notification service in this process, and again with a bus address
// that leads nowhere: CTest names the functions each run takes.
#include <vector>

#include <QDBusConnection>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include "app/QuillmereDlg.h"
#include "engine/QuillmereJob.h"
#include "platform/qt/DesktopNotifier.h"
#include "platform/qt/MessageBox.h"
#include "tests/support/MemFileSystem.h"
#include "tests/support/StepClock.h"
#include "tests/support/TempDir.h"

namespace quillmere {
namespace {

using EOutcome = CDesktopNotifier::EOutcome;

// The notification service as a desktop has it, reduced to what is asked of it: it
// says which capabilities it has and records each notification.
class CStandInService : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  struct SCall {
    QString strApp;
    uint nReplaces = 0;
    QString strIcon;
    QString strSummary;
    QString strBody;
    QStringList arrActions;
    QVariantMap hints;
    int nTimeout = 0;
  };

  // Registers the service on a connection of its own, as another program would.
  explicit CStandInService(const QStringList& arrCapabilities)
      : m_arrCapabilities(arrCapabilities),
        m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                            QStringLiteral("stand-in"))) {
    m_bRegistered = m_bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                         QDBusConnection::ExportAllSlots) &&
                    m_bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
  }
  ~CStandInService() override {
    m_bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    m_bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    QDBusConnection::disconnectFromBus(QStringLiteral("stand-in"));
  }

  bool m_bRegistered = false;
  std::vector<SCall> m_arrCalls;

 public slots:
  QStringList GetCapabilities() { return m_arrCapabilities; }
  uint Notify(const QString& strApp, uint nReplaces, const QString& strIcon,
              const QString& strSummary, const QString& strBody, const QStringList& arrActions,
              const QVariantMap& hints, int nTimeout) {
    m_arrCalls.push_back(
        {strApp, nReplaces, strIcon, strSummary, strBody, arrActions, hints, nTimeout});
    return uint(m_arrCalls.size());
  }

 private:
  QStringList m_arrCapabilities;
  QDBusConnection m_bus;
};

// An unattended job whose source is missing: one error, counted.
struct SFailingJob {
  SFailingJob() {
    fs.AddFolder("/dst");
    dlg.m_strCfgFile = dir.Sub("job.txt");
    test::WriteFile(dlg.m_strCfgFile,
                    "AUTORUN=TRUE\nAUTOEXIT=TRUE\nCOPYFROM=/nowhere\nCOPYTO=/dst\n");
  }
  // Runs the window to its end; 99 if it did not close by itself.
  int Run() {
    QTimer::singleShot(30000, &dlg, [this] { dlg.done(99); });
    return dlg.DoModal() == 99 ? 99 : dlg.ExitStatus();
  }

  test::CScopedTempDir dir;
  test::CStepClock clock;
  test::CMemFileSystem fs;
  CQuillmereDlg dlg{fs, clock};
};

class TestDesktopNotification : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    CMessageBox::Reset();
    CDesktopNotifier::SetHook(nullptr);
    CDesktopNotifier::TakeOutcomes();
  }
  void cleanup() {
    // Whatever a test left on its way ends before the next one starts.
    QTRY_VERIFY(CDesktopNotifier::WaitForPending(std::chrono::milliseconds(0)));
  }

  // The notification reaches the service with the program's name and icon, the text as
  // given (escaped where the service reads markup), and its urgency.
  void reachesTheService_data() {
    QTest::addColumn<QStringList>("arrCapabilities");
    QTest::addColumn<QString>("strBodyShown");
    const QString strBody =
        QStringLiteral("Done: Files-1 Selected-1 Done-0 Errors-1\n/jobs/a<b>&c.txt");
    QTest::newRow("plain text service") << QStringList{"body"} << strBody;
    QTest::newRow("markup service")
        << QStringList{"body", "body-markup"}
        << QStringLiteral("Done: Files-1 Selected-1 Done-0 Errors-1\n/jobs/a&lt;b&gt;&amp;c.txt");
  }
  void reachesTheService() {
    QFETCH(QStringList, arrCapabilities);
    QFETCH(QString, strBodyShown);
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    CStandInService service(arrCapabilities);
    QVERIFY(service.m_bRegistered);

    CDesktopNotifier::Notify(
        {QStringLiteral("a<b>&c.txt ended with errors"),
         QStringLiteral("Done: Files-1 Selected-1 Done-0 Errors-1\n/jobs/a<b>&c.txt"), true});
    CDesktopNotifier::Notify({QStringLiteral("b.txt is done"), QStringLiteral("Done"), false});
    QTRY_COMPARE(service.m_arrCalls.size(), size_t(2));
    const CStandInService::SCall& call = service.m_arrCalls[0];
    QCOMPARE(call.strApp, QStringLiteral("Quillmere"));
    QCOMPARE(call.nReplaces, 0U);
    QCOMPARE(call.strIcon, QStringLiteral("quillmere"));
    QCOMPARE(call.strSummary, QStringLiteral("a<b>&c.txt ended with errors"));
    QCOMPARE(call.strBody, strBodyShown);
    QVERIFY(call.arrActions.isEmpty());
    QCOMPARE(call.hints.value(QStringLiteral("urgency")).toInt(), 2);
    QCOMPARE(call.hints.value(QStringLiteral("desktop-entry")).toString(),
             QStringLiteral("quillmere"));
    QCOMPARE(call.nTimeout, -1);
    QCOMPARE(service.m_arrCalls[1].hints.value(QStringLiteral("urgency")).toInt(), 1);
    QTRY_VERIFY(CDesktopNotifier::WaitForPending(std::chrono::milliseconds(0)));
    QVERIFY(CDesktopNotifier::TakeOutcomes() ==
            (std::vector<EOutcome>{EOutcome::Shown, EOutcome::Shown}));
  }

  // A bus without a notification service: nothing is shown, nothing waits.
  void noServiceOnTheBus() {
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    CDesktopNotifier::Notify({QStringLiteral("job.txt is done"), QStringLiteral("Done"), false});
    QVERIFY(CDesktopNotifier::WaitForPending(std::chrono::seconds(10)));
    QVERIFY(CDesktopNotifier::TakeOutcomes() == std::vector<EOutcome>{EOutcome::NotShown});
  }

  // The whole way: an unattended run that counted errors closes the window with exit
  // status 1 and sends one notification naming the job and its summary.
  void unattendedRunWithErrors() {
    CStandInService service({QStringLiteral("body")});
    QVERIFY(service.m_bRegistered);
    SFailingJob job;
    QCOMPARE(job.Run(), 1);
    QTRY_COMPARE(service.m_arrCalls.size(), size_t(1));
    QCOMPARE(service.m_arrCalls[0].strSummary, QStringLiteral("job.txt ended with errors"));
    QCOMPARE(service.m_arrCalls[0].strBody,
             QStringLiteral("Done: Files-0 Selected-0 Done-0 Errors-1\n") +
                 QString::fromStdString(job.dlg.m_strCfgFile));
    QTest::qWait(200);
    QCOMPARE(service.m_arrCalls.size(), size_t(1));
  }

  // The real program does not end before its notification has gone out.
  void theProgramWaitsForItsNotification() {
    CStandInService service({QStringLiteral("body")});
    QVERIFY(service.m_bRegistered);
    test::CScopedTempDir dir;
    const std::string strCfg = dir.Sub("nightly.txt");
    test::WriteFile(strCfg, "AUTORUN=TRUE\nAUTOEXIT=TRUE\nCOPYFROM=" + dir.Sub("nowhere") +
                                "\nCOPYTO=" + dir.Path() + "\n");
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(dir.Sub("config")));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(QUILLMERE_APP_PATH), {QString::fromStdString(strCfg)});
    // The stand-in answers on this thread, so the wait goes on handling events.
    QTRY_COMPARE_WITH_TIMEOUT(process.state(), QProcess::NotRunning, 30000);
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    QCOMPARE(service.m_arrCalls.size(), size_t(1));
    QCOMPARE(service.m_arrCalls[0].strSummary, QStringLiteral("nightly.txt ended with errors"));
  }

  // Without a session bus the same run ends the same way, without a notification and
  // without waiting for one.
  void withoutABus() {
    QVERIFY(!QDBusConnection::sessionBus().isConnected());
    SFailingJob job;
    QCOMPARE(job.Run(), 1);
    QVERIFY(CDesktopNotifier::WaitForPending(std::chrono::seconds(10)));
    QVERIFY(CDesktopNotifier::TakeOutcomes() == std::vector<EOutcome>{EOutcome::NotShown});
  }
};

}  // namespace
}  // namespace quillmere

QTEST_MAIN(quillmere::TestDesktopNotification)
#include "NotificationTest.moc"
