// The background job: a fake host job held on a latch, progress and results applied by the poll,
// the generate-then-rebuild chain, the imports, and the host's disc preparation on a failing stub
// script. Every host callback here has the host's own signature.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "launcher/model/launcher_jobs.h"
#include "launcher/model/launcher_media.h"
#include "runtime/host/launcher_media.h"
#include "tests/launcher/launcher_fakes.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

// A one-shot gate the fake job waits on.
struct Latch {
    std::mutex mu;
    std::condition_variable cv;
    // Guarded by `mu` and never set back to false, so a wait that begins after the release returns
    // at once.
    bool open = false;
    void release() {
        std::lock_guard<std::mutex> l(mu);
        open = true;
        cv.notify_all();
    }
    void wait() {
        // The predicate covers both a release that came before the wait and a spurious wake-up.
        std::unique_lock<std::mutex> l(mu);
        cv.wait(l, [this] { return open; });
    }
};

// Opens `latch` after `delay` unless it was opened first; joined on destruction.
struct OpenLater {
    // The thread works on the caller's latch by reference, so the latch has to outlive this
    // object.
    std::thread t;
    OpenLater(Latch& l, std::chrono::milliseconds delay)
        : t([&l, delay] {
              std::unique_lock<std::mutex> g(l.mu);
              // Returns early once the latch is opened elsewhere, so the join in the destructor
              // lasts no longer than about `delay`.
              l.cv.wait_for(g, delay, [&l] { return l.open; });
              l.open = true;
              l.cv.notify_all();
          }) {}
    ~OpenLater() { t.join(); }
};

// The job callback gets no pointer to test data, so second_job finds its latch here. Set it before
// the job starts and clear it only after the job has ended.
Latch* g_second = nullptr;
// Writes a path that fake_job never produces, so a test can tell which worker's result reached the
// model.
int second_job(const char*, char* out, int out_size, char*, int, HolvanLauncherProgressFn, void*) {
    g_second->wait();
    std::snprintf(out, size_t(out_size), "%s", "/out/second/game");
    return 1;
}

// What the fake host jobs do; one instance at a time (the jobs are process-wide anyway).
struct FakeHost {
    Latch latch;
    // Holds fake_job on `latch` after it has reported progress. Set it before the start, as the
    // worker reads it without a lock.
    bool block = false;
    // The callback's return value: 1 for success, 0 for failure.
    int result = 1;
    std::string output = "/out/prepared.cue";
    std::string later_output;  // from the second call on, when set
    std::string error;
    float progress = -2.0f;  // below -1: no report
    const char* progress_text = nullptr;
    // Atomic because the worker counts while a test may be reading it, as the test with the
    // abandoned worker does.
    std::atomic<int> calls{0};
    // Written on the worker without a lock; read it once the job has finished.
    std::string seen_input;
};
// SetUp points this at the fixture's fake, and TearDown clears it after the last worker has ended.
FakeHost* g_fake = nullptr;

// Stands in for generation, rebuild and optimization alike. Progress goes out before the latch is
// awaited, so a test can poll the report while the job is still held.
int fake_job(const char* input, char* out, int out_size, char* error, int error_size, HolvanLauncherProgressFn progress,
             void* user) {
    FakeHost& f = *g_fake;
    // Lets a chain of two jobs give two results: the first call returns `output`, the second and
    // later ones `later_output`.
    if (++f.calls > 1 && !f.later_output.empty()) f.output = f.later_output;
    f.seen_input = input;
    // -1 is still reported, as text without a fraction; the default of -2 sends nothing.
    if (f.progress >= -1.0f) progress(user, f.progress, f.progress_text);
    if (f.block) f.latch.wait();
    // Both buffers are filled whatever the result, so a test can combine a success value with an
    // empty path.
    std::snprintf(out, size_t(out_size), "%s", f.output.c_str());
    std::snprintf(error, size_t(error_size), "%s", f.error.c_str());
    return f.result;
}

// Shares `result` and `error` with fake_job but has no latch, so it ends without being released.
int fake_dlc(void*, const char* path, char* error, int error_size) {
    g_fake->seen_input = path;
    std::snprintf(error, size_t(error_size), "%s", g_fake->error.c_str());
    return g_fake->result;
}

int fake_resource_import(void*, const char* package, const char*, const char*, const char* resource, const char* media,
                         HolvanModImportProgressFn, void*, char* error, size_t error_size) {
    // Joins the three arguments into one string, so a single comparison checks them all:
    // "pkg|/r/file|/in/game.cue".
    g_fake->seen_input = std::string(package) + "|" + resource + "|" + media;
    std::snprintf(error, error_size, "%s", g_fake->error.c_str());
    return g_fake->result;
}

// Linux lists one entry per live thread of the process in this folder.
int threads_now() {
    int n = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/task")) (void)e, ++n;
    return n;
}

// Polls until the job is consumed (bounded).
void finish(LauncherModel* m) {
    // A poll that ends one job may start the next, so the loop goes on until nothing runs. With
    // 100 µs between polls the limit is at least two seconds. The assertion leaves only this
    // helper; the calling test carries on with the failure recorded.
    for (int i = 0; i < 20000 && m->job_running; ++i) {
        launcher_model_poll_prepare_disc(m);
        if (m->job_running) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    ASSERT_FALSE(m->job_running);
}

// The workers reach `fake` through a global, so TearDown has to see the last one end before the
// members are destroyed.
class LauncherJobs : public ::testing::Test {
protected:
    FakeHost fake;
    PsxHost host;
    std::unique_ptr<LauncherModel> m;
    TempDir dir{"lm-jobs"};
    void SetUp() override {
        g_fake = &fake;
        host.info.setup_offered = 1;
        // All three job kinds run the same fake, so `calls` counts across them.
        host.info.generate = fake_job;
        host.info.rebuild = fake_job;
        host.info.pgo_optimize = fake_job;
        m = built_model(&host.settings, &host.info);
        m->setup_host = m.get();  // keep the media as it is
        m->host_persists_setup = 1;  // no sidecars beside the test
        m->setup_wizard_open = 0;
    }
    void TearDown() override {
        // A test may end, or fail, with its job still held on the latch. Without the release the
        // polls in finish would run out and the drain would wait on a blocked worker.
        if (m->job_running) {
            fake.latch.release();
            finish(m.get());
        }
        // Has to come before g_fake is cleared, because a worker still inside fake_job reads
        // through it.
        launcher_model_jobs_drain();
        g_fake = nullptr;
    }
};

}  // namespace

TEST_F(LauncherJobs, PollsReturnAtOnceWhileTheJobRuns) {
    fake.block = true;
    launcher_model_start_prepare_disc(m.get(), "/in/dump.bin");
    ASSERT_TRUE(m->job_running);
    EXPECT_STREQ(m->job_status, "Preparing disc image…");
    // The job cannot end while its latch is closed, so a poll that waited for the worker would
    // hang here.
    for (int i = 0; i < 1000; ++i) launcher_model_poll_prepare_disc(m.get());
    EXPECT_TRUE(m->job_running);
    // A second start while one runs does nothing.
    launcher_model_start_rebuild(m.get());
    EXPECT_STREQ(m->job_status, "Preparing disc image…");
    fake.latch.release();
    finish(m.get());
    // One call in all shows that the refused rebuild was not queued to run later either.
    EXPECT_EQ(fake.calls.load(), 1);
    EXPECT_EQ(fake.seen_input, "/in/dump.bin");
}

TEST_F(LauncherJobs, ProgressAndCompletionInOnePoll) {
    fake.progress = 0.5f;
    fake.progress_text = "Half way";
    fake.result = 0;
    fake.error = "The generator stopped.";
    launcher_model_start_prepare_disc(m.get(), "/in/dump.bin");
    launcher_model_jobs_drain();  // the worker has ended; one poll sees both
    launcher_model_poll_prepare_disc(m.get());
    EXPECT_FALSE(m->job_running);
    EXPECT_STREQ(m->job_error, "The generator stopped.");
    EXPECT_STREQ(m->job_status, "");  // the error replaces stale progress
}

TEST_F(LauncherJobs, ProgressWithoutAFractionKeepsTheBar) {
    fake.block = true;
    // The lowest value fake_job still passes on: a report with text but no fraction.
    fake.progress = -1.0f;
    fake.progress_text = "Still going";
    launcher_model_start_prepare_disc(m.get(), "/in/dump.bin");
    // Set after the start, so that it is the report and not the start that is tested. The worker's
    // report reaches the model only through a poll on this thread.
    m->job_progress = 0.25f;
    // The worker may not have reported by the first poll, so this retries for at least 0.4 seconds
    // before the check below fails.
    for (int i = 0; i < 2000 && std::strcmp(m->job_status, "Still going") != 0; ++i) {
        launcher_model_poll_prepare_disc(m.get());
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_STREQ(m->job_status, "Still going");
    // The job is still held at this point; TearDown opens the latch and consumes it.
    EXPECT_FLOAT_EQ(m->job_progress, 0.25f);
}

TEST_F(LauncherJobs, GenerateChainsIntoRebuildAndRelaunches) {
    m->rebuild_after_generate = 1;
    m->restart_after_rebuild = 1;
    // The first call returns /out/prepared.cue for the generation, the second this path for the
    // rebuild.
    fake.later_output = "/out/built/game";
    launcher_model_start_prepare_disc(m.get(), "/in/dump.bin");
    finish(m.get());  // the poll that ends the generation starts the rebuild from the prepared disc
    EXPECT_STREQ(m->media_path, "/out/prepared.cue");
    EXPECT_EQ(fake.calls.load(), 2);
    // The second call's input is the first call's output, which shows that the rebuild used the
    // prepared disc and not the dump.
    EXPECT_EQ(fake.seen_input, "/out/prepared.cue");
    EXPECT_STREQ(m->rebuilt_program_path, "/out/built/game");
    EXPECT_STREQ(m->job_status, "Build complete — restarting…");
    // The request made when restart_after_rebuild is set; the next test expects 0 without it.
    EXPECT_EQ(m->exit_request, 3);
    EXPECT_TRUE(m->sources_ready);
}

TEST_F(LauncherJobs, SuccessWithAnEmptyOutputFails) {
    // The lambdas capture nothing, so they convert to plain function pointers and one loop can run
    // the three kinds.
    const struct {
        void (*start)(LauncherModel*);
        const char* error;
    } cases[] = {
        {[](LauncherModel* m) { launcher_model_start_prepare_disc(m, "/in/dump.bin"); }, "Disc prepare failed."},
        {[](LauncherModel* m) { launcher_model_start_rebuild(m); }, "Rebuild failed."},
        {[](LauncherModel* m) { launcher_model_pgo_confirm_accept(m); }, "FMV optimize failed."},
    };
    // Rebuild and optimization refuse to start without an image, which would give a different
    // error from the one tested here.
    std::snprintf(m->media_path, sizeof m->media_path, "%s", "/in/game.cue");
    // `result` stays 1, so the callback claims success without naming a file. `error` is empty
    // too, which leaves each kind's own text to be shown.
    fake.output.clear();
    for (const auto& c : cases) {
        c.start(m.get());
        finish(m.get());
        EXPECT_STREQ(m->job_error, c.error);
        EXPECT_EQ(m->exit_request, 0);
    }
    // Without restarting, a finished rebuild only says so.
    fake.output = "/b/game";
    launcher_model_start_rebuild(m.get());
    finish(m.get());
    EXPECT_STREQ(m->job_status, "Build complete.");
    EXPECT_EQ(m->exit_request, 0);
}

TEST_F(LauncherJobs, ModResourceAndDlcImports) {
    HolvanLauncherCModProvider provider{};
    provider.feature_resource_import = fake_resource_import;
    m->mod_provider = &provider;
    // No image is selected yet, so the import is refused with a message and no job starts.
    launcher_model_import_mod_resource(m.get(), "pkg", "feat", "res", "/r/file");
    EXPECT_STREQ(m->mods_message, "Select your game image before importing content.");
    std::snprintf(m->media_path, sizeof m->media_path, "%s", "/in/game.cue");
    // Only the 96-character package name differs from the accepted call below, so it alone causes
    // the refusal.
    launcher_model_import_mod_resource(m.get(), std::string(96, 'p').c_str(), "feat", "res", "/r/file");
    EXPECT_STREQ(m->mods_message, "The selected resource path is too long or invalid.");
    launcher_model_import_mod_resource(m.get(), "pkg", "feat", "res", "/r/file");
    ASSERT_TRUE(m->job_running);
    EXPECT_STREQ(m->job_title, "Importing game content");
    for (int i = 0; i < 100; ++i) launcher_model_poll_prepare_disc(m.get());
    EXPECT_TRUE(m->job_running);  // filled, not started until the next frame asks
    // The import is split in two: the earlier call fills the job and this one starts it.
    launcher_model_start_pending_mod_import(m.get());
    finish(m.get());
    EXPECT_EQ(fake.seen_input, "pkg|/r/file|/in/game.cue");
    EXPECT_STREQ(m->mods_message, "Content imported. Changes apply on PLAY.");

    m->dlc_import = fake_dlc;
    launcher_model_import_dlc(m.get(), std::string(600, 'd').c_str());
    EXPECT_STREQ(m->dlc_message, "DLC path is too long.");
    // Marks the game as running before the import; the success text expected below asks for a
    // restart.
    m->game_running = 1;
    launcher_model_import_dlc(m.get(), "/dlc/pack.zip");
    EXPECT_TRUE(m->dlc_busy);
    finish(m.get());
    EXPECT_FALSE(m->dlc_busy);
    EXPECT_FALSE(m->dlc_failed);
    EXPECT_STREQ(m->dlc_installed_path, "/dlc/pack.zip");
    EXPECT_STREQ(m->dlc_message, "DLC installed. Restart the game to use it.");
    // The fake now fails with an empty error text, so the model's general message has to appear.
    fake.result = 0;
    launcher_model_import_dlc(m.get(), "/dlc/pack.zip");
    finish(m.get());
    EXPECT_TRUE(m->dlc_failed);
    EXPECT_STREQ(m->dlc_message, "DLC import failed.");
}

TEST_F(LauncherJobs, ManyCyclesLeaveNoThreadBehind) {
    // One cycle first: a sanitizer starts a helper thread of its own at the first thread creation.
    launcher_model_start_prepare_disc(m.get(), "/in/dump.bin");
    finish(m.get());
    // Taken with no job running, so a worker left behind by any later cycle would raise the count.
    const int before = threads_now();
    // Starts at 1 because one cycle ran before the baseline: 1 + 999 makes the 1000 calls checked
    // below.
    for (int i = 1; i < 1000; ++i) {
        launcher_model_start_prepare_disc(m.get(), "/in/dump.bin");
        ASSERT_TRUE(m->job_running);
        finish(m.get());
    }
    EXPECT_EQ(threads_now(), before);
    EXPECT_EQ(fake.calls.load(), 1000);
}

TEST_F(LauncherJobs, ANewJobWaitsForAWorkerWhoseModelWentAway) {
    // The first model never polls its job again (its window closed); the next job must neither
    // refill the record under that worker nor take the worker's end for its own.
    fake.block = true;
    launcher_model_start_prepare_disc(m.get(), "/in/dump.bin");
    while (fake.calls.load() == 0) std::this_thread::yield();
    // A second model on the same host. The job record is shared by the process, so both models
    // compete for it.
    auto other = built_model(&host.settings, &host.info);
    other->host_persists_setup = 1;
    // Gives this model a job of its own, with its own latch and its own output path.
    other->rebuild = second_job;
    std::snprintf(other->media_path, sizeof other->media_path, "%s", "/in/game.cue");
    Latch second;
    g_second = &second;
    {
        // The rebuild's start has to wait for the first worker, which is still held. Opening its
        // latch from another thread after 50 ms is what lets that start return.
        OpenLater first_ends(fake.latch, std::chrono::milliseconds(50));
        OpenLater guard(second, std::chrono::seconds(5));  // keeps a broken poll from hanging
        launcher_model_start_rebuild(other.get());
        ASSERT_TRUE(other->job_running);
        // The first worker has ended by now and the second is held, so a poll that took the old
        // end for the new job's would clear job_running here.
        launcher_model_poll_prepare_disc(other.get());
        EXPECT_TRUE(other->job_running);
        second.release();
        finish(other.get());
    }
    // The second job has been consumed, so nothing reads the pointer any more.
    g_second = nullptr;
    EXPECT_STREQ(other->job_error, "");
    EXPECT_STREQ(other->rebuilt_program_path, "/out/second/game");
    // Also keeps TearDown from polling for a job that can no longer finish for this model.
    m->job_running = 0;  // its result went with the record
}

namespace {

// The prepare_disc callback has no user pointer, so the folder reaches the stub through this
// global.
fs::path g_stub_exe_dir;
int stub_prepare_disc(const char* source, char* out, int out_size, char* error, int error_size) {
    // Runs the host's real preparation code; only the program folder is replaced.
    return launcher_prepare_disc_in(g_stub_exe_dir, source, out, out_size, error, error_size);
}
// Returning 1 says that the check was made; the refusal itself is in `state`.
int refusing_verify(const char*, HolvanLauncherCDiscVerify* out) {
    out->state = 3;
    std::snprintf(out->serial, sizeof out->serial, "%s", "SLUS-00000");
    return 1;
}

}  // namespace

TEST_F(LauncherJobs, PrepareDiscFailureGivesTheScriptsTextAndVerifiesAgain) {
    TempDir d("lm-prep");
    // The script ends with code 3 and writes no output, so the error text has to come from the
    // exit code.
    d.write("tools/prepare_disc.py", "import sys\nsys.exit(3)\n");
    // The program folder is `bin`, a sibling of the `tools` folder that holds the script.
    g_stub_exe_dir = d / "bin";
    fs::create_directories(g_stub_exe_dir);
    WorkingFolder here(d.path());
    // This host and the model below hide the fixture's members, so fake_job plays no part in this
    // test.
    PsxHost host;
    host.info.setup_offered = 1;
    host.info.prepare_disc = stub_prepare_disc;
    host.info.verify_disc = refusing_verify;
    auto m = built_model(&host.settings, &host.info);
    m->host_persists_setup = 1;
    const fs::path dump = d.write("dump.bin", "raw");
    launcher_model_start_prepare_disc(m.get(), dump.string().c_str());
    ASSERT_TRUE(m->job_running);
    m->disc_verdict = 0;  // the poll must ask the verifier again
    finish(m.get());
    launcher_model_jobs_drain();
    EXPECT_STREQ(m->job_error, "prepare_disc.py failed (exit 3). Check the dump is 2448 bytes/sector.");
    // This 3 comes from refusing_verify, not from the script's exit code. The verdict was set to 0
    // after the start, so only a new check can have produced it.
    EXPECT_EQ(m->disc_verdict, 3);
    EXPECT_STREQ(m->disc_serial, "SLUS-00000");
    EXPECT_TRUE(m->disc_refused);
}

TEST_F(LauncherJobs, RefusedStartsSayWhy) {
    const std::string long_source(512, 's');
    launcher_model_start_prepare_disc(m.get(), long_source.c_str());
    EXPECT_FALSE(m->job_running);
    EXPECT_STREQ(m->job_error, "The system source path is too long.");
    m->media_path[0] = '\0';
    launcher_model_start_rebuild(m.get());
    EXPECT_STREQ(m->job_error, "Select a ROM before rebuilding.");
    // The request only opens the confirmation; the missing image is reported when it is accepted.
    launcher_model_request_pgo_optimize(m.get());
    EXPECT_TRUE(m->pgo_confirm_pending);
    launcher_model_pgo_confirm_accept(m.get());
    EXPECT_FALSE(m->pgo_confirm_pending);
    EXPECT_STREQ(m->job_error, "Select a disc image before optimizing FMV.");
    EXPECT_FALSE(m->job_running);
    // A kind whose callback the host left out fails with the kind's own text.
    m->fmv_timing_optimize = nullptr;
    // Without a callback the request does not even open its confirmation.
    launcher_model_request_fmv_timing_optimize(m.get());
    EXPECT_FALSE(m->fmv_timing_confirm_pending);
    m->ensure_toolchain = nullptr;
    m->toolchain_required = 1;
    m->toolchain_is_ready = nullptr;
    m->toolchain_ready = 0;
    m->toolchain_update_available = 1;
    // Unlike the refusals above, this one does start a job; the absent callback shows up as the
    // job's error, so it has to be polled to its end.
    launcher_model_begin_toolchain_job(m.get(), 1, "", "Installing build tools…", "Downloading portable cmake/clang…");
    finish(m.get());
    EXPECT_STREQ(m->job_error, "No toolchain ensure callback.");
    // The title is cleared when the job fails, so no stale heading stays beside the error.
    EXPECT_STREQ(m->job_title, "");
}
