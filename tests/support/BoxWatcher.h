// Answers the message boxes of the test's own process from a second thread,
// as an operator would, and records what they said.
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace driver {

struct SeenBox {
  std::string caption, text;
};

class BoxWatcher {
 public:
  BoxWatcher();
  ~BoxWatcher();
  std::vector<SeenBox> Seen();
  // Also closes the first enabled window of this class once seen, after
  // that many boxes have been answered.
  void CloseWindowOfClass(const std::string& cls, size_t afterBoxes = 0) {
    std::lock_guard<std::mutex> lock(mu_);
    closeClass_ = cls;
    closeAfter_ = afterBoxes;
  }

 private:
  void Loop();
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::vector<SeenBox> seen_;
  std::string closeClass_;
  size_t closeAfter_ = 0;
  std::thread thread_;
};

}  // namespace driver
