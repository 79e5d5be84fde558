#pragma once

// Long writers (the imports, Enhance Data) share the one write lock with every other
// station's saves. They keep each stretch of work short and then step aside for a moment.

#include <QElapsedTimer>
#include <chrono>
#include <thread>

#include "platform/ui.h"

namespace vt {

// A long writer commits once it has held the write lock about this long.
inline constexpr int kWriteTurnMs = 250;
// After such a stretch it waits this long before it takes the write lock again: longer than
// a waiting station's longest step between tries for the lock.
inline constexpr int kWriteGapMs = 25;

// SQLite's write lock has no queue: a station waiting for it would keep missing a lock given
// up and taken again at once. The pause lets every waiting save in; the window stays painted.
inline void giveWaitersATurn(Ui& ui) {
    QElapsedTimer gap;
    gap.start();
    while (gap.elapsed() < kWriteGapMs) {
        ui.ProcessEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Measures a writer's stretch of work since its last turn given to others.
class WriteTurnClock {
  public:
    void Start() { since_.start(); }
    bool Due() const { return since_.isValid() && since_.elapsed() >= kWriteTurnMs; }
    // Hands the lock to waiting stations when the stretch is over; true when it did.
    bool YieldIfDue(Ui& ui) {
        if (!Due()) return false;
        giveWaitersATurn(ui);
        since_.start();
        return true;
    }

  private:
    QElapsedTimer since_;
};

}  // namespace vt
