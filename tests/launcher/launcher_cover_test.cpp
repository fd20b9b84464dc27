// Cover art fetch: the serial and template rules, the URL, the picture check (PNG and JPEG
// headers, sizes), the order and results of several serials with an injected fetch, the curl
// download through a fake curl on PATH, and the background job.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "launcher/cover/launcher_cover.h"
#include "launcher_look_fixture.h"
#include "tests/support/switches.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

// The buffer holds ten characters and the null. Its starting word would show up in a failed
// comparison if the function reported success without writing a serial.
std::string norm(const char* s) {
    char out[11] = "unchanged";
    return launcher_cover_serial(s, out) ? std::string(out) : std::string("refused");
}

// The normalised serial replaces {serial}, and fake_fetch finds it again in the finished URL to
// choose its answer.
constexpr const char* kTemplate = "https://covers.example/psx/{serial}.png";

// A JPEG of `w` × `h` whose frame header has code `sof`, padded to `size` bytes.
std::vector<uint8_t> jpeg_bytes(int w, int h, uint8_t sof, size_t size = 2048, int comps = 3) {
    // Start-of-image marker, then an APP0 segment. Its length 0x0010 is 16 and counts its own two
    // bytes, which leaves the 14 zeros pushed next.
    std::vector<uint8_t> d = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10};
    for (int i = 0; i < 14; ++i) d.push_back(0);
    d.push_back(0xFF);  // a fill byte before the frame marker
    // The length covers itself (2), the precision (1), height and width (2 each) and the component
    // count (1), so 8, plus 3 bytes per component: 17 for three. Height is stored before width,
    // high byte first, so 400 becomes 0x01 0x90.
    const int len = 8 + 3 * comps;
    d.insert(d.end(), {0xFF, sof, 0x00, static_cast<uint8_t>(len), 8, static_cast<uint8_t>(h >> 8),
                       static_cast<uint8_t>(h), static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w),
                       static_cast<uint8_t>(comps)});
    for (int i = 0; i < comps * 3; ++i) d.push_back(1);
    // With three components the headers take 40 bytes and zeros fill the rest. There is no image
    // data behind them, so these bytes suit a check of headers but cannot be decoded.
    d.resize(size, 0);
    return d;
}

// Injected downloads: a table of serial → answer, with the URLs asked for.
struct FakeSource {
    // Held by reference, so the folder must outlive the source.
    TempDir& dir;
    std::vector<std::string> asked;
    // Turns a URL into one of the known serials. Any other, such as the one for SLUS-00009, gives
    // "" and fake_fetch then answers with an error.
    std::string answer_for(const std::string& url) const {
        for (const char* s : {"SLUS-00001", "SLUS-00002", "SLUS-00003", "SLUS-00004"})
            if (url.find(s) != std::string::npos) return s;
        return "";
    }
};

// ctx must point to a FakeSource. The URL is recorded before the answer is chosen, so failed
// attempts count in asked as well.
int fake_fetch(void* ctx, const char* url, const char* path) {
    auto* src = static_cast<FakeSource*>(ctx);
    src->asked.emplace_back(url);
    const std::string s = src->answer_for(url);
    if (s == "SLUS-00001") return LAUNCHER_COVER_FETCH_404;
    if (s == "SLUS-00002") {
        write_picture(path, 96, 128, PictureKind::png);
        return LAUNCHER_COVER_FETCH_OK;
    }
    if (s == "SLUS-00003") {
        // Reports a successful download of something that is no picture, so the refusal has to
        // come from the check of the file. Only the file name is handed on, which means the path
        // must lie in src->dir.
        src->dir.write(fs::path(path).filename(), "<html><body>Not here</body></html>");
        return LAUNCHER_COVER_FETCH_OK;
    }
    if (s == "SLUS-00004") return LAUNCHER_COVER_FETCH_NO_TOOL;
    return LAUNCHER_COVER_FETCH_ERROR;
}

}  // namespace

// Every test gets a folder; the curl tests a curl of our own, alone on PATH (so it names its own
// tools by path), that answers by serial.
class CoverFetch : public ::testing::Test {
protected:
    // PATH belongs to the whole process, so its old value is kept for TearDown to put back. The
    // fake curl sits in "bin" and "empty" has no curl at all; a test picks one of them with
    // use_path.
    void SetUp() override {
        old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        write_fake_curl(dir_.path());
        fs::create_directories(dir_ / "empty");
    }
    void TearDown() override { set_switch("PATH", old_path_.c_str()); }
    void use_path(const fs::path& p) { set_switch("PATH", p.string().c_str()); }
    // Passes no fetch function, so launcher_cover_fetch_sync goes through curl as found on the
    // current PATH. serial_ receives the serial whose cover was saved.
    int fetch(std::vector<const char*> serials) {
        const std::string dest = (dir_ / "launcher-cover.jpg").string();
        return launcher_cover_fetch_sync(kTemplate, serials.data(), static_cast<int>(serials.size()), dest.c_str(),
                                         nullptr, nullptr, serial_);
    }
    TempDir dir_{"cover-curl"};
    std::string old_path_;
    char serial_[11] = {};
};

TEST_F(CoverFetch, SerialsNormaliseToTheTenCharacterForm) {
    EXPECT_EQ(norm("slus01189"), "SLUS-01189");
    EXPECT_EQ(norm("SLUS-011.89"), "SLUS-01189");
    EXPECT_EQ(norm("SLUS_01189"), "SLUS-01189");
    EXPECT_EQ(norm("sces_011.89"), "SCES-01189");
    // The refused forms mark the limits: exactly four letters and five digits, at most one
    // separator, and a dot only after the third digit, so 011.89 passes and 01.189 does not. A
    // trailing space is not trimmed.
    for (const char* bad : {"SLUS-0118", "SLUS-011890", "SLU-01189", "SLUS--01189", "SLUS-01.189", "SLUS-011..89",
                            "SLUS-01189 ", "", "SLUS-011.8.9"})
        EXPECT_EQ(norm(bad), "refused") << bad;
    EXPECT_EQ(launcher_cover_serial(nullptr, nullptr), 0);
}

TEST_F(CoverFetch, TemplateRulesAndUrl) {
    EXPECT_TRUE(launcher_cover_template_ok(kTemplate));
    // Each of these breaks a rule: a port, a query, no {serial}, plain http, a host that starts
    // with a dash, {serial} as the host, and a stray brace beside a correct placeholder.
    for (const char* bad : {"https://covers.example:443/{serial}.png", "https://covers.example/{serial}.png?x=1",
                            "https://covers.example/cover.png", "http://covers.example/{serial}.png",
                            "https://-covers/{serial}", "https://{serial}", "https://a/{seria}{serial}"})
        EXPECT_FALSE(launcher_cover_template_ok(bad)) << bad;
    std::string t = "https://a/{serial}";
    // Fills the template up to 399 characters, the longest that passes; one more and it is
    // refused.
    t += std::string(399 - t.size(), 'x');
    EXPECT_TRUE(launcher_cover_template_ok(t.c_str()));
    t += "x";
    EXPECT_FALSE(launcher_cover_template_ok(t.c_str()));
    // The second argument switches the offer off even though the template is good.
    EXPECT_FALSE(launcher_cover_fetch_offered(kTemplate, 1));
    EXPECT_FALSE(launcher_cover_fetch_offered(nullptr, 0));
    EXPECT_TRUE(launcher_cover_fetch_offered(kTemplate, 0));

    char url[64] = "x";
    // Both placeholders are replaced, and the serial is normalised on the way in.
    ASSERT_TRUE(launcher_cover_url("https://c.example/{serial}/{serial}.jpg", "slus_011.89", url, sizeof url));
    EXPECT_STREQ(url, "https://c.example/SLUS-01189/SLUS-01189.jpg");
    // The URL needs 41 characters and a null, so 20 bytes are too few. The buffer is emptied, not
    // filled with a shortened address that could be mistaken for a whole one.
    EXPECT_FALSE(launcher_cover_url(kTemplate, "SLUS-01189", url, 20));
    EXPECT_STREQ(url, "");
}

TEST_F(CoverFetch, PictureCheckReadsPngAndJpegHeaders) {
    TempDir dir("cover-check");
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool ok;
        int w, h;
    };
    // Frame codes 0xC0 and 0xC2 pass and 0xC3 does not. The other refusals test one limit each: a
    // side of 4097 where 4096 passes, a side of 63 where 64 passes, a file of 1023 bytes where
    // 2048 is enough, and five components.
    const Case cases[] = {
        {"baseline.jpg", jpeg_bytes(300, 400, 0xC0), true, 300, 400},
        {"progressive.jpg", jpeg_bytes(64, 4096, 0xC2), true, 64, 4096},
        {"lossless.jpg", jpeg_bytes(300, 400, 0xC3), false, 0, 0},
        {"wide.jpg", jpeg_bytes(4097, 100, 0xC0), false, 0, 0},
        {"tiny.jpg", jpeg_bytes(63, 100, 0xC0), false, 0, 0},
        {"small_file.jpg", jpeg_bytes(300, 400, 0xC0, 1023), false, 0, 0},
        {"five_components.jpg", jpeg_bytes(300, 400, 0xC0, 2048, 5), false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = dir.write_bytes(c.name, c.bytes);
        // The sizes are compared only for accepted pictures; after a refusal their values are not
        // relied on.
        int w = -1, h = -1;
        EXPECT_EQ(launcher_cover_check_file(p.string().c_str(), &w, &h), c.ok ? 1 : 0);
        if (c.ok) {
            EXPECT_EQ(w, c.w);
            EXPECT_EQ(h, c.h);
        }
    }
    write_picture(dir / "ok.png", 96, 128, PictureKind::png);
    int w = 0, h = 0;
    EXPECT_EQ(launcher_cover_check_file((dir / "ok.png").string().c_str(), &w, &h), 1);
    EXPECT_EQ(w, 96);
    EXPECT_EQ(h, 128);
    write_picture(dir / "wide.png", 4097, 64, PictureKind::png);
    // Both size pointers may be null when the caller only wants the verdict.
    EXPECT_EQ(launcher_cover_check_file((dir / "wide.png").string().c_str(), nullptr, nullptr), 0);
    write_picture(dir / "pic.tga", 96, 96, PictureKind::tga);
    EXPECT_EQ(launcher_cover_check_file((dir / "pic.tga").string().c_str(), nullptr, nullptr), 0);
    EXPECT_EQ(launcher_cover_check_file((dir / "missing.png").string().c_str(), nullptr, nullptr), 0);
}

TEST_F(CoverFetch, SerialsAreTriedInOrderWithTheirResults) {
    TempDir dir("cover-sync");
    const std::string dest = (dir / "launcher-cover.jpg").string();
    struct Case {
        std::vector<const char*> serials;
        int result;
        const char* serial;
        size_t asked;
    };
    // With several serials the first saved cover ends the search, so the second row asks once. If
    // none is saved, the results are ranked: a file that is no picture outweighs not found, and a
    // failed fetch outweighs both not found and a missing tool. Serials that are null or do not
    // normalise are passed over without a request.
    const Case cases[] = {
        {{"SLUS-00001", "slus_00002"}, LAUNCHER_COVER_SAVED, "SLUS-00002", 2},
        {{"SLUS-00002", "SLUS_00002"}, LAUNCHER_COVER_SAVED, "SLUS-00002", 1},
        {{"SLUS-00001", "SLUS_00001"}, LAUNCHER_COVER_NOT_FOUND, "", 1},  // the same disc twice: once
        {{"SLUS-00003"}, LAUNCHER_COVER_NOT_A_PICTURE, "", 1},
        {{"SLUS-00003", "SLUS-00001"}, LAUNCHER_COVER_NOT_A_PICTURE, "", 2},
        {{"SLUS-00009", "SLUS-00001"}, LAUNCHER_COVER_FETCH_FAILED, "", 2},
        {{"SLUS-00004"}, LAUNCHER_COVER_NO_TOOL, "", 1},
        {{"SLUS-00009", "SLUS-00004"}, LAUNCHER_COVER_FETCH_FAILED, "", 2},
        {{"bad", nullptr}, LAUNCHER_COVER_NO_SERIAL, "", 0},
        {{}, LAUNCHER_COVER_NO_SERIAL, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serials.empty() ? "(none)" : c.serials[0] ? c.serials[0] : "(null)");
        // A cover saved by an earlier row would otherwise still be there and upset the check that
        // the file exists only after a save.
        fs::remove(dest);
        FakeSource src{dir, {}};
        // Starts as "x", so the empty string expected after a failure shows that the function
        // clears it.
        char serial[11] = "x";
        EXPECT_EQ(launcher_cover_fetch_sync(kTemplate, c.serials.data(), static_cast<int>(c.serials.size()),
                                            dest.c_str(), fake_fetch, &src, serial),
                  c.result);
        EXPECT_STREQ(serial, c.serial);
        EXPECT_EQ(src.asked.size(), c.asked);
        EXPECT_EQ(fs::exists(dest), c.result == LAUNCHER_COVER_SAVED);
        EXPECT_FALSE(fs::exists(dest + ".part"));
    }
    const char* one[] = {"SLUS-00002"};
    // The context is null and fake_fetch would dereference it, so an empty destination, like the
    // bad template below, has to be noticed before any fetch.
    EXPECT_EQ(launcher_cover_fetch_sync(kTemplate, one, 1, "", fake_fetch, nullptr, nullptr),
              LAUNCHER_COVER_SAVE_FAILED);
    EXPECT_EQ(launcher_cover_fetch_sync("https://x/none", one, 1, dest.c_str(), fake_fetch, nullptr, nullptr),
              LAUNCHER_COVER_BAD_TEMPLATE);
}

TEST_F(CoverFetch, FakeCurlAnswersGiveTheirResults) {
    use_path(dir_ / "bin");
    EXPECT_EQ(launcher_cover_tool_available(), 1);
    EXPECT_EQ(fetch({"SLUS-00001", "SLUS-00002"}), LAUNCHER_COVER_SAVED);
    EXPECT_STREQ(serial_, "SLUS-00002");
    EXPECT_EQ(launcher_cover_check_file((dir_ / "launcher-cover.jpg").string().c_str(), nullptr, nullptr), 1);
    // Removes the cover saved above, so the later checks can show that the two failed fetches
    // leave no file behind.
    fs::remove(dir_ / "launcher-cover.jpg");
    EXPECT_EQ(fetch({"SLUS-00003"}), LAUNCHER_COVER_NOT_A_PICTURE);
    EXPECT_EQ(fetch({"SLUS-00009"}), LAUNCHER_COVER_FETCH_FAILED);
    EXPECT_FALSE(fs::exists(dir_ / "launcher-cover.jpg"));
    EXPECT_FALSE(fs::exists(dir_ / "launcher-cover.jpg.part"));
    // A URL outside the template's characters never reaches the tool.
    EXPECT_EQ(launcher_cover_fetch_curl(nullptr, "https://a/b c", (dir_ / "x").string().c_str()),
              LAUNCHER_COVER_FETCH_ERROR);

    // The answer changes from 1 to 0 within one process, so the tool is looked up on the current
    // PATH and not remembered.
    use_path(dir_ / "empty");
    EXPECT_EQ(launcher_cover_tool_available(), 0);
    EXPECT_EQ(fetch({"SLUS-00002"}), LAUNCHER_COVER_NO_TOOL);
    EXPECT_STREQ(launcher_cover_state_text(LAUNCHER_COVER_NO_TOOL), "This system has no curl to fetch the cover with.");
}

TEST_F(CoverFetch, CurlGetsOneArgumentVectorWhateverThePathHolds) {
    // A curl that writes each argument it got on a line of its own, then answers with a picture.
    fs::create_directories(dir_ / "argbin");
    const fs::path log = dir_ / "args.txt";
    {
        // The inner block closes the stream before the script is run. Otherwise its text might not
        // be written yet, and Linux can refuse to execute a file that is still open for writing.
        std::ofstream script(dir_ / "argbin" / "curl");
        // The quoted "$@" keeps each argument whole, giving one line per argument. The while loop
        // then walks to -o and copies the picture to the path after it, and the final 200 plays
        // the status code that -w asks for. cp is named by full path because PATH holds nothing
        // but argbin.
        script << "#!/bin/sh\n"
                  "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << log.string() << "'\n"
                  "while [ $# -gt 1 ]; do [ \"$1\" = -o ] && /bin/cp '" << (dir_ / "fixture" / "pic.png").string()
               << "' \"$2\"; shift; done\n"
                  "printf 200\n";
    }
    fs::permissions(dir_ / "argbin" / "curl", fs::perms::owner_all);
    use_path(dir_ / "argbin");
    // Shell words, quotes, a leading dash and a substitution in the folder name stay one argument.
    const fs::path folder = dir_ / "-o x; touch pwned 'a\" $(touch pwned2) `touch pwned3`";
    fs::create_directories(folder);
    const std::string out = (folder / "cover.part").string();
    const char* url = "https://covers.example/psx/SLUS-00002.png";
    ASSERT_EQ(launcher_cover_fetch_curl(nullptr, url, out.c_str()), LAUNCHER_COVER_FETCH_OK);
    EXPECT_TRUE(fs::exists(out));
    std::ifstream in(log);
    std::vector<std::string> args;
    // Reading by line works because none of the arguments contains a line break.
    for (std::string line; std::getline(in, line);) args.push_back(line);
    const std::vector<std::string> want = {"-s", "-S", "-L", "--max-time", "20", "--proto", "=https", "--proto-redir",
                                           "=https", "-o", out, "-w", "%{http_code}", url};
    // Compares the complete list, so an added option or a changed order fails too. The awkward
    // path must show up as the single element after -o.
    EXPECT_EQ(args, want);
    // If a shell had interpreted the path, touch would have left its files in the working folder,
    // so both that one and the test's folder are searched.
    for (const char* name : {"pwned", "pwned2", "pwned3"}) {
        EXPECT_FALSE(fs::exists(dir_ / name)) << name;
        EXPECT_FALSE(fs::exists(fs::current_path() / name)) << name;
    }
}

TEST_F(CoverFetch, CurlInAFolderPathNamesRelativelyIsNeverRun) {
    // PATH entries that are empty or relative name folders under the current one: a curl planted
    // there (here a copy of the fake one, which would answer with a picture) is not the system's.
    const fs::path before = fs::current_path();
    // Relative entries are resolved against the current folder, so the test moves to where
    // bin/curl really exists. The folder is shared by the whole process and is put back at the
    // end.
    fs::current_path(dir_.path());
    // An empty PATH entry stands for the current folder. This copy is what ":" and "empty:" would
    // reach, while "bin" and "./bin" would reach the other one.
    fs::copy_file(dir_ / "bin" / "curl", dir_ / "curl");
    const std::string out = (dir_ / "cover.part").string();
    for (const char* path : {"bin", "./bin", ":", "empty:"}) {
        SCOPED_TRACE(path);
        set_switch("PATH", path);
        EXPECT_EQ(launcher_cover_tool_available(), 0);
        EXPECT_EQ(launcher_cover_fetch_curl(nullptr, "https://covers.example/SLUS-00002.png", out.c_str()),
                  LAUNCHER_COVER_FETCH_NO_TOOL);
        EXPECT_FALSE(fs::exists(out));
    }
    // The same folder named by its full path is used.
    use_path(dir_ / "bin");
    EXPECT_EQ(launcher_cover_tool_available(), 1);
    fs::current_path(before);
}

namespace {
// Set by the test and read by the job's fetch on another thread, hence atomic.
std::atomic<bool> g_release{false};
int blocking_fetch(void*, const char*, const char* path) {
    // Keeps the job running until the test releases it. 1000 waits of 5 ms limit that to about
    // five seconds, so the worker ends even if the flag is never set.
    for (int i = 0; i < 1000 && !g_release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    write_picture(path, 64, 64, PictureKind::png);
    return LAUNCHER_COVER_FETCH_OK;
}
}  // namespace

TEST_F(CoverFetch, JobRunsOnceAndReportsOnce) {
    TempDir dir("cover-job");
    const std::string dest = (dir / "launcher-cover.jpg").string();
    const char* serials[] = {"SLUS-00002"};
    // The flag is global and stays true after a run, so a repeated run in the same process has to
    // clear it before starting the job.
    g_release = false;
    ASSERT_EQ(launcher_cover_job_start(kTemplate, serials, 1, dest.c_str(), blocking_fetch, nullptr), 1);
    EXPECT_EQ(launcher_cover_job_poll(nullptr), LAUNCHER_COVER_RUNNING);
    // The fetch is still blocked, so a job is certainly running and the second start has to be
    // refused.
    EXPECT_EQ(launcher_cover_job_start(kTemplate, serials, 1, dest.c_str(), blocking_fetch, nullptr), 0);
    EXPECT_EQ(launcher_cover_job_take_finished(), 0);
    g_release = true;
    int state = LAUNCHER_COVER_RUNNING;
    // Waits up to about ten seconds, longer than blocking_fetch can hold out, so the loop does not
    // give up before the fetch does.
    for (int i = 0; i < 2000 && state == LAUNCHER_COVER_RUNNING; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        state = launcher_cover_job_poll(nullptr);
    }
    char serial[16] = "x";
    EXPECT_EQ(launcher_cover_job_poll(serial), LAUNCHER_COVER_SAVED);
    EXPECT_STREQ(serial, "SLUS-00002");
    // Taking the finished mark uses it up: 1 once, then 0. Polling does not consume anything and
    // goes on giving the result.
    EXPECT_EQ(launcher_cover_job_take_finished(), 1);
    EXPECT_EQ(launcher_cover_job_take_finished(), 0);
    EXPECT_EQ(launcher_cover_job_poll(nullptr), LAUNCHER_COVER_SAVED);  // stays readable
    EXPECT_EQ(launcher_cover_job_start(kTemplate, serials, 1, "", nullptr, nullptr), 0);
    // States without a text give an empty string and not null, which is why the first character
    // can be read directly.
    EXPECT_EQ(launcher_cover_state_text(0)[0], '\0');
    EXPECT_EQ(launcher_cover_state_text(10)[0], '\0');
}
