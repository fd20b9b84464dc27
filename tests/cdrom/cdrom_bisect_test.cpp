// The bisect log lines of PSX_RB_CD_BISECT, in their exact format. The switch is read once per
// process, so this test has a process of its own.
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>

#include "runtime/netplay/netplay_traces.h"
#include "tests/cdrom/cdrom_fixture.h"
#include "tests/support/switches.h"

namespace cdrom_test {
namespace {

using CdromDiagnostics = CdromHarness;

// Keeps only the lines that begin with the drive's log prefix, since rfind from position 0 can
// match nowhere else. Other output on stderr does not disturb the count.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (l.rfind("vessik: rb cd-", 0) == 0) out.push_back(l);
    return out;
}

TEST_F(CdromDiagnostics, BisectAndReadStartLines) {
    // This has to come before any code that reads the switch, because the first reading holds for
    // the whole process.
    set_switch("PSX_RB_CD_BISECT", "1");
    // Outside a match the window does not cover the tick; an arming does.
    psx_netplay_cd_bisect_arm(0, 4095);
    boot_iso();
    // Capturing starts after the boot, so the first line expected is the queueing of Setloc.
    testing::internal::CaptureStderr();
    ASSERT_EQ(exchange(0x02, {0x00, 0x02, 0x10}).irq, 3);
    ASSERT_EQ(exchange(0x06).irq, 3);
    ASSERT_EQ(exchange(0x13).irq, 3);
    ASSERT_EQ(exchange(0x14, {0x01}).irq, 3);
    ASSERT_EQ(exchange(0x1A).irq, 3);
    ASSERT_EQ(next_answer().irq, 2);
    const std::vector<std::string> lines = lines_of(testing::internal::GetCapturedStderr());
    const std::string n = "\\d+";
    // A QUEUE line shows the state before the command has run, an ISSUE line its first answer and
    // a DONE line the second. At single speed the first sector is due 903,168 cycles after ReadN,
    // far later than the remaining commands need, so no INT1 falls among them.
    const std::vector<std::string> want = {
        "vessik: rb cd-cmd QUEUE sim=0 cyc=" + n + " csv=" + n +
            " cmd=02 n=3 params=00,02,10 stat=02 rn=0 resp=- irq_f=00 mode=00 reading=0 pend=0/0 pend_cmd=00 "
            "seek=00:00:00 lba=-1 rMSF=00:00:00 tracks=0 td_lba=-1 resim=0",
        "vessik: rb cd-cmd ISSUE sim=0 cyc=" + n + " csv=" + n +
            " cmd=02 n=3 params=00,02,10 stat=02 rn=1 resp=02 irq_f=03 mode=00 reading=0 pend=0/0 pend_cmd=00 "
            "seek=00:02:10 lba=10 rMSF=00:00:00 tracks=0 td_lba=-1 resim=0",
        "vessik: rb cd-cmd QUEUE .* cmd=06 n=0 params=- .*",
        "vessik: rb cd-bisect ReadN-arm cyc=" + n + " csv=" + n +
            " rd0=903168 mode=00 div=1 cmd=06 lba=10 seek=00:02:10 irq_f=00 present_d=0",
        "vessik: rb cd-cmd ISSUE .* cmd=06 n=0 params=- stat=42 rn=1 resp=42 irq_f=03 mode=00 reading=1 .*",
        "vessik: rb cd-cmd QUEUE .* cmd=13 .*",
        "vessik: rb cd-cmd ISSUE .* cmd=13 .* resp=42,01,01 .* tracks=1 td_lba=-1 resim=0",
        "vessik: rb cd-cmd QUEUE .* cmd=14 n=1 params=01 .* tracks=0 td_lba=0 resim=0",
        "vessik: rb cd-cmd ISSUE .* cmd=14 .* resp=42,00,02 .*",
        "vessik: rb cd-cmd QUEUE .* cmd=1a .*",
        "vessik: rb cd-cmd ISSUE .* cmd=1a .* pend=1/33868 pend_cmd=1a .*",
        "vessik: rb cd-cmd DONE .* cmd=1a n=0 params=- stat=42 rn=8 resp=42,00,20,00,53,43,45,41 irq_f=02 .*",
    };
    // The count must match before the loop indexes both lists. regex_match compares whole lines,
    // so patterns that check only some fields need the .* at their ends.
    ASSERT_EQ(lines.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_TRUE(std::regex_match(lines[i], std::regex(want[i]))) << lines[i];
}

}  // namespace
}  // namespace cdrom_test
