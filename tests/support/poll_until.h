// poll_until.h — a bounded wait for a condition another thread or process brings about: a program's
// start, a file or line it writes, a reply it gives. The condition is polled until it holds or the
// deadline passes, so a test waits no longer than the machine needs and never fails because a fixed
// sleep was too short on a loaded machine. Sleeps that are themselves what a test checks (pacing,
// time passing) stay plain sleeps.
#pragma once

#include <chrono>
#include <thread>

// Polls `done` every `step` until it returns true or `limit` has passed; true when it held (the last
// poll is made at the deadline, so a condition that turns true late still counts).
template <class Condition>
bool poll_until(Condition&& done, std::chrono::milliseconds limit,
                std::chrono::milliseconds step = std::chrono::milliseconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return done();
        std::this_thread::sleep_for(step);
    }
    return true;
}
