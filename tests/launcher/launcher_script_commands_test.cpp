// The launcher script's model commands: device choices, mod options and resource imports, a save
// import, binding captures and custom content, each run from a script over a PlayStation host's
// model whose services are fakes that record what reaches them.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "launcher/capi/launcher_mod_capi.h"
#include "launcher/model/launcher_custom_content.h"
#include "launcher/model/launcher_jobs.h"
#include "launcher/model/launcher_model.h"
#include "launcher/shell/launcher_debug.h"
#include "launcher/shell/launcher_platform.h"
#include "launcher_model_fixture.h"
#include "tests/support/test_files.h"

namespace {

// Two mod features; option changes and resource imports are recorded as "package/feature/id=value".
struct FakeMods {
    // The position in this list is the number mod-select takes, so mod-select:1 means pkg.b.
    std::vector<std::pair<std::string, std::string>> features = {{"pkg.a", "feat.a"}, {"pkg.b", "feat.b"}};
    // What feature_set_option returns. With 0 the option is refused, yet the call is still
    // recorded.
    int accept = 1;
    std::vector<std::string> options, imports;
    HolvanLauncherCModProvider table{};
    // The lambdas capture nothing, so that they convert to the table's C function pointers; each
    // finds its object through the user pointer instead.
    static FakeMods& of(void* u) { return *static_cast<FakeMods*>(u); }
    FakeMods() {
        // The table points back at this object, so a FakeMods must not be copied or moved once it
        // is built.
        table.user_data = this;
        table.feature_get = [](void* u, int i, HolvanLauncherCModFeature* out) {
            // An index outside the list does not read, which is why mod-select:7 followed by an
            // option records nothing.
            if (i < 0 || i >= int(of(u).features.size())) return 0;
            std::snprintf(out->package_id, sizeof out->package_id, "%s", of(u).features[size_t(i)].first.c_str());
            std::snprintf(out->id, sizeof out->id, "%s", of(u).features[size_t(i)].second.c_str());
            return 1;
        };
        table.feature_set_option = [](void* u, const char* pkg, const char* feat, const char* id, const char* value) {
            of(u).options.push_back(std::string(pkg) + "/" + feat + "/" + id + "=" + value);
            return of(u).accept;
        };
        // Records the source and reports success at once, without touching the file or reporting
        // progress.
        table.feature_resource_import = [](void* u, const char* pkg, const char* feat, const char* id,
                                           const char* source, const char*, HolvanModImportProgressFn, void*, char*,
                                           size_t) {
            of(u).imports.push_back(std::string(pkg) + "/" + feat + "/" + id + "=" + source);
            return 1;
        };
    }
};

// Two device rows ("None" without an image, "Disk drive" with one); the host may refuse.
struct FakeDevices {
    // The number says whether the choice needs an image, so "peripheral:0,0,0," can attach with an
    // empty one.
    static constexpr HolvanLauncherCPeripheralOption kOptions[2] = {{"None", 0}, {"Disk drive", 1}};
    HolvanLauncherCPeripheral rows[2]{};
    // calls stays 0 when a command is turned down before it reaches the host: row 2 or -1,
    // read-only 2, a missing third comma, or an image of 1024 characters.
    int calls = 0, succeed = 1;
    // Counts and answers only. It leaves rows alone, so the attached flag and the config that the
    // cases check were written by the model.
    static int attach(void* u, int, const HolvanLauncherCPeripheralConfig*, char* error, int size) {
        auto& self = *static_cast<FakeDevices*>(u);
        ++self.calls;
        if (!self.succeed) std::snprintf(error, size_t(size), "%s", "Drive busy");
        return self.succeed;
    }
};

// A custom-content importer with a review that may be waiting (state 4).
struct FakeContent {
    // Reported by status_get. Submit and cancel leave it as it is, so a changed
    // custom_status.state in the model is the model's own doing.
    int state = 0;
    std::string imported;
    int submitted = 0, cancelled = 0;
    HolvanLauncherCCustomContentProvider table{};
    static FakeContent& of(void* u) { return *static_cast<FakeContent*>(u); }
    FakeContent() {
        table.user = this;
        table.entry_count = [](void*) { return 0; };
        table.entry_get = [](void*, int, HolvanLauncherCCustomContentEntry*) { return 0; };
        table.status_get = [](void* u, HolvanLauncherCCustomContentStatus* out) {
            out->state = of(u).state;
            return 1;
        };
        table.import_content = [](void* u, const char* type, const char* source, const char*, const char* options) {
            // Joins the three parts with bars again. In the longest accepted case that is 5 + 1 +
            // 2 + 1 + 1390 = 1399 characters.
            of(u).imported = std::string(type) + "|" + source + "|" + options;
            return 1;
        };
        table.review_count = [](void*) { return 0; };
        table.review_get = [](void*, int, HolvanLauncherCCustomContentReviewEntry*) { return 0; };
        table.review_submit = [](void* u, const HolvanLauncherCCustomContentSummary*, int, LauncherModel*) {
            ++of(u).submitted;
            return 1;
        };
        table.review_cancel = [](void* u) {
            ++of(u).cancelled;
            return 1;
        };
    }
};

// A model with its fakes, built anew for each case. The model holds plain pointers into the other
// members, so a Rig stays where it is built, and its destructor body releases the model while they
// are all still alive.
struct Rig {
    TempDir dir{"launcher-script"};
    PsxHost host;
    FakeMods mods;
    FakeDevices devices;
    FakeContent content;
    std::unique_ptr<LauncherModel> m;
    LauncherPlatform p{};
    // Initialized from dir, so it must stay declared after it. The model keeps a pointer to this
    // text, so it must not be changed while the model is in use.
    std::string save = (dir / "game.srm").string();
    std::string err;
    Rig() {
        // Goes in before the model is built from host.info; the mod and device services are put on
        // the finished model instead.
        host.info.custom_content = &content.table;
        m = built_model(&host.settings, &host.info);
        m->mod_provider = &mods.table;
        // This is why an option or import without a mod-select before it goes to pkg.a.
        m->mod_feature_selected = 0;
        for (auto& r : devices.rows) {
            r.options = FakeDevices::kOptions;
            r.option_count = 2;
        }
        m->peripheral_rows = devices.rows;
        m->peripheral_count = 2;
        m->peripheral_attach = &FakeDevices::attach;
        m->peripheral_user = &devices;
        m->native_save_path = save.c_str();
        m->host_shortcut_count = 4;
        std::snprintf(m->media_path, sizeof m->media_path, "%s", "/games/game.cue");
    }
    ~Rig() {
        // The script's state lives outside the rig, so it is cleared here; otherwise it would
        // carry over to the next case.
        launcher_debug_init_script(nullptr);
        launcher_model_release(m.get());
    }
    // Runs the script ("{dir}" names the rig's folder) to its end; standard error goes to `err`.
    void run(std::string script) {
        // Replaces the first {dir} only; a script that needs the folder twice would keep the
        // second one as text.
        if (const size_t at = script.find("{dir}"); at != std::string::npos) script.replace(at, 5, dir.path().string());
        ::testing::internal::CaptureStderr();
        launcher_debug_init_script(script.c_str());
        // The end of the script sets exit_code, which ends the loop. The limit of 200 steps keeps
        // a script that never ends from hanging the test.
        for (int i = 0; i < 200 && !m->exit_code; ++i) launcher_debug_step(&p, m.get());
        err = ::testing::internal::GetCapturedStderr();
    }
    // Waits for a background job the script started and takes its result.
    bool finish_job() {
        launcher_model_start_pending_mod_import(m.get());
        // A job that does not end within 20 seconds makes this return false, so the case fails
        // instead of hanging.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (m->job_running && std::chrono::steady_clock::now() < deadline) {
            launcher_model_poll_prepare_disc(m.get());
            if (m->job_running) std::this_thread::yield();
        }
        return !m->job_running;
    }
};

using Strings = std::vector<std::string>;

}  // namespace

TEST(LauncherScript, ModelCommands) {
    // The two sides of the id limit: 95 characters still reach the host, 96 do not.
    const std::string id95(95, 'o'), id96(96, 'o');
    const auto review_waits = [](Rig& r) {
        r.content.state = 4;
        // Lets the model read the waiting review before the script starts, as the commands act on
        // the model's view of it.
        launcher_model_custom_content_poll(r.m.get());
    };
    // before runs on a finished rig ahead of the script, and check runs after the script has
    // ended.
    struct Case {
        std::string script;
        std::function<void(Rig&)> before;  // may be empty
        std::function<void(Rig&)> check;
        // Null asks for more than nothing: standard error must then be free of "unknown command".
        const char* err;  // a line standard error must hold, or null
    } cases[] = {
        // Mod options go to the selected feature; a missing colon, a long id or a feature that
        // does not read reach nothing.
        {"mod-select:1", {}, [](Rig& r) { EXPECT_EQ(r.m->mod_feature_selected, 1); }, nullptr},
        {"mod-select:1;mod-option:speed:fast", {},
         [](Rig& r) { EXPECT_EQ(r.mods.options, Strings{"pkg.b/feat.b/speed=fast"}); }, nullptr},
        {"mod-option:speed:a:b", {}, [](Rig& r) { EXPECT_EQ(r.mods.options, Strings{"pkg.a/feat.a/speed=a:b"}); },
         nullptr},
        {"mod-select:7;mod-option:speed:fast", {}, [](Rig& r) { EXPECT_TRUE(r.mods.options.empty()); }, nullptr},
        {"mod-option:speed", {}, [](Rig& r) { EXPECT_TRUE(r.mods.options.empty()); }, nullptr},
        {"mod-option:" + id96 + ":v", {}, [](Rig& r) { EXPECT_TRUE(r.mods.options.empty()); }, nullptr},
        {"mod-option:" + id95 + ":v", {}, [](Rig& r) { EXPECT_EQ(r.mods.options.size(), 1u); }, nullptr},
        {"mod-option:speed:slow", [](Rig& r) { r.mods.accept = 0; },
         [](Rig& r) { EXPECT_EQ(r.mods.options.size(), 1u); }, "\nLauncher script: mod option rejected: speed\n"},
        {"mod-option:speed:slow", [](Rig& r) { r.m->mod_provider = nullptr; },
         [](Rig& r) { EXPECT_TRUE(r.mods.options.empty()); }, nullptr},
        // A resource import runs as the model's job with the selected feature's ids.
        {"mod-select:1;resource-import:music:/picked/track.wav", {},
         [](Rig& r) {
             // The script ends without waiting for the import, so the job still counts as running
             // here.
             ASSERT_TRUE(r.m->job_running);
             ASSERT_TRUE(r.finish_job());
             // The import runs in the background, so its record is read only after the job has
             // ended.
             EXPECT_EQ(r.mods.imports, Strings{"pkg.b/feat.b/music=/picked/track.wav"});
         },
         nullptr},
        {"resource-import:music", {}, [](Rig& r) { EXPECT_FALSE(r.m->job_running); }, nullptr},
        // The battery save is replaced by the named file.
        {"import-save:{dir}/picked.srm", [](Rig& r) { r.dir.write("picked.srm", "12345678"); },
         [](Rig& r) {
             EXPECT_EQ(read_file(r.save), "12345678");
             // The count is the size of the picked file: "12345678" is 8 bytes.
             EXPECT_STREQ(r.m->native_save_message, "Imported 8 native save bytes.");
         },
         nullptr},
        // Device rows: port, kind, read-only flag and the image after the third comma.
        {"peripheral:1,1,1,/games/disk.ndd", {},
         [](Rig& r) {
             EXPECT_EQ(r.devices.calls, 1);
             // From "1,1,1,/games/disk.ndd": row 1, option 1 (the disk drive), read-only, and the
             // rest is the image.
             EXPECT_EQ(r.devices.rows[1].attached, 1);
             EXPECT_EQ(r.devices.rows[1].config.option, 1);
             EXPECT_EQ(r.devices.rows[1].config.read_only, 1);
             EXPECT_STREQ(r.devices.rows[1].config.image, "/games/disk.ndd");
         },
         nullptr},
        {"peripheral:0,0,0,", {}, [](Rig& r) { EXPECT_EQ(r.devices.rows[0].attached, 1); }, nullptr},
        {"peripheral:2,1,0,/x;peripheral:-1,1,0,/x;peripheral:0,1,2,/x;peripheral:0,1,0;peripheral:0,1,0,/" +
             std::string(1023, 'x'),
         {}, [](Rig& r) { EXPECT_EQ(r.devices.calls, 0); }, nullptr},
        {"peripheral:0,1,0,/games/disk.ndd", [](Rig& r) { r.devices.succeed = 0; },
         [](Rig& r) { EXPECT_EQ(r.devices.rows[0].attached, 0); }, "[dbg] peripheral: Drive busy\n"},
        // Captures.
        {"capbtn:3", {},
         [](Rig& r) {
             EXPECT_EQ(r.m->capture_active, 1);
             EXPECT_EQ(r.m->capture_index, 3);
             // capbtn leaves this at 0 while cappad sets it to 1; otherwise both start the same
             // kind of capture.
             EXPECT_EQ(r.m->capture_pad, 0);
         },
         nullptr},
        {"cappad:4,1", {},
         [](Rig& r) {
             EXPECT_EQ(r.m->capture_active, 1);
             EXPECT_EQ(r.m->capture_index, 4);
             EXPECT_EQ(r.m->capture_pad, 1);
             // The number after the comma.
             EXPECT_EQ(r.m->capture_slot, 1);
         },
         nullptr},
        {"cappad:4,1;cappad:5", {},
         [](Rig& r) {
             EXPECT_EQ(r.m->capture_index, 5);
             // Without a comma the slot goes back to 0, so the 1 from the earlier command does not
             // linger.
             EXPECT_EQ(r.m->capture_slot, 0);
         },
         nullptr},
        {"cappad:x", {}, [](Rig& r) { EXPECT_EQ(r.m->capture_active, 0); }, nullptr},
        {"caphk:5", {},
         [](Rig& r) {
             EXPECT_EQ(r.m->hotkey_capture, 1);
             // A hotkey capture has its own flag and index, apart from capture_active and
             // capture_index.
             EXPECT_EQ(r.m->hotkey_index, 5);
         },
         nullptr},
        {"capassist:2,1", {},
         [](Rig& r) {
             EXPECT_EQ(r.m->shortcut_capture, 1);
             EXPECT_EQ(r.m->capture_index, 2);
             // Taken from the second number, which is required: "capassist:2" starts no capture.
             EXPECT_EQ(r.m->capture_pad, 1);
         },
         nullptr},
        {"capassist:2,0", {}, [](Rig& r) { EXPECT_EQ(r.m->capture_pad, 0); }, nullptr},
        {"capassist:2", {}, [](Rig& r) { EXPECT_EQ(r.m->capture_active, 0); }, nullptr},
        // Custom content: an import opens its view; a review is submitted or cancelled.
        {"content-import:music|/picked/pack|fade=1|loop", {},
         [](Rig& r) {
             EXPECT_EQ(r.m->view, LAUNCHER_VIEW_CUSTOM_CONTENT);
             // Only the first two bars separate; the later one belongs to the options.
             EXPECT_EQ(r.content.imported, "music|/picked/pack|fade=1|loop");
         },
         nullptr},
        {"content-import:music|/picked/pack", {},
         [](Rig& r) {
             // With a single bar there is no options part, so the command neither imports nor
             // leaves the dashboard.
             EXPECT_EQ(r.m->view, LAUNCHER_VIEW_DASHBOARD);
             EXPECT_EQ(r.content.imported, "");
         },
         nullptr},
        {"content-import:music|/p|" + std::string(1391, 'o'), {}, [](Rig& r) { EXPECT_EQ(r.content.imported, ""); },
         nullptr},
        {"content-import:music|/p|" + std::string(1390, 'o'), {},
         [](Rig& r) { EXPECT_EQ(r.content.imported.size(), 1399u); }, nullptr},
        {"content-submit",
         review_waits,
         [](Rig& r) {
             EXPECT_EQ(r.content.submitted, 1);
             // The fake still reports 4; the model moves to 1 by itself once the submit is
             // accepted.
             EXPECT_EQ(r.m->custom_status.state, 1);
         },
         nullptr},
        {"content-cancel",
         review_waits,
         [](Rig& r) {
             EXPECT_EQ(r.content.cancelled, 1);
             // After a cancel the model's state is back at 0, again without a new report from the
             // fake.
             EXPECT_EQ(r.m->custom_status.state, 0);
         },
         nullptr},
        // These two are whole commands: a trailing space names another one.
        {"content-submit ",
         review_waits,
         [](Rig& r) { EXPECT_EQ(r.content.submitted, 0); }, "[dbg] unknown command: content-submit \n"},
    };
    for (Case& c : cases) {
        // Cut to 80 characters because some scripts hold well over a thousand.
        SCOPED_TRACE(c.script.substr(0, 80));
        Rig rig;
        if (c.before) c.before(rig);
        rig.run(c.script);
        EXPECT_EQ(rig.m->exit_code, 2);  // the end of the script quits
        c.check(rig);
        if (c.err) {
            EXPECT_NE(rig.err.find(c.err), std::string::npos) << rig.err;
        } else {
            // Many cases expect that nothing happens, and a misspelt command would pass them too;
            // this catches it.
            EXPECT_EQ(rig.err.find("unknown command"), std::string::npos) << rig.err;
        }
    }
}
