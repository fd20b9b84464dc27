// autocompile.cpp — the automatic compiler (see autocompile.h).
//
// A run is one child process, started from an argument vector (never a shell) in a process group of
// its own at lower priority. Its output goes through one pipe to the watch thread, which keeps the
// tail, interprets the lines and queues every module announced as published; the publish thread
// prepares those modules one at a time (mapping them off the emulation thread); the emulation
// thread's poll commits at most one per call and, once the output has ended and every module is
// through, rescans the cache and decides whether the run succeeded.
//
// The child's environment is built for the child alone: this process never sets variables, since
// other threads (warm-up, writers, SDL) read the environment meanwhile.
#include "runtime/native/autocompile.h"
#include "runtime/config/env/env_record.h"
#include "runtime/native/autocompile_report.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "runtime/config/runtime_config.h"
#include "runtime/debug/diagnostics.h"
#include "runtime/native/overlay_cache.h"
#include "runtime/native/overlay_publish.h"
#include "runtime/platform/clock.h"
#include "runtime/platform/file.h"
#include "runtime/platform/file_info.h"
#include "runtime/platform/process.h"
#include "runtime/platform/thread.h"

namespace {

constexpr size_t kCommandMax = 8191;
// A line may hold 1023 characters. One more marks it as overflowed, and an overflowed line counts
// as a parse failure, which keeps the run from succeeding.
constexpr size_t kLineMax = 1023;
constexpr size_t kTailMax = 8192;
constexpr size_t kTextMax = 239;
constexpr size_t kClassNameMax = 31;
// The prefix of a published line is 20 characters, so the longest accepted path makes a line of
// 787, well inside kLineMax. A path that is too long is therefore caught by its own check and not
// by the line limit.
constexpr size_t kPublishPathMax = 767;
constexpr int kClassCap = 8;
static_assert(kClassCap == sizeof(AutocompileView::classes) / sizeof(AutocompileClassView), "the view holds every class");
constexpr int kPrepareAttempts = 3;
constexpr uint64_t kRetryFirstMs = 1000;
constexpr uint64_t kRetryMaxMs = 300000;

constexpr int kSpanRequest = 9;
constexpr int kSpanFinalise = 10;
constexpr int kSpanPrepare = 11;
constexpr int kSpanChildWait = 12;

// A successful request moves the state from kIdle to kRunning, the publish thread moves it to
// kDone, and the poll or a shutdown returns it to kIdle. A request is accepted only in kIdle.
enum : int { kIdle = 0, kRunning = 1, kDone = 2 };

struct FailureClass {
    std::string name, first_line, first_error;
    uint32_t count = 0;
};

// Values of one run, reset when it starts. Guarded by the output lock.
struct Run {
    bool result_seen = false;
    uint32_t ok = 0, failed = 0, skipped = 0;
    // If any of these three is above zero, the run does not count as a success, even with exit
    // code 0 and failed=0 in its result line.
    uint32_t publish_drops = 0, parse_failures = 0, load_failures = 0;
    // The unfinished line is kept here between reads, because a read from the pipe can end in the
    // middle of a line.
    std::string line;
    bool line_overflow = false;
    std::string tail;
    std::string pending_error;
    bool after_compile_error = false;
    uint32_t prepare_count = 0, prepare_fails = 0, prepare_retries = 0, prepare_giveups = 0;
    uint64_t prepare_us_total = 0, prepare_us_max = 0, prepare_us_last = 0;
    // Above zero while the publish thread holds a path that has left the queue but has not reached
    // the ready slot. Without it the pipeline would look empty during a prepare.
    int preparing = 0;
    // Above zero while the poll commits a module it has taken out of the ready slot. The publish
    // thread starts no new prepare and does not declare the run done until it is back at zero.
    int commit_active = 0;
    int ready_high = 0;
    bool stop = false;
    bool input_done = false;
};

// Totals of the session. Guarded by the output lock where the threads touch them.
struct Totals {
    uint32_t runs = 0, failures = 0, consecutive = 0, rescans = 0, runs_with_result = 0, stopped_at_quit = 0;
    uint64_t units_ok = 0, units_failed = 0, units_skipped = 0, failure_lines = 0;
    uint64_t retry_not_before = 0;  // monotonic ms, 0 none
    uint64_t last_delay = 0;
    std::vector<FailureClass> classes;
    uint32_t unclassed = 0;
};

// Configuration (emulation thread).
std::string s_cmd;
std::vector<std::string> s_argv;
std::string s_cwd;
std::string s_cache_dir;
std::string s_captures;
std::atomic<int> s_session_interpreted{0};

std::atomic<int> s_state{kIdle};
std::atomic<int> s_exit_code{-1};

// Set by the first configuration with a command within the limit; read by the reports from any thread.
std::atomic<bool> s_lock_ready{false};
// A process may leave through exit (a fatal stop, an interrupt) while a run's threads still wait
// and read: what they share is never destroyed, so static destruction neither ends in
// std::terminate (a joinable thread) nor blocks on a condition they sleep on, nor frees their text.
std::mutex s_out_lock;
std::condition_variable& s_publish_cv = *new std::condition_variable;
Run& s_run = *new Run;
Totals& s_totals = *new Totals;
std::deque<std::string>& s_queue = *new std::deque<std::string>;
// A single slot that hands a module from the publish thread to the poll. Whoever takes the pointer
// out under the output lock must commit or discard it.
OverlayPreparedModule* s_ready;

// Set until the watch thread has reaped the child. It is cleared under the output lock, so code
// that finds it non-null under that lock may still signal the process.
PlatformProcess* s_child;
std::thread& s_publish_thread = *new std::thread;
std::thread& s_watch_thread = *new std::thread;

uint64_t now_ms() { return platform_clock_ns() / 1000000u; }

std::string cut(const std::string& s, size_t n) { return s.size() > n ? s.substr(0, n) : s; }

// ---- The result line ----

bool result_values(const char* line, uint32_t* ok, uint32_t* failed, uint32_t* skipped) {
    unsigned a = 0, b = 0, c = 0;
    // sscanf does not count %n in its return value. An end that is still negative shows that the
    // scan never got past the last number.
    int end = -1;
    if (std::sscanf(line, "PSX_SHARD_RESULT ok=%u failed=%u skipped=%u%n", &a, &b, &c, &end) != 3 || end < 0) return false;
    const char* p = line + end;
    auto blank = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\r'; };
    for (;;) {
        while (blank(*p)) ++p;
        if (!*p) break;
        const char* key = p;
        while ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') || *p == '_') ++p;
        if (p == key || *p != '=') return false;
        const char* digits = ++p;
        while (*p >= '0' && *p <= '9') ++p;
        if (p == digits) return false;
    }
    *ok = a;
    *failed = b;
    *skipped = c;
    return true;
}

// ---- Lines of the child (under the output lock) ----

void note_failure_line(const std::string& text) {
    ++s_totals.failure_lines;
    const size_t close = text.find(']', 12);
    const std::string name = cut(text.substr(0, close + 1), kClassNameMax);
    auto it = std::find_if(s_totals.classes.begin(), s_totals.classes.end(), [&](const FailureClass& c) { return c.name == name; });
    if (it != s_totals.classes.end()) {
        ++it->count;
    } else if (int(s_totals.classes.size()) < kClassCap) {
        FailureClass c;
        c.name = name;
        c.count = 1;
        c.first_line = cut(text, kTextMax);
        // The compile error comes before the failure line in the output, so the text collected so
        // far is taken as belonging to this unit. Only the first failure of a class keeps its
        // text.
        c.first_error = s_run.pending_error;
        std::fprintf(stderr, "vessik: overlay compile: a unit failed and runs interpreted: %s%s%s\n", c.first_line.c_str(),
                     c.first_error.empty() ? "" : " | ", c.first_error.c_str());
        s_totals.classes.push_back(std::move(c));
    } else if (s_totals.unclassed++ == 0) {
        // The post-increment in the condition lets this message through once; later unnamed
        // failures only raise the counter.
        std::fprintf(stderr, "vessik: overlay compile: more than %d failure classes; later classes are counted, not named\n",
                     kClassCap);
    }
    // Cleared for every failure line, including those of known classes, so that one unit's error
    // text is not attached to the next unit.
    s_run.pending_error.clear();
    s_run.after_compile_error = false;
}

// Failure and error lines are matched after leading blanks are removed. The result and published
// lines are matched on the raw line and must start in its first column. Runs under the output
// lock, which guards the run, the totals and the queue it changes.
void interpret_line(const std::string& line) {
    const size_t start = line.find_first_not_of(" \t");
    const std::string text = start == std::string::npos ? std::string() : line.substr(start);
    if (text.rfind("SHARD FAIL [", 0) == 0 && text.size() > 13 && text.find(']', 13) != std::string::npos) {
        note_failure_line(text);
    } else if (text.rfind("COMPILE ERROR", 0) == 0 || text.rfind("TCC COMPILE ERROR", 0) == 0) {
        s_run.after_compile_error = true;
        s_run.pending_error.clear();
        const size_t colon = text.find(':');
        // Takes the text after the first colon: "COMPILE ERROR: a.c:3: error: x" leaves "a.c:3:
        // error: x". With nothing after the colon the text stays empty and the next non-empty line
        // fills it.
        if (colon != std::string::npos) {
            const size_t from = text.find_first_not_of(" \t", colon + 1);
            if (from != std::string::npos) s_run.pending_error = cut(text.substr(from), kTextMax);
        }
    } else if (s_run.after_compile_error && !text.empty()) {
        // Keeps the most telling line. The first non-empty one is stored, then replaced once by
        // the first later line that contains "error"; after that the text stays until a failure
        // line or a new compile error clears it.
        if (s_run.pending_error.empty())
            s_run.pending_error = cut(text, kTextMax);
        else if (s_run.pending_error.find("error") == std::string::npos && text.find("error") != std::string::npos)
            s_run.pending_error = cut(text, kTextMax);
    }
    uint32_t ok, failed, skipped;
    // A later result line overwrites an earlier one, so the last one read decides.
    if (result_values(line.c_str(), &ok, &failed, &skipped)) {
        s_run.result_seen = true;
        s_run.ok = ok;
        s_run.failed = failed;
        s_run.skipped = skipped;
        return;
    }
    static const char kPublished[] = "PSX_SHARD_PUBLISHED ";
    if (line.rfind(kPublished, 0) == 0 && line.size() > sizeof kPublished - 1) {
        std::string path = line.substr(sizeof kPublished - 1);
        if (path.size() > kPublishPathMax) {
            ++s_run.parse_failures;
            return;
        }
        try {
            // If the queue cannot grow, the module is lost for this run. The exception is caught
            // here so that it does not end the watch thread, and the counted drop makes the run
            // fail.
            s_queue.push_back(std::move(path));
        } catch (...) {
            ++s_run.publish_drops;
            return;
        }
        s_publish_cv.notify_all();
    }
}

// Takes chunks that may start or end anywhere. The tail receives the raw bytes, while the line
// buffer drops carriage returns, so CRLF and LF output read the same.
void take_output(const char* data, size_t n) {
    s_run.tail.append(data, n);
    // Trims from the front: a tail of 8000 bytes that receives 500 more loses its oldest 308 and
    // stays at 8192.
    if (s_run.tail.size() > kTailMax) s_run.tail.erase(0, s_run.tail.size() - kTailMax);
    for (size_t i = 0; i < n; ++i) {
        const char ch = data[i];
        if (ch == '\r') continue;
        if (ch == '\n') {
            if (s_run.line_overflow) ++s_run.parse_failures;  // a cut line is never interpreted
            else interpret_line(s_run.line);
            s_run.line.clear();
            s_run.line_overflow = false;
        } else if (s_run.line.size() < kLineMax) {
            s_run.line.push_back(ch);
        } else {
            s_run.line_overflow = true;
        }
    }
}

// The last result line in the tail (a final line that never ended).
bool tail_result(const std::string& tail, uint32_t* ok, uint32_t* failed, uint32_t* skipped) {
    const size_t at = tail.rfind("PSX_SHARD_RESULT");
    if (at == std::string::npos) return false;
    size_t end = tail.find('\n', at);
    if (end == std::string::npos) end = tail.size();
    const std::string line = tail.substr(at, std::min<size_t>(end - at, 255));
    return result_values(line.c_str(), ok, failed, skipped);
}

// ---- Threads of a run ----

void watch_thread(PlatformProcess* child) {
    platform_thread_set_name("overlay-compile-watch");
    char buf[1024];
    for (;;) {
        const int64_t n = platform_process_read_stdout(child, buf, sizeof buf);
        if (n <= 0) break;
        std::lock_guard<std::mutex> lock(s_out_lock);
        take_output(buf, size_t(n));
    }
    const uint64_t span = host_span_begin();
    // Waits without the output lock, so a shutdown can still take the lock and kill the process
    // group.
    const int code = platform_process_wait(child);
    host_span_end(kSpanChildWait, span, code);
    {
        std::lock_guard<std::mutex> lock(s_out_lock);
        // Output that ends without a newline leaves text in the buffer. It was never interpreted,
        // so it counts as unreadable.
        if (!s_run.line.empty() || s_run.line_overflow) ++s_run.parse_failures;
        // The pointer is cleared and the process destroyed in one locked section, so a shutdown
        // sees either a live child or none, never a destroyed one.
        if (s_child == child) s_child = nullptr;
        platform_process_destroy(child);
        // Stored before input_done is set. The run can become done only after input_done, so the
        // poll reads the final exit code and not the initial -1.
        s_exit_code.store(code);
        s_run.input_done = true;
    }
    // The publish thread may be asleep on an empty queue, and it needs this wake-up to notice the
    // end of the output.
    s_publish_cv.notify_all();
}

void publish_prepare_thread_main() {
    platform_thread_set_below_normal();
    platform_thread_set_name("overlay-compile-publish");
    std::unique_lock<std::mutex> lock(s_out_lock);
    for (;;) {
        // Work starts only when the slot is empty and no commit is running, so at most one
        // prepared module is outstanding. The same condition guards the end of the run, which puts
        // kDone after the last commit.
        s_publish_cv.wait(lock, [] {
            return s_run.stop || (!s_ready && s_run.commit_active == 0 && (!s_queue.empty() || s_run.input_done));
        });
        if (s_run.stop) return;
        // With stop ruled out, an empty queue here means that input_done is set: no further module
        // can be announced.
        if (s_queue.empty()) {
            s_state.store(kDone);
            return;
        }
        const std::string path = std::move(s_queue.front());
        s_queue.pop_front();
        // Raised before the lock is released, so no other thread can see the path gone from the
        // queue and nothing in progress.
        ++s_run.preparing;
        lock.unlock();
        OverlayPreparedModule* record = nullptr;
        uint64_t us = 0;
        // Tries up to three times with 100 ms between attempts, so a module that cannot be
        // prepared costs 200 ms of sleep. The time recorded is that of the last attempt alone.
        for (int attempt = 0; attempt < kPrepareAttempts; ++attempt) {
            if (attempt) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                std::lock_guard<std::mutex> relock(s_out_lock);
                ++s_run.prepare_retries;
                if (s_run.stop) break;
            }
            const uint64_t t0 = platform_clock_ns();
            const uint64_t span = host_span_begin();
            record = overlay_loader_prepare_published(path.c_str());
            host_span_end(kSpanPrepare, span, record ? 1 : 0);
            us = (platform_clock_ns() - t0) / 1000u;
            if (record) break;
        }
        lock.lock();
        --s_run.preparing;
        ++s_run.prepare_count;
        s_run.prepare_us_total += us;
        s_run.prepare_us_last = us;
        s_run.prepare_us_max = std::max(s_run.prepare_us_max, us);
        // A module given up does not stop the thread. The remaining ones are still prepared, but
        // the load failure keeps the run from succeeding.
        if (!record) {
            ++s_run.prepare_fails;
            ++s_run.prepare_giveups;
            ++s_run.load_failures;
            continue;
        }
        // The slot was empty when this prepare began, but autocompile_test_offer_prepared may have
        // filled it meanwhile. Overwriting it would lose that record.
        s_publish_cv.wait(lock, [] { return s_run.stop || !s_ready; });
        if (s_run.stop) {
            // The record is not in the slot yet, so this thread still owns it and must discard it;
            // publish_discard_all cannot reach it.
            overlay_loader_discard_prepared(record);
            return;
        }
        // No notification is needed, because the emulation thread polls the slot and does not wait
        // on the condition.
        s_ready = record;
        s_run.ready_high = std::max(s_run.ready_high, 1);
    }
}

// Must be called without the output lock, since both threads may need it before they can return.
void join_threads() {
    if (s_publish_thread.joinable()) s_publish_thread.join();
    if (s_watch_thread.joinable()) s_watch_thread.join();
}

// Empties the pipeline; false while a prepare or a commit is in progress.
bool publish_discard_all() {
    OverlayPreparedModule* ready = nullptr;
    {
        std::lock_guard<std::mutex> lock(s_out_lock);
        if (s_run.preparing > 0 || s_run.commit_active > 0) return false;
        s_queue.clear();
        ready = s_ready;
        s_ready = nullptr;
    }
    overlay_loader_discard_prepared(ready);
    s_publish_cv.notify_all();
    return true;
}

// Under the output lock.
void count_failure_locked() {
    ++s_totals.failures;
    // The delay follows the number of failures before this one: the first waits 1000 ms, the
    // second 2000 and the ninth 256000. The tenth would reach 512000 and is cut to 300000. The
    // counter itself stops at 31.
    const uint32_t before = s_totals.consecutive;
    if (s_totals.consecutive <= 30) ++s_totals.consecutive;
    uint64_t delay = kRetryFirstMs;
    for (uint32_t i = 0; i < before && delay < kRetryMaxMs; ++i) delay *= 2;
    delay = std::min(delay, kRetryMaxMs);
    s_totals.last_delay = delay;
    s_totals.retry_not_before = now_ms() + delay;
}

// A launch failure or a failed run; the broken-run report reads the tail, so not under the lock.
void count_failure() {
    {
        std::lock_guard<std::mutex> lock(s_out_lock);
        count_failure_locked();
    }
    autocompile_report_broken_once();
}

// The caller holds the output lock and must call this once per run, as the values are added and
// not replaced.
void add_result_to_totals() {
    s_totals.units_failed += s_run.failed;
    ++s_totals.runs_with_result;
    s_totals.units_ok += s_run.ok;
    s_totals.units_skipped += s_run.skipped;
}

// On failure it fills `why` and returns an empty list. The caller tests `why`, not the list.
std::vector<std::string> child_environment(std::string* why) {
    std::vector<std::string> env;
    if (!s_cache_dir.empty()) env.push_back("PSX_OVERLAY_CACHE_DIR=" + s_cache_dir);
    if (!s_captures.empty()) env.push_back("PSX_OVERLAY_CAPTURES=" + s_captures);
    env.push_back("PSX_OVERLAY_LIVE_AUTOCOMPILE=1");
    env.push_back("PSX_OVERLAY_FLAVOR=0");
    env.push_back("PSX_OVERLAY_ARCH_ABI=linux-x64");
    if (!s_cache_dir.empty()) {
        // The compilers' scratch files stay in the cache, away from a shared temporary folder.
        const std::string tmp = s_cache_dir + "/tmp";
        if (!platform_folder_create_private(tmp.c_str())) {
            *why = "cannot make " + tmp;
            return {};
        }
        env.push_back("TMPDIR=" + tmp);
    }
    return env;
}

int request_impl() {
    // Refusing here is not counted as a failure and sets no retry delay, so the next request may
    // try again at once.
    if (!publish_discard_all()) return 0;
    {
        std::lock_guard<std::mutex> lock(s_out_lock);
        s_run = Run{};
    }
    s_exit_code.store(-1);
    PlatformSpawnOptions options;
    options.argv = s_argv;
    options.working_dir = s_cwd;
    options.in = PlatformStdio::null;
    options.out = PlatformStdio::pipe;
    // Errors share the pipe with normal output, so compile errors and failure lines arrive in one
    // stream.
    options.err = PlatformStdio::to_stdout;
    options.nice_increment = 10;
    options.away_from_caller_cpus = true;  // never on the emulation thread's core alone
    options.own_group = true;
    std::string why;
    options.env_set = child_environment(&why);
    PlatformProcess* child = nullptr;
    if (why.empty()) {
        if (!s_cache_dir.empty()) options.env_unset = {"TMP", "TEMP", "TMPDIR"};
        child = platform_process_spawn(options, &why);
    }
    if (!child) {
        // A child that cannot be started backs off like a failed run, which stops every later
        // request from trying again immediately.
        count_failure();
        return 0;
    }
    {
        std::lock_guard<std::mutex> lock(s_out_lock);
        s_child = child;
    }
    // Must come before the threads start. With a very short child the publish thread could store
    // kDone first, and kRunning written over it would leave the run unfinished, because the poll
    // finalises only in kDone.
    s_state.store(kRunning);
    {
        std::lock_guard<std::mutex> lock(s_out_lock);
        ++s_totals.runs;
    }
    try {
        s_publish_thread = std::thread(publish_prepare_thread_main);
        s_watch_thread = std::thread(watch_thread, child);
    } catch (const std::system_error&) {
        {
            std::lock_guard<std::mutex> lock(s_out_lock);
            // The publish thread may already be running when the second thread fails to start. The
            // flag makes it return so that join_threads can finish.
            s_run.stop = true;
            if (s_child) platform_process_kill_group(s_child);
        }
        s_publish_cv.notify_all();
        // Without a watch thread nobody else reaps the child, so it is waited for and destroyed
        // here.
        if (!s_watch_thread.joinable()) {
            platform_process_wait(child);
            platform_process_destroy(child);
            s_child = nullptr;
        }
        join_threads();
        s_state.store(kIdle);
        count_failure();
        return 0;
    }
    return 1;
}

}  // namespace

extern "C" {

void autocompile_configure(const char* command, const char* working_folder) {
    if (s_session_interpreted.load()) return;
    const std::string cmd = command ? command : "";
    s_cwd = working_folder ? working_folder : "";
    // The old command is dropped before the new one is checked, so a refused command leaves the
    // compiler off and does not keep the previous one.
    s_cmd.clear();
    s_argv.clear();
    if (cmd.size() > kCommandMax) {
        std::fprintf(stderr,
                     "vessik: overlay autocompile command is %zu chars, over the %zu-char limit; autocompile DISABLED. "
                     "Shorten the command (an @file for long --force-interior lists) instead of relying on truncation.\n",
                     cmd.size(), kCommandMax);
        return;
    }
    // Set before the test for an empty command, so the poll and the shutdown do their work even
    // when no command was given.
    s_lock_ready.store(true);
    if (cmd.empty()) return;
    std::string error;
    if (!VessikV4::split_command_arguments(cmd, s_argv, error)) {
        std::fprintf(stderr, "vessik: ERROR: overlay autocompile command: %s; autocompile DISABLED.\n", error.c_str());
        s_argv.clear();
        return;
    }
    // Assigned only after the split succeeded. The request and autocompile_configured test s_cmd,
    // so a non-empty value means that s_argv holds a complete split.
    s_cmd = cmd;
    // A command that cannot work still runs (and fails on its own); these make the reason visible.
    autocompile_report_interpreter();
    autocompile_check_path_args();
}

void autocompile_set_cache_paths(const char* cache_folder, const char* capture_path) {
    if (s_session_interpreted.load()) return;
    s_cache_dir = cache_folder ? cache_folder : "";
    s_captures = capture_path ? capture_path : "";
}

int autocompile_toolchain_available(void) {
    static const int answer = [] {
        const char* path = vessik_env_record().system.path.text;
        if (!path) return 0;
        const std::string all(path);
        size_t start = 0;
        // For "/a:/b" the entries start at 0 and 3, then start becomes 6, past the size of 5, and
        // the loop ends. Empty entries and those over 479 characters are skipped.
        while (start <= all.size()) {
            size_t end = all.find(':', start);
            if (end == std::string::npos) end = all.size();
            const size_t len = end - start;
            if (len >= 1 && len <= 479) {
                for (const char* name : {"gcc", "cc", "clang"}) {
                    const std::string file = all.substr(start, len) + "/" + name;
                    if (platform_file_probe_read(file.c_str()) == 0) return 1;
                }
            }
            start = end + 1;
        }
        return 0;
    }();
    return answer;
}

int autocompile_configured(void) { return !s_session_interpreted.load() && !s_cmd.empty() ? 1 : 0; }

int autocompile_request(void) {
    if (s_session_interpreted.load() || s_cmd.empty() || s_state.load() != kIdle) return 0;
    // The deadline is zero until a run fails, and a successful run sets it back to zero.
    if (s_totals.retry_not_before && now_ms() < s_totals.retry_not_before) return 0;
    const uint64_t span = host_span_begin();
    const int started = request_impl();
    if (started) host_span_end(kSpanRequest, span, 1);
    return started;
}

int autocompile_busy(void) { return s_state.load() != kIdle ? 1 : 0; }

void autocompile_poll_main(void) {
    if (s_session_interpreted.load() || !s_lock_ready.load()) return;
    OverlayPreparedModule* record = nullptr;
    {
        // Emptying the slot and raising commit_active happen in one locked section. Between them
        // the publish thread would otherwise see a free pipeline and could declare the run done
        // during the commit.
        std::lock_guard<std::mutex> lock(s_out_lock);
        if (s_ready) {
            record = s_ready;
            s_ready = nullptr;
            ++s_run.commit_active;
        }
    }
    if (record) {
        // Runs without the lock, so the watch thread can go on reading the child's output.
        const int result = overlay_loader_commit_published(record);
        std::lock_guard<std::mutex> lock(s_out_lock);
        // A result of -2 is not held against the run; zero and the other negative values are.
        if (result <= 0 && result != -2) ++s_run.load_failures;
        if (s_run.commit_active > 0) --s_run.commit_active;
        ++s_totals.rescans;
        s_publish_cv.notify_all();
    }
    if (s_state.load() != kDone) return;
    {
        std::lock_guard<std::mutex> lock(s_out_lock);
        // Finalising waits until nothing is left in the pipeline. A module placed in the slot by
        // the test seam after kDone is thus committed by a later poll first.
        if (!s_queue.empty() || s_ready || s_run.preparing > 0 || s_run.commit_active > 0) return;
    }
    const uint64_t span = host_span_begin();
    // kDone implies that the child has been reaped and the output has ended, so both threads are
    // at their end and the join is short. It also makes them non-joinable, which the next request
    // needs before it assigns new threads.
    join_threads();
    host_span_end(kSpanFinalise, span, 0);
    bool success;
    {
        std::lock_guard<std::mutex> lock(s_out_lock);
        if (!s_run.result_seen)
            s_run.result_seen = tail_result(s_run.tail, &s_run.ok, &s_run.failed, &s_run.skipped);
        if (s_run.result_seen) add_result_to_totals();
        success = s_run.result_seen && s_run.failed == 0 && s_run.publish_drops == 0 && s_run.load_failures == 0 &&
                  s_run.parse_failures == 0 && s_exit_code.load() == 0;
        // With the totals, under the lock: a report never sees the run both in them and still open.
        s_state.store(kIdle);
    }
    overlay_loader_rescan();
    {
        std::lock_guard<std::mutex> lock(s_out_lock);
        ++s_totals.rescans;
        if (success) {
            s_totals.consecutive = 0;
            s_totals.retry_not_before = 0;
        }
    }
    // Called after the locked sections, because count_failure takes the same non-recursive lock
    // itself.
    if (!success) count_failure();
}

uint32_t autocompile_failure_count(void) { return s_totals.failures; }

void autocompile_shutdown(void) {
    if (!s_lock_ready.load()) return;
    // Read before the stop so that the count below can tell a run cut short from one that was only
    // waiting to be finalised.
    const int state = s_state.load();
    {
        std::lock_guard<std::mutex> lock(s_out_lock);
        // The flag stays set after the shutdown; the next request clears it by replacing the whole
        // Run.
        s_run.stop = true;
        // Everything the compile command started ends with it.
        if (s_child) platform_process_kill_group(s_child);
    }
    s_publish_cv.notify_all();
    // Once the group is killed the pipe ends, the watch thread reaps the child, and the publish
    // thread leaves on the stop flag.
    join_threads();
    publish_discard_all();
    if (state != kIdle) {
        std::lock_guard<std::mutex> lock(s_out_lock);
        if (state == kRunning) ++s_totals.stopped_at_quit;
        // A result line that had already arrived still counts towards the unit totals, even though
        // the run was not finalised by the poll.
        if (s_run.result_seen) {
            add_result_to_totals();
            s_run.result_seen = false;
        }
    }
    s_state.store(kIdle);
}

int autocompile_session_set_interpreted(int sealed) {
    const int want = sealed ? 1 : 0;
    if (s_session_interpreted.load() == want) return 1;
    // Threads that are still joinable mean that a run has not been wound up, so the seal is left
    // as it is.
    if (s_state.load() != kIdle || s_publish_thread.joinable() || s_watch_thread.joinable()) return 0;
    if (!s_lock_ready.load()) {
        s_session_interpreted.store(want);
        return 1;
    }
    std::lock_guard<std::mutex> lock(s_out_lock);
    if (s_child || !s_queue.empty() || s_ready || s_run.preparing > 0 || s_run.commit_active > 0) return 0;
    s_session_interpreted.store(want);
    return 1;
}

int autocompile_session_interpreted_sealed(void) { return s_session_interpreted.load(); }

void autocompile_visit(int wait, void (*fn)(const AutocompileView& view, void* user), void* user) {
    AutocompileView v{};
    v.configured = autocompile_configured();
    v.lock_exists = s_lock_ready.load() ? 1 : 0;
    v.last_exit = s_exit_code.load();
    // The pointers refer to the strings in s_argv, and the array itself is local, so both must be
    // used before the visit returns.
    std::vector<const char*> argv;
    for (const std::string& a : s_argv) argv.push_back(a.c_str());
    v.argv = argv.data();
    v.argc = int(argv.size());
    v.working_folder = s_cwd.c_str();
    v.tail = "";
    std::unique_lock<std::mutex> lock(s_out_lock, std::defer_lock);
    if (wait) lock.lock();
    else (void)lock.try_lock();
    v.locked = lock.owns_lock() ? 1 : 0;
    v.state = s_state.load();  // after the lock: the run's end moves its result and the state together
    // Without the lock (a crash report while another thread holds it) the numbers are read as they
    // stand, word by word, and may disagree with each other; the texts and classes may be moving
    // in memory then, so they stay empty.
    const Totals& t = s_totals;
    v.runs = t.runs;
    v.failures = t.failures;
    v.consecutive = t.consecutive;
    v.rescans = t.rescans;
    v.runs_with_result = t.runs_with_result;
    v.stopped_at_quit = t.stopped_at_quit;
    v.unclassed = t.unclassed;
    v.units_ok = t.units_ok;
    v.units_failed = t.units_failed;
    v.units_skipped = t.units_skipped;
    v.failure_lines = t.failure_lines;
    const uint64_t now = now_ms();
    // Compared before subtracting: the values are unsigned, and a deadline in the past would
    // otherwise become a huge delay.
    v.retry_ms = t.retry_not_before > now ? t.retry_not_before - now : 0;
    v.result_seen = s_run.result_seen ? 1 : 0;
    v.ok = s_run.ok;
    v.failed = s_run.failed;
    v.skipped = s_run.skipped;
    v.ready = s_ready ? 1 : 0;
    v.ready_high = uint32_t(s_run.ready_high);
    v.preparing = uint32_t(std::max(s_run.preparing, 0));
    v.prepare_count = s_run.prepare_count;
    v.prepare_fails = s_run.prepare_fails;
    v.prepare_retries = s_run.prepare_retries;
    v.prepare_giveups = s_run.prepare_giveups;
    v.prepare_us_total = s_run.prepare_us_total;
    v.prepare_us_max = s_run.prepare_us_max;
    v.prepare_us_last = s_run.prepare_us_last;
    if (!v.locked) {
        fn(v, user);
        return;
    }
    v.class_count = int(std::min<size_t>(t.classes.size(), kClassCap));
    for (int i = 0; i < v.class_count; ++i) {
        const FailureClass& c = t.classes[size_t(i)];
        v.classes[i] = {c.name.c_str(), c.count, c.first_line.c_str(), c.first_error.c_str()};
    }
    v.tail = s_run.tail.c_str();
    v.tail_len = s_run.tail.size();
    // The lock is still held here, which keeps the texts in place. `fn` must not call anything
    // that takes the output lock, including a waiting visit, because the mutex is not recursive.
    fn(v, user);
}

// ---- Test seams ----

AutocompileTestCounters autocompile_test_counters(void) {
    std::lock_guard<std::mutex> lock(s_out_lock);
    AutocompileTestCounters c;
    c.runs = s_totals.runs;
    c.consecutive = s_totals.consecutive;
    c.runs_with_result = s_totals.runs_with_result;
    c.units_ok = uint32_t(s_totals.units_ok);
    c.units_failed = uint32_t(s_totals.units_failed);
    c.parse_failures = s_run.parse_failures;
    c.load_failures = s_run.load_failures;
    c.exit_code = s_exit_code.load();
    c.last_delay_ms = s_totals.last_delay;
    c.classes = int(s_totals.classes.size());
    return c;
}

// Removes only the deadline. The count of consecutive failures stays, so another failure still
// gets the longer delay.
void autocompile_test_clear_retry(void) { s_totals.retry_not_before = 0; }

int autocompile_test_result_line(const char* line, uint32_t* ok, uint32_t* failed, uint32_t* skipped) {
    return line && result_values(line, ok, failed, skipped) ? 1 : 0;
}

// On 1 the slot owns the record, and a poll commits it or a discard releases it. On 0 it stays
// with the caller.
int autocompile_test_offer_prepared(OverlayPreparedModule* record) {
    if (!s_lock_ready.load()) return 0;
    std::lock_guard<std::mutex> lock(s_out_lock);
    if (s_ready) return 0;
    s_ready = record;
    return 1;
}

// The shutdown comes first and outside the lock, since it joins threads that need the lock. Only
// then can the run and the totals be replaced with no thread using them.
void autocompile_test_reset(void) {
    autocompile_shutdown();
    autocompile_report_test_reset();
    s_session_interpreted.store(0);
    s_cmd.clear();
    s_argv.clear();
    s_cwd.clear();
    s_cache_dir.clear();
    s_captures.clear();
    std::lock_guard<std::mutex> lock(s_out_lock);
    s_run = Run{};
    s_totals = Totals{};
}

}  // extern "C"
