// BIOS discovery and resolution with fake 512 KiB images and test backends: model tokens, the
// retail search over its six sub-folders, the accepted list, every warning title and text, the
// built-in-only mode and the session tokens. The backend registry only grows, so the tests that
// register a backend run in a process of its own.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "runtime/host/bios_resolution.h"
#include "runtime/host/startup.h"
#include "runtime/native/bios_module.h"
#include "runtime/native/bios_registry.h"
#include "tests/bios_module/bios_module_toolchain.h"
#include "tests/disc_identity/bios_test_images.h"
#include "tests/support/fresh_process.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

const uint32_t kScph1001 = 0x37157331u, kScph5501 = 0x8D8CB7E4u;

// The module route: a toolchain beside the executable folder, so that modules can be built there
// (by the scripted builder, which publishes the SCPH-5501 fixture module or, when `fails`, exits 3);
// `cached` puts that module in the cache for the SCPH-5501 image already.
struct ModuleRoute {
    explicit ModuleRoute(const fs::path& exe_dir, bool cached = false, bool fails = false)
        : toolchain(exe_dir, BM_SCRIPTED_BUILDER, BM_FIXTURE_SCPH5501) {
        s_bios_exe_dir = exe_dir.string();
        if (fails) BiosModuleTestToolchain::set_mode("exit3");
        char path[1400];
        if (cached && psx_bios_module_cache_path(s_bios_exe_dir.c_str(), "SCPH5501", kScph5501, path, sizeof path)) {
            fs::create_directories(fs::path(path).parent_path());
            fs::copy_file(BM_FIXTURE_SCPH5501, path, fs::copy_options::skip_existing);  // may be loaded
        }
    }
    ~ModuleRoute() { s_bios_exe_dir.clear(); }
    BiosModuleTestToolchain toolchain;
};

TEST(BiosResolution, ForgedImagesCarryTheirCrc) {
    const auto b = bios_with_crc(3, kScph1001);
    EXPECT_EQ(b.size(), kBiosSize);
    EXPECT_EQ(crc32_compute(b.data(), b.size()), kScph1001);
    EXPECT_STREQ(psx_bios_module_known_id(kScph5501, kBiosSize), "SCPH-5501");
    EXPECT_EQ(psx_bios_module_known_id(kScph5501, kBiosSize - 1), nullptr);
}

TEST(BiosResolution, SettingsFindImagesByModelToken) {
    TempDir d;
    d.write("roms/my-SCPH5501.rom", "x");
    struct Case {
        const char* setting;
        fs::path want;
    };
    const Case cases[] = {
        {"roms/SCPH-5501.bin", "roms/SCPH-5501.bin"},  // token 5501 finds nothing: given back
        {"roms/scph5501.bin", "roms/my-SCPH5501.rom"},
        {"roms/my-SCPH5501.rom", "roms/my-SCPH5501.rom"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolve_bios_path((d / c.setting).string().c_str(), nullptr), d / c.want) << c.setting;
    EXPECT_TRUE(resolve_bios_path("", nullptr).empty());
    EXPECT_TRUE(resolve_bios_path(nullptr, nullptr).empty());
}

TEST(BiosResolution, RetailDiscoveryOverTheSixSubfolders) {
    RUN_IN_FRESH_PROCESS();  // registers backends, which stay for the process
    static const auto retail = fake_bios(11);
    static TestBackend backend(retail, "TESTRETAIL");
    ASSERT_TRUE(psx_bios_register(&backend.backend));
    for (const char* sub : {"bios", "", "system", "firmware", "vessik/bios", "vessik-v4/bios"}) {
        TempDir d;
        const fs::path start = d / "app/bin";
        fs::create_directories(start);
        const fs::path file = (*sub ? d / "app" / sub : d / "app") / "scph-1001.bin";
        d.write_bytes(fs::relative(file, d.path()), retail);
        EXPECT_EQ(discover_retail_bios_from(start), file) << sub;  // found one level up
    }
    TempDir d;
    d.write_bytes("system/SCPH1001.BIN", retail);
    d.write_bytes("bios/scph1001.bin", retail);
    EXPECT_EQ(discover_retail_bios_from(d.path()), d / "bios/scph1001.bin");  // "bios" comes first
    TempDir other;
    other.write_bytes("bios/SCPH1001.BIN", fake_bios(12));  // no backend, no module route
    EXPECT_TRUE(discover_retail_bios_from(other.path()).empty());
    TempDir exe;
    ModuleRoute route(exe.path());
    other.write_bytes("firmware/SCPH-1001.BIN", bios_with_crc(5, kScph5501));  // a known model
    EXPECT_EQ(discover_retail_bios_from(other.path()), other / "firmware/SCPH-1001.BIN");
}

TEST(BiosResolution, AcceptedImagesList) {
    RUN_IN_FRESH_PROCESS();  // registers backends, which stay for the process
    EXPECT_EQ(bios_accepted_images(), "(this build ships its own BIOS)");
    {
        TempDir exe;
        ModuleRoute route(exe.path());
        EXPECT_EQ(bios_accepted_images(),
                  "SCPH-1001 (512 KB, built on first use), SCPH-5500 (512 KB, built on first use), SCPH-5501 (512 KB, "
                  "built on first use), SCPH-5552 (512 KB, built on first use)");
    }
    static const auto image = fake_bios(21);
    static TestBackend backend(image, "SCPH-5500");
    ASSERT_TRUE(psx_bios_register(&backend.backend));
    EXPECT_EQ(bios_accepted_images(), "SCPH-5500 (512 KB)");
    TempDir exe;
    ModuleRoute route(exe.path());
    EXPECT_EQ(bios_accepted_images(),
              "SCPH-5500 (512 KB), SCPH-1001 (512 KB, built on first use), SCPH-5501 (512 KB, built on first use), "
              "SCPH-5552 (512 KB, built on first use)");
}

TEST(BiosResolution, ValidationWarnings) {
    RUN_IN_FRESH_PROCESS();  // registers backends, which stay for the process
    static const auto retail = fake_bios(31);
    static TestBackend backend(retail, "TESTRETAIL");
    ASSERT_TRUE(psx_bios_register(&backend.backend));
    TempDir d;
    const fs::path good = d.write_bytes("good.bin", retail);
    const fs::path known = d.write_bytes("known.bin", bios_with_crc(7, kScph5501));
    const fs::path odd = d.write_bytes("odd.bin", std::vector<uint8_t>(1000, 1));
    const fs::path fifo = d / "fifo.bin";
    ::mkfifo(fifo.c_str(), 0600);
    struct Case {
        const char* label;
        fs::path file;
        int route;  // 0 none, 1 module build fails, 2 module build succeeds, 3 cached module
        bool ok;
        std::string err;
    };
    const Case cases[] = {
        {"backend match", good, 0, true, ""},
        {"no match", odd, 0, false, "BIOS Mismatch: That BIOS (1000 bytes, CRC32 "},
        // What is no image at all is told as what it is, not as the wrong image.
        {"folder", d.path(), 0, false,
         "BIOS Image Cannot Be Read: \"" + d.path().filename().string() +
             "\" is a folder, so it cannot be used as the PlayStation BIOS."},
        {"FIFO, never read", fifo, 0, false,
         "BIOS Image Cannot Be Read: \"fifo.bin\" is not a regular file, so it cannot be used as the PlayStation "
         "BIOS."},
        {"known model without module route", known, 0, false, "This build accepts: TESTRETAIL (512 KB)\n\nThe game cannot start"},
        {"module build fails", known, 1, false,
         "BIOS Not Prepared: Could not build a backend for this BIOS: bios_module_build.py exited 3 (see log above)"
         "\n\nSee the log beside the "
         "executable. Clear the BIOS field to play on the bundled VesBIOS."},
        {"module build succeeds", known, 2, true,
         "Preparing your BIOS: SCPH-5501 is not part of this build, so it will be compiled from your own image now. This "
         "happens once and can take a minute; the game starts when it finishes."},
        {"cached module", known, 3, true, ""},
    };
    for (const Case& c : cases) {
        std::unique_ptr<ModuleRoute> route;
        if (c.route) route = std::make_unique<ModuleRoute>(d.path(), c.route == 3, c.route == 1);
        testing::internal::CaptureStderr();
        EXPECT_EQ(validate_bios_for_launch(c.file), c.ok) << c.label;
        const std::string err = testing::internal::GetCapturedStderr();
        if (c.err.empty()) {
            EXPECT_EQ(err, "") << c.label;
        } else {
            EXPECT_NE(err.find(c.err), std::string::npos) << c.label << "\n" << err;
        }
    }
}

TEST(BiosResolution, BuiltInOnlyMode) {
    TempDir d;
    const std::string image = read_file(VESBIOS_IMAGE_FILE);
    ASSERT_EQ(image.size(), kBiosSize);
    d.write("bios/vesbios.bin", image);
    std::string changed = image;
    changed[100] ^= 1;
    d.write("other/vesbios.bin", changed);
    struct Case {
        const char* rel;
        const char* cli;
        bool found;
    };
    const Case cases[] = {
        {"bios/vesbios.bin", nullptr, true},
        {"other/vesbios.bin", nullptr, false},
        {"missing/vesbios.bin", nullptr, false},
    };
    for (const Case& c : cases) {
        s_bundled_bios_rel = (d / c.rel).string();
        testing::internal::CaptureStderr();
        const fs::path r = resolve_bios_for_runtime(c.cli, nullptr, false);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(r.empty(), !c.found) << c.rel;
        if (!c.found) {
            EXPECT_NE(err.find("Bundled BIOS Missing: This build ships its own BIOS (VESBIOS), but the bundled image is "
                               "missing or does not match.\n\nExpected next to the executable:\n" + s_bundled_bios_rel +
                               "\n\nReinstall or rebuild."),
                      std::string::npos)
                << err;
        }
    }
    // A BIOS the player names is kept for the launch validation, or reported missing.
    s_bundled_bios_rel = (d / "bios/vesbios.bin").string();
    EXPECT_EQ(resolve_bios_for_runtime((d / "other/vesbios.bin").string().c_str(), nullptr, true), d / "other/vesbios.bin");
    testing::internal::CaptureStderr();
    EXPECT_TRUE(resolve_bios_for_runtime((d / "nope.bin").string().c_str(), nullptr, true).empty());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("vessik: BIOS image not found: "), std::string::npos);
}

TEST(BiosResolution, RetailModeUsesTheCommandLineAndFallsBackToVesbios) {
    RUN_IN_FRESH_PROCESS();  // registers backends, which stay for the process
    static const auto retail = fake_bios(41);
    static TestBackend backend(retail, "TESTRETAIL");
    ASSERT_TRUE(psx_bios_register(&backend.backend));
    TempDir d;
    d.write("bios/vesbios.bin", read_file(VESBIOS_IMAGE_FILE));
    s_bundled_bios_rel = (d / "bios/vesbios.bin").string();
    const fs::path good = d.write_bytes("retail.bin", retail);
    const fs::path bad = d.write_bytes("bad.bin", fake_bios(42));
    testing::internal::CaptureStderr();
    EXPECT_EQ(resolve_bios_for_runtime(good.string().c_str(), nullptr, true), good);
    EXPECT_EQ(resolve_bios_for_runtime(bad.string().c_str(), nullptr, true), d / "bios/vesbios.bin");
    s_vesbios_allowed = false;
    EXPECT_TRUE(resolve_bios_for_runtime(bad.string().c_str(), nullptr, true).empty());
    s_vesbios_allowed = true;
    const std::string err = testing::internal::GetCapturedStderr();
    // Where the built-in BIOS takes over, the message says so and why; where it may not, the start stops.
    EXPECT_NE(err.find("BIOS Not Used: This build runs its built-in BIOS, VesBIOS; \"bad.bin\" (524288 bytes, CRC32 "),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("BIOS Mismatch: "), std::string::npos);
}

TEST(BiosResolution, RetailModeWithoutVesbiosAsksThePlayer) {
    TempDir d;
    const std::string argv0 = (d / "whirlkart").string();  // no bios.cfg beside it
    s_vesbios_allowed = false;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(resolve_bios_for_runtime(nullptr, argv0.c_str(), false).empty());
    const std::string err = testing::internal::GetCapturedStderr();
    s_vesbios_allowed = true;
    EXPECT_NE(err.find("Vessik \xE2\x80\x94 PlayStation BIOS needed: Vessik requires a PlayStation BIOS.\n\nStep 1 of 2 "
                       "\xE2\x80\x94 PlayStation BIOS\n\nIn the next window, select your PlayStation BIOS dump. This "
                       "build requires the exact image it was compiled from: (this build ships its own BIOS). Usually "
                       "named SCPH1001.BIN and exactly 512 KB. Dump from your own console or otherwise legally obtain "
                       "it.\n\n(This is NOT the game disc \xE2\x80\x94 that is asked for next.)\n"),
              std::string::npos)
        << err;
    // A headless run cannot show the dialog: it names the option instead, and nothing is chosen.
    EXPECT_NE(err.find("cannot prompt for 'Vessik \xE2\x80\x94 Step 1 of 2: select PlayStation BIOS ((this build ships "
                       "its own BIOS))'"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("--bios <path>"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(d / "bios.cfg"));
}

TEST(BiosResolution, SessionTokens) {
    RUN_IN_FRESH_PROCESS();  // registers backends, which stay for the process
    static const auto retail = fake_bios(51);
    static TestBackend backend(retail, "SCPH-1001");
    ASSERT_TRUE(psx_bios_register(&backend.backend));
    TempDir d;
    const fs::path image = d.write_bytes("mine.bin", retail);
    fs::path out = "untouched";
    const char* label = "x";
    EXPECT_TRUE(resolve_match_session_bios_path("vesbios", 0, image, nullptr, nullptr, out, &label));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(label, nullptr);
    EXPECT_TRUE(resolve_match_session_bios_path("scph1001", 0, image, nullptr, nullptr, out, &label));
    EXPECT_EQ(out, image);
    EXPECT_STREQ(label, "SCPH-1001");
    EXPECT_TRUE(resolve_match_session_bios_path("scph1001", 0x1234, image, nullptr, nullptr, out, &label));
    EXPECT_TRUE(out.empty());
    out = "untouched";
    EXPECT_FALSE(resolve_match_session_bios_path("scph9999", 0, image, nullptr, nullptr, out, &label));
    EXPECT_EQ(out, fs::path("untouched"));
    EXPECT_FALSE(resolve_match_session_bios_path("", 0, image, nullptr, nullptr, out, &label));
}

}  // namespace
