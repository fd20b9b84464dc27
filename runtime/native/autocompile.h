// autocompile.h — the automatic compiler: runs the configured overlay compile command in the
// background, brings the modules it publishes into the overlay loader one per poll, and backs off
// after failed runs. Its operations fill the code provider's "gcc" record (code_provider.h).
//
// The command is an argument vector (split once when configured, never run through a shell). The
// child runs at lower priority in a process group of its own, with stdout and stderr on one pipe,
// and gets, in its own environment only: PSX_OVERLAY_CACHE_DIR, PSX_OVERLAY_CAPTURES,
// PSX_OVERLAY_LIVE_AUTOCOMPILE=1, PSX_OVERLAY_FLAVOR=0, PSX_OVERLAY_ARCH_ABI=linux-x64 and, with a
// cache folder, TMPDIR=<cache>/tmp in place of TMP, TEMP and TMPDIR. It speaks in lines:
//   PSX_SHARD_PUBLISHED <path>                       a module is in the cache: load it now
//   PSX_SHARD_RESULT ok=N failed=N skipped=N [k=N]…  the run's result
//   SHARD FAIL [class] …, COMPILE ERROR: …           a unit failed (reported once per class)
// A run succeeds when a result line came with failed=0, every module loaded, every line could be
// read and the child exited with 0; after a failed run the next waits 1 s, doubling to 300 s.
//
// Callers: the overlay start-up worker (configuration), the code provider (its slots and the seal),
// the shutdown sequence and session teardown (`autocompile_shutdown`). All on the emulation thread
// apart from the start-up worker's configuration, which comes before the guest boots.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// ---- Configuration ----
// A command over 8191 characters is refused with its text on standard error (autocompile off).
void autocompile_configure(const char* command, const char* working_folder);
void autocompile_set_cache_paths(const char* cache_folder, const char* capture_path);
// 1 when gcc, cc or clang lies in a folder of PATH (worked out once).
int autocompile_toolchain_available(void);

// ---- The code provider's slots ----
int autocompile_configured(void);
int autocompile_request(void);
int autocompile_busy(void);
void autocompile_poll_main(void);
uint32_t autocompile_failure_count(void);

// Ends a run in progress (the child and everything it started) and empties the publish pipeline.
void autocompile_shutdown(void);

// ---- The interpreted-session seal ----
// 1 when the seal now has `sealed`'s value; 0 while a run or any of its work is still in progress.
int autocompile_session_set_interpreted(int sealed);
int autocompile_session_interpreted_sealed(void);

// ---- For the reports (autocompile_report.h) ----
struct AutocompileClassView {
    const char* name;
    uint32_t count;
    const char* first_line;
    const char* first_error;
};
// The compiler's values as the reports show them; the texts are valid only inside the visit.
struct AutocompileView {
    int configured;
    int state;          // 0 idle, 1 running, 2 done
    int lock_exists;    // a command has been configured once (the output lock is in use)
    int locked;         // read under the output lock
    // Emulation-thread values, always filled.
    const char* const* argv;  // the split command (argc 0 when none)
    int argc;
    const char* working_folder;
    int last_exit;
    // Read under the lock; when it was busy, read without it (the texts and classes then empty).
    uint32_t runs, failures, consecutive, rescans, runs_with_result, stopped_at_quit, unclassed;
    uint64_t units_ok, units_failed, units_skipped, failure_lines;
    uint64_t retry_ms;  // until a new run is allowed, 0 when none
    int result_seen;
    uint32_t ok, failed, skipped;
    uint32_t ready, ready_high, preparing, prepare_count, prepare_fails, prepare_retries, prepare_giveups;
    uint64_t prepare_us_total, prepare_us_max, prepare_us_last;
    int class_count;
    AutocompileClassView classes[8];
    const char* tail;  // the last 8192 bytes of the run's output at most
    size_t tail_len;
};
// Calls `fn` with the values, holding the output lock while it runs. `wait` false takes the lock
// only when it is free; otherwise `fn` sees locked = 0, numbers that another thread may be changing
// meanwhile, and no texts. Any thread.
void autocompile_visit(int wait, void (*fn)(const AutocompileView& view, void* user), void* user);

// ---- Test seams ----
struct AutocompileTestCounters {
    uint32_t runs, consecutive, runs_with_result, units_ok, units_failed, parse_failures, load_failures;
    int exit_code;
    uint64_t last_delay_ms;
    int classes;
};
AutocompileTestCounters autocompile_test_counters(void);
// Lets the next request start without waiting for the retry delay.
void autocompile_test_clear_retry(void);
int autocompile_test_result_line(const char* line, uint32_t* ok, uint32_t* failed, uint32_t* skipped);
// Puts a prepared module in the ready slot, as the publish thread does, for the next poll to commit
// (benchmarks); false while the slot is taken or before a command was configured.
struct OverlayPreparedModule;
int autocompile_test_offer_prepared(OverlayPreparedModule* record);
// Ends any run and forgets configuration, seal, run values and totals.
void autocompile_test_reset(void);

}  // extern "C"
