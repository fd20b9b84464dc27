// The callback record handed to compiled modules: its size, its reserved and data slots, and the
// adapters that give runtime functions their slots' forms.
#include <gtest/gtest.h>

#include <cstring>

#include "psx_overlay_callbacks.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/generated_code.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/devices/pgxp.h"
#include "runtime/native/overlay_callbacks.h"

// Checks the callback record both as raw memory and as typed calls. The first test pins the
// record's size, its stability over repeated calls and the pointers held in particular slots. The
// second stores and loads guest RAM through the slots and compares several results with direct
// calls to the runtime. Modules reach the runtime by slot position, so a moved slot would
// misdirect an already built module.
TEST(OverlayCallbacks, RecordLayoutAndFixedSlots) {
    static_assert(sizeof(OverlayCallbacks) == 67 * sizeof(void*));
    const OverlayCallbacks* first = overlay_loader_callbacks();
    OverlayCallbacks copy;
    std::memcpy(&copy, first, sizeof copy);
    EXPECT_EQ(overlay_loader_callbacks(), first);  // the same record, unchanged
    EXPECT_EQ(std::memcmp(&copy, first, sizeof copy), 0);
    EXPECT_EQ(init_callbacks(), first->pgxp_hooks_table);

    void* slots[67];
    std::memcpy(slots, first, sizeof slots);
    // Slots 7 and 63 must stay null and the other indices from 0 to 66 must be filled; the
    // streamed index names the slot that breaks this.
    for (int i = 0; i < 67; ++i) {
        if (i == 7 || i == 63) EXPECT_EQ(slots[i], nullptr) << "slot " << i;
        else EXPECT_NE(slots[i], nullptr) << "slot " << i;
    }
    const void* const* pgxp = static_cast<const void* const*>(slots[43]);
    EXPECT_EQ(pgxp[0], reinterpret_cast<const void*>(&psx_pgxp_load));
    EXPECT_EQ(pgxp[1], reinterpret_cast<const void*>(&psx_pgxp_store));
    EXPECT_EQ(pgxp[2], reinterpret_cast<const void*>(&psx_pgxp_alu));
    EXPECT_EQ(pgxp[3], reinterpret_cast<const void*>(&psx_pgxp_muldiv));
    EXPECT_EQ(pgxp[4], reinterpret_cast<const void*>(&psx_pgxp_cop2));
    EXPECT_EQ(slots[62], psx_direct_memory_host_view());
    EXPECT_EQ(slots[9], &g_psx_call_bail);
    EXPECT_EQ(slots[10], &g_psx_bail_first);
    EXPECT_EQ(slots[11], &g_psx_bail_resolved);
    EXPECT_EQ(slots[46], &g_debug_last_store_pc);
    EXPECT_EQ(slots[61], static_cast<void*>(psx_hr_bus_callbacks));
    EXPECT_EQ(slots[55], reinterpret_cast<void*>(&psx_read_word));
    EXPECT_EQ(slots[58], reinterpret_cast<void*>(&psx_write_word));
}

TEST(OverlayCallbacks, NarrowAccessesKeepTheirWidth) {
    const OverlayCallbacks* cb = overlay_loader_callbacks();
    const uint32_t address = 0x80180000;  // plain RAM that nothing watches
    cb->psx_write_word(address, 0x11223344);
    cb->psx_write_half(address, 0xAABBCCDD);  // only the low 16 bits are stored
    cb->psx_write_byte(address + 3, 0x1EE);
    // Little-endian merge: 0x11223344 becomes 0x1122CCDD after the halfword store, then 0xEE22CCDD
    // once byte 0xEE lands at offset 3.
    EXPECT_EQ(psx_read_word(address), 0xEE22CCDDu);
    EXPECT_EQ(cb->psx_read_word(address), 0xEE22CCDDu);
    EXPECT_EQ(cb->psx_read_half(address + 2), 0xEE22u);
    EXPECT_EQ(cb->psx_read_byte(address + 1), 0xCCu);
    // 0x7FF and -0x800 are the ends of the signed 12-bit range; -1 is tiny as a signed operand but
    // 0xFFFFFFFF in the unsigned call.
    for (int32_t v : {0, 1, 0x7FF, -0x800, 0x100000, -1}) {
        EXPECT_EQ(cb->psx_mult_latency_s(v), psx_mult_latency_s(v)) << v;
        EXPECT_EQ(cb->psx_mult_latency_u(uint32_t(v)), psx_mult_latency_u(uint32_t(v))) << v;
    }
    EXPECT_EQ(cb->psx_game_text_native_ok(), 0);
    EXPECT_EQ(cb->psx_mod_immediate_select(64), 0);
    EXPECT_EQ(cb->psx_mod_memory_address(nullptr, 0x80010000, 0x8C820000, 0x80123456), 0x80123456u);
}
