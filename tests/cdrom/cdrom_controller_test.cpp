// The CD-ROM controller as the guest sees it: the register map, the command queue's timing on the
// real clock, the interrupt protocol, and every command's first and second answers and errors.
#include <string>

#include "tests/cdrom/cdrom_fixture.h"

namespace cdrom_test {
namespace {

using CdromController = CdromHarness;

TEST_F(CdromController, RegisterMapAfterReset) {
    boot_iso();
    // The low two bits repeat the selected index, so the same FIFO state reads 0x1B once index 3
    // is chosen.
    EXPECT_EQ(read(kStatus), 0x18) << "index 0, parameter FIFO empty and not full";
    // The upper three bits of the flag read as ones, so 0xE0 means no interrupt and 0xE3 means
    // INT3.
    EXPECT_EQ(flag(), 0xE0);
    index(0);
    EXPECT_EQ(read(kReg3), 0x1F) << "interrupt enable";
    EXPECT_EQ(read(kReg1), 0) << "empty answer FIFO";
    EXPECT_EQ(read(kReg2), 0) << "empty data FIFO";
    index(3);
    EXPECT_EQ(read(kStatus), 0x1B);
    EXPECT_EQ(cdrom_has_disc(), 1);
    boot(nullptr);
    EXPECT_EQ(cdrom_has_disc(), 0);
}

TEST_F(CdromController, GetstatBusyThenAnswerFiveThousandCyclesAfterIssue) {
    boot_iso();
    const uint64_t written = command(0x01);
    // One cycle short of the 22,315 that a command without parameters waits in the queue. With the
    // 5,000 after the issue, the interrupt comes 27,315 cycles after the write.
    run(22314);
    EXPECT_TRUE(read(kStatus) & 0x80) << "busy until the command issues";
    run(1);
    EXPECT_FALSE(read(kStatus) & 0x80);
    EXPECT_EQ(flag(), 0xE3) << "INT3 posted at the issue";
    EXPECT_TRUE(rises().empty()) << "the interrupt controller sees it 5000 cycles later";
    EXPECT_EQ(run_to_rise(), issue_cycle(written, 0) + 5000);
    EXPECT_EQ(answer(), (Bytes{0x02}));
}

TEST_F(CdromController, ParametersLengthenTheQueueDelay) {
    boot_iso();
    const uint64_t written = command(0x02, {0x00, 0x02, 0x00});
    EXPECT_EQ(run_to_rise(), issue_cycle(written, 3) + 5000);
    // Each parameter adds 1,815 cycles: 22,315 + 3 x 1,815 = 27,760 for Setloc.
    EXPECT_EQ(issue_cycle(written, 3) - written, 22315u + 3 * 1815);
    EXPECT_EQ(cdrom_get_setloc_lba(), 0);
}

TEST_F(CdromController, CommandWaitsFiveThousandCyclesAfterTheAcknowledge) {
    boot_iso();
    command(0x01);
    ASSERT_NE(run_to_rise(), 0u);
    command(0x01);  // written while INT3 is unacknowledged
    // 200,000 cycles are far more than the queue delay, so only the pending INT3 can still be
    // holding the command back.
    run(200000);
    EXPECT_TRUE(read(kStatus) & 0x80) << "nothing issues while an interrupt is pending";
    psx_devices_mmio_sync();
    const uint64_t acked = now();
    ack();
    const uint64_t rose = run_to_rise();
    EXPECT_EQ(rose, acked + 5000 + 5000) << "issued 5000 cycles after the acknowledge, raised 5000 later";
}

TEST_F(CdromController, AcknowledgeClearsFlagBitsAndParameterFifo) {
    boot_iso();
    command(0x01);
    ASSERT_NE(run_to_rise(), 0u);
    index(1);
    // Bits written as one are cleared, so the flag can be taken down piece by piece and the drive
    // still counts the rest as pending.
    write(kReg3, 0x01);  // INT3 is 0b011: clearing bit 0 leaves 2
    EXPECT_EQ(read(kReg3), 0xE2);
    index(0);
    for (uint8_t p : {1, 2, 3}) write(kReg2, p);
    EXPECT_FALSE(read(kStatus) & 0x08);
    index(1);
    // Bit 6 empties the parameter FIFO and touches no interrupt bit, which the unchanged 0xE2
    // shows.
    write(kReg3, 0x40);
    EXPECT_EQ(read(kReg3), 0xE2) << "the parameter clear leaves the flag";
    index(0);
    EXPECT_TRUE(read(kStatus) & 0x08) << "parameter FIFO empty";
}

TEST_F(CdromController, FifosNeverPassSixteenBytes) {
    boot_iso();
    // The FIFO keeps the first sixteen bytes, 0 to 15, and drops the rest. The Test command below
    // therefore finds 0x00 as its sub-function; if later bytes had pushed out earlier ones, it
    // would find 24.
    for (int i = 0; i < 40; ++i) write(kReg2, uint8_t(i));
    EXPECT_EQ(read(kStatus) & 0x18, 0) << "not empty, full";
    CdromDebugSnapshot s;
    cdrom_debug_snapshot(&s);
    EXPECT_EQ(s.param_count, 16);
    command(0x19, {});  // Test with 16 leftover parameters: sub-function 0x00 answers stat
    CdromDebugSnapshot q;
    cdrom_debug_snapshot(&q);
    EXPECT_EQ(q.queued_count, 16);
    const Answer a = next_answer();
    EXPECT_EQ(a.irq, 3);
    EXPECT_EQ(a.bytes, (Bytes{0x02}));
    // Reads past the answer give 0 and never move past the FIFO.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(read(kReg1), 0);
}

TEST_F(CdromController, GarbageRegisterWritesStayInBounds) {
    boot_iso();
    // The sequence starts from a fixed value and wraps in unsigned arithmetic, so each run makes
    // the same writes and a failure can be repeated.
    uint32_t x = 0x12345678;
    for (int i = 0; i < 20000; ++i) {
        x = x * 1103515245u + 12345u;
        write(0x1F801800 + ((x >> 8) & 3), uint8_t(x >> 16));
        // Every 64 writes the clock runs 30,000 cycles, longer than the 22,315 of a command
        // without parameters, so the garbage commands also get to execute.
        if ((i & 63) == 0) run(30000);
        (void)read(0x1F801800 + ((x >> 4) & 3));
    }
    CdromDebugSnapshot s;
    cdrom_debug_snapshot(&s);
    EXPECT_LE(s.param_count, 16);
    EXPECT_LE(s.response_count, 16);
    EXPECT_LE(s.response_read, s.response_count);
    // 2340 bytes is a raw sector of 2352 without its 12 sync bytes, the largest amount a sector
    // puts into the data FIFO.
    EXPECT_LE(s.fifo_pos, 2340);
}

// Every command's answers. `setup` runs first, each command answered and acknowledged in turn.
struct Step {
    uint8_t cmd;
    std::vector<uint8_t> params;
};
// Each case boots afresh, with the ISO or without a disc, so no state passes from one case to the
// next except through `setup`.
struct CommandCase {
    const char* name;
    bool disc;
    std::vector<Step> setup;
    Step step;
    uint8_t first_irq;
    Bytes first;
    uint8_t second_irq;  // 0: none follows
    Bytes second;
};

TEST_F(CdromController, EveryCommandsAnswers) {
    // In the answers, 0x02 is the motor and 0x10 the open shell; bit 0 is added for an error, and
    // most errors put a reason byte behind it. Setloc with second 60 thus gives 0x03, 0x10.
    const uint8_t rd = 0x02, nd = 0x10;  // stat with a disc, without
    const std::vector<CommandCase> cases = {
        {"Getstat", true, {}, {0x01, {}}, 3, {rd}, 0, {}},
        {"Getstat without disc", false, {}, {0x01, {}}, 3, {nd}, 0, {}},
        {"Setloc", true, {}, {0x02, {0x00, 0x02, 0x00}}, 3, {rd}, 0, {}},
        {"Setloc second 60", true, {}, {0x02, {0x00, 0x60, 0x00}}, 5, {rd | 1, 0x10}, 0, {}},
        {"Setloc nibble above 9", true, {}, {0x02, {0x0A, 0x02, 0x00}}, 5, {rd | 1, 0x10}, 0, {}},
        {"Setloc sector 75", true, {}, {0x02, {0x00, 0x02, 0x75}}, 5, {rd | 1, 0x10}, 0, {}},
        {"Setloc two parameters", true, {}, {0x02, {0x00, 0x60}}, 3, {rd}, 0, {}},
        {"Play without disc", false, {}, {0x03, {}}, 5, {nd | 1}, 0, {}},
        {"Play data track", true, {}, {0x03, {0x01}}, 5, {rd | 1, 0x10}, 0, {}},
        {"Play track past the end", true, {}, {0x03, {0x05}}, 5, {rd | 1, 0x10}, 0, {}},
        {"Play at the position", true, {}, {0x03, {}}, 3, {0x82}, 0, {}},
        {"ReadN without disc", false, {}, {0x06, {}}, 5, {nd | 1}, 0, {}},
        {"MotorOn with the motor on", true, {}, {0x07, {}}, 5, {rd | 1, 0x20}, 0, {}},
        {"MotorOn after Stop", true, {{0x08, {}}}, {0x07, {}}, 3, {0x00}, 2, {0x02}},
        {"MotorOn twice", false, {{0x07, {}}}, {0x07, {}}, 5, {0x13, 0x20}, 0, {}},
        {"Stop", true, {}, {0x08, {}}, 3, {0x02}, 2, {0x00}},
        {"Pause idle", true, {}, {0x09, {}}, 3, {0x02}, 2, {0x02}},
        {"Init", true, {}, {0x0A, {}}, 3, {0x02}, 2, {0x02}},
        {"Init without disc", false, {}, {0x0A, {}}, 3, {0x10}, 2, {0x10}},
        {"Mute", true, {}, {0x0B, {}}, 3, {rd}, 0, {}},
        {"Demute", true, {}, {0x0C, {}}, 3, {rd}, 0, {}},
        {"Setfilter", true, {}, {0x0D, {0x01, 0x02}}, 3, {rd}, 0, {}},
        {"Getparam", true, {{0x0E, {0x80}}, {0x0D, {0x05, 0x06}}}, {0x0F, {}}, 3, {rd, 0x80, 0x00, 0x05, 0x06}, 0, {}},
        {"Setmode one parameter short", true, {{0x0E, {0x80}}, {0x0E, {}}}, {0x0F, {}}, 3, {rd, 0x80, 0, 0, 0}, 0, {}},
        {"GetlocL without a header", true, {}, {0x10, {}}, 5, {rd | 1, 0x80}, 0, {}},
        {"GetlocP", true, {{0x02, {0x00, 0x02, 0x10}}, {0x15, {}}}, {0x11, {}}, 3,
         {0x01, 0x01, 0x00, 0x00, 0x10, 0x00, 0x02, 0x10}, 0, {}},
        {"GetlocP at 00:00:00 clamps at 0", true, {}, {0x11, {}}, 3, {0x01, 0x01, 0, 0, 0, 0, 0, 0}, 0, {}},
        {"GetTN", true, {}, {0x13, {}}, 3, {rd, 0x01, 0x01}, 0, {}},
        {"GetTN without image", false, {}, {0x13, {}}, 3, {nd, 0x01, 0x01}, 0, {}},
        {"GetTD track 1", true, {}, {0x14, {0x01}}, 3, {rd, 0x00, 0x02}, 0, {}},
        {"GetTD without image", false, {}, {0x14, {0x00}}, 5, {nd | 1, 0x80}, 0, {}},
        {"SeekL without disc", false, {}, {0x15, {}}, 5, {nd | 5}, 0, {}},
        {"SeekL", true, {{0x02, {0x00, 0x02, 0x10}}}, {0x15, {}}, 3, {0x42}, 2, {0x22}},
        {"SeekP", true, {{0x02, {0x00, 0x02, 0x10}}}, {0x16, {}}, 3, {0x42}, 2, {0x22}},
        {"Test 0x20", true, {}, {0x19, {0x20}}, 3, {0x94, 0x09, 0x19, 0xC0}, 0, {}},
        {"Test 0x05", true, {}, {0x19, {0x05}}, 3, {0x00, 0x00}, 0, {}},
        {"Test other", true, {}, {0x19, {0x04}}, 3, {rd}, 0, {}},
        {"GetID", true, {}, {0x1A, {}}, 3, {rd}, 2, {rd, 0x00, 0x20, 0x00, 'S', 'C', 'E', 'A'}},
        {"GetID without disc", false, {}, {0x1A, {}}, 3, {nd}, 5, {nd | 0x08, 0x80}},
        {"ReadTOC", true, {}, {0x1E, {}}, 3, {rd}, 2, {rd}},
        {"0x1C", true, {}, {0x1C, {}}, 5, {rd | 1}, 0, {}},
        {"0x00", true, {}, {0x00, {}}, 5, {rd | 1}, 0, {}},
        {"0x12", false, {}, {0x12, {}}, 5, {nd | 1}, 0, {}},
        {"0xFF", true, {}, {0xFF, {}}, 5, {rd | 1}, 0, {}},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.disc) {
            boot_iso();
        } else {
            boot(nullptr);
        }
        for (const Step& s : c.setup) {
            index(0);
            // The parameters go in before the command, because writing the command takes whatever
            // the FIFO holds at that moment.
            for (uint8_t p : s.params) write(kReg2, p);
            write(kReg1, s.cmd);
            ASSERT_NE(next_answer().irq, 0);
            CdromDebugSnapshot snap;
            cdrom_debug_snapshot(&snap);
            // A second answer still due is waited for here. Otherwise the next command would
            // cancel it, and MotorOn after Stop, for example, would not start from a finished
            // Stop.
            if (snap.pending_active) {
                ASSERT_NE(next_answer().irq, 0);
            }
        }
        index(0);
        for (uint8_t p : c.step.params) write(kReg2, p);
        write(kReg1, c.step.cmd);
        const Answer first = next_answer();
        EXPECT_EQ(first.irq, c.first_irq);
        EXPECT_EQ(first.bytes, c.first);
        // ReadTOC answers 30,000,000 cycles after its issue, so an expected answer gets
        // 40,000,000. Where none is expected, a timeout gives interrupt 0 and no bytes, which
        // matches the empty fields of the case.
        const Answer second = next_answer(c.second_irq ? 40'000'000 : 3'000'000);
        EXPECT_EQ(second.irq, c.second_irq);
        EXPECT_EQ(second.bytes, c.second);
    }
}

TEST_F(CdromController, SetlocTwoParametersChangesNothing) {
    boot_iso();
    ASSERT_EQ(exchange(0x02, {0x00, 0x60}).irq, 3);
    // -1 means that no position has been set. Two parameters are answered with INT3 but neither
    // checked nor stored, so even the invalid second 60 passes.
    EXPECT_EQ(cdrom_get_setloc_lba(), -1);
    const uint64_t generation = cdrom_get_stream_generation();
    ASSERT_EQ(exchange(0x02, {0x00, 0x60, 0x00}).irq, 5);
    EXPECT_EQ(cdrom_get_setloc_lba(), -1);
    EXPECT_EQ(cdrom_get_stream_generation(), generation);
    ASSERT_EQ(exchange(0x02, {0x01, 0x00, 0x00}).irq, 3);
    // 01:00:00 is 60 x 75 = 4,500 sectors, less the 150 before LBA 0. Only this accepted Setloc
    // moves the stream generation.
    EXPECT_EQ(cdrom_get_setloc_lba(), 4500 - 150);
    EXPECT_EQ(cdrom_get_stream_generation(), generation + 1);
}

// Second answers arrive their delay after the command issues (raised 5000 cycles later still), the
// delay also showing in the debug record right after the issue.
TEST_F(CdromController, SecondAnswerDelays) {
    struct Case {
        const char* name;
        bool disc;
        uint8_t cmd;
        int divisor;
        int rate;
        uint64_t delay;
    };
    // The divisor shortens the motor delays, 30,000 / 4 = 7,500 for MotorOn, but not below 500:
    // 30,000 / 100 would be 300. Divisor 0 uses the instant rate instead, 564,480 / 32 = 17,640.
    const Case cases[] = {
        {"GetID", true, 0x1A, 1, 32, 33868},
        {"Init", true, 0x0A, 1, 32, 131072},
        {"ReadTOC", true, 0x1E, 1, 32, 30000000},
        {"Stop", true, 0x08, 1, 32, 30000},
        {"Stop at divisor 2", true, 0x08, 2, 32, 15000},
        {"Stop at divisor 100", true, 0x08, 100, 32, 500},
        {"Stop instant", true, 0x08, 0, 32, 564480 / 32},
        {"MotorOn", false, 0x07, 1, 32, 30000},
        {"MotorOn at divisor 4", false, 0x07, 4, 32, 7500},
        {"Pause idle", true, 0x09, 1, 32, 5000},
        {"GetID ignores the divisor", true, 0x1A, 8, 32, 33868},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.disc) {
            boot_iso();
        } else {
            boot(nullptr);
        }
        cdrom_set_speed(c.divisor);
        cdrom_set_instant_rate(c.rate);
        const uint64_t issued = issue_cycle(command(c.cmd), 0);
        const Answer first = next_answer();
        ASSERT_EQ(first.rose, issued + 5000);
        const Answer second = next_answer();
        EXPECT_EQ(second.irq, c.cmd == 0x1A && !c.disc ? 5 : 2);
        // An answer due before the first was acknowledged comes at the acknowledge.
        EXPECT_EQ(second.rose, std::max(issued + c.delay, first.acked) + 5000);
    }
}

TEST_F(CdromController, PauseWhileReadingAtLba1000) {
    boot_iso();
    ASSERT_EQ(exchange(0x02, {0x00, 0x15, 0x25}).irq, 3);  // 00:15:25 = LBA 1000
    ASSERT_EQ(exchange(0x06).irq, 3);
    const uint64_t issued = issue_cycle(command(0x09), 0);
    const Answer first = next_answer();
    EXPECT_EQ(first.irq, 3);
    EXPECT_EQ(first.bytes, (Bytes{0x02})) << "reading and seeking bits cleared";
    const Answer second = next_answer();
    EXPECT_EQ(second.irq, 2);
    EXPECT_EQ(second.rose, issued + 2268098 + 5000);
    // Works the expected delay out in integer steps: 1000 x 42,596 / 4500 gives 9,465, plus
    // 1,124,584 gives 1,134,049, and single speed doubles that to 2,268,098.
    EXPECT_EQ(2 * (1124584 + 1000 * 42596 / 4500), 2268098);
    // Double speed halves it.
    ASSERT_EQ(exchange(0x0E, {0x80}).irq, 3);
    ASSERT_EQ(exchange(0x02, {0x00, 0x15, 0x25}).irq, 3);
    ASSERT_EQ(exchange(0x06).irq, 3);
    const uint64_t again = issue_cycle(command(0x09), 0);
    ASSERT_EQ(next_answer().irq, 3);
    EXPECT_EQ(next_answer().rose, again + 1134049 + 5000);
}

TEST_F(CdromController, NewCommandCancelsTheArmedSecondAnswer) {
    boot_iso();
    ASSERT_EQ(exchange(0x1A).irq, 3);  // GetID: INT2 33868 cycles after its issue
    // Getstat issues roughly 27,300 cycles after GetID did, 5,000 to the interrupt and 22,315 in
    // the queue, so the INT2 due at 33,868 is still outstanding.
    ASSERT_EQ(exchange(0x01).irq, 3);  // Getstat issues before then
    EXPECT_EQ(run_to_rise(5'000'000), 0u) << "no INT2 follows";
    const CdromTraceRecord* t = nullptr;
    const uint64_t n = cdrom_debug_get_trace(&t);
    bool cancelled = false;
    // The cancelling leaves an 'X' record with the number of the command whose second answer was
    // dropped.
    for (uint64_t i = 0; i < n; ++i) cancelled |= t[i].kind == 'X' && t[i].value == 0x1A;
    EXPECT_TRUE(cancelled);
}

TEST_F(CdromController, GetstatShowsTheShellWithoutADisc) {
    boot(nullptr);
    EXPECT_EQ(exchange(0x01).bytes, (Bytes{0x10}));
    EXPECT_EQ(exchange(0x06).bytes, (Bytes{0x11})) << "ReadN: INT5 [stat|1]";
}

TEST_F(CdromController, MaskedInterruptWaitsForTheEnable) {
    boot_iso();
    index(1);
    write(kReg2, 0x00);  // enable nothing
    index(0);
    const uint64_t issued = issue_cycle(command(0x01), 0);
    // The answer would normally arrive 27,315 cycles after the write, so a silent 200,000 shows
    // that the mask holds it back. The flag still shows INT3, as masking stops only the signal.
    EXPECT_EQ(run_to_rise(200000), 0u);
    EXPECT_EQ(flag(), 0xE3);
    EXPECT_EQ(cdrom_cycles_to_irq(0xFFFFFFFF), kNone) << "a masked answer announces nothing";
    const CdromTraceRecord* t = nullptr;
    const uint64_t n = cdrom_debug_get_trace(&t);
    int refusals = 0;
    for (uint64_t i = 0; i < n; ++i) refusals += t[i].kind == 'f';
    // The drive may look at the masked answer many times while the clock runs, but only the first
    // refusal goes into the trace.
    EXPECT_EQ(refusals, 1) << "one refusal traced for the answer";
    index(1);
    write(kReg2, 0x1F);
    index(0);
    const uint64_t enabled_at = now();
    EXPECT_GT(enabled_at, issued + 5000);
    const uint64_t rose = run_to_rise(10000);
    // The answer became due long ago, so it must not appear before the enable, and it needs no
    // further 5,000 cycles after it.
    EXPECT_GE(rose, enabled_at);
    EXPECT_LE(rose, enabled_at + 1) << "raised at the first catch-up once enabled";
}

TEST_F(CdromController, DeadlinesNeedTheCdromLine) {
    boot_iso();
    command(0x01);
    // Bit 2 of the mask is the CD-ROM's interrupt line. With that bit clear, no drive event can
    // interrupt the CPU, so no deadline is given.
    EXPECT_EQ(cdrom_cycles_to_irq(0xFFFFFFFF & ~4u), kNone);
    // The deadline is the issue of the queued command, 22,315 cycles away, and not its interrupt
    // 5,000 cycles later, so a caller has to ask again after the issue.
    EXPECT_EQ(cdrom_cycles_to_irq(4), 22315u);
    EXPECT_EQ(cdrom_cycles_to_internal_event(), 22315u);
}

}  // namespace
}  // namespace cdrom_test
