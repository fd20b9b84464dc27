// The BIOS choice and setup gating as tables of situations, and the launch sequence.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "launcher/model/launcher_bios.h"
#include "launcher/model/launcher_bios_status.h"
#include "launcher/model/launcher_jobs.h"
#include "launcher/model/launcher_media.h"
#include "launcher/model/launcher_setup.h"
#include "tests/launcher/launcher_fakes.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

// The host's verifier: "" is VesBIOS (usable); names ending "ok.bin" are built in, "new.bin" need
// preparing, anything else is refused.
int fake_bios_verify(const char* path, HolvanLauncherCBiosVerify* out) {
    const std::string p = path;
    // The length test has to come first: for a name shorter than the suffix, size() - strlen(s)
    // would wrap to a huge position and compare would throw std::out_of_range.
    auto ends = [&p](const char* s) { return p.size() >= std::strlen(s) && p.compare(p.size() - std::strlen(s), std::string::npos, s) == 0; };
    if (p.empty()) {
        out->ok = 1;
        std::snprintf(out->message, sizeof out->message, "%s", "Using bundled VesBIOS.");
    } else if (ends("ok.bin")) {
        out->ok = 1;
        std::snprintf(out->message, sizeof out->message, "%s", "Known retail BIOS.");
    } else if (ends("new.bin")) {
        // Only needs_prepare is set here and no message is written, so the "not compiled into the
        // current build" text expected by the requests table comes from the model itself.
        out->needs_prepare = 1;
    } else {
        std::snprintf(out->message, sizeof out->message, "%s", "Not a BIOS image.");
    }
    // The return value is 1 for a refused image as well; the verdict travels in the fields of
    // `out`, where a refusal is a message with neither ok nor needs_prepare set.
    return 1;
}

// Accepts whatever path it is given without opening it, so the one-byte files the tests write
// count as good discs.
int accept_disc(const char*, HolvanLauncherCDiscVerify* out) {
    out->state = 1;
    out->netplay_ok = 1;
    return 1;
}

int g_prepare_calls = 0;
// Fails each time with a text for job_error and counts the call, which lets a test tell one
// attempt from a silent retry. It reports no progress.
int failing_bios_prepare(const char*, char* error, int error_size, HolvanLauncherProgressFn, void*) {
    ++g_prepare_calls;
    std::snprintf(error, size_t(error_size), "%s", "The module builder failed.");
    return 0;
}

// A PlayStation model with a BIOS choice and its verifier; sidecars go to the host.
struct BiosModel {
    // Members are destroyed in reverse order: the model goes first, then the host whose settings
    // and info it was built from, and the folder with the BIOS files last. Keep the declarations
    // in this order.
    TempDir dir{"lm-bios"};
    PsxHost host;
    std::unique_ptr<LauncherModel> m;
    explicit BiosModel(bool setup = false) {
        host.info.bios_selectable = 1;
        host.info.verify_bios = fake_bios_verify;
        host.info.verify_disc = accept_disc;
        host.info.setup_offered = setup ? 1 : 0;
        m = built_model(&host.settings, &host.info);
        m->host_persists_setup = 1;
    }
    // Writes a real file and returns its full path. The content is irrelevant, since
    // fake_bios_verify judges by the name alone.
    std::string file(const char* name) { return dir.write(name, "bios").string(); }
};

}  // namespace

TEST(LauncherBios, RequestsTable) {
    struct Case {
        const char* name;
        const char* current;  // file name in the temp folder, "" VesBIOS
        const char* request;
        bool wizard;
        const char* bios_after;  // file name, "" VesBIOS
        bool confirm, rejected;
        const char* message;
    };
    // The two new.bin rows differ by the wizard flag. Outside the wizard the path stays on VesBIOS
    // and a confirmation is pending; inside it the path switches to new.bin at once and bios_trial
    // is set, with no question asked.
    const Case cases[] = {
        {"built-in image accepted", "", "ok.bin", false, "ok.bin", false, false, "Known retail BIOS."},
        {"refused image keeps VesBIOS", "", "junk.bin", false, "", false, true, "Not a BIOS image."},
        {"needs preparing: ask first", "", "new.bin", false, "", true, false,
         "This retail BIOS is not compiled into the current build. Generate & rebuild to add it (or Use VesBIOS)."},
        {"needs preparing in the wizard: tried at once", "ok.bin", "new.bin", true, "new.bin", false, false, ""},
        {"back to VesBIOS", "ok.bin", "", false, "", false, false, "Using bundled VesBIOS."},
        {"same path again does nothing", "ok.bin", "ok.bin", false, "ok.bin", false, false, ""},
        // ext4 is case-sensitive: another case is another file, so a new request.
        {"other case is a new request", "ok.bin", "OK.bin", false, "ok.bin", false, true, "Not a BIOS image."},
    };
    for (const Case& c : cases) {
        BiosModel b;
        LauncherModel* m = b.m.get();
        const std::string cur = c.current[0] ? b.file(c.current) : "";
        // The starting BIOS is written straight into the settings and then verified by the
        // refresh, so the request below is the first one the model sees.
        std::snprintf(m->settings.bios_path, sizeof m->settings.bios_path, "%s", cur.c_str());
        launcher_model_refresh_bios_status(m);
        // The refresh verifies the current image and may leave its text behind. Clearing it
        // ensures that the message compared below was written by the request.
        m->bios_message[0] = '\0';
        m->setup_wizard_open = c.wizard;
        const std::string req = c.request[0] ? b.file(c.request) : "";
        launcher_model_request_bios_path(m, req.c_str());
        // Built with a plain path join instead of file(), so that working out the expected value
        // creates nothing on disk.
        const std::string want = c.bios_after[0] ? (b.dir / c.bios_after).string() : "";
        EXPECT_EQ(std::string(m->settings.bios_path), want) << c.name;
        EXPECT_EQ(bool(m->bios_confirm_pending), c.confirm) << c.name;
        EXPECT_EQ(bool(m->bios_rejected), c.rejected) << c.name;
        // An empty message in a row means "not compared", not "must be empty".
        if (c.message[0]) {
            EXPECT_STREQ(m->bios_message, c.message) << c.name;
        }
        if (c.wizard) {
            EXPECT_TRUE(m->bios_trial) << c.name;
        }
    }
}

TEST(LauncherBios, ConfirmationOutsideSetupModeKeepsTheOldBios) {
    BiosModel b(false);
    LauncherModel* m = b.m.get();
    // No wizard is open, so the new image is parked as a pending question and the settings keep
    // VesBIOS.
    launcher_model_request_bios_path(m, b.file("new.bin").c_str());
    ASSERT_TRUE(m->bios_confirm_pending);
    launcher_model_bios_confirm_accept(m);
    // Accepting clears the question but does not adopt the image: without setup mode the path
    // stays empty and no trial begins.
    EXPECT_STREQ(m->settings.bios_path, "");
    EXPECT_FALSE(m->bios_trial);
    EXPECT_FALSE(m->bios_confirm_pending);
    // Cancel changes nothing either.
    launcher_model_request_bios_path(m, b.file("new.bin").c_str());
    launcher_model_bios_confirm_cancel(m);
    EXPECT_STREQ(m->settings.bios_path, "");
    EXPECT_STREQ(m->bios_pending_path, "");
}

TEST(LauncherBios, FailedPrepareJobRestoresThePreviousBios) {
    BiosModel b(true);
    LauncherModel* m = b.m.get();
    m->bios_prepare = failing_bios_prepare;
    const std::string old = b.file("ok.bin");
    // Gives the model a usable BIOS to fall back to; with VesBIOS as the start, a restored path
    // and a merely cleared one would look the same.
    launcher_model_set_bios_path(m, old.c_str());
    // The open wizard is what makes the next request a trial instead of a question, and the
    // rollback checked below belongs to that trial.
    m->setup_wizard_open = 1;
    launcher_model_request_bios_path(m, b.file("new.bin").c_str());
    ASSERT_TRUE(m->bios_trial);
    ASSERT_TRUE(m->bios_needs_prepare);
    // The counter is shared by the whole file, so it is reset just before the job that is being
    // counted.
    g_prepare_calls = 0;
    launcher_model_setup_start_bios_regen(m);
    ASSERT_TRUE(m->job_running);
    // The job's result reaches the model through polling, and the same poll function serves BIOS,
    // disc and toolchain jobs. The loop is bounded at 20000 sleeps of 100 µs, at least 2 seconds
    // in all, so a stuck job fails the assertion below instead of hanging the run.
    for (int i = 0; i < 20000 && m->job_running; ++i) {
        launcher_model_poll_prepare_disc(m);
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    ASSERT_FALSE(m->job_running);
    EXPECT_EQ(g_prepare_calls, 1);
    EXPECT_EQ(std::string(m->settings.bios_path), old);
    EXPECT_FALSE(m->bios_trial);
    EXPECT_STREQ(m->job_error, "The module builder failed.");
    EXPECT_TRUE(m->setup_wizard_open);
}

TEST(LauncherBios, PredicatesTable) {
    struct Case {
        const char* name;
        int verdict;
        const char* bios;
        bool blocks_play;
    };
    // new.bin appears with verdicts 1, 3 and 0 and blocks only with 1. The BIOS problem is
    // therefore reported only once the disc itself has been accepted.
    const Case cases[] = {
        {"needs preparing blocks", 1, "new.bin", true},
        {"refused disc shows the disc problem first", 3, "new.bin", false},
        {"unchecked disc never blocks", 0, "new.bin", false},
        {"VesBIOS never blocks", 1, "", false},
        {"usable image", 1, "ok.bin", false},
        {"unusable image", 1, "junk.bin", true},
    };
    for (const Case& c : cases) {
        BiosModel b;
        LauncherModel* m = b.m.get();
        launcher_model_set_rom(m, b.dir.write("game.cue", "disc").string().c_str());
        const std::string bios = c.bios[0] ? b.file(c.bios) : "";
        std::snprintf(m->settings.bios_path, sizeof m->settings.bios_path, "%s", bios.c_str());
        launcher_model_refresh_bios_status(m);
        // Set after the disc is selected, because launcher_model_set_rom can settle a verdict of
        // its own and would overwrite the row's value.
        m->disc_verdict = c.verdict;
        EXPECT_EQ(bool(launcher_model_bios_blocks_play(m)), c.blocks_play) << c.name;
    }
    BiosModel b(true);
    LauncherModel* m = b.m.get();
    std::snprintf(m->settings.bios_path, sizeof m->settings.bios_path, "%s", b.file("new.bin").c_str());
    launcher_model_refresh_bios_status(m);
    // A regeneration can be needed and blocked at the same time: the first call states the need,
    // the second returns the reason why it cannot start here.
    EXPECT_TRUE(launcher_model_setup_needs_bios_regen(m));
    EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(m), "Generate is unavailable (project/SDK not found)");
    EXPECT_STREQ(launcher_model_bios_prepare_button(m), "Prepare BIOS");
}

namespace {

// A global, because the toolchain_is_ready callback takes no user pointer through which a row
// could pass its answer.
int g_ready = 0;
int toolchain_ready() { return g_ready; }
// Reports success at once without using its arguments, so a job that calls it downloads and
// installs nothing.
int never_runs(int, const char*, char*, int, HolvanLauncherProgressFn, void*) { return 1; }

}  // namespace

TEST(LauncherSetup, ToolchainStepTable) {
    struct Case {
        const char* name;
        bool ready, update, auto_download;
        const char* zip;
        bool job;
        const char* status;
        const char* error;
    };
    // The rows follow the order of decisions. Ready tools without an update need no job; a pending
    // update starts one although tools exist; missing tools are downloaded when that is allowed;
    // otherwise a zip path decides between a job and an error.
    const Case cases[] = {
        {"tools already there", true, false, true, "", false, "Using existing portable toolchain.", ""},
        {"update pending starts a job", true, true, true, "", true, "Downloading toolchain update…", ""},
        {"first install downloads", false, false, true, "", true, "Downloading portable cmake/clang…", ""},
        {"offline without a zip", false, false, false, "", false, "",
         "Select a cmake-clang-v1 toolchain zip, or enable automatic download."},
        {"offline with a zip", false, false, false, "/tc.zip", true, "Installing toolchain from zip…", ""},
    };
    for (const Case& c : cases) {
        PsxHost host;
        host.info.setup_offered = 1;
        host.info.toolchain_required = 1;
        host.info.toolchain_is_ready = toolchain_ready;
        host.info.ensure_toolchain = never_runs;
        // The host callback and the model's own field get the same answer, so a row holds
        // whichever of the two is consulted.
        g_ready = c.ready;
        auto m = built_model(&host.settings, &host.info);
        m->toolchain_ready = c.ready;
        m->toolchain_update_available = c.update;
        m->toolchain_auto_download = c.auto_download;
        std::snprintf(m->toolchain_zip, sizeof m->toolchain_zip, "%s", c.zip);
        // Here empty expectations are really compared, so text left over from building the model
        // has to go first.
        m->job_status[0] = m->job_error[0] = '\0';
        launcher_model_start_ensure_toolchain(m.get());
        EXPECT_EQ(bool(m->job_running), c.job) << c.name;
        // Compared before the first poll, because polling a job to its end replaces this text with
        // the "Build tools ready" one.
        EXPECT_STREQ(m->job_status, c.status) << c.name;
        EXPECT_STREQ(m->job_error, c.error) << c.name;
        // Rows that started no job leave this loop at once, as job_running is already clear.
        for (int i = 0; i < 20000 && m->job_running; ++i) {
            launcher_model_poll_prepare_disc(m.get());
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        if (c.job) {
            EXPECT_STREQ(m->job_status, "Build tools ready — continue with BIOS and disc.") << c.name;
        }
    }
    // Skipping an available update moves past the step without a job.
    PsxHost host;
    host.info.setup_offered = 1;
    host.info.toolchain_required = 1;
    auto m = built_model(&host.settings, &host.info);
    m->toolchain_ready = 1;
    m->toolchain_update_available = 1;
    m->setup_step = 0;
    launcher_model_skip_toolchain_update(m.get());
    EXPECT_EQ(m->setup_step, 1);
    EXPECT_FALSE(m->job_running);
    EXPECT_TRUE(launcher_model_can_advance_toolchain(m.get()));
}

TEST(LauncherSetup, FinishNeedsEveryDiscAndAnAcceptedOne) {
    TempDir dir("lm-setup");
    PsxHost host;
    host.info.setup_offered = 1;
    host.info.verify_disc = accept_disc;
    // d2 is only a name at this point; the file is written later, between the two checks.
    const std::string d1 = dir.write("Game (Disc 1).cue", "1").string(), d2 = (dir / "Game (Disc 2).cue").string();
    // The entries hold raw pointers into d1 and d2, so both strings must outlive the model and
    // stay unmodified.
    HolvanLauncherCDisc discs[2] = {{1, nullptr, d1.c_str()}, {2, nullptr, d2.c_str()}};
    host.info.discs = discs;
    host.info.disc_count = 2;
    auto m = built_model(&host.settings, &host.info);
    m->host_persists_setup = 1;
    launcher_model_set_rom(m.get(), d1.c_str());
    EXPECT_FALSE(launcher_model_can_finish_setup(m.get()));  // disc 2 missing
    dir.write("Game (Disc 2).cue", "2");
    // Nothing is called on the model between writing disc 2 and this check, so the presence of the
    // discs has to be looked up when asked, not remembered from the selection.
    EXPECT_TRUE(launcher_model_can_finish_setup(m.get()));
    m->disc_verdict = 3;
    EXPECT_FALSE(launcher_model_can_finish_setup(m.get()));
    // The accepted verdict is put back first, so that finishing is tried in a state where it is
    // allowed.
    m->disc_verdict = 1;
    m->setup_wizard_open = 1;
    launcher_model_finish_setup(m.get());
    EXPECT_FALSE(m->setup_wizard_open);
}

// Setup waits for the generated sources only while the host says Generate is required: a host that
// offers Generate with its sources already there (the rebuilt game) lets setup finish with the disc.
TEST(LauncherSetup, FinishWaitsForGenerateOnlyWhenTheHostRequiresIt) {
    TempDir dir("lm-setup");
    const std::string disc = dir.write("Game.cue", "1").string();
    // {generate offered, generate required, can finish before sources are ready}
    const struct { int available, required; bool can; } cases[] = {{1, 1, false}, {1, 0, true}, {0, 1, true}};
    // Only {1, 1} waits. With Generate offered but not required, or required but not offered,
    // setup may finish without sources; waiting for a Generate that is not offered would leave the
    // user stuck.
    for (const auto& c : cases) {
        PsxHost host;
        host.info.setup_offered = 1;
        host.info.verify_disc = accept_disc;
        host.info.generate_available = c.available;
        host.info.generate_required = c.required;
        auto m = built_model(&host.settings, &host.info);
        m->host_persists_setup = 1;
        launcher_model_set_rom(m.get(), disc.c_str());
        EXPECT_EQ(bool(launcher_model_can_finish_setup(m.get())), c.can) << c.available << c.required;
        // This field alone must release the waiting row, and it must not take the permission away
        // from the other two.
        m->sources_ready = 1;
        EXPECT_TRUE(launcher_model_can_finish_setup(m.get())) << c.available << c.required;
    }
}

TEST(LauncherSetup, ErrorRevealAndLaunchSequence) {
    PsxHost host;
    auto m = built_model(&host.settings, &host.info);
    std::snprintf(m->job_error, sizeof m->job_error, "%s", "Broken.");
    // The reveal is true for two calls per error text and then false. A different text starts the
    // count again without an explicit reset, as "Other." shows.
    EXPECT_TRUE(launcher_model_setup_error_reveal(m.get()));
    EXPECT_TRUE(launcher_model_setup_error_reveal(m.get()));
    EXPECT_FALSE(launcher_model_setup_error_reveal(m.get()));
    std::snprintf(m->job_error, sizeof m->job_error, "%s", "Other.");
    EXPECT_TRUE(launcher_model_setup_error_reveal(m.get()));

    launcher_model_launch_request(m.get());
    launcher_model_launch_request(m.get());  // two presses, one launch
    EXPECT_TRUE(launcher_model_launch_announced(m.get()));
    // Asking changes the answer: the first call after a request is false, the second true and the
    // third false, so the launch fires once and one poll late. The duplicate request above does
    // not add a second one.
    EXPECT_FALSE(launcher_model_launch_due(m.get()));
    EXPECT_TRUE(launcher_model_launch_due(m.get()));
    EXPECT_FALSE(launcher_model_launch_due(m.get()));
    launcher_model_launch_finish(m.get(), 0);
    m->exit_request = 2;  // a regional hand-off is pending
    launcher_model_launch_request(m.get());
    // Without the pending exit the second of these calls would return true; five calls show that
    // the launch is held back and not merely delayed.
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(launcher_model_launch_due(m.get()));
}
