// Lock annotations for clang's thread-safety analysis (-Wthread-safety). They state in code which
// lock guards a member and which lock a function needs; other compilers ignore them.
//
// Usage: a mutex type marked KESTROM_CAPABILITY ("mutex") is locked through a scoped holder marked
// KESTROM_SCOPED_CAPABILITY; members name their lock with KESTROM_GUARDED_BY(lock_), functions
// that expect the caller to hold it with KESTROM_REQUIRES(lock_). `Mutex` and `MutexLock` below
// are the annotated lock and holder the project uses wherever a lock is annotated.
#pragma once

#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define KESTROM_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define KESTROM_THREAD_ANNOTATION(x)
#endif

#define KESTROM_CAPABILITY(x) KESTROM_THREAD_ANNOTATION(capability(x))
#define KESTROM_SCOPED_CAPABILITY KESTROM_THREAD_ANNOTATION(scoped_lockable)
#define KESTROM_GUARDED_BY(x) KESTROM_THREAD_ANNOTATION(guarded_by(x))
#define KESTROM_PT_GUARDED_BY(x) KESTROM_THREAD_ANNOTATION(pt_guarded_by(x))
#define KESTROM_REQUIRES(...) KESTROM_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define KESTROM_EXCLUDES(...) KESTROM_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define KESTROM_ACQUIRE(...) KESTROM_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define KESTROM_RELEASE(...) KESTROM_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define KESTROM_RETURN_CAPABILITY(x) KESTROM_THREAD_ANNOTATION(lock_returned(x))
#define KESTROM_NO_THREAD_SAFETY_ANALYSIS KESTROM_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace kestrom {

// std::mutex with the annotations the analysis needs. Not recursive.
class KESTROM_CAPABILITY("mutex") Mutex {
 public:
  void lock() KESTROM_ACQUIRE() { mu_.lock(); }
  void unlock() KESTROM_RELEASE() { mu_.unlock(); }
  // The underlying mutex, for a condition variable's wait (which the analysis does not follow).
  std::mutex& native() { return mu_; }

 private:
  std::mutex mu_;
};

// Holds a Mutex for its scope. Wait() releases it while waiting on `cv` and holds it again
// before it returns, as std::condition_variable::wait does.
class KESTROM_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mu) KESTROM_ACQUIRE(mu) : lock_(mu.native()) {}
  ~MutexLock() KESTROM_RELEASE() = default;
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  // Waits on `cv` until `ready()` holds.
  template <typename Predicate>
  void Wait(std::condition_variable& cv, Predicate ready) {
    cv.wait(lock_, ready);
  }
  // Waits on `cv` until `ready()` holds or `deadline` passes; gives ready().
  template <typename TimePoint, typename Predicate>
  bool WaitUntil(std::condition_variable& cv, const TimePoint& deadline, Predicate ready) {
    return cv.wait_until(lock_, deadline, ready);
  }

 private:
  std::unique_lock<std::mutex> lock_;
};

}  // namespace kestrom
