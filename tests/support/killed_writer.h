// killed_writer.h — a writer killed at a random moment, for the tests that show a crash never
// leaves a torn file.
#pragma once

#include <functional>
#include <random>

// Forks a child that calls `write_once(n)` for n = 0, 1, 2 ... until it returns false, tells the
// parent before each call, and is killed with SIGKILL once between `min_writes` and `max_writes`
// calls have begun, then up to `max_delay_us` microseconds later (inside a write, mostly). Returns
// true when the child died of that signal; a child that ended on its own returns false.
bool run_writer_killed_at_random(std::mt19937& rng, int min_writes, int max_writes, int max_delay_us,
                                 const std::function<bool(int)>& write_once);
