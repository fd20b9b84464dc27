// The debug server in the whole program: `whirlkart --headless --no-launcher --debug-port P` with
// PSX_DEBUG_SERVER=1 on the save-state test disc. A client reads the BIOS through the bus, writes
// and reads back RAM, reads the registers, saves slot 0, writes a screenshot, holds a pad word that
// reaches controller port 1 through the frame callback, and ends the run with "quit" (exit code 0).
#include <gtest/gtest.h>


#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>

#include "tests/debug/loopback_client.h"
#include "tests/state/program_install.h"
#include "tests/support/test_files.h"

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

uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

}  // namespace

TEST(DebugServerProgram, AClientReadsWritesSavesShootsAndQuits) {
    ProgramInstall app(STATE_CHURN_DISC_DIR);
    const int port = loopback_free_port();
    ProgramRun run;
    std::thread program([&] {
        run = app.run("dbg", "PSX_DEBUG_SERVER=1", "--debug-port " + std::to_string(port));
    });
    // However the test ends, the program is told to quit and waited for.
    struct Join {
        std::thread& t;
        int port;
        ~Join() {
            if (!t.joinable()) return;
            request(port, R"({"cmd":"quit"})");
            t.join();
        }
    } join{program, port};
    std::string pong;
    for (int i = 0; i < 600 && pong.empty(); ++i) {  // up to 60 s for the start
        pong = request(port, R"({"cmd":"ping","id":1})");
        if (pong.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(pong.empty()) << "the server never answered";
    EXPECT_NE(pong.find("\"pong\":true"), std::string::npos) << pong;

    // The BIOS through the bus: the same bytes as the image the program booted.
    const std::string bios = request(port, R"({"cmd":"read_ram","id":2,"addr":"0xBFC00000","len":16})");
    const std::vector<uint8_t> image = read_bytes(VESBIOS_IMAGE_FILE);
    ASSERT_GE(image.size(), 16u);
    char want[33];
    for (int i = 0; i < 16; ++i) std::snprintf(want + 2 * i, 3, "%02x", image[size_t(i)]);
    EXPECT_EQ(field(bios, "hex"), want) << bios;

    EXPECT_EQ(request(port, R"({"cmd":"write_bulk","id":3,"addr":"0x801FF000","hex":"C0FFEE42"})"),
              "{\"id\":3,\"ok\":true}\n");
    EXPECT_EQ(field(request(port, R"({"cmd":"read_ram","id":4,"addr":"0x801FF000","len":4})"), "hex"), "c0ffee42");

    // Registers once the game's CPU is attached.
    std::string regs;
    for (int i = 0; i < 100 && regs.find("\"ok\":true") == std::string::npos; ++i) {
        regs = request(port, R"({"cmd":"get_registers","id":5})");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_NE(regs.find("\"gpr\":[\"0x00000000\""), std::string::npos) << regs;

    const long generation = std::stol("0" + field(request(port, R"({"cmd":"savestate_status","id":6})"), "generation"));
    EXPECT_EQ(request(port, R"({"cmd":"savestate","id":7,"slot":0,"op":"save"})"),
              "{\"id\":7,\"ok\":true,\"op\":\"save\",\"slot\":0}\n");
    long after = generation;
    for (int i = 0; i < 200 && after <= generation; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        after = std::stol("0" + field(request(port, R"({"cmd":"savestate_status","id":8})"), "generation"));
    }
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
    EXPECT_EQ(std::to_string(be32(png, 16)), field(shot, "width"));
    EXPECT_EQ(std::to_string(be32(png, 20)), field(shot, "height"));
    EXPECT_GT(be32(png, 16), 0u);

    // A held pad word reaches controller port 1 through the frame callback.
    EXPECT_EQ(request(port, R"({"cmd":"press","id":11,"buttons":"0xBFFF","frames":100000})"),
              "{\"id\":11,\"ok\":true}\n");
    std::string pad;
    for (int i = 0; i < 100 && field(pad, "pad") != "0xBFFF"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pad = request(port, R"({"cmd":"pad_status","id":12})");
    }
    EXPECT_EQ(field(pad, "pad"), "0xBFFF") << pad;

    EXPECT_EQ(request(port, R"({"cmd":"quit","id":10})"), "{\"id\":10,\"ok\":true}\n");
    program.join();
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("vessik: debug server LISTENING on 127.0.0.1:" + std::to_string(port)), std::string::npos);
}
