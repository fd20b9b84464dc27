// Memory bus: region decode, mirrors, widths and KSEG folding.
#include <gtest/gtest.h>

#include "runtime/core/memory.h"
#include "tests/memory/bus_fixture.h"

TEST_F(BusTest, RamWordIsMirroredWithTwoMegabytes) {
    psx_write_word(0x80000100, 0x12345678);
    EXPECT_EQ(psx_read_word(0x80200100), 0x12345678u);
    EXPECT_EQ(psx_read_word(0xA0600100), 0x12345678u);
    EXPECT_EQ(psx_read_word(0x00000100), 0x12345678u);
}
