#pragma once

#include <chrono>
#include <functional>
#include <vector>

#include <QString>

namespace quillmere {

// Desktop notifications through the freedesktop notification service
// (org.freedesktop.Notifications) on the session bus.
//
// The window never waits for the bus: notifications are sent in order from a thread of
// their own, and each call on the bus gives up after a few seconds. Without a session
// bus, or without a notification service on it, nothing is shown and nothing waits.
class CDesktopNotifier {
 public:
  struct SNotification {
    QString strSummary;  // one line, plain text
    QString strBody;     // plain text; escaped here for services that read markup
    bool bUrgent = false;
  };

  // GUI thread. Hands the notification to its sending thread and returns at once.
  static void Notify(const SNotification& notification);

  // GUI thread, before the program ends: waits at most tWait for notifications still
  // on their way, so that the last one is not lost with the process. Returns true
  // when none is left; false when a bus holds one: the process should then end
  // without waiting for the bus any further (Qt's teardown would), by std::_Exit.
  static bool WaitForPending(std::chrono::milliseconds tWait);

  enum class EOutcome { Shown, NotShown };
  // Tests: how the sends that have ended came out, in order; forgets them.
  static std::vector<EOutcome> TakeOutcomes();
  // Tests: receives each notification instead of the bus; empty restores the bus.
  static void SetHook(std::function<void(const SNotification&)> hook);
};

}  // namespace quillmere
