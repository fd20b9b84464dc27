// The device commands run on the test's thread: GPU words and registers, the display ring's
// refusals, the CD-ROM drive and the disc tray, the memory-card recorders, the SPU RAM and the
// audio taps' WAV dump, and the DMA controller.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "runtime/core/card_data_writes.h"
#include "runtime/devices/card_read_summary.h"
#include "runtime/devices/audio_trace.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/mdec.h"
#include "runtime/devices/spu.h"
#include "runtime/debug/debug_hooks.h"
#include "runtime/debug/debug_server_control.h"
#include "runtime/debug/debug_server.h"
#include "runtime/debug/fntrace.h"
#include "runtime/debug/present_image_ring.h"
#include "runtime/core/frame_count.h"
#include "runtime/debug/debug_server_traces.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/render_pass.h"
#include "runtime/host/frame_diag.h"
#include "tests/debug/debug_fixture.h"
#include "tests/sio/sio_fixture.h"
#include "tests/support/test_files.h"
#include "tests/support/fresh_process.h"
#include "vessik_byte_order.h"

namespace {

// Sends one JSON request line through debug_request and parses the reply with exceptions turned
// off. A malformed reply therefore gives a discarded value and a failed expectation showing its
// first 300 characters, instead of a throw that ends the test.
nlohmann::json run(const std::string& line) {
    const std::string r = debug_request(line);
    nlohmann::json j = nlohmann::json::parse(r, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << r.substr(0, 300);
    return j;
}

// Gives the reply's "error" text, or an empty string when the reply has no such key. A command
// that was accepted by mistake thus fails the comparison with the expected refusal. The is_object
// check comes first because run can hand back a discarded value.
std::string error_of(const std::string& line) {
    const nlohmann::json j = run(line);
    return j.is_object() && j.contains("error") ? j["error"].get<std::string>() : "";
}

}  // namespace

TEST(GpuCmds, VramPeekClampsItsRectangleAndReadsZeroOutsideVram) {
    gpu_init();
    // Both sides are clamped separately: a width of 0 is raised to 1 and a height of 500 is cut to
    // 128.
    nlohmann::json j = run(R"({"cmd":"vram_peek","id":1,"w":0,"h":500})");
    EXPECT_EQ(j["w"], 1);
    EXPECT_EQ(j["h"], 128);
    // Each 16-bit word is written as four hex digits, so 1 column by 128 rows gives 512
    // characters.
    EXPECT_EQ(j["hex"].get<std::string>().size(), 128u * 4);
    // Columns 1020 to 1023 lie in the 1024-word row and 1024 to 1027 lie beyond it. The first four
    // words take 16 characters, so substr(16) is the outside half. It must be exactly 16 zeros,
    // which also shows that a request without a height reads one row.
    j = run(R"({"cmd":"vram_peek","id":2,"x":1020,"w":8})");
    EXPECT_EQ(j["hex"].get<std::string>().substr(16), "0000000000000000");

    j = run(R"({"cmd":"gpu_state","id":3})");
    EXPECT_EQ(j["ok"], true);
    // rfind with start position 0 can match only at the beginning, so this is a prefix test for
    // "0x".
    EXPECT_EQ(j["gpustat"].get<std::string>().rfind("0x", 0), 0u);
    EXPECT_EQ(j["draw_area"].size(), 4u);
    EXPECT_EQ(j["h_display"].size(), 2u);
}

// The trace rings, once made by a server start, stay for the process: the refusal is asked of a
// process in which no server ever started.
TEST(GpuCmds, Gp1DumpNeedsTheTraceRings) {
    // The first run of this test only starts the second one and takes over its result. The second
    // run finds in_fresh_process true and goes on to the request below.
    if (!in_fresh_process()) {
        EXPECT_EQ(rerun_in_fresh_process(), 0);
        return;
    }
    EXPECT_EQ(error_of(R"({"cmd":"gp1_dump","id":1})"), "gp1 trace not initialized");
}

// The requests differ in one argument at a time, so that each names the check that stopped it. The
// test needs a process in which the display ring was not started; the test that does start it runs
// in a process of its own for that reason.
TEST(ImageRingCmds, RefusalsComeInOrder) {
    EXPECT_EQ(error_of(R"({"cmd":"display_ring_get","id":1,"path":"x.png"})"), "missing frame");
    EXPECT_EQ(error_of(R"({"cmd":"display_ring_get","id":1,"frame":3})"), "missing path");
    EXPECT_EQ(error_of(R"({"cmd":"display_ring_aux","id":1,"frame":3,"path":"x.raw"})"), "display ring not started");
    // The ring is still not started here, as the request before showed, yet the answer is about
    // the path. For this command the path is judged before the state of the ring.
    EXPECT_EQ(error_of(R"({"cmd":"display_ring_get","id":1,"frame":3,"path":"/etc/x.png"})"), "path refused");
    EXPECT_EQ(error_of(R"({"cmd":"gl_fbo_peek","id":1})"), "GL pipeline inactive or rect out of range");
    const nlohmann::json j = run(R"({"cmd":"display_ring_stats","id":2})");
    // The capacity of 64 is reported even though nothing has started the ring, so only "valid"
    // tells whether there are images.
    EXPECT_EQ(j["capacity"], 64);
    EXPECT_EQ(j["valid"], 0);
}

// A frame's image in the display ring is VRAM as it stood when the frame was recorded, word for
// word, whatever the GPU draws afterwards (a fresh process: the ring, once started, stays).
TEST(GpuCmds, DisplayRingKeepsTheVramOfItsFrame) {
    if (!in_fresh_process()) {
        EXPECT_EQ(rerun_in_fresh_process(), 0);
        return;
    }
    gpu_init();
    gpu_write_gp1(0x03000000);  // display on
    uint16_t* vram = gpu_get_vram();
    ASSERT_NE(vram, nullptr);
    std::vector<uint16_t> was(1024 * 512);
    // Fills VRAM and the reference copy with the same index-based pattern: word 0 is 0 and word 1
    // is 0xC6EF, the low 16 bits of 2654435761 >> 11. Neighbouring words differ, so an image that
    // is shifted or has its rows mixed up cannot pass as equal.
    for (size_t i = 0; i < was.size(); ++i) was[i] = vram[i] = uint16_t((i * 2654435761u) >> 11);
    // The frame number is read before recording, because the image is asked for by this number
    // further down.
    const uint64_t frame = s_frame_count;
    debug_server_record_display_frame();
    // Inverting each word makes live VRAM differ from the reference in all 524288 places. A dump
    // that read live VRAM instead of the recorded image would fail on every word.
    for (size_t i = 0; i < was.size(); ++i) vram[i] = uint16_t(~was[i]);

    TempDir dir("vessik-display-ring");
    const std::string path = (dir.path() / "vram.raw").string();
    // The path goes into the JSON text as it is, without escaping, so the temporary folder's name
    // must not contain quotes or backslashes.
    const nlohmann::json j = run(R"({"cmd":"display_ring_aux","id":1,"frame":)" + std::to_string(frame) + R"(,"path":")" +
                                 path + "\"}");
    ASSERT_EQ(j["ok"], true) << j.dump();
    EXPECT_EQ(j["vram_words"], 1024 * 512);
    const std::vector<uint8_t> raw = read_bytes(path);
    ASSERT_EQ(raw.size(), was.size() * 2);
    size_t differ = 0;
    // Rebuilds each word from two bytes, low byte first, and counts the differences. A count gives
    // one failure line where an expectation per word could print half a million.
    for (size_t i = 0; i < was.size(); ++i) differ += (uint16_t(raw[2 * i] | raw[2 * i + 1] << 8) != was[i]);
    EXPECT_EQ(differ, 0u);
}

// Without a registered roster, selecting a disc is refused, while the drive state and the tray log
// still answer in full shape. The log's length is left open because only its being an array is
// promised here.
TEST(CdromCmds, StateAndTrayWithoutARoster) {
    const nlohmann::json s = run(R"({"cmd":"cdrom_state","id":1})");
    EXPECT_EQ(s["ok"], true);
    EXPECT_EQ(s["read_msf"].size(), 3u);
    EXPECT_TRUE(s["last_sector"].contains("lba"));
    EXPECT_EQ(error_of(R"({"cmd":"disc_select","id":2,"n":2})"), "no multi-disc roster registered");
    const nlohmann::json log = run(R"({"cmd":"disc_tray_log","id":3})");
    EXPECT_EQ(log["ok"], true);
    EXPECT_TRUE(log["events"].is_array());
}

// The summary keeps the first 32 reads and drops later ones, unlike a ring that overwrites its
// oldest entry. Recording starts again only after a reset, which the test does once by direct call
// and once by command.
TEST(SioCmds, ReadSummaryHoldsThirtyTwoReadsUntilReset) {
    card_read_summary_reset();
    uint8_t frame[128];
    for (int i = 0; i < 128; ++i) frame[i] = uint8_t(i);
    // Makes 33 reads for 32 places, with the sector number equal to the loop index. Only read 0
    // passes frame data; the others pass null, which the recorder must accept. The command 0xD2 is
    // 0x52 with bit 7 set.
    for (int i = 0; i < 33; ++i) card_read_summary_record(1, 0xD2, uint16_t(i), 0x5A, 128, i == 0 ? frame : nullptr);
    nlohmann::json j = run(R"({"cmd":"card_read_summary","id":1})");
    EXPECT_EQ(j["count"], 32);
    EXPECT_EQ(j["cap"], 32);
    ASSERT_EQ(j["entries"].size(), 32u);
    EXPECT_EQ(j["entries"][0]["cmd"], "0x52") << "bit 7 cleared";
    // The peek covers the first 16 of the 128 bytes, two hex digits each; the frame holds its own
    // indexes, so the text counts up from 00 to 0F.
    EXPECT_EQ(j["entries"][0]["data_peek"], "000102030405060708090A0B0C0D0E0F");
    // The last entry is sector 31, so it was the 33rd read, of sector 32, that was dropped. An
    // overwriting ring would end in 32.
    EXPECT_EQ(j["entries"][31]["sector"], 31);
    run(R"({"cmd":"card_read_summary_reset","id":2})");
    card_read_summary_record(0, 0x52, 9, 0, 128, nullptr);
    j = run(R"({"cmd":"card_read_summary","id":3})");
    EXPECT_EQ(j["count"], 1);
    EXPECT_EQ(run(R"({"cmd":"sio_state","id":4})")["ok"], true);
}

TEST(SioCmds, DataWriteWatchIsOneShotAndKeepsTheWholeValue) {
    card_data_writes_reset();
    // Arms the watch for the byte 0x42 with state 10 and slot 1, which are handed through to the
    // recorded entry. A store is compared by its low byte only, whatever its width.
    card_data_writes_arm(0x42, 10, 5, 1);
    EXPECT_EQ(card_data_writes_check(0x100, 0x11223341, 4), 0) << "low byte differs";
    // The low byte of 0xAABBCC42 matches, so this store is recorded and the watch disarms itself.
    // The next store also ends in 0x42 but finds nothing armed and returns 0.
    EXPECT_EQ(card_data_writes_check(0x104, 0xAABBCC42, 4), 1);
    EXPECT_EQ(card_data_writes_check(0x108, 0x42, 1), 0) << "needs a new arming";
    const CardDataWriteEntry* ring = nullptr;
    uint64_t seq = 0;
    ASSERT_EQ(card_data_writes_get(&ring, &seq, nullptr), 1u);
    // The entry keeps all 32 bits of the store and not just the byte that matched.
    EXPECT_EQ(ring[0].value, 0xAABBCC42u);
    EXPECT_EQ(ring[0].addr, 0x104u);
    EXPECT_EQ(ring[0].mc_state, 10);
    EXPECT_EQ(ring[0].slot, 1);
    EXPECT_EQ(g_card_data_write_armed, 0);
}

TEST(AudioCmds, WavOfTheOldestFramesAndRefusals) {
    audio_trace_init();
    audio_trace_set_tap_rate(0, 44100);
    std::vector<int16_t> pcm(2 * 300);
    // Frame i carries i on the left and -i on the right, so a sample's value tells which frame and
    // which channel it came from.
    for (int i = 0; i < 300; ++i) pcm[size_t(2 * i)] = int16_t(i), pcm[size_t(2 * i + 1)] = int16_t(-i);
    audio_trace_pcm(0, pcm.data(), 300);
    const TempDir dir;
    const std::string path = (dir.path() / "tap.wav").string();
    // A start of -1 asks for the oldest frames held, here frames 0 to 99 of the 300.
    const nlohmann::json j = run(R"({"cmd":"audio_wav","id":1,"tap":0,"start":-1,"count":100,"path":")" + path + "\"}");
    EXPECT_EQ(j["frames"], 100);
    const std::vector<uint8_t> wav = read_bytes(path);
    // The file is a 44-byte WAV header followed by 100 frames of two 16-bit channels, 100 x 4 =
    // 400 bytes. The sample rate stands at byte 24 and the data size at byte 40, both
    // little-endian.
    ASSERT_EQ(wav.size(), 44u + 400u);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(vessik_le32(&wav[40]), 400u) << "data = 4 x frames";
    EXPECT_EQ(vessik_le32(&wav[24]), 44100u);
    // The first left sample is frame 0 and so has a low byte of 0. Had the newest 100 frames been
    // written, the file would start at frame 200 with a low byte of 0xC8.
    EXPECT_EQ(wav[44], 0) << "the oldest frame first";

    // This command reports a refusal under "err" and not "error", so error_of would return an
    // empty string. The raw reply text is searched instead.
    EXPECT_NE(debug_request(R"({"cmd":"audio_wav","id":2,"tap":0})").find("\"err\":\"missing path\""), std::string::npos);
    EXPECT_NE(debug_request(R"({"cmd":"audio_wav","id":3,"tap":4,"path":")" + path + "\"}").find("dump failed"),
              std::string::npos);

    spu_init();
    // SPU RAM is 524288 bytes long, so address 524280 leaves 8 bytes. The length of 100 is cut to
    // 8, which gives 16 hex digits.
    const nlohmann::json ram = run(R"({"cmd":"spu_ram","id":4,"addr":524280,"len":100})");
    EXPECT_EQ(ram["len"], 8);
    EXPECT_EQ(ram["hex"].get<std::string>().size(), 16u);
    const nlohmann::json voices = run(R"({"cmd":"spu_voices","id":5})");
    EXPECT_EQ(voices["voices"].size(), 24u);
    EXPECT_EQ(run(R"({"cmd":"timers_state","id":6})")["timers"].size(), 3u);
}

TEST(DmaCmds, StateListsSevenChannels) {
    const nlohmann::json j = run(R"({"cmd":"dma_state","id":1})");
    ASSERT_EQ(j["channels"].size(), 7u);
    EXPECT_EQ(j["channels"][6]["ch"], 6);
    EXPECT_TRUE(j["gpu_ot"].contains("starts"));
    EXPECT_TRUE(j["gpu_ot_cancels"].is_array());
}

TEST(CdromCmds, InstantRateIsClampedAndZeroOnlyReads) {
    // The rate is state that outlives a request: 10000 is cut to 4096, a request without n leaves
    // that in place, and 8 replaces it. The burst listing below must then report the same 8.
    EXPECT_EQ(run(R"({"cmd":"cdrom_instant_rate","id":1,"n":10000})")["instant_max_per_frame"], 4096);
    EXPECT_EQ(run(R"({"cmd":"cdrom_instant_rate","id":2})")["instant_max_per_frame"], 4096);
    EXPECT_EQ(run(R"({"cmd":"cdrom_instant_rate","id":3,"n":8})")["instant_max_per_frame"], 8);
    const nlohmann::json b = run(R"({"cmd":"cdrom_bursts","id":4,"count":1000})");
    EXPECT_EQ(b["instant_max_per_frame"], 8);
    EXPECT_TRUE(b["bursts"].is_array());
    // A negative offset is raised to 0 and the oversized length is cut to what the dump can give.
    // The hex text is checked against the reported length, two digits per byte, so the test does
    // not depend on the size held.
    const nlohmann::json dump = run(R"({"cmd":"cdrom_sector_dump","id":5,"offset":-4,"len":99999})");
    EXPECT_EQ(dump["offset"], 0);
    EXPECT_EQ(dump["hex"].get<std::string>().size(), 2 * dump["len"].get<size_t>());
}

// Each request spoils one argument and leaves the others out, so the defaults must pass the
// checks. Offsets may run from 0 up to and including the card size of 131072. That last offset
// passes the range check and fails only at the read, hence the different message.
TEST(SioCmds, CardBufferDumpRefusesBadRanges) {
    EXPECT_EQ(error_of(R"({"cmd":"card_buffer_dump","id":1,"slot":2})"), "bad slot");
    EXPECT_EQ(error_of(R"({"cmd":"card_buffer_dump","id":1,"offset":-1})"), "bad offset");
    EXPECT_EQ(error_of(R"({"cmd":"card_buffer_dump","id":1,"offset":131073})"), "bad offset");
    EXPECT_EQ(error_of(R"({"cmd":"card_buffer_dump","id":1,"len":0})"), "bad len");
    EXPECT_EQ(error_of(R"({"cmd":"card_buffer_dump","id":1,"offset":131072})"), "slot empty or read failed");
}

TEST(DmaCmds, TraceDumpAfterAClearIsEmpty) {
    // Clearing resets the running total as well as the entries, so the dump that follows must
    // report 0 for both.
    EXPECT_EQ(run(R"({"cmd":"dma_trace_clear","id":1})")["ok"], true);
    const nlohmann::json j = run(R"({"cmd":"dma_trace_dump","id":2,"count":0})");
    EXPECT_EQ(j["total"], 0);
    EXPECT_TRUE(j["entries"].empty());
    EXPECT_EQ(j["emitted"], 0);
    EXPECT_TRUE(run(R"({"cmd":"mdec_state","id":3})").contains("trace_total"));
}

// ---- Presentation rings and render passes ------------------------------------------------------

TEST(PresentCmds, PresentRingListsTheNewestEntriesInItsLayout) {
    EXPECT_EQ(run(R"({"cmd":"present_ring","id":1})")["events"].size(), 0u) << "no ring registered";
    // The host services are a table of pointers that the commands call through. Registering null
    // at the end puts the commands back on their answers without a host, which other tests in this
    // process check for.
    DebugHostServices s{};
    s.present_ring_total = present_ring_total;
    s.present_ring_get = present_ring_get;
    debug_server_set_host_services(&s);
    // The ring belongs to the process and may already hold entries, so expected sequence numbers
    // are counted from this total and not from 0.
    const uint64_t before = present_ring_total();
    // 5000 entries overfill the 4096-entry ring, so it has wrapped whatever was in it before. The
    // remainders by 5, 7 and 3 vary the fields independently, which makes a swapped or misplaced
    // field visible.
    for (int i = 0; i < 5000; ++i) present_ring_commit(uint8_t(i % 5), uint16_t(320 + i % 7), 240, uint16_t(640 + i % 3));
    const uint64_t total = before + 5000;

    nlohmann::json j = run(R"({"cmd":"present_ring","id":2,"n":3})");
    EXPECT_EQ(j["total"], total);
    ASSERT_EQ(j["events"].size(), 3u);
    const auto& last = j["events"][2];
    ASSERT_EQ(last.size(), 14u);
    // Sequence numbers start at 0 and events run from oldest to newest, so the last event has the
    // number total - 1.
    EXPECT_EQ(last[0], total - 1);
    const int i = 4999;
    const char* const paths[] = {"blank", "native43", "wide", "canonical", "?"};
    // For i = 4999 the remainders are 4, 1 and 1, so the newest event reads "?", 641, 321 and 240.
    // Path value 4 has no name and is shown as a question mark.
    EXPECT_EQ(last[2], paths[i % 5]);
    EXPECT_EQ(last[3], 640 + i % 3) << "the present width comes first";
    EXPECT_EQ(last[4], 320 + i % 7);
    EXPECT_EQ(last[5], 240);
    EXPECT_EQ(last[8], 0) << "the reserved byte";

    // A request for 0 events is raised to 1, and one for 100000 is cut to the ring's 4096. The
    // oldest event then has sequence number total - 4096.
    EXPECT_EQ(run(R"({"cmd":"present_ring","id":3,"n":0})")["events"].size(), 1u);
    j = run(R"({"cmd":"present_ring","id":4,"n":100000})");
    EXPECT_EQ(j["events"].size(), 4096u);
    EXPECT_EQ(j["events"][0][0], total - 4096);
    debug_server_set_host_services(nullptr);
}

// Without an OpenGL renderer the ring commands still succeed, with their usual keys and no events,
// so a client can poll them on any renderer. Only frame_perf answers with an error, as it has no
// samples to work from.
TEST(PresentCmds, OpenGlOnlySourcesAnswerEmptyOnSoftware) {
    nlohmann::json j = run(R"({"cmd":"gl_present_ring","id":1,"n":5})");
    EXPECT_EQ(j["total"], 0);
    EXPECT_TRUE(j.contains("now_ms"));
    EXPECT_TRUE(j["events"].empty());
    // The lower frame bound lies far above any frame reached here, so the filter leaves no events
    // even if the ring holds some.
    j = run(R"({"cmd":"gl_coh_ring","id":2,"frame_min":1000000})");
    EXPECT_TRUE(j.contains("total"));
    EXPECT_TRUE(j["events"].empty());
    j = run(R"({"cmd":"frame_wall_ring","id":3,"from":-5})");
    EXPECT_EQ(j["stride"], 6);
    EXPECT_TRUE(j["f"].empty());
    EXPECT_EQ(error_of(R"({"cmd":"frame_perf","id":4})"),
              "no frame_perf samples (GL timer queries unavailable, or no GL frames yet)");
    j = run(R"({"cmd":"batch_sites","id":5})");
    EXPECT_TRUE(j["tex"].is_array());
    EXPECT_TRUE(j["flat"].is_array());
}

TEST(PresentCmds, RenderPassCommands) {
    // Key order is checked on the raw text, because nlohmann::json sorts an object's keys and the
    // order of the reply is lost once it is parsed.
    const std::string r = debug_request(R"({"cmd":"render_pass_stats","id":1})");
    const nlohmann::json j = nlohmann::json::parse(r, nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << r;
    EXPECT_LT(r.find("\"plans\":"), r.find("\"planned\":"));
    EXPECT_LT(r.find("\"dropped\":{"), r.find("\"last_pass_ms\":"));
    EXPECT_LT(r.find("\"local_status\":"), r.find("\"admission\":"));
    EXPECT_TRUE(j["last_failure"].is_null());
    EXPECT_EQ(j["last_device_read"].get<std::string>().rfind("0x", 0), 0u);
    // A program counter is printed at fixed width, "0x" and eight digits, even when it is zero.
    EXPECT_EQ(j["span_fail"]["pc"].get<std::string>().size(), 10u);
    EXPECT_EQ(j["admission"]["planned"], 0);

    EXPECT_EQ(error_of(R"({"cmd":"render_pass_dump","id":2})"), "missing path");
    EXPECT_EQ(run(R"({"cmd":"render_pass_dump","id":3,"path":"p","count":0})")["count"], 0);
    EXPECT_EQ(run(R"({"cmd":"render_pass_refuse","id":4,"on":0})")["on"], 0);
    // Any nonzero value is stored and reported as 1. The last request turns the refusal off again,
    // since the setting would otherwise stay on for the tests that follow in this process.
    EXPECT_EQ(run(R"({"cmd":"render_pass_refuse","id":5,"on":7})")["on"], 1);
    run(R"({"cmd":"render_pass_refuse","id":6,"on":0})");
}

// ---- GPU command processor, recorder, quads, dispatch rings and the GTE --------------------------

TEST(GpuCmds, EmptyPacketRingAndRecorderRefusals) {
    // A ring that was never set up reports a capacity of 0, while the packet size limit of 12
    // words is fixed and reported all the same. The zero totals here hold only as long as nothing
    // earlier in the process has fed these rings.
    nlohmann::json j = run(R"({"cmd":"gpu_ring_stats","id":1})");
    EXPECT_EQ(j["total"], 0);
    EXPECT_EQ(j["capacity"], 0);
    EXPECT_EQ(j["max_words"], 12);
    EXPECT_EQ(j["oldest_frame"], 0);
    j = run(R"({"cmd":"gpu_frame_dump","id":2,"frame":5})");
    EXPECT_EQ(j["count"], 0);
    EXPECT_TRUE(j["entries"].empty());
    EXPECT_EQ(error_of(R"({"cmd":"gpu_frame_dump","id":3})"), "missing frame");
    EXPECT_EQ(error_of(R"({"cmd":"gr_record_start","id":4})"), "path required");
    // Both an absolute path outside the working folder and one that climbs out through ".." are
    // refused before a recording is opened, which is why the stop command below finds none.
    EXPECT_EQ(error_of(R"({"cmd":"gr_record_start","id":4,"path":"/etc/vessik.rec"})"), "path refused");
    EXPECT_EQ(error_of(R"({"cmd":"gr_record_start","id":4,"path":"../vessik.rec"})"), "path refused");
    EXPECT_EQ(error_of(R"({"cmd":"gr_record_stop","id":5})"), "no recording open, or a write failed");
    j = run(R"({"cmd":"gte_ring_dump","id":6})");
    EXPECT_EQ(j["total"], 0);
    EXPECT_EQ(j["emitted"], 0);
    EXPECT_TRUE(j["entries"].empty());
    EXPECT_EQ(run(R"({"cmd":"gte_intpl_dump","id":7,"offset":-4})")["offset"], 0);
    EXPECT_TRUE(run(R"({"cmd":"gte_frame_stats","id":8})")["frames"].empty());
    EXPECT_EQ(run(R"({"cmd":"gte_latch_dump","id":9})")["latch_total"], 0);
}

TEST(GpuCmds, OpcodeCountsAndTheWidescreenRecord) {
    gpu_init();
    // The opcode is the top byte of a GP0 word, here 0xE1, which sets the draw mode. The count is
    // checked as at least 2 because other tests may have sent the same opcode.
    gpu_write_gp0(0xE1000000);
    gpu_write_gp0(0xE1000000);
    nlohmann::json j = run(R"({"cmd":"gpu_opcodes","id":1})");
    ASSERT_TRUE(j["opcodes"].contains("0xE1")) << j.dump();
    EXPECT_GE(j["opcodes"]["0xE1"].get<int>(), 2);
    // The listing leaves out opcodes that were not seen, so no entry may have a count of 0.
    for (const auto& [key, value] : j["opcodes"].items()) EXPECT_NE(value, 0) << key;

    const std::string r = debug_request(R"({"cmd":"gpu_state","id":2})");
    EXPECT_LT(r.find("\"vertical_split\""), r.find("\"ws\":{\"configured\""));
    j = nlohmann::json::parse(r);
    for (const char* key : {"game_mode", "nw_extra", "cur_frame", "auto_ui", "aspect_cone", "terrain_angle", "backdrop"})
        EXPECT_TRUE(j["ws"].contains(key)) << key;
    EXPECT_EQ(j["ws"]["aspect_cone"]["queue_highwater"].size(), 3u);
}

TEST(GpuCmds, QuadCaptureStaysDisarmedAcrossReads) {
    gpu_init();
    // Nothing is drawn between the two reads, so they must agree. A read that emptied the list or
    // started a new capture would make the second differ from the first.
    run(R"({"cmd":"capture_quads","id":1})");
    const nlohmann::json a = run(R"({"cmd":"get_quads","id":2})");
    const nlohmann::json b = run(R"({"cmd":"get_quads","id":3})");
    EXPECT_EQ(a["count"], b["count"]);
    EXPECT_EQ(a["quads"], b["quads"]);
}

TEST(GpuCmds, DispatchRingsListTheNewestRecordsOldestFirst) {
    // The test writes straight into the global dispatch rings and puts back only these two
    // sequence counters at the end. The ring slots themselves keep the test's records.
    const uint64_t disp = g_disp_tail_seq, spdom = g_spdom_seq;
    // The mask 0x7F gives 128 slots, so of records 0 to 299 the last 128 remain, 172 to 299. The
    // request for 500 is cut to these. The newest target is 0x80010000 + 299 = 0x8001012B.
    for (uint64_t s = 0; s < 300; ++s) g_disp_tail[s & 0x7F] = FnDispTail{s * 10, uint32_t(0x80010000 + s), 0, 0};
    g_disp_tail_seq = 300;
    nlohmann::json j = run(R"({"cmd":"disp_ring","id":1,"count":500})");
    ASSERT_EQ(j["entries"].size(), 128u);
    EXPECT_EQ(j["entries"][0]["seq"], 172);
    EXPECT_EQ(j["entries"][127]["target"], "0x8001012B");
    // With the counter set back to 3 only three records count as written, although all 128 slots
    // still hold data. The listing has to go by the counter.
    g_disp_tail_seq = 3;
    EXPECT_EQ(run(R"({"cmd":"disp_ring","id":2})")["entries"].size(), 3u) << "fewer dispatches than asked";

    // This ring has 512 slots, so record 599 lies in slot 599 & 0x1FF = 87. The small numbers 0 to
    // 6 differ from each other so that each printed field can be told apart, such as new_sp from
    // the value 2.
    for (uint64_t s = 0; s < 600; ++s) g_spdom_ring[s & 0x1FF] = FnSpDomRecord{s, 0, 1, 2, 3, 4, 5, 6};
    g_spdom_seq = 600;
    j = run(R"({"cmd":"sp_ring","id":3,"count":2})");
    ASSERT_EQ(j["entries"].size(), 2u);
    EXPECT_EQ(j["entries"][1]["seq"], 599);
    EXPECT_EQ(j["entries"][1]["new_sp"], "0x00000002");
    g_disp_tail_seq = disp, g_spdom_seq = spdom;
}

TEST(GpuCmds, GteStateNeedsACpu) {
    // The server works on one CPU pointer for the whole process, so the old one is kept and
    // registered again before the test ends.
    CPUState* before = debug_cpu_ptr();
    debug_server_set_cpu(nullptr);
    EXPECT_EQ(error_of(R"({"cmd":"gte_state","id":1})"), "no cpu");
    static CPUState cpu{};
    // One value goes into the last control register and a different one into the first data
    // register. An index that is off by one, or the two banks swapped, would show.
    cpu.gte_ctrl[31] = 0x80001000;
    cpu.gte_data[0] = 0x12345678;
    debug_server_set_cpu(&cpu);
    const nlohmann::json j = run(R"({"cmd":"gte_state","id":2})");
    ASSERT_EQ(j["gte_ctrl"].size(), 32u);
    EXPECT_EQ(j["gte_ctrl"][31], "0x80001000");
    EXPECT_EQ(j["gte_data"][0], "0x12345678");
    debug_server_set_cpu(before);
}

// ---- Presented-image ring ---------------------------------------------------------------------

TEST(ImageRingCmds, ThumbnailWidths) {
    struct Case {
        int w, h, thumb;
    } cases[] = {{640, 480, 160}, {2000, 100, 720}, {1, 1000, 1}, {0, 480, 0}, {640, -1, 0}};
    // Thumbnails are 120 rows high and keep the image's proportions: 640 x 120 / 480 = 160. For
    // 2000 x 100 the result of 2400 is capped at 720, and for 1 x 1000 the result of 0 is raised
    // to 1. A side that is zero or negative gives 0.
    for (const Case& c : cases) EXPECT_EQ(present_image_ring_thumb_w(c.w, c.h), c.thumb) << c.w << "x" << c.h;
}

TEST(ImageRingCmds, PresentedImagesWrapAndAreWrittenAsPng) {
    present_image_ring_reset_for_tests();
    nlohmann::json j = run(R"({"cmd":"present_image_ring_stats","id":1})");
    EXPECT_EQ(j["count"], 0);
    EXPECT_EQ(j["oldest"], 0);
    EXPECT_EQ(j["capacity"], 600);
    EXPECT_EQ(j["height"], 120);
    if (!present_image_ring_accepting()) GTEST_SKIP() << "no room for the ring's storage";

    // Frame keys 1000.. with a colour that says which push it was.
    std::vector<uint32_t> image(320 * 240);
    // The ring holds 600 images, so 601 pushes overwrite exactly one. Frames 1001 to 1600 remain,
    // and push sequences count from 1 up to 601. Only the last push is red and the others are
    // blue, so the colour read back proves which image it was.
    for (uint32_t k = 0; k < 601; ++k) {
        std::fill(image.begin(), image.end(), k == 600 ? 0x00F80000u : 0x000000F8u);
        present_image_ring_push_argb(1000 + k, image.data(), 320, 240, 320);
    }
    j = run(R"({"cmd":"present_image_ring_stats","id":2})");
    EXPECT_EQ(j["count"], 600);
    EXPECT_EQ(j["oldest"], 1001) << "the first push was overwritten";
    EXPECT_EQ(j["newest"], 1600);
    EXPECT_EQ(j["newest_sequence"], 601);
    EXPECT_EQ(error_of(R"({"cmd":"present_image_ring_get","id":3,"frame":1000,"path":"x.png"})"),
              "image not in presented-image ring");
    EXPECT_EQ(error_of(R"({"cmd":"present_image_ring_get","id":4,"path":"x.png"})"), "need frame or sequence and path");

    // A successful call hands over a buffer that the caller must release with std::free. The 320 x
    // 240 image comes back halved to 160 x 120.
    uint8_t* rgb = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(present_image_ring_get_rgb(1600, &rgb, &w, &h), 1);
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 120);
    EXPECT_EQ(rgb[0], 0xF8) << "red, box-filtered and widened back";
    EXPECT_EQ(rgb[2], 0);
    std::free(rgb);

    TempDir dir;
    const std::string path = (dir.path() / "thumb.png").string();
    // Frame 7 was never pushed, so the request can succeed only if the sequence number takes
    // precedence over the frame number.
    j = run(R"({"cmd":"present_image_ring_get","id":5,"frame":7,"sequence":601,"path":")" + path + "\"}");
    EXPECT_EQ(j["frame"], 1600) << "looked up by sequence, the slot's own frame reported";
    EXPECT_EQ(j["sequence"], 601);
    EXPECT_EQ(j["width"], 160);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    unsigned char sig[8] = {};
    EXPECT_EQ(std::fread(sig, 1, 8, f), 8u);
    std::fclose(f);
    // A PNG file starts with the byte 0x89 followed by "PNG", so the second byte is 'P'.
    EXPECT_EQ(sig[1], 'P');

    present_image_ring_set_frozen(1);
    present_image_ring_push_argb(5000, image.data(), 320, 240, 320);
    EXPECT_EQ(present_image_ring_get_rgb(5000, &rgb, &w, &h), 0) << "nothing is pushed while frozen";
    present_image_ring_reset_for_tests();
}

TEST(ImageRingCmds, VramDiffNeedsOpenGl) {
    EXPECT_EQ(error_of(R"({"cmd":"gl_vram_diff","id":1})"), "GL pipeline inactive");
}

// ---- CD-ROM traces and load acceleration -------------------------------------------------------

TEST(CdromCmds, CommandHistoryAndTraceFollowRegisterWrites) {
    run(R"({"cmd":"cdrom_command_history_clear","id":1})");
    run(R"({"cmd":"cdrom_trace_clear","id":2})");
    // The index has to be written first: it selects which register the next address reaches, and
    // only with index 0 does 0x1F801801 take a command.
    cdrom_write(0x1F801800, 0);     // index 0
    cdrom_write(0x1F801801, 0x01);  // Getstat
    nlohmann::json j = run(R"({"cmd":"cdrom_command_history","id":3})");
    ASSERT_FALSE(j["entries"].empty()) << j.dump();
    const auto& c = j["entries"][0];
    EXPECT_EQ(c["cmd"], "0x01");
    EXPECT_EQ(c["seek_msf"].size(), 3u);
    EXPECT_TRUE(c["params"].is_array());
    EXPECT_TRUE(run(R"({"cmd":"cdrom_command_history","id":4,"frame_lo":2000000000})")["entries"].empty())
        << "no command from a frame that far on";

    // At least two writes were traced, so a single entry here shows that count limits the list.
    j = run(R"({"cmd":"cdrom_trace_dump","id":5,"count":1})");
    ASSERT_EQ(j["entries"].size(), 1u) << j.dump();
    const std::string r = debug_request(R"({"cmd":"cdrom_trace_dump","id":6})");
    EXPECT_LT(r.find("\"val\":"), r.find("\"w\":"));
    EXPECT_LT(r.find("\"w\":"), r.find("\"func\":"));
    EXPECT_GE(nlohmann::json::parse(r)["entries"].size(), 2u) << "the index write and the command write";

    // The lower block bound is above the upper one, so no entry can match, and the inverted range
    // has to give an empty list and not an error.
    j = run(R"({"cmd":"cdrom_timing_dump","id":7,"tail":0,"lba_lo":5,"lba_hi":4})");
    EXPECT_TRUE(j["entries"].empty());
    j = run(R"({"cmd":"cd_overwrite","id":8})");
    EXPECT_EQ(j["overwrites"], 0);
    EXPECT_EQ(j["last"]["frame"], 0);
    j = run(R"({"cmd":"warm_cd_route","id":9,"enable":0})");
    EXPECT_EQ(j["enabled"], 0);
    EXPECT_TRUE(j.contains("consumer_wait_cycles"));
}

TEST(CdromCmds, TurboLoadsAndLoadTransitionsThroughTheHost) {
    // These locals stand in for the host's own variables. The server reads them and, for the
    // switch, writes them through the registered pointers, so the test can see the effect of a
    // command here.
    int enabled = 1;
    uint64_t frames = 42;
    DebugHostServices s{};
    s.turbo_loads_enabled = &enabled;
    s.turbo_loads_frames = &frames;
    s.load_transition_total = load_transition_total;
    s.load_transition_get = load_transition_get;
    debug_server_set_host_services(&s);
    EXPECT_EQ(run(R"({"cmd":"turbo_loads","id":1,"n":2})")["enabled"], 1) << "2 only reads";
    nlohmann::json j = run(R"({"cmd":"turbo_loads","id":2,"n":0})");
    EXPECT_EQ(j["enabled"], 0);
    EXPECT_EQ(enabled, 0);
    EXPECT_EQ(j["turbo_frames"], 42);

    const uint64_t before = load_transition_total();
    // An edge is noted only when the flags change from the previous call. Frame 8 repeats the
    // flags of frame 7 and adds nothing, while frame 9 changes them and must be the newest edge.
    load_transition_note(7, true, false, false, 3);
    load_transition_note(8, true, false, false, 3);  // no edge
    load_transition_note(9, false, false, true, 0);
    j = run(R"({"cmd":"load_transitions","id":3,"count":2})");
    EXPECT_EQ(j["total"], load_transition_total());
    EXPECT_GE(load_transition_total(), before + 1);
    ASSERT_EQ(j["edges"].size(), 2u);
    EXPECT_EQ(j["edges"][1]["frame"], 9);
    EXPECT_EQ(j["edges"][1]["turbo"], 1);
    debug_server_set_host_services(nullptr);
    EXPECT_TRUE(run(R"({"cmd":"load_transitions","id":4})")["edges"].empty());
}

// ---- Audio, SPU and timing read-outs -----------------------------------------------------------

namespace {

int fake_out_stats(double* fill, double* target, uint64_t* under, uint64_t* drops, double* corr, int* legacy,
                   int* rate) {
    *fill = 12.34, *target = 40.0, *under = 3, *drops = 4, *corr = 0.000125, *legacy = 1, *rate = 48000;
    return 1;
}

}  // namespace

TEST(AudioCmds, EventRingsNameTheirKindsInHex) {
    // Kind 7 has a name and 42 has none, so the second is listed as "?" and still kept. The count
    // of 2 picks out just these two events, whatever the ring held before.
    audio_trace_event(7, 0xABC, 0);
    audio_trace_event(42, 1, 2);
    nlohmann::json j = run(R"({"cmd":"audio_events","id":1,"count":2})");
    ASSERT_EQ(j["count"], 2);
    EXPECT_EQ(j["events"][0]["kind"], "CD_PUSH");
    EXPECT_EQ(j["events"][0]["a"], "0xABC");
    EXPECT_EQ(j["events"][1]["kind"], "?");
    EXPECT_EQ(j["total"], audio_trace_events_total());

    run(R"({"cmd":"spu_events_reset","id":2})");
    EXPECT_EQ(run(R"({"cmd":"spu_events","id":3})")["total"], 0);
    spu_event_record(SPU_EV_KEYON, 5, 0x1000);
    // A count of 0 is raised to 1, so the one event recorded since the reset is listed. Its
    // address is padded to five hex digits, unlike the unpadded "0xABC" above.
    j = run(R"({"cmd":"spu_events","id":4,"count":0})");
    ASSERT_EQ(j["events"].size(), 1u);
    EXPECT_EQ(j["events"][0]["kind"], "KEYON");
    EXPECT_EQ(j["events"][0]["v"], 5);
    EXPECT_EQ(j["events"][0]["addr"], "0x01000");
}

TEST(AudioCmds, HostOutputAndTurboSinkThroughTheHost) {
    // Before a host is registered the output part reports itself inactive, while the taps, which
    // belong to the runtime, are listed anyway.
    nlohmann::json j = run(R"({"cmd":"audio_stats","id":1})");
    EXPECT_EQ(j["out"]["active"], 0) << "no host registered";
    EXPECT_TRUE(j["taps"].contains("cd_in"));
    int sink = 1, active = 0;
    uint64_t discarded = 9;
    DebugHostServices s{};
    s.audio_out_stats = fake_out_stats;
    s.turbo_audio_sink_enabled = &sink;
    s.turbo_audio_sink_active = &active;
    s.turbo_audio_sink_frames = &discarded;
    debug_server_set_host_services(&s);
    const std::string r = debug_request(R"({"cmd":"audio_stats","id":2})");
    // The raw text is compared because parsing would turn 12.3 and 40.0 into numbers and hide how
    // many decimals were printed.
    EXPECT_NE(r.find("\"mode\":\"legacy-push\",\"host_rate\":48000,\"fill_ms\":12.3,\"target_ms\":40.0"),
              std::string::npos)
        << r;
    EXPECT_NE(r.find("\"correction\":0.00013"), std::string::npos) << r;
    // Only 0 and 1 set the sink; another value such as 5 leaves it alone and reports the current
    // state.
    EXPECT_EQ(run(R"({"cmd":"turbo_audio_sink","id":3,"n":5})")["enabled"], 1) << "5 only reads";
    j = run(R"({"cmd":"turbo_audio_sink","id":4,"n":0})");
    EXPECT_EQ(sink, 0);
    EXPECT_EQ(j["discarded_spu_frames"], 9);
    debug_server_set_host_services(nullptr);

    j = run(R"({"cmd":"vblank_rate","id":5})");
    EXPECT_TRUE(j["video_standard"] == "NTSC" || j["video_standard"] == "PAL");
    EXPECT_GT(j["lines_per_frame"].get<int>(), 0);
    j = run(R"({"cmd":"cycles_to_next_event","id":6})");
    EXPECT_EQ(j["i_mask"].get<std::string>().size(), 10u);
    EXPECT_TRUE(j.contains("sio"));
    EXPECT_TRUE(run(R"({"cmd":"fmv_chroma","id":7})").contains("frames"));
}

// ---- DMA: CD-ROM transfers, GPU holds, the CD read log -----------------------------------------

TEST(DmaCmds, TransferHoldAndReadLogsAnswerInTheirShape) {
    // What these logs hold depends on what ran earlier in the process, so the test checks keys,
    // limits and agreement between the fields instead of contents.
    nlohmann::json j = run(R"({"cmd":"dma_cdrom_history","id":1,"newest":1,"count":5})");
    EXPECT_TRUE(j.contains("oldest"));
    EXPECT_LE(j["entries"].size(), 5u);
    EXPECT_EQ(j["emitted"], j["entries"].size());
    j = run(R"({"cmd":"dma_hold_stats","id":2})");
    for (const char* key : {"frame", "count", "exc_host_us", "host_draw_words", "native_fallbacks"})
        EXPECT_TRUE(j.contains(key)) << key;
    j = run(R"({"cmd":"dma_hold_ring","id":3,"count":100000})");
    EXPECT_LE(j["entries"].size(), 4096u);
    j = run(R"({"cmd":"cd_read_log","id":4,"max_entries":0,"tail":-1})");
    EXPECT_TRUE(j["entries"].empty());
    // The log holds at most 65536 entries, so the count is the smaller of that and the total ever
    // logged. Asking for no entries must not change it.
    EXPECT_EQ(j["count"], std::min<uint32_t>(j["total"].get<uint32_t>(), 65536)) << "a negative tail keeps n";
}

TEST(SioCmds, DataWritesListTheNewestOldestFirstAndUnfedRingsAnswerEmpty) {
    run(R"({"cmd":"card_data_writes_reset","id":1})");
    for (uint32_t k = 0; k < 3; ++k) {
        // A match disarms the watch, so each of the three stores needs its own arming. The low
        // bytes run 0x40, 0x41, 0x42, and the two newest entries are those of k = 1 and k = 2.
        card_data_writes_arm(uint8_t(0x40 + k), 2, k, 1);
        ASSERT_EQ(card_data_writes_check(0x1000 + k, 0x12345600u + 0x40 + k, 4), 1);
    }
    nlohmann::json j = run(R"({"cmd":"card_data_writes","id":2,"count":2})");
    EXPECT_EQ(j["total_seq"], 3);
    EXPECT_EQ(j["avail"], 3);
    ASSERT_EQ(j["entries"].size(), 2u);
    EXPECT_EQ(j["entries"][1]["value"], "0x12345642");
    EXPECT_EQ(j["entries"][0]["addr"], "0x00001001");

    EXPECT_EQ(error_of(R"({"cmd":"sio_pc_window","id":3})"), "missing byte_seq");
    EXPECT_EQ(error_of(R"({"cmd":"sio_ctrl_reg_window","id":4})"), "missing byte_seq");
    // A window around a byte that was never traced is not an error: the request is answered and
    // its byte_seq echoed.
    EXPECT_EQ(run(R"({"cmd":"sio_ctrl_reg_window","id":5,"byte_seq":9})")["byte_seq"], 9);
    EXPECT_EQ(run(R"({"cmd":"sio_ctrl_reg_trace","id":6})")["total"], 0);
    EXPECT_EQ(run(R"({"cmd":"sio_pc_trace","id":7})")["available"], 0);
    EXPECT_TRUE(run(R"({"cmd":"card_mgr_trace","id":8})")["entries"].empty());
}

TEST(SioCmds, ByteAndInterruptTracesListTheNewestOldestFirst) {
    nlohmann::json j = run(R"({"cmd":"sio_trace","id":1,"count":0})");
    // A count of 0 is raised to 1, yet the trace may be empty, so the result may be 0 or 1 but
    // never more than the total.
    EXPECT_LE(j["count"].get<uint32_t>(), 1u);
    EXPECT_LE(j["count"].get<uint64_t>(), j["total"].get<uint64_t>());
    j = run(R"({"cmd":"sio_irq_dump","id":2,"count":5,"src":1})");
    EXPECT_EQ(j["src_filter"], 1);
    for (const auto& e : j["entries"]) EXPECT_EQ(e["src"], "card");
    EXPECT_LE(j["shown"].get<uint32_t>(), 5u);
}

TEST(SioCmds, CardStatusAndArmAuditShapes) {
    const nlohmann::json j = run(R"({"cmd":"mc_status","id":1})");
    for (const char* slot : {"slot0", "slot1"}) {
        ASSERT_TRUE(j.contains(slot)) << j.dump();
        EXPECT_TRUE(j[slot]["present"].is_boolean());
        // The two leading bytes of a card are given as two characters and as four hex digits, at
        // the same length for both slots.
        EXPECT_EQ(j[slot]["magic"].get<std::string>().size(), 2u);
        EXPECT_EQ(j[slot]["magic_hex"].get<std::string>().size(), 4u);
    }
    const std::string r = debug_request(R"({"cmd":"sio_arm_audit","id":2})");
    EXPECT_LT(r.find("\"card\":"), r.find("\"pad\":"));
    EXPECT_LT(r.find("\"pad\":"), r.find("\"none\":"));
    const std::string ctrl = nlohmann::json::parse(r)["by_device"]["none"]["ctrl_last"];
    // The control register is 16 bits wide, hence "0x" and four digits.
    EXPECT_EQ(ctrl.size(), 6u);
    EXPECT_EQ(ctrl.rfind("0x", 0), 0u);
}

TEST(AudioCmds, MdecTraceWindowAndSpuStatus) {
    run(R"({"cmd":"mdec_trace_clear","id":1})");
    // In a write to the MDEC control register bit 31 resets the unit, and bits 30 and 29 enable
    // DMA in and out, which together are 0x60000000.
    mdec_write(0x1F801824, 0x80000000);  // reset
    mdec_write(0x1F801824, 0x60000000);  // DMA in and out on
    nlohmann::json j = run(R"({"cmd":"mdec_trace","id":2})");
    ASSERT_GE(j["emitted"].get<int>(), 2) << j.dump();
    EXPECT_EQ(j["entries"][0]["kind"], "reset");
    EXPECT_EQ(j["entries"][0]["value"].get<std::string>().size(), 10u);
    // The lower sequence bound is above the upper one, so the window is empty and nothing is
    // emitted.
    j = run(R"({"cmd":"mdec_trace","id":3,"seq_lo":5,"seq_hi":1})");
    EXPECT_EQ(j["emitted"], 0);
    EXPECT_TRUE(j["entries"].empty());
    j = run(R"({"cmd":"mdec_trace","id":4,"seq_lo":1,"count":1})");
    ASSERT_EQ(j["emitted"], 1);
    EXPECT_EQ(j["entries"][0]["seq"], 1);

    j = run(R"({"cmd":"fmv_state","id":6})");
    EXPECT_EQ(j["config_path"], "");
    EXPECT_EQ(j["pad1"].get<std::string>().size(), 6u);
    EXPECT_TRUE(j.contains("cd_irq_delivered"));
    j = run(R"({"cmd":"spu_status","id":5})");
    // "0x" and six hex digits make 24 bits, one for each SPU voice.
    EXPECT_EQ(j["active_mask"].get<std::string>().size(), 8u);
    EXPECT_TRUE(j.contains("sweep_main"));
}

namespace {

// The controller port driven byte by byte like a guest driver, with a pad in port 1 and formatted
// cards in both slots.
struct Port : sio_test::SioFixture {
    // The fixture is used here as a plain object inside other tests, so the framework does not
    // call SetUp for it and the constructor has to. Both images must be formatted before the
    // replay begins on them; the mask 3 has one bit for each slot.
    Port() {
        SetUp();
        sio_connect_pad(0);
        images.resize(2 * MEMCARD_BYTES);
        memcard_format(images.data());
        memcard_format(images.data() + MEMCARD_BYTES);
        EXPECT_EQ(memcard_replay_begin(images.data(), 3), 0);  // both slots
    }
    // Ends the replay in the destructor body, which runs before the members are destroyed, so the
    // card images still exist at that point.
    ~Port() override { memcard_replay_end(); }
    // The framework's test class declares this as pure virtual, so it needs a body before a Port
    // can be created.
    void TestBody() override {}
    using SioFixture::exchange;
    using SioFixture::select;
    using SioFixture::send;
    // Holds both card images one after the other, slot 0 at the start and slot 1 at MEMCARD_BYTES.
    std::vector<uint8_t> images;
};

// Collects one number from each entry so that a whole list is compared at once, its order and
// length included. Interrupt entries are matched by "byte_seq" instead of the default key.
std::vector<uint32_t> seqs_of(const nlohmann::json& entries, const char* key = "seq") {
    std::vector<uint32_t> out;
    for (const auto& e : entries) out.push_back(e[key].get<uint32_t>());
    return out;
}

}  // namespace

TEST(SioCmds, ByteTraceWindowCoversTheHeldBytesAroundASequence) {
    Port port;
    port.exchange({0x01, 0x42, 0x00, 0x00, 0x00});  // bytes 1..5
    EXPECT_EQ(error_of(R"({"cmd":"sio_trace_window","id":1})"), "missing seq");
    const struct {
        const char* args;
        std::vector<uint32_t> seqs;
    } cases[] = {
        {R"("seq":3,"before":1,"after":1)", {2, 3, 4}},
        {R"("seq":1)", {1, 2, 3, 4, 5}},           // before reaches below the oldest, after beyond the newest
        {R"("seq":3,"before":-5,"after":0)", {3}},  // negative spans count as 0
        {R"("seq":5,"before":0,"after":9)", {5}},   // the newest byte is included
        {R"("seq":9,"before":2)", {}},
    };
    // The window runs from seq - before to seq + after, both ends included, and is cut to the
    // bytes held. For seq 3 with 1 and 1 that gives 2, 3 and 4. Around seq 9 with 2 before, it
    // starts at 7, above the newest byte 5, and is empty.
    for (const auto& c : cases) {
        const nlohmann::json j = run(std::string(R"({"cmd":"sio_trace_window","id":2,)") + c.args + "}");
        EXPECT_EQ(j["total"], 5) << c.args;
        EXPECT_EQ(j["oldest"], 1) << c.args;
        EXPECT_EQ(seqs_of(j["entries"]), c.seqs) << c.args;
        EXPECT_EQ(j["emitted"], c.seqs.size()) << c.args;
    }
    const nlohmann::json j = run(R"({"cmd":"sio_trace_window","id":3,"seq":2,"before":0,"after":0})");
    EXPECT_EQ(j["entries"][0]["tx"], "0x42");
    EXPECT_EQ(j["entries"][0]["dev_post"], 1);
}

TEST(SioCmds, InterruptWindowMatchesByteSequenceAndSource) {
    Port port;
    port.exchange({0x01, 0x42, 0x00, 0x00, 0x00});  // the pad acknowledges bytes 1..4
    EXPECT_EQ(error_of(R"({"cmd":"sio_irq_window","id":1})"), "missing byte_seq");
    const struct {
        const char* args;
        std::vector<uint32_t> byte_seqs;
    } cases[] = {
        {R"("byte_seq":2,"before":0,"after":0)", {2}},
        {R"("byte_seq":2,"before":1,"after":1)", {1, 2, 3}},
        {R"("byte_seq":2,"before":0,"after":0,"src":2)", {2}},
        {R"("byte_seq":2,"before":0,"after":0,"src":1)", {}},  // no card interrupt
        {R"("byte_seq":40)", {}},
    };
    // Five bytes raise only four interrupts, because the pad does not acknowledge the last one.
    // The window selects by the sequence number of the byte that caused the interrupt, and the
    // source filter then narrows it; totals stay at 4 whatever is selected.
    for (const auto& c : cases) {
        const nlohmann::json j = run(std::string(R"({"cmd":"sio_irq_window","id":2,)") + c.args + "}");
        EXPECT_EQ(j["total"], 4) << c.args;
        EXPECT_EQ(j["available"], 4) << c.args;
        EXPECT_EQ(seqs_of(j["entries"], "byte_seq"), c.byte_seqs) << c.args;
        EXPECT_EQ(j["emitted"], c.byte_seqs.size()) << c.args;
        for (const auto& e : j["entries"]) EXPECT_EQ(e["src"], "pad");
    }
    const nlohmann::json d = run(R"({"cmd":"sio_irq_dump","id":3,"count":10,"src":1})");
    // "shown" counts the interrupts looked at and "emitted" those that passed the source filter,
    // so the two may differ.
    EXPECT_EQ(d["shown"], 4);
    EXPECT_EQ(d["emitted"], 0) << "no card interrupt among the four";
}

TEST(SioCmds, CardTransactionsListTheClosedOnesThenTheLiveOne) {
    Port port;
    // A card read sends 0x81 to select, the command 0x52, two zero bytes and the sector number
    // with its high byte first, here 7. Padding to 140 bytes leaves room for the acknowledge
    // bytes, 128 bytes of data, the checksum and the end byte.
    std::vector<uint8_t> read = {0x81, 0x52, 0x00, 0x00, 0x00, 0x07};
    read.resize(140, 0x00);
    port.exchange(read);
    port.select();
    for (uint8_t b : {0x81, 0x52, 0x00}) port.send(b);  // still selected: the live one

    nlohmann::json j = run(R"({"cmd":"card_txn_dump","id":1})");
    EXPECT_EQ(j["total_closed"], 1);
    EXPECT_EQ(j["open"], 1);
    EXPECT_EQ(j["slot_filter"], -1);
    // "count" covers the closed transactions only, while "emitted" also includes the live one,
    // which is listed last.
    EXPECT_EQ(j["count"], 1);
    ASSERT_EQ(j["emitted"], 2);
    const nlohmann::json& done = j["entries"][0];
    EXPECT_EQ(done["cmd"], "0x52");
    EXPECT_EQ(done["sector"], "0x0007");
    EXPECT_EQ(done["end_reason"], "success");
    EXPECT_EQ(done["live"], false);
    EXPECT_EQ(done["bytes"], 140);
    EXPECT_EQ(done["tx"].size(), 140u);
    EXPECT_EQ(done["tx"][0], "0x81");
    // The last of the 140 bytes is the card's end byte, and 0x47 reports a good read.
    EXPECT_EQ(done["rx"][139], "0x47");
    const nlohmann::json& live = j["entries"][1];
    EXPECT_EQ(live["live"], true);
    EXPECT_EQ(live["end_reason"], "open");
    EXPECT_EQ(live["tx"].size(), live["bytes"].get<size_t>());

    j = run(R"({"cmd":"card_txn_dump","id":2,"slot":1})");
    EXPECT_EQ(j["emitted"], 0) << "both in slot 0";
    EXPECT_TRUE(j["entries"].empty());
    // Even with the count raised only to 1, two entries come back, since the live transaction is
    // added on top of the count.
    j = run(R"({"cmd":"card_txn_dump","id":3,"slot":0,"count":0})");
    EXPECT_EQ(j["count"], 1) << "count is raised to 1";
    EXPECT_EQ(j["emitted"], 2);
}

TEST(SioCmds, HandoffRingListsTheNewestEventsOldestFirst) {
    Port port;
    nlohmann::json j = run(R"({"cmd":"card_handoff","id":1})");
    EXPECT_EQ(j["armed"], 0);
    EXPECT_EQ(j["count"], 0);
    port.exchange({0x81, 0x52, 0x00});  // a card transfer arms the ring; a read cut after three bytes
    std::vector<uint8_t> read = {0x81, 0x52, 0x00, 0x00, 0x00, 0x07};
    read.resize(140, 0x00);
    port.exchange(read);
    j = run(R"({"cmd":"card_handoff","id":2,"count":1000})");
    EXPECT_EQ(j["armed"], 1);
    const uint32_t total = j["total"].get<uint32_t>();
    ASSERT_GT(total, 1u);
    EXPECT_EQ(j["count"], std::min(total, 256u));
    EXPECT_EQ(j["entries"].size(), std::min(total, 256u));
    const std::set<std::string> kinds = {"probe_abort", "b7_set", "b7_clear", "tx", "card_ack"};
    for (const auto& e : j["entries"]) EXPECT_TRUE(kinds.count(e["kind"].get<std::string>())) << e.dump();
    // With at most 256 events nothing has been overwritten, so the list is complete and the
    // aborted probes in it can be counted exactly.
    ASSERT_LE(total, 256u);
    int probes = 0;
    for (const auto& e : j["entries"]) probes += e["kind"] == "probe_abort" && e["byte"] == "0x00";
    EXPECT_EQ(probes, 1) << "the cut read, with its third byte";
    EXPECT_EQ(j["entries"][0]["kind"], "tx") << "oldest first: the probe's selection byte";
    EXPECT_EQ(j["entries"][0]["byte"], "0x81");
    j = run(R"({"cmd":"card_handoff","id":3,"count":2})");
    ASSERT_EQ(j["entries"].size(), 2u);
    // The interrupt mask is printed as "0x" and three digits.
    EXPECT_EQ(j["entries"][0]["imask"].get<std::string>().size(), 5u);
    EXPECT_EQ(run(R"({"cmd":"card_handoff","id":4,"count":-3})")["count"], 0);
}

TEST(SioCmds, PaceStateAndBurstStatsKeysInOrder) {
    Port port;
    const std::string pace = debug_request(R"({"cmd":"pace_state","id":1})");
    size_t at = 0;
    for (const char* key : {"sio_model", "sio_quantum_cycles", "timing_active", "shift_active", "shift_remaining",
                            "tx_buffered", "ack_active", "ack_remaining", "bus_owner", "bus_byte_index",
                            "tx_writes_buffered", "tx_writes_dropped_busy", "tx_writes_dropped_cross_device",
                            "tx_buffer_promoted", "tx_buffer_promoted_during_card", "pad_byte_processed_in_card_data",
                            "cross_device_pad_during_card"}) {
        // Each search starts where the last key was found, so a key that comes too early in the
        // reply is not found. The closing quote and colon are part of the search text, which keeps
        // "tx_buffer_promoted" from matching the longer "tx_buffer_promoted_during_card".
        const size_t next = pace.find(std::string("\"") + key + "\":", at);
        ASSERT_NE(next, std::string::npos) << key;
        at = next;
    }
    nlohmann::json j = nlohmann::json::parse(pace);
    EXPECT_EQ(j["sio_model"], "cycle_paced");
    EXPECT_EQ(j["sio_quantum_cycles"], 64);
    EXPECT_EQ(j["bus_owner"], "none");
    j = run(R"({"cmd":"sio_burst_stats","id":2})");
    EXPECT_EQ(j["calls"], 0);
    EXPECT_EQ(j["last_break_reason"], "n/a");
}

TEST(SioCmds, StoresToTheCardWindowsReachTheCardTrace) {
    // The addresses lie on and next to the edges of the traced windows. For example, 0x72F0 and
    // 0x72F3 are kept while 0x72EF and 0x72F4 are not, so that window ends before 0x72F4. They are
    // listed in ascending order, and 8 of the 18 are kept.
    const struct {
        uint32_t addr;
        bool kept;
    } stores[] = {
        {0x72EF, false}, {0x72F0, true},  {0x72F3, true},  {0x72F4, false}, {0x751F, false}, {0x7520, true},
        {0x7524, false}, {0x7528, true},  {0x752F, true},  {0x7530, false}, {0x9F1F, false}, {0x9F3F, true},
        {0x9F40, false}, {0xB9D0, true},  {0xB9F0, false}, {0xE027, false}, {0xE0EB, true},  {0xE0EC, false},
    };
    // A count of 0 returns the totals without entries. The trace is not cleared here, so
    // everything below is measured against this starting total.
    const uint64_t before = run(R"({"cmd":"card_trace_dump","id":1,"count":0})")["total"].get<uint64_t>();
    std::vector<uint32_t> kept;
    for (const auto& s : stores) {
        // The new value contains the address, so each entry identifies its own store: the one to
        // 0x72F0 writes 0xA00072F0.
        debug_server_trace_write_check(s.addr, 0x11111111u, 0xA0000000u | s.addr, 2);
        if (s.kept) kept.push_back(s.addr);
    }
    g_psx_render_pass_active = 1;
    debug_server_trace_write_check(0x9F20, 0, 1, 4);  // not recorded during a render pass
    // The flag is global and has to be cleared again, or later stores in this process would go
    // unrecorded.
    g_psx_render_pass_active = 0;

    nlohmann::json j = run(R"({"cmd":"card_trace_dump","id":2,"count":)" + std::to_string(kept.size()) + "}");
    EXPECT_EQ(j["total"].get<uint64_t>() - before, kept.size());
    EXPECT_EQ(j["filtered"], 0);
    ASSERT_EQ(j["entries"].size(), kept.size());
    for (size_t i = 0; i < kept.size(); ++i) {
        char phys[16];
        std::snprintf(phys, sizeof phys, "0x%05X", kept[i]);
        EXPECT_EQ(j["entries"][i]["phys"], phys) << i;
        // Numbers follow each other without gaps, so a store outside the windows uses up no
        // sequence number.
        EXPECT_EQ(j["entries"][i]["seq"].get<uint64_t>(), before + i);
    }
    EXPECT_EQ(j["entries"][0]["old"], "0x11111111");
    EXPECT_EQ(j["entries"][0]["new"], "0xA00072F0");
    EXPECT_EQ(j["entries"][0]["w"], 2);

    // Filters: hi alone from 0, lo alone to the top; a bare decimal reads like its hex text.
    const auto phys_in = [&](const std::string& args) {
        // Asks for the full ring of 65536 entries with the given filter, then keeps only those
        // from this test by dropping sequence numbers below the starting total.
        const nlohmann::json r = run(R"({"cmd":"card_trace_dump","id":3,"count":65536,)" + args + "}");
        EXPECT_EQ(r["filtered"], 1) << args;
        std::vector<std::string> out;
        for (const auto& e : r["entries"])
            if (e["seq"].get<uint64_t>() >= before) out.push_back(e["phys"]);
        return out;
    };
    EXPECT_EQ(phys_in(R"("addr_hi":"0x7524")"), (std::vector<std::string>{"0x072F0", "0x072F3", "0x07520"}));
    EXPECT_EQ(phys_in(R"("addr_lo":"0xB9D0")"), (std::vector<std::string>{"0x0B9D0", "0x0E0EB"}));
    // 47568 is 0xB9D0 in decimal, so an address given as a number and one given as hex text must
    // select the same entries.
    EXPECT_EQ(phys_in(R"("addr_lo":47568)"), phys_in(R"("addr_lo":"0xB9D0")"));
    EXPECT_EQ(phys_in(R"("addr_lo":"0x7528","addr_hi":"0x7530")"), (std::vector<std::string>{"0x07528", "0x0752F"}));

    // Here a count of 0 means no entries at all and is not raised to 1 as in some of the other
    // dumps. The upper limit is the ring size of 65536.
    j = run(R"({"cmd":"card_trace_dump","id":4,"count":0})");
    EXPECT_EQ(j["count"], 0);
    EXPECT_TRUE(j["entries"].empty());
    EXPECT_EQ(run(R"({"cmd":"card_trace_dump","id":5,"count":100000})")["count"], 65536);
}

TEST(SioCmds, CardMagicShowsPrintableBytesAndEscapesQuotes) {
    Port port;
    // Bytes from 0x20 to 0x7E are shown as characters and others as "?". Space and "~" are the two
    // ends of that range, and 0x7F is the first byte beyond it. The hex text gives the true bytes
    // in each case.
    const struct {
        uint8_t b0, b1;
        const char* magic;
        const char* hex;
    } cases[] = {
        {'M', 'C', "MC", "4D43"},
        {'"', '\\', "\"\\", "225C"},  // printable, escaped in the JSON text
        {0x00, 0x7F, "??", "007F"},
        {' ', '~', " ~", "207E"},
    };
    for (const auto& c : cases) {
        port.images[0] = c.b0, port.images[1] = c.b1;
        // The replay is ended and begun again after the image is changed, so that the card
        // reported below is one started with the new leading bytes.
        memcard_replay_end();
        ASSERT_EQ(memcard_replay_begin(port.images.data(), 3), 0);
        const nlohmann::json j = run(R"({"cmd":"mc_status","id":1})");
        EXPECT_EQ(j["slot0"]["magic"], c.magic) << c.hex;
        EXPECT_EQ(j["slot0"]["magic_hex"], c.hex);
    }
}
