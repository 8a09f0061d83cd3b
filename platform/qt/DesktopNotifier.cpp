#include "platform/qt/DesktopNotifier.h"

#include <system_error>
#include <thread>
#include <utility>

#include <QDBusConnection>
#include <QDBusMessage>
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
  int nPending GUARDED_BY(mutex) = 0;
  std::vector<CDesktopNotifier::EOutcome> arrOutcomes GUARDED_BY(mutex);
  std::vector<std::thread> arrThreads;                               // GUI thread only
  std::function<void(const CDesktopNotifier::SNotification&)> hook;  // GUI thread only
};

SNotifierState& State() {
  // Never destroyed: a send held by a bus that does not answer may outlive main.
  static auto* s_pState = new SNotifierState;  // NOLINT(cppcoreguidelines-owning-memory)
  return *s_pState;
}

QDBusMessage NotificationsCall(const QString& strMethod) {
  return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                        QStringLiteral("/org/freedesktop/Notifications"),
                                        QStringLiteral("org.freedesktop.Notifications"), strMethod);
}

// On the sending thread: blocks for at most two calls' timeouts.
CDesktopNotifier::EOutcome Send(const CDesktopNotifier::SNotification& notification) {
  using EOutcome = CDesktopNotifier::EOutcome;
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

void Ended(CDesktopNotifier::EOutcome eOutcome) {
  SNotifierState& state = State();
  CMutexLock lock(state.mutex);
  --state.nPending;
  state.arrOutcomes.push_back(eOutcome);
  state.cvEnded.NotifyAll();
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
    // Threads of earlier notifications have ended when none is pending.
    if (state.nPending == 0) {
      for (std::thread& thread : state.arrThreads) thread.join();
      state.arrThreads.clear();
    }
    ++state.nPending;
  }
  try {
    state.arrThreads.emplace_back([notification] { Ended(Send(notification)); });
  } catch (const std::system_error&) {
    Ended(EOutcome::NotShown);
  }
}

bool CDesktopNotifier::WaitForPending(std::chrono::milliseconds tWait) {
  SNotifierState& state = State();
  const auto tEnd = std::chrono::steady_clock::now() + tWait;
  bool bAllEnded = false;
  {
    CMutexLock lock(state.mutex);
    while (state.nPending > 0) {
      const auto tNow = std::chrono::steady_clock::now();
      if (tNow >= tEnd) break;
      state.cvEnded.WaitFor(state.mutex, tEnd - tNow);
    }
    bAllEnded = state.nPending == 0;
  }
  for (std::thread& thread : state.arrThreads) {
    if (bAllEnded) {
      thread.join();
    } else {
      thread.detach();
    }
  }
  state.arrThreads.clear();
  return bAllEnded;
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
