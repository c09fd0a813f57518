// GoogleTest's Notification for toolchains with the win32 thread model, whose standard
// library has no std::mutex. GoogleTest needs the class only for its own thread helpers,
// which these tests never start; a flag to spin on serves. Force-included into everything
// that links GoogleTest in the 32-bit Windows build (see tests/CMakeLists.txt).
#ifndef COLLIDE3D_GTEST_NOTIFICATION_WIN32_H
#define COLLIDE3D_GTEST_NOTIFICATION_WIN32_H

#ifdef __cplusplus
#include <atomic>

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing {
namespace internal {

class Notification {
 public:
  Notification() = default;
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;

  void Notify() { notified_.store(true); }
  void WaitForNotification() {
    while (!notified_.load()) {
    }
  }

 private:
  std::atomic<bool> notified_{false};
};

}  // namespace internal
}  // namespace testing
#endif

#endif
