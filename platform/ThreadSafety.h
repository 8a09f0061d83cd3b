#pragma once

// A mutex, a scoped lock and a condition variable that clang's -Wthread-safety can
// follow: a member marked GUARDED_BY(m_mutex) may only be touched while m_mutex is
// held, and the compiler says so where it is not. Other compilers see plain
// std::mutex and std::condition_variable.

#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define QUILLMERE_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define QUILLMERE_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) QUILLMERE_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY QUILLMERE_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) QUILLMERE_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) QUILLMERE_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) QUILLMERE_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) QUILLMERE_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) QUILLMERE_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define EXCLUDES(...) QUILLMERE_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))

namespace quillmere {

class CAPABILITY("mutex") CMutex {
 public:
  CMutex() = default;
  CMutex(const CMutex&) = delete;
  CMutex& operator=(const CMutex&) = delete;

  void Lock() ACQUIRE() { m_mutex.lock(); }
  void Unlock() RELEASE() { m_mutex.unlock(); }

 private:
  friend class CCondVar;
  std::mutex m_mutex;
};

// Holds a CMutex for the rest of the scope.
class SCOPED_CAPABILITY CMutexLock {
 public:
  explicit CMutexLock(CMutex& mutex) ACQUIRE(mutex) : m_mutex(mutex) { m_mutex.Lock(); }
  ~CMutexLock() RELEASE() { m_mutex.Unlock(); }
  CMutexLock(const CMutexLock&) = delete;
  CMutexLock& operator=(const CMutexLock&) = delete;

 private:
  CMutex& m_mutex;
};

// A condition variable. Each wait is given the CMutex that guards the condition, held
// on entry and again on return. Every wait may also return without a notification, so
// callers wait in a loop on their condition.
class CCondVar {
 public:
  CCondVar() = default;
  CCondVar(const CCondVar&) = delete;
  CCondVar& operator=(const CCondVar&) = delete;

  void Wait(CMutex& mutex) REQUIRES(mutex) {
    std::unique_lock<std::mutex> lock(mutex.m_mutex, std::adopt_lock);
    m_cv.wait(lock);
    lock.release();  // still held: the caller's lock owns it
  }

  // Returns false when tWait passed without a notification.
  bool WaitFor(CMutex& mutex, std::chrono::nanoseconds tWait) REQUIRES(mutex) {
    std::unique_lock<std::mutex> lock(mutex.m_mutex, std::adopt_lock);
    const bool bNotified = m_cv.wait_for(lock, tWait) == std::cv_status::no_timeout;
    lock.release();
    return bNotified;
  }

  void NotifyOne() { m_cv.notify_one(); }
  void NotifyAll() { m_cv.notify_all(); }

 private:
  std::condition_variable m_cv;
};

}  // namespace quillmere
