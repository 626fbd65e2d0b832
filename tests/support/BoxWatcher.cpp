/*
 * Polls the visible top-level windows of its own process about every 20 ms, on a thread that
 * starts with the object and is joined in its destructor. Each new message box is recorded and
 * then confirmed; once enough are recorded, one window of the requested class is told to close.
 * The mutex guards the record and that request, which callers share with the thread.
 */
#include "tests/support/BoxWatcher.h"

#include <set>

#include "tests/support/Driver.h"

namespace driver {

// thread_ is the last member declared, so the flag, mutex and record are constructed before Loop
// can touch them.
BoxWatcher::BoxWatcher() : thread_([this] { Loop(); }) {}

BoxWatcher::~BoxWatcher() {
  stop_ = true;
  thread_.join();
}

std::vector<SeenBox> BoxWatcher::Seen() {
  std::lock_guard<std::mutex> lock(mu_);
  return seen_;
}

void BoxWatcher::Loop() {
  // Handles stay here once answered, so a box still on screen at the next pass is not recorded or
  // clicked twice.
  std::set<HWND> answered;
  while (!stop_) {
    struct Ctx {
      DWORD pid;
      std::vector<HWND> wins;
    } ctx{GetCurrentProcessId(), {}};
    EnumWindows(
        [](HWND h, LPARAM lp) CALLBACK -> BOOL {
          auto* c = reinterpret_cast<Ctx*>(lp);
          DWORD pid = 0;
          GetWindowThreadProcessId(h, &pid);
          if (pid == c->pid && IsWindowVisible(h)) c->wins.push_back(h);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&ctx));
    for (HWND h : ctx.wins) {
      std::string cls = ClassOf(h);
      if (cls == "#32770" && !answered.count(h)) {
        answered.insert(h);
        {
          // Recorded before the confirmation, so code that resumes when its box closes already
          // finds the entry in Seen().
          std::lock_guard<std::mutex> lock(mu_);
          seen_.push_back({WindowText(h), Program::MessageBoxText(h)});
        }
        Program::ConfirmMessageBox(h);
      } else {
        std::lock_guard<std::mutex> lock(mu_);
        if (!closeClass_.empty() && cls == closeClass_ && IsWindowEnabled(h) && seen_.size() >= closeAfter_) {
          PostMessageA(h, WM_CLOSE, 0, 0);
          closeClass_.clear();
        }
      }
    }
    Sleep(20);
  }
}

}  // namespace driver
