// Mod preparation before launch over fake provider tables, one per kind of provider: no commit,
// direct commit, a progress provider with prepare_with_progress and revision, and a host-managed
// launcher. The worker runs on a real thread; the waits are bounded polls, never timing limits.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include <unistd.h>

#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_setup.h"
#include "launcher/ui/launcher_views.h"
#include "launcher/ui/mod_preparation.h"
#include "launcher_model_fixture.h"

namespace {

// Drives the launcher's mod preparation from Play to exit code against a fake provider whose
// callbacks count calls, answer from a script and can throw. A test sets up the fake, builds a
// launcher around it, then starts a job with mod_preparation_play or mod_preparation_idle_check.
// That call only queues the work: the worker thread starts in a later mod_preparation_frame, which
// also evaluates the finished job and commits on the test's thread. Launchers keep a raw pointer
// into the fake, so the fake is declared first and outlives them.
enum Op { NONE, COMMIT, PREPARE, REVISION, WORK, ERROR_TEXT };

// A provider whose every operation counts its calls and may throw. `states` answers prepare in
// turn (the last one repeats).
struct Fake {
    HolvanLauncherCModProvider p{};
    // Atomic because the worker thread counts its call in `works` while the test thread may be
    // reading. The callbacks count before they may throw, so a throwing call is counted too.
    std::atomic<int> commits{0}, prepares{0}, revisions{0}, works{0};
    // 0 makes commit refuse, and the launcher then shows the text from the `error` callback.
    int commit_result = 1;
    // Scripted readiness: 1 means ready, 0 means the mods need preparing, and other values (the
    // tests use 5 and 9) are failures reported with the provider's error text. Must not be empty,
    // because the index is clamped to size() - 1.
    std::vector<int> states{0};
    // Stands for the current mod selection: the idle check prepares again only when this differs
    // from the value it last observed for the same media.
    uint64_t revision = 7;
    std::string error = "provider says no";
    // Plain fields like this one are changed only while no worker is running, since the worker
    // reads them without a lock.
    Op throws = NONE;
    bool throw_standard = true;
    int work_result = 1;
    std::atomic<bool> wait_for_cancel{false};  // the worker reports until `report` answers 0
    // Set on entry to the work callback, so a test can wait until the worker is really inside it
    // before cancelling.
    std::atomic<bool> working{false};

    static Fake* of(void* u) { return static_cast<Fake*>(u); }
    void maybe_throw(Op op) {
        if (throws != op) return;
        if (throw_standard) throw std::runtime_error("thrown by the fake");
        // An int is not a std::exception, so this reaches the launcher's catch-all path, where no
        // message can be read and a fixed text is shown.
        throw 42;
    }
    // The kinds build on each other: the constructor fills the table in this order and returns
    // early for the simpler ones. PROGRESS and ASYNC_FLAG therefore also have commit,
    // preparation_state and revision, and differ only in how the work callback is offered.
    enum Kind { NO_COMMIT, DIRECT, PROGRESS, ASYNC_FLAG };
    explicit Fake(Kind kind) {
        // The table points back at this object, so a Fake must stay at its address while a
        // launcher uses it. The atomic members already rule out copying.
        p.user_data = this;
        p.error = [](void* u) -> const char* {
            Fake* f = of(u);
            f->maybe_throw(ERROR_TEXT);
            return f->error.c_str();
        };
        if (kind == NO_COMMIT) return;
        p.commit = [](void* u, const char*) {
            Fake* f = of(u);
            ++f->commits;
            f->maybe_throw(COMMIT);
            return f->commit_result;
        };
        if (kind == DIRECT) return;
        p.preparation_state = [](void* u, const char*) {
            Fake* f = of(u);
            const int n = f->prepares++;
            f->maybe_throw(PREPARE);
            // With states {0, 1} the first call answers 0, the second 1, and later calls keep
            // answering 1.
            return f->states[std::min<size_t>(size_t(n), f->states.size() - 1)];
        };
        p.revision = [](void* u) -> uint64_t {
            Fake* f = of(u);
            ++f->revisions;
            f->maybe_throw(REVISION);
            return f->revision;
        };
        auto work = [](void* u, const char*, HolvanModCommitReportFn report, void* ctx) {
            Fake* f = of(u);
            ++f->works;
            f->working = true;
            f->maybe_throw(WORK);
            report(ctx, 0.25f, "Unpacking textures");
            if (f->wait_for_cancel) {
                // report answers 0 once the job is cancelled, which ends the loop. The count is
                // only a backstop: 200,000 turns of at least 1 ms is over three minutes.
                for (int i = 0; i < 200000 && report(ctx, 0.4f, "Waiting"); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                // Returns failure after a cancel, as a stopped job would. The launcher must still
                // show its own cancel notice instead of the provider's error text.
                return 0;
            }
            report(ctx, 1.0f, "Done");
            return f->work_result;
        };
        if (kind == PROGRESS) p.prepare_with_progress = work;
        else {
            // Here the progress callback is the commit itself, run before launch. When the state
            // is already 1 there is nothing left to do, so Play launches without calling the plain
            // commit.
            p.commit_with_progress = work;
            p.prepare_before_launch = 1;
        }
    }
};

// One player's launcher with its preparation state. `host` is declared before `m` because the
// model is built over its settings and info, and so it is also destroyed after it.
struct Launcher {
    PsxHost host;
    std::unique_ptr<LauncherModel> m;
    LauncherModPreparation prep;
    explicit Launcher(Fake* fake, const char* disc = "/discs/game.cue") {
        host.info.mod_provider = fake ? &fake->p : nullptr;
        m = built_model(&host.settings, &host.info, disc);
        m->launch_state = 3;  // Play is due
    }
    // Runs the loop's per-frame step until the job has been evaluated (bounded).
    bool settle(bool close = false) {
        // True means the frame step asked the loop to close. False means that the job ended
        // without that, that none was running, or that about 20 seconds ran out, so tests also
        // check the outcome afterwards.
        for (int i = 0; i < 20000 && prep.job.running; ++i) {
            if (mod_preparation_frame(m.get(), &prep, close)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
};

// Covers the decision made at the moment Play is pressed: launch now, queue a job, or refuse and
// show the Mods view. No worker runs in this test.
TEST(ModPreparation, PlayDecisionTable) {
    struct Case {
        const char* name;
        int kind;  // -1 no provider
        bool host_managed;
        std::vector<int> states;
        int commit_result;
        bool played, queued;
        int commits;
        const char* notice;
    };
    const Case cases[] = {
        {"no provider", -1, false, {0}, 1, true, false, 0, ""},
        {"no commit", Fake::NO_COMMIT, false, {0}, 1, true, false, 0, ""},
        {"direct commit", Fake::DIRECT, false, {0}, 1, true, false, 1, ""},
        {"direct commit refused", Fake::DIRECT, false, {0}, 0, false, false, 1, "provider says no"},
        {"host managed commits directly", Fake::PROGRESS, true, {0}, 1, true, false, 1, ""},
        {"progress, ready: commit at once", Fake::PROGRESS, false, {1}, 1, true, false, 1, ""},
        {"progress, needs preparing: queued", Fake::PROGRESS, false, {0}, 1, false, true, 0, ""},
        {"progress, prepare fails", Fake::PROGRESS, false, {5}, 1, false, false, 0, "provider says no"},
        {"async flag, ready: nothing to do", Fake::ASYNC_FLAG, false, {1}, 1, true, false, 0, ""},
        {"async flag, needs preparing: queued", Fake::ASYNC_FLAG, false, {0}, 1, false, true, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // -1 must be filtered out before the cast, as it is not a Kind. The fake is created before
        // the launcher so that it is destroyed after it.
        std::unique_ptr<Fake> fake = c.kind < 0 ? nullptr : std::make_unique<Fake>(Fake::Kind(c.kind));
        if (fake) {
            fake->states = c.states;
            fake->commit_result = c.commit_result;
        }
        Launcher l(fake.get());
        l.m->host_managed = c.host_managed;
        // A leftover notice shows that a successful Play clears the message: those rows expect an
        // empty text.
        std::snprintf(l.m->launch_message, sizeof l.m->launch_message, "%s", "old notice");
        EXPECT_EQ(mod_preparation_play(l.m.get(), &l.prep), c.played);
        EXPECT_EQ(l.m->exit_code, c.played ? 1 : 0);
        EXPECT_EQ(l.prep.job.running, c.queued);
        // A queued job counts as running although its thread has not started yet.
        EXPECT_EQ(l.prep.job.start_pending, c.queued);
        if (fake) {
            EXPECT_EQ(fake->commits, c.commits);
        }
        if (!c.queued) {
            EXPECT_STREQ(l.m->launch_message, c.notice);
        }
        if (!c.played && !c.queued) {
            EXPECT_EQ(l.m->view, LAUNCHER_VIEW_MODS);
        }
        // Clears the queued job by hand, so the launcher is torn down as if idle.
        l.prep.job.start_pending = false;  // never started here
        l.prep.job.running = false;
    }
}

TEST(ModPreparation, EmptyErrorTextAndPlayWhileAJobRuns) {
    Fake fake(Fake::DIRECT);
    fake.commit_result = 0;
    fake.error = "";
    Launcher l(&fake);
    EXPECT_FALSE(mod_preparation_play(l.m.get(), &l.prep));
    EXPECT_STREQ(l.m->launch_message, "The mod operation failed.");

    Fake slow(Fake::PROGRESS);
    Launcher busy(&slow);
    EXPECT_FALSE(mod_preparation_play(busy.m.get(), &busy.prep));
    ASSERT_TRUE(busy.prep.job.running);
    // Play asked for the state once before queueing. A second Play must return before asking the
    // provider again, so the count stays the same.
    const int prepares = slow.prepares;
    EXPECT_FALSE(mod_preparation_play(busy.m.get(), &busy.prep));  // nothing new
    EXPECT_EQ(slow.prepares, prepares);
    // Calls the queue directly to show that it refuses by itself while a job runs, before
    // overwriting the path that job uses.
    EXPECT_EQ(busy.prep.queue(&slow.p, "/other.cue", true), MOD_PREP_FAILED);
    EXPECT_EQ(busy.prep.path, "/discs/game.cue");  // the running job's copies stay
    busy.settle();
}

TEST(ModPreparation, ReportStoresBoundedProgress) {
    LauncherModCommitJob job;
    float f = 0;
    std::string stage;
    // Progress outside 0 to 1, as well as NaN, is stored as -1, while the stage text is kept and
    // the job goes on. 0.0 is a valid value and stays 0.
    EXPECT_EQ(LauncherModCommitJob::report(&job, 1.5f, "Step"), 1);
    job.snapshot(&f, &stage);
    EXPECT_EQ(f, -1.0f);
    EXPECT_EQ(stage, "Step");
    EXPECT_EQ(LauncherModCommitJob::report(&job, 0.0f, nullptr), 1);
    job.snapshot(&f, &stage);
    EXPECT_EQ(f, 0.0f);
    EXPECT_EQ(stage, "");
    EXPECT_EQ(LauncherModCommitJob::report(&job, std::nanf(""), "x"), 1);
    // snapshot accepts null for a value the caller does not want.
    job.snapshot(&f, nullptr);
    EXPECT_EQ(f, -1.0f);
    EXPECT_EQ(LauncherModCommitJob::report(&job, -0.5f, "x"), 1);
    job.snapshot(&f, nullptr);
    EXPECT_EQ(f, -1.0f);

    // 2,000 characters: cut to 1,023 bytes; with two-byte characters the cut keeps whole ones.
    EXPECT_EQ(LauncherModCommitJob::report(&job, 0.5f, std::string(2000, 'a').c_str()), 1);
    job.snapshot(&f, &stage);
    EXPECT_EQ(f, 0.5f);
    EXPECT_EQ(stage, std::string(1023, 'a'));
    std::string wide;
    for (int i = 0; i < 1000; ++i) wide += "\xC3\xA9";  // é
    LauncherModCommitJob::report(&job, 0.5f, wide.c_str());
    job.snapshot(nullptr, &stage);
    // 1,000 characters of two bytes make 2,000 bytes. A cut at 1,023 would split the 512th
    // character, so only 511 whole ones remain: 511 * 2 = 1,022.
    EXPECT_EQ(stage.size(), 1022u);
    EXPECT_EQ(stage, wide.substr(0, 1022));

    job.cancel = true;
    // 0 is the only stop signal a provider gets, so its work callback has to check what report
    // returns.
    EXPECT_EQ(LauncherModCommitJob::report(&job, 0.7f, "after"), 0);
    job.snapshot(&f, &stage);
    EXPECT_EQ(f, 0.5f);  // nothing stored once cancelled
}

TEST(ModPreparation, QueuedJobPreparesThenCommitsAndPlays) {
    Fake fake(Fake::PROGRESS);
    // 0 makes Play queue the job, and 1 answers the second check after the worker has finished,
    // which allows the commit.
    fake.states = {0, 1};
    Launcher l(&fake);
    EXPECT_FALSE(mod_preparation_play(l.m.get(), &l.prep));
    EXPECT_EQ(fake.revisions, 1);
    EXPECT_TRUE(l.prep.observing);
    EXPECT_EQ(l.prep.observed_revision, 7u);
    // False is the expected result: the job ended in a launch, not in a request to close the loop.
    ASSERT_FALSE(l.settle());
    EXPECT_EQ(fake.works, 1);
    EXPECT_EQ(fake.commits, 1);  // after the worker, on this thread
    EXPECT_EQ(l.m->exit_code, 1);
    EXPECT_FALSE(l.prep.job.thread.joinable());
}

TEST(ModPreparation, CancelGivesTheNoticeOnTheModsView) {
    Fake fake(Fake::PROGRESS);
    fake.wait_for_cancel = true;
    Launcher l(&fake);
    mod_preparation_play(l.m.get(), &l.prep);
    mod_preparation_frame(l.m.get(), &l.prep, false);  // starts the worker
    // Without this wait the cancel could be set before the provider's callback has begun, and the
    // test would not cover stopping running work.
    for (int i = 0; i < 20000 && !fake.working; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    l.prep.job.cancel = true;  // the modal's Cancel
    ASSERT_FALSE(l.settle());
    EXPECT_STREQ(l.m->launch_message, "Preparation canceled.");
    EXPECT_EQ(l.m->view, LAUNCHER_VIEW_MODS);
    EXPECT_EQ(l.m->launch_state, 0);
    EXPECT_EQ(l.m->exit_code, 0);
    EXPECT_EQ(fake.commits, 0);
}

// The worker succeeds in both cases, but the state is asked again before committing. A second 0
// means the prepared result no longer fits the selection, and 9 is a provider failure. Neither may
// commit.
TEST(ModPreparation, RevalidationAfterTheJob) {
    struct Case {
        std::vector<int> states;
        const char* notice;
    };
    for (const Case& c : {Case{{0, 0}, "Selected media changed. Choose Play to prepare it again."},
                          Case{{0, 9}, "provider says no"}}) {
        Fake fake(Fake::PROGRESS);
        fake.states = c.states;
        Launcher l(&fake);
        mod_preparation_play(l.m.get(), &l.prep);
        ASSERT_FALSE(l.settle());
        EXPECT_STREQ(l.m->launch_message, c.notice);
        EXPECT_EQ(l.m->view, LAUNCHER_VIEW_MODS);
        EXPECT_EQ(l.m->launch_state, 0);
        EXPECT_EQ(fake.commits, 0);
    }
}

// Every operation throwing, a standard exception or another kind, on the thread it runs on.
TEST(ModPreparation, ExceptionsOnBothThreads) {
    struct Case {
        Fake::Kind kind;
        Op op;
        std::vector<int> states;
        bool standard;
        const char* notice;
    };
    const char* std_text = "thrown by the fake";
    const Case cases[] = {
        {Fake::DIRECT, COMMIT, {0}, true, std_text},
        {Fake::DIRECT, COMMIT, {0}, false, "The mod commit callback raised an exception."},
        {Fake::PROGRESS, REVISION, {0}, true, std_text},
        {Fake::PROGRESS, REVISION, {0}, false, "The mod preparation callback raised an exception."},
        {Fake::PROGRESS, PREPARE, {0}, true, std_text},
        {Fake::PROGRESS, PREPARE, {0}, false, "The mod preparation callback raised an exception."},
        {Fake::PROGRESS, WORK, {0}, true, std_text},
        {Fake::PROGRESS, WORK, {0}, false, "The mod operation raised an exception."},
        {Fake::ASYNC_FLAG, WORK, {0}, false, "The mod operation raised an exception."},
        {Fake::PROGRESS, COMMIT, {0, 1}, true, std_text},
        {Fake::PROGRESS, COMMIT, {0, 1}, false, "The mod commit callback raised an exception."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notice);
        // Several rows share a notice, so the operation's number is traced too.
        SCOPED_TRACE(int(c.op));
        Fake fake(c.kind);
        fake.states = c.states;
        fake.throws = c.op;
        fake.throw_standard = c.standard;
        Launcher l(&fake);
        EXPECT_FALSE(mod_preparation_play(l.m.get(), &l.prep));
        // Returns at once when no job is running, so the same checks serve failures inside Play
        // and failures in the worker.
        l.settle();
        EXPECT_STREQ(l.m->launch_message, c.notice);
        EXPECT_EQ(l.m->view, LAUNCHER_VIEW_MODS);
        EXPECT_EQ(l.m->exit_code, 0);
        EXPECT_FALSE(l.prep.job.running);
    }
    // A throwing error text falls back to the fixed text.
    Fake quiet(Fake::DIRECT);
    quiet.commit_result = 0;
    // Commit is refused first, and then asking for the reason throws as well.
    quiet.throws = ERROR_TEXT;
    Launcher q(&quiet);
    EXPECT_FALSE(mod_preparation_play(q.m.get(), &q.prep));
    EXPECT_STREQ(q.m->launch_message, "The mod operation failed.");
}

TEST(ModPreparation, ClosingDuringAJobEndsWithoutLaunching) {
    Fake fake(Fake::PROGRESS);
    fake.wait_for_cancel = true;
    Launcher l(&fake);
    mod_preparation_play(l.m.get(), &l.prep);
    mod_preparation_frame(l.m.get(), &l.prep, false);
    // Closing does not wait here: it marks the preparation and asks the job to stop. A later frame
    // sees the job finished and answers true, which is what settle returns.
    mod_preparation_close(&l.prep);
    EXPECT_TRUE(l.prep.close_when_done);
    EXPECT_TRUE(l.prep.job.cancel);  // the job reports progress, so it is asked to stop
    EXPECT_TRUE(l.settle());
    EXPECT_EQ(l.m->exit_code, 0);
    EXPECT_EQ(fake.commits, 0);

    // The loop ending with a job still running cancels and joins it.
    Fake other(Fake::PROGRESS);
    other.wait_for_cancel = true;
    Launcher e(&other);
    mod_preparation_play(e.m.get(), &e.prep);
    mod_preparation_frame(e.m.get(), &e.prep, false);
    // Joining without cancelling first would wait for the fake's whole loop, and a thread still
    // joinable when destroyed would terminate the program.
    mod_preparation_end(&e.prep);
    EXPECT_FALSE(e.prep.job.thread.joinable());
}

TEST(ModPreparation, IdleCheckPreparesInTheBackground) {
    Fake fake(Fake::PROGRESS);
    Launcher l(&fake);
    // No launch is announced, so the job that the idle check starts must not end in one.
    l.m->launch_state = 0;
    std::snprintf(l.m->launch_message, sizeof l.m->launch_message, "%s", "stale");
    mod_preparation_idle_check(l.m.get(), &l.prep);
    ASSERT_TRUE(l.prep.job.running);
    EXPECT_FALSE(l.prep.for_launch);
    l.settle();
    EXPECT_STREQ(l.m->launch_message, "");
    EXPECT_EQ(l.m->exit_code, 0);  // never launches
    EXPECT_EQ(fake.commits, 0);
    // The same revision for the same media: nothing again.
    mod_preparation_idle_check(l.m.get(), &l.prep);
    EXPECT_FALSE(l.prep.job.running);
    EXPECT_EQ(fake.works, 1);
    // Changed from 7 to 8 between jobs, which is enough to make the idle check prepare again.
    fake.revision = 8;  // the selection changed
    mod_preparation_idle_check(l.m.get(), &l.prep);
    EXPECT_TRUE(l.prep.job.running);
    l.settle();

    // An unreadable revision is not retried for the same provider and media.
    Fake broken(Fake::PROGRESS);
    broken.throws = REVISION;
    Launcher b(&broken);
    b.m->launch_state = 0;
    mod_preparation_idle_check(b.m.get(), &b.prep);
    EXPECT_STREQ(b.m->launch_message, "thrown by the fake");
    EXPECT_EQ(b.m->view, LAUNCHER_VIEW_MODS);
    mod_preparation_idle_check(b.m.get(), &b.prep);
    mod_preparation_idle_check(b.m.get(), &b.prep);
    // Three idle checks but one call: the failure is remembered, so the loop does not call a
    // broken provider and switch to the Mods view on every frame.
    EXPECT_EQ(broken.revisions, 1);
    // Play retries.
    broken.throws = NONE;
    b.m->launch_state = 3;
    mod_preparation_play(b.m.get(), &b.prep);
    EXPECT_EQ(broken.revisions, 2);
    b.settle();
}

// Play pressed while a background preparation runs (the debug server's play, say) is refused, so
// the launch goes back to idle instead of staying announced with no job of its own.
TEST(ModPreparation, PlayDuringABackgroundPreparationIsRefused) {
    // A real file of 4,096 bytes is used, with the process id in its name so that test runs side
    // by side do not share it.
    const std::string disc = (std::filesystem::temp_directory_path() /
                              ("mod_prep_disc_" + std::to_string(::getpid()) + ".bin"))
                                 .string();
    { std::ofstream(disc, std::ios::binary) << std::string(4096, 'd'); }
    Fake fake(Fake::PROGRESS);
    fake.wait_for_cancel = true;
    fake.states = {0, 0, 1};  // background: needs preparing; Play: needs preparing; after: ready
    Launcher l(&fake, disc.c_str());
    l.m->launch_state = 0;
    mod_preparation_idle_check(l.m.get(), &l.prep);
    ASSERT_TRUE(l.prep.job.running);
    ASSERT_FALSE(l.prep.for_launch);
    // launch_play_now takes only the model, so it finds the preparation through this published
    // pointer.
    launcher_mod_preparation_publish(&l.prep);
    l.m->launch_state = 3;  // the loop runs Play once the launch is announced
    // 0 is a refusal and 2, further down, means that a job was queued and the launch is waiting
    // for it.
    EXPECT_EQ(launch_play_now(l.m.get()), 0);
    EXPECT_EQ(fake.prepares, 1);  // nothing new started
    l.prep.job.cancel.store(true);  // the player's Cancel
    l.settle();
    // With no job running, Play queues one and the launch stays announced while it runs.
    fake.wait_for_cancel = false;
    // This Play takes the second state, 0, and queues. The check after the worker takes the third,
    // 1, so the launch is committed.
    EXPECT_EQ(launch_play_now(l.m.get()), 2);
    l.settle();
    EXPECT_EQ(l.m->exit_code, 1);
    // Withdrawn before `l` goes out of scope, or the published pointer would dangle.
    launcher_mod_preparation_publish(nullptr);
    std::filesystem::remove(disc);
}

TEST(ModPreparation, CommitLaunchWithoutAPreparation) {
    Fake fake(Fake::DIRECT);
    Launcher l(&fake);
    // Having no provider counts as success, since there is nothing to commit.
    EXPECT_TRUE(mod_commit_launch(nullptr));
    // With no preparation to queue on, Play commits directly and the result of that commit decides
    // the launch.
    EXPECT_TRUE(mod_preparation_play(l.m.get(), nullptr));
    EXPECT_EQ(fake.commits, 1);
    fake.commit_result = 0;
    // A second launcher is used because the first already has its exit code set by the successful
    // Play.
    Launcher r(&fake);
    EXPECT_FALSE(mod_preparation_play(r.m.get(), nullptr));
    EXPECT_STREQ(r.m->launch_message, "provider says no");
}

}  // namespace
