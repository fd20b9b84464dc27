// Guest memory and registers through the debug commands: write_bulk's strict parse and its
// refusals (nothing written), reads and writes through the bus in every address form, the
// register reply, and the refusals of the run-control and save-state commands.
#include <gtest/gtest.h>

#include <string>

#include "runtime/core/memory.h"
#include "runtime/debug/debug_bulk_write.h"
#include "tests/debug/debug_fixture.h"

namespace {

// Checks guest memory and register access in two ways: by calling debug_bulk_write directly, where
// a null return means success and any other return is the error text, and by sending whole request
// lines through debug_request and comparing the reply text. Results are read back through ram,
// which goes over the guest bus, so a write counts only if the guest would see it. The fixture
// zeroes the sixteen bytes at 0x80010000 before each test, and the refusal checks depend on that
// known start. Both suites share this fixture through an alias.
class DebugGuest : public ::testing::Test {
protected:
    void SetUp() override {
        for (uint32_t i = 0; i < 16; ++i) psx_host_write_byte(0x80010000u + i, 0);
    }
    static uint8_t ram(uint32_t a) { return psx_read_byte(a); }
};

}  // namespace

using DebugBulkWrite = DebugGuest;

TEST_F(DebugBulkWrite, RefusalsNameTheFaultAndWriteNothing) {
    // Some rows sit right on a limit. Two bytes at 0x801FFFFF would put the second at 0x80200000,
    // just past the 2 MB of RAM, and 4294967296 is 2^32, one more than a 32-bit address can hold.
    // In "01zz" the first byte is valid, so the zero checks below also prove that nothing is
    // stored before the whole string has been parsed.
    struct Case {
        const char* line;
        const char* error;
    } cases[] = {
        {R"({"addr":"0x80010000"})", "missing or invalid hex string"},
        {R"({"addr":"0x80010000","hex":"a\\b"})", "missing or invalid hex string"},
        {R"({"hex":"0102"})", "missing or invalid addr"},
        {R"({"addr" "0x80010000","hex":"0102"})", "missing or invalid addr"},
        {R"({"addr":"0x80010000","hex":"abc"})", "hex must contain 1 to 1024 complete bytes"},
        {R"({"addr":"0x80010000","hex":""})", "hex must contain 1 to 1024 complete bytes"},
        {R"({"addr":"0x1F800000","hex":"0102"})", "write outside contiguous main RAM"},
        {R"({"addr":"0x801FFFFF","hex":"0102"})", "write outside contiguous main RAM"},
        {R"({"addr":"0x80010000","hex":"01zz"})", "bad hex"},
        {R"({"addr":0100,"hex":"0102"})", "bad addr"},
        {R"({"addr":"0x123456789","hex":"0102"})", "bad addr"},
        {R"({"addr":"0xg0","hex":"0102"})", "bad addr"},
        {R"({"addr":4294967296,"hex":"0102"})", "bad addr"},
        {R"({"addr":12x,"hex":"0102"})", "bad addr"},
    };
    for (const Case& c : cases) {
        const char* err = debug_bulk_write(c.line);
        ASSERT_NE(err, nullptr) << c.line;
        EXPECT_STREQ(err, c.error) << c.line;
        EXPECT_EQ(ram(0x80010000u), 0) << c.line;
        EXPECT_EQ(ram(0x80010001u), 0) << c.line;
    }
    // 2050 digits make 1025 complete bytes, one over the limit. The temporary string lives until
    // the call has returned, so its c_str() stays valid for the parse.
    EXPECT_STREQ(debug_bulk_write(std::string("{\"addr\":\"0x80010000\",\"hex\":\"" + std::string(2050, 'a') + "\"}")
                                      .c_str()),
                 "hex must contain 1 to 1024 complete bytes");
}

TEST_F(DebugBulkWrite, WritesEveryAddressFormAndReadsBackThroughTheCommands) {
    // Quoted text is read as hexadecimal even without a 0x prefix, and the digits may mix upper
    // and lower case.
    EXPECT_EQ(debug_bulk_write(R"({"addr":"80010000","hex":"DeadBeef"})"), nullptr);
    EXPECT_EQ(ram(0x80010000u), 0xDE);
    EXPECT_EQ(ram(0x80010003u), 0xEF);
    // An unquoted number is decimal. The keys may come in either order, with spaces around the
    // colons.
    EXPECT_EQ(debug_bulk_write(R"({"hex" : "0102", "addr" : 65540})"), nullptr);  // 0x10004, the KUSEG view
    EXPECT_EQ(ram(0x80010004u), 0x01);
    // The same RAM seen through the uncached KSEG1 mirror.
    EXPECT_EQ(ram(0xA0010005u), 0x02);
    // A write ending exactly at the end of RAM is accepted.
    EXPECT_EQ(debug_bulk_write(R"({"addr":"0x801FFFFF","hex":"7F"})"), nullptr);

    // The two writes above join into these six bytes. The three requests below spell the address
    // differently, yet all must give this one reply, with the address in its 0x form.
    const std::string want = "{\"id\":1,\"ok\":true,\"addr\":\"0x80010000\",\"len\":6,\"hex\":\"deadbeef0102\"}\n";
    EXPECT_EQ(debug_request(R"({"cmd":"read_ram","id":1,"addr":"0x80010000","len":6})"), want);
    EXPECT_EQ(debug_request(R"({"cmd":"dump_ram","id":1,"addr":"80010000","len":6})"), want);
    // 2147549184 is 0x80010000 in decimal.
    EXPECT_EQ(debug_request(R"({"cmd":"read_ram","id":1,"addr":2147549184,"len":6})"), want);
    // A length of 0 is raised to 1, and the reply reports the raised length.
    EXPECT_EQ(debug_request(R"({"cmd":"read_ram","id":2,"addr":"0x80010000","len":0})"),
              "{\"id\":2,\"ok\":true,\"addr\":\"0x80010000\",\"len\":1,\"hex\":\"de\"}\n");
    // This address answers with zeros, not with an error.
    EXPECT_EQ(debug_request(R"({"cmd":"read_ram","id":3,"addr":"0xC0000000","len":2})"),
              "{\"id\":3,\"ok\":true,\"addr\":\"0xC0000000\",\"len\":2,\"hex\":\"0000\"}\n");
    EXPECT_EQ(debug_request(R"({"cmd":"write_bulk","id":4,"addr":"0x80010000","hex":"zz"})"),
              "{\"id\":4,\"ok\":false,\"error\":\"bad hex\"}\n");
    // Only the low byte of val is stored: 0x1AB becomes 0xAB.
    EXPECT_EQ(debug_request(R"({"cmd":"write_ram","id":5,"addr":"0x80010008","val":"0x1AB"})"),
              "{\"id\":5,\"ok\":true}\n");
    EXPECT_EQ(ram(0x80010008u), 0xAB);
}

TEST_F(DebugGuest, WordsRegistersAndTheRefusingCommands) {
    const std::string words = debug_request(R"({"cmd":"mem_words","id":1,"addr":"0x80010000","count":1000})");
    size_t n = 0;
    // The search starts at the "words" key so that a quoted address earlier in the reply is not
    // counted. If the key is absent, the start is npos, the loop never runs and n stays 0.
    for (size_t p = words.find("\"0x", words.find("words")); p != std::string::npos; p = words.find("\"0x", p + 1)) ++n;
    EXPECT_EQ(n, 256u) << "the count is capped";
    EXPECT_EQ(debug_request(R"({"cmd":"mem_words","id":1})"), "{\"id\":1,\"ok\":false,\"error\":\"missing addr\"}\n");

    // The attached CPU is shared by the whole test binary, so it is saved here and put back once
    // the register checks are done. Those checks are EXPECTs, which carry on after a failure, so
    // the restore is reached and the server is not left with the address of a local.
    CPUState* before = debug_server_cpu();
    debug_server_set_cpu(nullptr);
    EXPECT_EQ(debug_request(R"({"cmd":"get_registers","id":2})"), "{\"id\":2,\"ok\":false,\"error\":\"no cpu\"}\n");
    // Zeroing everything else means that each value found in the reply can only come from the
    // three fields set below; the reply's pc is therefore next_pc.
    CPUState cpu{};
    cpu.gpr[31] = 0x80012345;
    cpu.next_pc = 0x80010000;
    cpu.cop0[12] = 0x40000401;
    debug_server_set_cpu(&cpu);
    const std::string regs = debug_request(R"({"cmd":"get_registers","id":2})");
    // The closing bracket in the pattern pins register 31 as the last entry of the gpr array.
    EXPECT_NE(regs.find("\"0x80012345\"],\"hi\""), std::string::npos) << regs;
    EXPECT_NE(regs.find("\"cop0_sr\":\"0x40000401\""), std::string::npos) << regs;
    EXPECT_NE(regs.find("\"pc\":\"0x80010000\"}"), std::string::npos) << regs;
    EXPECT_EQ(debug_guest_ra(), 0x80012345u);
    debug_server_set_cpu(before);

    // The turbo rows depend on their order: one switches it on, the next reads that state back,
    // and the last switches it off again for later tests. The R"x( form is needed where a reply
    // contains a parenthesis followed by a quote, which would end a plain raw string early.
    struct Case {
        const char* line;
        const char* reply;
    } cases[] = {
        {R"({"cmd":"continue","id":3})",
         R"x({"id":3,"ok":false,"error":"continue is removed (pause is removed; nothing to resume)"})x"},
        {R"({"cmd":"savestate","id":4,"op":"save"})", R"({"id":4,"ok":false,"error":"missing slot"})"},
        {R"({"cmd":"savestate","id":4,"slot":12,"op":"save"})", R"x({"id":4,"ok":false,"error":"slot 12 out of range (0..11)"})x"},
        {R"({"cmd":"savestate","id":4,"slot":1})", R"({"id":4,"ok":false,"error":"missing op"})"},
        {R"({"cmd":"savestate","id":4,"slot":1,"op":"Save"})", R"({"id":4,"ok":false,"error":"op must be save|load"})"},
        {R"({"cmd":"turbo","id":5,"enabled":true})", R"({"id":5,"ok":false,"error":"missing enabled"})"},
        {R"({"cmd":"turbo","id":5,"on":1})", R"({"id":5,"ok":true,"enabled":1})"},
        {R"({"cmd":"turbo_state","id":6})", R"({"id":6,"ok":true,"enabled":1})"},
        {R"({"cmd":"turbo","id":5,"enabled":0})", R"({"id":5,"ok":true,"enabled":0})"},
    };
    for (const Case& c : cases) EXPECT_EQ(debug_request(c.line), std::string(c.reply) + "\n") << c.line;
}
