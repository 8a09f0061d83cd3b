#include "platform/qt/DesktopNotifier.h"

#include <deque>
#include <system_error>
#include <thread>
#include <utility>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>
#include <QStringList>
#include <QVariantMap>

#include "platform/ThreadSafety.h"

namespace quillmere {

namespace {

// Each call on the bus gives up after this long; a service that is being started for
// the notification answers well within it.
constexpr int kCallTimeoutMs = 3000;

struct SNotifierState {
  CMutex mutex;
  CCondVar cvEnded;
  // Notifications not yet sent, and whether the sending thread runs.
  std::deque<CDesktopNotifier::SNotification> arrQueue GUARDED_BY(mutex);
  bool bSending GUARDED_BY(mutex) = false;
  std::vector<CDesktopNotifier::EOutcome> arrOutcomes GUARDED_BY(mutex);
  std::thread thread;                                                // GUI thread only
  std::function<void(const CDesktopNotifier::SNotification&)> hook;  // GUI thread only
};

SNotifierState& State() {
  // Never destroyed: a send held by a bus that does not answer may outlive main.
  static auto* s_pState = new SNotifierState;
  return *s_pState;
}

QDBusMessage NotificationsCall(const QString& strMethod) {
  return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                        QStringLiteral("/org/freedesktop/Notifications"),
                                        QStringLiteral("org.freedesktop.Notifications"), strMethod);
}

// Whether the session has a bus of its own: its address in the environment, or the
// socket a user session keeps in its runtime folder. Without one, the D-Bus library
// would start a bus just for the notification ("autolaunch"), forking this process.
bool SessionHasBus() {
  if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
  const QString strRuntime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  return !strRuntime.isEmpty() && QFileInfo::exists(strRuntime + QStringLiteral("/bus"));
}

// On the sending thread: blocks for at most two calls' timeouts.
CDesktopNotifier::EOutcome Send(const CDesktopNotifier::SNotification& notification) {
  using EOutcome = CDesktopNotifier::EOutcome;
  if (!SessionHasBus()) return EOutcome::NotShown;
  const QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return EOutcome::NotShown;
  const QDBusMessage capabilities =
      bus.call(NotificationsCall(QStringLiteral("GetCapabilities")), QDBus::Block, kCallTimeoutMs);
  if (capabilities.type() != QDBusMessage::ReplyMessage) return EOutcome::NotShown;
  // A service that reads markup would take "<" or "&" in a path for the start of a tag.
  const bool bMarkup =
      capabilities.arguments().value(0).toStringList().contains(QStringLiteral("body-markup"));
  const QString strBody = bMarkup ? notification.strBody.toHtmlEscaped() : notification.strBody;
  QVariantMap hints;
  hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(notification.bUrgent ? 2 : 1));
  hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("quillmere"));
  QDBusMessage call = NotificationsCall(QStringLiteral("Notify"));
  call << QStringLiteral("Quillmere") << 0U << QStringLiteral("quillmere")
       << notification.strSummary << strBody << QStringList() << hints << -1;
  const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
  return reply.type() == QDBusMessage::ReplyMessage ? EOutcome::Shown : EOutcome::NotShown;
}

// The sending thread: sends what is queued, in order, and ends when nothing is.
void SendQueued() {
  SNotifierState& state = State();
  for (;;) {
    CDesktopNotifier::SNotification notification;
    {
      CMutexLock lock(state.mutex);
      if (state.arrQueue.empty()) {
        state.bSending = false;
        state.cvEnded.NotifyAll();
        return;
      }
      notification = std::move(state.arrQueue.front());
      state.arrQueue.pop_front();
    }
    const CDesktopNotifier::EOutcome eOutcome = Send(notification);
    CMutexLock lock(state.mutex);
    state.arrOutcomes.push_back(eOutcome);
  }
}

}  // namespace

void CDesktopNotifier::Notify(const SNotification& notification) {
  SNotifierState& state = State();
  if (state.hook) {
    state.hook(notification);
    return;
  }
  {
    CMutexLock lock(state.mutex);
    state.arrQueue.push_back(notification);
    if (state.bSending) return;  // the running thread takes it in turn
    state.bSending = true;
  }
  // The thread of an earlier notification has finished its work.
  if (state.thread.joinable()) state.thread.join();
  try {
    state.thread = std::thread(SendQueued);
  } catch (const std::system_error&) {
    CMutexLock lock(state.mutex);
    for (std::size_t i = 0; i < state.arrQueue.size(); ++i) {
      state.arrOutcomes.push_back(EOutcome::NotShown);
    }
    state.arrQueue.clear();
    state.bSending = false;
  }
}

bool CDesktopNotifier::WaitForPending(std::chrono::milliseconds tWait) {
  SNotifierState& state = State();
  const auto tEnd = std::chrono::steady_clock::now() + tWait;
  {
    CMutexLock lock(state.mutex);
    while (state.bSending) {
      const auto tNow = std::chrono::steady_clock::now();
      // The thread still held by the bus stays as it is: the process ends without it.
      if (tNow >= tEnd) return false;
      state.cvEnded.WaitFor(state.mutex, tEnd - tNow);
    }
  }
  if (state.thread.joinable()) state.thread.join();
  return true;
}

std::vector<CDesktopNotifier::EOutcome> CDesktopNotifier::TakeOutcomes() {
  SNotifierState& state = State();
  CMutexLock lock(state.mutex);
  return std::exchange(state.arrOutcomes, {});
}

void CDesktopNotifier::SetHook(std::function<void(const SNotification&)> hook) {
  State().hook = std::move(hook);
}

}  // namespace quillmere
