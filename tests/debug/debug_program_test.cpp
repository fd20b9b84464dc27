// The debug server in the whole program: `whirlkart --headless --no-launcher --debug-port P` with
// PSX_DEBUG_SERVER=1 on the save-state test disc. A client reads the BIOS through the bus, writes
// and reads back RAM, reads the registers, saves slot 0, writes a screenshot, holds a pad word that
// reaches controller port 1 through the frame callback, and ends the run with "quit" (exit code 0).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <thread>

#include "tests/debug/loopback_client.h"
#include "tests/state/program_install.h"
#include "tests/support/poll_until.h"
#include "tests/support/test_files.h"
#include "vessik_byte_order.h"

namespace {

// One request; the reply, or "" when the server could not be reached.
std::string request(int port, const std::string& line) {
    std::string reply;
    return loopback_exchange(port, line + "\n", &reply, 40) ? reply : "";
}

std::string field(const std::string& reply, const std::string& key) {
    std::smatch m;
    const std::regex re("\"" + key + "\":\"?([^\",}]*)");
    return std::regex_search(reply, m, re) ? m[1].str() : "";
}

// The program running on the disc with the server on a free port, on a thread of its own; however
// the test ends, it is told to quit and waited for.
struct ServedProgram {
    ProgramInstall app{STATE_CHURN_DISC_DIR};
    const int port = loopback_free_port();
    ProgramRun run;
    std::thread program;
    ServedProgram(const std::string& name, const std::string& env) {
        program = std::thread([this, name, env] { run = app.run(name, env, "--debug-port " + std::to_string(port)); });
    }
    ~ServedProgram() {
        if (!program.joinable()) return;
        request(port, R"({"cmd":"quit"})");
        program.join();
    }
};

// The frame the served program has reached, once it is at least `frame` (up to 120 s on a loaded
// machine); -1 when it could not be read.
long reach_frame(int port, long frame) {
    long reached = -1;
    poll_until(
        [&] {
            const std::string r = request(port, R"({"cmd":"frame","id":1})");
            if (r.find("\"ok\":true") != std::string::npos) reached = std::stol(field(r, "frame"));
            return reached >= frame;
        },
        std::chrono::seconds(120), std::chrono::milliseconds(100));
    return reached;
}

}  // namespace

TEST(DebugServerProgram, AClientReadsWritesSavesShootsAndQuits) {
    ServedProgram served("dbg", "PSX_DEBUG_SERVER=1");
    ProgramInstall& app = served.app;
    const int port = served.port;
    ProgramRun& run = served.run;
    std::thread& program = served.program;
    std::string pong;
    poll_until([&] { return !(pong = request(port, R"({"cmd":"ping","id":1})")).empty(); },  // the start
               std::chrono::seconds(60), std::chrono::milliseconds(100));
    ASSERT_FALSE(pong.empty()) << "the server never answered";
    EXPECT_NE(pong.find("\"pong\":true"), std::string::npos) << pong;

    // The BIOS through the bus: the same bytes as the image the program booted.
    const std::string bios = request(port, R"({"cmd":"read_ram","id":2,"addr":"0xBFC00000","len":16})");
    const std::vector<uint8_t> image = read_bytes(VESBIOS_IMAGE_FILE);
    ASSERT_GE(image.size(), 16u);
    char want[33];
    for (int i = 0; i < 16; ++i) std::snprintf(want + 2 * i, 3, "%02x", image[size_t(i)]);
    EXPECT_EQ(field(bios, "hex"), want) << bios;

    // Registers once the game's CPU is attached.
    std::string regs;
    poll_until(
        [&] {
            regs = request(port, R"({"cmd":"get_registers","id":5})");
            return regs.find("\"ok\":true") != std::string::npos;
        },
        std::chrono::seconds(5), std::chrono::milliseconds(50));
    EXPECT_NE(regs.find("\"gpr\":[\"0x00000000\""), std::string::npos) << regs;

    const long generation = std::stol("0" + field(request(port, R"({"cmd":"savestate_status","id":6})"), "generation"));
    EXPECT_EQ(request(port, R"({"cmd":"savestate","id":7,"slot":0,"op":"save"})"),
              "{\"id\":7,\"ok\":true,\"op\":\"save\",\"slot\":0}\n");
    long after = generation;
    poll_until(
        [&] {
            after = std::stol("0" + field(request(port, R"({"cmd":"savestate_status","id":8})"), "generation"));
            return after > generation;
        },
        std::chrono::seconds(10), std::chrono::milliseconds(50));
    EXPECT_GT(after, generation) << "the save never completed";

    // The guest turns the display on after its first frames.
    std::string shot;
    for (int i = 0; i < 200 && shot.find("\"ok\":true") == std::string::npos; ++i) {
        shot = request(port, R"({"cmd":"screenshot_file","id":9,"path":"shot.png"})");
        if (shot.find("display disabled") != std::string::npos) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_NE(shot.find("\"ok\":true"), std::string::npos) << shot;
    const std::vector<uint8_t> png = read_bytes(app / "shot.png");
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(std::to_string(vessik_be32(&png[16])), field(shot, "width"));
    EXPECT_EQ(std::to_string(vessik_be32(&png[20])), field(shot, "height"));
    EXPECT_GT(vessik_be32(&png[16]), 0u);

    // A write once the game has shown its picture: the boot clears RAM, so an earlier write may not
    // survive it.
    EXPECT_EQ(request(port, R"({"cmd":"write_bulk","id":3,"addr":"0x801FF000","hex":"C0FFEE42"})"),
              "{\"id\":3,\"ok\":true}\n");
    EXPECT_EQ(field(request(port, R"({"cmd":"read_ram","id":4,"addr":"0x801FF000","len":4})"), "hex"), "c0ffee42");

    // A held pad word reaches controller port 1 through the frame callback.
    EXPECT_EQ(request(port, R"({"cmd":"press","id":11,"buttons":"0xBFFF","frames":100000})"),
              "{\"id\":11,\"ok\":true}\n");
    std::string pad;
    poll_until(
        [&] {
            pad = request(port, R"({"cmd":"pad_status","id":12})");
            return field(pad, "pad") == "0xBFFF";
        },
        std::chrono::seconds(2), std::chrono::milliseconds(20));
    EXPECT_EQ(field(pad, "pad"), "0xBFFF") << pad;

    EXPECT_EQ(request(port, R"({"cmd":"quit","id":10})"), "{\"id\":10,\"ok\":true}\n");
    program.join();
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("vessik: debug server LISTENING on 127.0.0.1:" + std::to_string(port)), std::string::npos);
}

namespace {

// Peak resident memory (VmHWM, kB) of our own running program, found by its executable path.
long program_peak_rss_kb(const std::filesystem::path& exe) {
    std::error_code ec;
    const std::filesystem::path want = std::filesystem::weakly_canonical(exe, ec);
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::filesystem::path link = std::filesystem::read_symlink(entry.path() / "exe", ec);
        if (ec || link != want) continue;
        std::FILE* f = std::fopen((entry.path() / "status").c_str(), "r");
        if (!f) continue;
        char line[256];
        long kb = -1;
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "VmHWM: %ld", &kb) == 1) break;
        std::fclose(f);
        return kb;
    }
    return -1;
}

}  // namespace

// The execution traces in the whole program: after 300 frames the rings hold the program's own
// stores, register writes and dispatches, the history holds every frame, and the peak resident
// memory stays far below the rings' span (their pages are committed only as they are written).
TEST(DebugServerProgram, TracesHoldTheProgramsDataAfter300Frames) {
    ServedProgram served("traces", "PSX_DEBUG_SERVER=1 PSX_FNTRACE_ALL=1");
    const int port = served.port;
    const long frame = reach_frame(port, 300);
    ASSERT_GE(frame, 300) << "the program never reached frame 300";

    const std::string stats = request(port, R"({"cmd":"wtrace_stats","id":3})");
    EXPECT_EQ(field(stats, "ranges"), "22") << stats;
    EXPECT_EQ(field(stats, "capacity"), "262144");
    const std::string all = request(port, R"({"cmd":"wtrace_all_stats","id":3})");
    EXPECT_GT(std::stoll("0" + field(all, "total")), 1000) << all;

    const std::string gp1 = request(port, R"({"cmd":"mmio_dump","id":4,"addr":"0x1F801814","count":8})");
    EXPECT_GT(std::stol("0" + field(gp1, "emitted")), 0) << gp1.substr(0, 400);
    EXPECT_NE(gp1.find("\"val\":\"0x08000001\""), std::string::npos) << "the program's display mode write";
    const std::string timer = request(port, R"({"cmd":"mmio_dump","id":5,"addr":"0x1F801124","count":4})");
    EXPECT_NE(timer.find("\"val\":\"0x00000200\""), std::string::npos) << timer.substr(0, 400);

    const std::string fn = request(port, R"({"cmd":"fntrace_dump","id":6,"count":4})");
    EXPECT_GT(std::stoll("0" + field(fn, "total")), 300) << fn.substr(0, 400);
    EXPECT_EQ(field(fn, "emitted"), "4");

    const std::string history = request(port, R"({"cmd":"history","id":7})");
    EXPECT_GE(std::stol("0" + field(history, "count")), 300) << history;
    const std::string got = request(port, R"({"cmd":"get_frame","id":8,"frame":299})");
    EXPECT_EQ(field(got, "frame"), "299") << got;

    const std::string fp = request(port, R"({"cmd":"frame_fingerprint","id":9,"frame_lo":290,"frame_hi":299})");
    EXPECT_NE(fp.find("\"frame\":299"), std::string::npos) << fp.substr(0, 400);
    EXPECT_GT(std::stoll("0" + field(fp.substr(fp.find("\"frame\":299")), "wc")), 0);

    // The frame callback checks the watchpoints: a byte changed under an armed watch gives an event
    // line after the reply of a later request.
    EXPECT_NE(request(port, R"({"cmd":"watch","id":11,"addr":"0x801F0000"})").find("\"slot\":0"), std::string::npos);
    bool fired = false;
    for (const char* val : {"0x5A", "0xA5"}) {
        request(port, std::string(R"({"cmd":"write_ram","id":11,"addr":"0x801F0000","val":")") + val + "\"}");
        for (int i = 0; i < 30 && !fired; ++i) {  // up to 3 s
            fired = request(port, R"({"cmd":"frame","id":11})").find("\"event\":\"watchpoint\"") != std::string::npos;
            if (!fired) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (fired) break;
    }
    EXPECT_TRUE(fired) << "no watchpoint event reached a client";

    const std::string mark = request(port, R"({"cmd":"capture_mark","id":10,"op":"mark"})");
    EXPECT_EQ(field(mark, "frozen"), "1") << mark;
    EXPECT_EQ(field(mark, "count"), "1");

    const long peak = program_peak_rss_kb(served.app / "whirlkart");
    EXPECT_GT(peak, 0);
#if !defined(__SANITIZE_THREAD__)  // the thread checker's shadow memory alone is several times the program's
    EXPECT_LT(peak, 600L * 1024) << "peak resident memory (kB)";
#endif

    EXPECT_EQ(request(port, R"({"cmd":"quit","id":12})"), "{\"id\":12,\"ok\":true}\n");
    served.program.join();
    EXPECT_EQ(served.run.code, 0) << served.run.out << served.run.err;
}

// The device and presentation commands answer with the program's own data.
TEST(GpuCmds, AServedProgramAnswersTheDeviceCommands) {
    ServedProgram served("devices", "PSX_DEBUG_SERVER=1");
    const int port = served.port;
    const long frame = reach_frame(port, 120);
    ASSERT_GE(frame, 120) << "the program never reached frame 120";

    const std::string gpu = request(port, R"({"cmd":"gpu_state","id":2})");
    EXPECT_EQ(field(gpu, "ok"), "true") << gpu;
    EXPECT_GT(std::stoll("0" + field(gpu, "gp0_writes")), 0) << gpu;
    EXPECT_EQ(field(gpu, "disabled"), "0") << "the program switched the display on";

    const std::string gp1 = request(port, R"({"cmd":"gp1_dump","id":3,"count":64})");
    EXPECT_NE(gp1.find("\"val\":\"0x08000001\""), std::string::npos) << gp1.substr(0, 400);

    const std::string peek = request(port, R"({"cmd":"vram_peek","id":4,"w":4,"h":2})");
    EXPECT_EQ(field(peek, "hex").size(), 32u) << peek;

    const std::string stats = request(port, R"({"cmd":"display_ring_stats","id":5})");
    const long newest = std::stol("0" + field(stats, "newest_frame"));
    ASSERT_GT(std::stol("0" + field(stats, "valid")), 0) << stats;
    const std::filesystem::path png = served.app / "ring.png";
    const std::string got = request(port, R"({"cmd":"display_ring_get","id":6,"frame":)" + std::to_string(newest) +
                                              R"(,"path":")" + png.string() + "\"}");
    EXPECT_EQ(field(got, "ok"), "true") << got;
    const std::vector<uint8_t> png_bytes = read_bytes(png);
    ASSERT_GE(png_bytes.size(), 24u);
    EXPECT_EQ(png_bytes[1], 'P');
    EXPECT_EQ(vessik_be32(&png_bytes[16]), uint32_t(std::stoul(field(got, "width"))));

    const std::string cd = request(port, R"({"cmd":"cdrom_state","id":7})");
    EXPECT_EQ(field(cd, "has_disc"), "1") << cd;
    EXPECT_NE(request(port, R"({"cmd":"disc_tray_log","id":8})").find("\"events\":["), std::string::npos);
    EXPECT_EQ(field(request(port, R"({"cmd":"disc_select","id":9,"n":2})"), "error"), "no multi-disc roster registered");

    EXPECT_EQ(field(request(port, R"({"cmd":"sio_state","id":10})"), "ok"), "true");
    EXPECT_EQ(field(request(port, R"({"cmd":"card_read_summary","id":11})"), "cap"), "32");
    const std::string voices = request(port, R"({"cmd":"spu_voices","id":12})");
    EXPECT_NE(voices.find("\"v\":23"), std::string::npos) << voices.substr(0, 300);
    const std::string timers = request(port, R"({"cmd":"timers_state","id":13})");
    EXPECT_NE(timers.find("\"ch\":2"), std::string::npos) << timers;

    const std::filesystem::path wav = served.app / "spu.wav";
    const std::string dumped = request(port, R"({"cmd":"audio_wav","id":14,"tap":0,"count":64,"path":")" + wav.string() + "\"}");
    if (field(dumped, "ok") == "true") {
        const std::vector<uint8_t> b = read_bytes(wav);
        ASSERT_GE(b.size(), 44u);
        const uint32_t data = uint32_t(b[40]) | uint32_t(b[41]) << 8 | uint32_t(b[42]) << 16 | uint32_t(b[43]) << 24;
        EXPECT_EQ(data, 4u * std::stoul(field(dumped, "frames")));
        EXPECT_EQ(b.size(), 44u + data);
    } else {
        ADD_FAILURE() << "no SPU output traced: " << dumped;
    }

    // The sector history filtered by an LBA given in decimal and as hex text: the same entries.
    const std::string history = request(port, R"({"cmd":"cdrom_sector_history","id":18,"count":1})");
    const std::string lba = field(history, "lba");
    ASSERT_FALSE(lba.empty()) << history.substr(0, 300);
    char hex_lba[16];
    std::snprintf(hex_lba, sizeof hex_lba, "0x%X", unsigned(std::stoul(lba)));
    const std::string by_dec = request(port, R"({"cmd":"cdrom_sector_history","id":19,"count":8,"lba":)" + lba + "}");
    const std::string by_hex =
        request(port, R"({"cmd":"cdrom_sector_history","id":19,"count":8,"lba":")" + std::string(hex_lba) + "\"}");
    EXPECT_GT(std::stol("0" + field(by_dec, "emitted")), 0) << by_dec.substr(0, 300);
    EXPECT_EQ(by_dec, by_hex);
    const std::string card = request(port, R"({"cmd":"card_buffer_dump","id":20,"slot":0,"len":2})");
    EXPECT_EQ(field(card, "hex"), "4d43") << "a formatted card begins with MC: " << card;

    const std::string dma = request(port, R"({"cmd":"dma_state","id":15})");
    EXPECT_NE(dma.find("\"ch\":6"), std::string::npos) << dma.substr(0, 300);
    const std::string trace = request(port, R"({"cmd":"dma_trace_dump","id":21,"count":4})");
    EXPECT_EQ(field(trace, "emitted"), "4") << trace.substr(0, 300);
    const std::string perf = request(port, R"({"cmd":"perf","id":16})");
    EXPECT_EQ(field(perf, "valid"), "true") << perf;

    // The frame loop's rings reach the server through the host's services.
    const std::string edges = request(port, R"({"cmd":"load_transitions","id":22})");
    EXPECT_GE(std::stoull("0" + field(edges, "total")), 1u) << edges.substr(0, 300);
    const std::string presents = request(port, R"({"cmd":"present_ring","id":23,"n":4})");
    EXPECT_EQ(field(presents, "ok"), "true") << presents.substr(0, 300);
    const std::string ops = request(port, R"({"cmd":"gpu_opcodes","id":24})");
    EXPECT_NE(ops.find("\"0x02\":"), std::string::npos) << "the program clears with fills" << ops.substr(0, 300);
    const std::string gte = request(port, R"({"cmd":"gte_state","id":25})");
    EXPECT_EQ(field(gte, "ok"), "true") << gte.substr(0, 300);
    const std::string disp = request(port, R"({"cmd":"disp_ring","id":26,"count":4})");
    EXPECT_NE(disp.find("\"target\":\"0x"), std::string::npos) << disp.substr(0, 300);
    const std::string audio = request(port, R"({"cmd":"audio_stats","id":27})");
    EXPECT_NE(audio.find("\"out\":{\"active\":"), std::string::npos) << audio.substr(0, 300);
    EXPECT_EQ(field(request(port, R"({"cmd":"turbo_loads","id":28,"n":5})"), "ok"), "true");
    const std::string bytes = request(port, R"({"cmd":"sio_trace","id":29,"count":4})");
    const unsigned long long sio_total = std::stoull("0" + field(bytes, "total"));
    EXPECT_EQ(std::stoull("0" + field(bytes, "count")), std::min(sio_total, 4ull)) << bytes.substr(0, 300);

    EXPECT_EQ(request(port, R"({"cmd":"quit","id":17})"), "{\"id\":17,\"ok\":true}\n");
    served.program.join();
    EXPECT_EQ(served.run.code, 0) << served.run.out << served.run.err;
}

// The interpreter's commands through a real client: the hottest interpreted entry of the running
// program, found with "dirty_ram_stats", is watched with "cyc_watch" and reports hits; the event
// ring and the device-event trace (armed by PSX_DEVTRACE at start) hold the program's interrupts.
TEST(ProbeCmds, CycleWatchOnTheRunningProgramsLoopReportsHits) {
    ServedProgram served("cycwatch", "PSX_DEBUG_SERVER=1 PSX_DEVTRACE=1");
    const int port = served.port;
    const long frame = reach_frame(port, 60);
    ASSERT_GE(frame, 60) << "the program never reached frame 60";

    // The entry whose hits grow while the program runs.
    const std::regex entry("\\{\"pc\":\"(0x[0-9A-F]{8})\",\"hits\":([0-9]+)");
    auto hits_by_pc = [&] {
        std::map<std::string, unsigned long long> m;
        const std::string stats = request(port, R"({"cmd":"dirty_ram_stats","id":2})");
        for (auto it = std::sregex_iterator(stats.begin(), stats.end(), entry); it != std::sregex_iterator(); ++it)
            m[(*it)[1].str()] = std::stoull((*it)[2].str());
        return m;
    };
    // The program moves between phases, so an entry that was hot a moment ago may not run again:
    // the entry is picked afresh from the latest window until one watched entry reports hits. The
    // windows and the wait are counted in the program's frames, not in wall time, so a slow build or
    // a loaded machine gives the program the same chance.
    auto frame_now = [&] { return reach_frame(port, 0); };
    std::string dump, tried;
    for (int attempt = 0; attempt < 6; ++attempt) {
        const auto before = hits_by_pc();
        reach_frame(port, frame_now() + 30);
        std::string hottest;
        unsigned long long best = 0;
        for (const auto& [pc, h] : hits_by_pc()) {
            const auto was = before.find(pc);
            const unsigned long long grew = h - (was == before.end() ? 0 : was->second);
            if (grew > best) {
                best = grew;
                hottest = pc;
            }
        }
        if (hottest.empty()) continue;
        tried += hottest + " ";
        const std::string armed = request(port, R"({"cmd":"cyc_watch","id":3,"pc":")" + hottest + R"(","n":8})");
        EXPECT_EQ(field(armed, "max_hits"), "8") << armed;
        const long until = frame_now() + 120;
        poll_until(
            [&] {
                dump = request(port, R"({"cmd":"cyc_watch_dump","id":4})");
                return std::stol("0" + field(dump, "hits")) > 0 || frame_now() >= until;
            },
            std::chrono::seconds(120), std::chrono::milliseconds(100));
        if (std::stol("0" + field(dump, "hits")) > 0) break;
    }
    ASSERT_FALSE(tried.empty()) << "no interpreted entry ran again";
    SCOPED_TRACE("watched: " + tried);
    EXPECT_GT(std::stol("0" + field(dump, "hits")), 0) << dump;
    EXPECT_NE(dump.find("\"hit_index\":0,"), std::string::npos) << dump;

    const std::string ring = request(port, R"({"cmd":"event_ring_tail","id":5,"n":16})");
    EXPECT_GT(std::stoll("0" + field(ring, "total")), 0) << ring.substr(0, 300);
    const std::string dev = request(port, R"({"cmd":"devtrace_dump","id":6,"count":64,"src":0})");
    EXPECT_EQ(field(dev, "armed"), "1") << dev.substr(0, 300);
    EXPECT_GT(std::stol("0" + field(dev, "emitted")), 0) << "VBlank requests";
}
