/*
 * Runs a tick function at a steady beat on a background thread. Each start that finds no active
 * loop makes a new StopSignal, shared between the scheduler and that one loop; stopping raises the
 * signal and lets go of it, so a new loop can start while an old one is still finishing its tick.
 * A loop reports its end through `finished`, which StopAndWait waits for and reaping checks before
 * it joins. Where both locks are held, mu_ is taken before a signal's mutex.
 */
#include "scheduler.hpp"

#include <condition_variable>

namespace hushgate::common {

namespace {

class SteadyTimer final : public Timer {
 public:
  TimePoint Now() const override { return std::chrono::steady_clock::now(); }
  void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                 TimePoint until) override {
    cv.wait_until(lock, until);
  }
};

}  // namespace

std::shared_ptr<Timer> SystemTimer() {
  static const auto timer = std::make_shared<SteadyTimer>();
  return timer;
}

// A one-shot signal: raised once, never lowered; `finished` tells when its loop has ended.
struct Scheduler::StopSignal {
  std::mutex mu;
  std::condition_variable raised_cv;
  bool raised = false;
  bool finished = false;  // raised_cv is notified when this is set

  void Raise() {
    {
      // The loop tests `raised` and begins its wait under this same mutex, so the notification
      // cannot fall between the two and be lost.
      std::lock_guard lock(mu);
      raised = true;
    }
    raised_cv.notify_all();
  }
};

Scheduler::Scheduler(std::chrono::milliseconds interval, Tick tick, std::shared_ptr<Timer> timer)
    : interval_(interval),
      tick_(std::move(tick)),
      timer_(timer ? std::move(timer) : SystemTimer()) {}

Scheduler::~Scheduler() {
  std::vector<LoopTask> loops;
  {
    std::lock_guard lock(mu_);
    if (stop_) stop_->Raise();
    stop_.reset();
    // The threads are joined after mu_ is released, since a tick under way may itself call Stop
    // and need that lock.
    loops.swap(loops_);
  }
  for (auto& loop : loops) {
    if (loop.thread.get_id() == std::this_thread::get_id()) {
      loop.thread.detach();
    } else {
      loop.thread.join();
    }
  }
}

void Scheduler::Start() {
  std::lock_guard lock(mu_);
  if (stop_) return;
  // Joins loops that ended since the last call, so repeated stops and starts don't pile up
  // threads.
  ReapFinishedLoops();
  stop_ = std::make_shared<StopSignal>();
  // The beat is taken from the moment of the start, not from whenever the thread gets going.
  loops_.push_back({std::thread([this, signal = stop_, next = timer_->Now() + interval_] {
                      Loop(signal, next);
                    }),
                    stop_});
}

void Scheduler::Stop() {
  std::lock_guard lock(mu_);
  if (!stop_) return;
  stop_->Raise();
  // The loop holds its own reference to the signal, and its entry stays in loops_ until it is
  // reaped or the scheduler is destroyed.
  stop_.reset();
}

bool Scheduler::StopAndWait(std::chrono::steady_clock::time_point deadline) {
  std::vector<std::shared_ptr<StopSignal>> signals;
  {
    std::lock_guard lock(mu_);
    if (stop_) stop_->Raise();
    stop_.reset();
    for (const auto& loop : loops_) {
      // The calling thread's own loop can't finish before this call returns, so waiting for it
      // would only use up the deadline.
      if (loop.thread.get_id() != std::this_thread::get_id()) signals.push_back(loop.signal);
    }
  }
  bool ended = true;
  for (const auto& signal : signals) {
    std::unique_lock lock(signal->mu);
    // The wait stands before `&& ended` so that every signal is still checked after one has timed
    // out.
    ended = signal->raised_cv.wait_until(lock, deadline, [&] { return signal->finished; }) && ended;
  }
  std::lock_guard lock(mu_);
  ReapFinishedLoops();
  return ended;
}

void Scheduler::SyncActive(bool active) {
  if (active) {
    Start();
  } else {
    Stop();
  }
}

bool Scheduler::IsRunning() const {
  std::lock_guard lock(mu_);
  return stop_ != nullptr;
}

void Scheduler::ReapFinishedLoops() {
  std::erase_if(loops_, [](LoopTask& loop) {
    bool finished;
    {
      std::lock_guard lock(loop.signal->mu);
      finished = loop.signal->finished;
    }
    if (finished && loop.thread.get_id() != std::this_thread::get_id()) {
      // Joining under mu_ is brief: once `finished` is set, the loop only has to return and takes
      // no scheduler lock.
      loop.thread.join();
      return true;
    }
    return false;
  });
}

void Scheduler::Loop(std::shared_ptr<StopSignal> signal, Timer::TimePoint next) const {
  for (;;) {
    {
      std::unique_lock lock(signal->mu);
      // A stop raised during the tick has already sent its notification, so the flag is tested
      // before waiting.
      if (!signal->raised) timer_->WaitUntil(lock, signal->raised_cv, next);
      if (signal->raised) {
        signal->finished = true;
        signal->raised_cv.notify_all();
        return;
      }
    }
    // Woken before the beat: wait again for the same `next`.
    if (timer_->Now() < next) continue;
    // No lock is held here, which lets the tick call Start or Stop.
    if (tick_) (void)tick_();
    // Like a ticker with room for one pending tick: when ticks fell due during a slow call,
    // exactly one follows at once, and the loop then keeps to its original beat.
    const auto after = timer_->Now();
    next += interval_;
    // With a 20 ms interval, a tick due at 20 that ends at 225 first moves `next` to 40; 185 / 20
    // gives 9 whole intervals, so `next` becomes 220. That is already due and runs at once, and
    // the one after it falls at 240. The interval is the divisor, so it must not be zero.
    if (next <= after) next += ((after - next) / interval_) * interval_;
  }
}

std::unique_ptr<Scheduler> NewScheduler(std::chrono::milliseconds interval, Scheduler::Tick tick,
                                        std::shared_ptr<Timer> timer) {
  return std::make_unique<Scheduler>(interval, std::move(tick), std::move(timer));
}

}  // namespace hushgate::common
