// The module contract's plain RAM store, driven directly: the page it remembers as passing its
// value-free tests is forgotten at every call out and at a status-register write, the only ways
// those tests' inputs change under compiled code. A call out that brings interpreted code onto the
// page, or a write that isolates the cache, then sends the next store to the bus.
#include <gtest/gtest.h>

#include "psx_overlay_module.h"
#include "runtime/core/memory.h"
#include "runtime/native/overlay_callbacks.h"
#include "tests/guest/guest_machine.h"

PSX_OVERLAY_MODULE(0)

namespace {

constexpr uint32_t kData = 0x80120000;  // a data page: no code, no watch
constexpr uint32_t kPage = (kData & 0x1FFFFFu) >> 12;

class GameModuleContract : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(psx_ovl::init(overlay_loader_callbacks()), 0);
        memory_set_sr_ptr(&machine.cpu.cop0[PSX_COP0_SR]);
        psx_ovl::enter(o, &machine.cpu);
    }
    void TearDown() override {
        psx_ovl::leave(o);
        exec_page_bits()[kPage >> 5] &= ~(1u << (kPage & 31));
        memory_set_sr_ptr(nullptr);
    }
    static uint32_t* exec_page_bits() { return psx_direct_memory_host_view()->exec_page_bitmap; }

    guest_test::GuestMachine machine;
    psx_ovl::Latency lat;
    psx_ovl::Run o{lat};
};

TEST_F(GameModuleContract, StorePageMemoEndsAtACallOut) {
    ASSERT_FALSE(psx_ovl::store_word(o, kData, 1)) << "a plain store, made in place";
    ASSERT_FALSE(psx_ovl::store_word(o, kData + 4, 2)) << "the remembered page";
    // During a call out the interpreter ran code on the page: its stores must now reach the bus,
    // which drops the interpreter's records of that code.
    psx_ovl::call_host<true>(o, [](CPUState*) {
        exec_page_bits()[kPage >> 5] |= 1u << (kPage & 31);
        return 0u;
    });
    EXPECT_TRUE(psx_ovl::store_word(o, kData + 8, 3)) << "to the bus";
    EXPECT_EQ(machine.read_word(kData + 8), 3u);
}

TEST_F(GameModuleContract, StorePageMemoEndsAtAStatusWrite) {
    ASSERT_FALSE(psx_ovl::store_word(o, kData, 1));
    machine.cpu.cop0[PSX_COP0_SR] |= 1u << 16;  // the cache isolated: stores go to the cache
    psx_ovl::machine_changed(o);
    EXPECT_TRUE(psx_ovl::store_word(o, kData + 4, 5)) << "to the bus";
    machine.cpu.cop0[PSX_COP0_SR] &= ~(1u << 16);
    EXPECT_EQ(machine.read_word(kData + 4), 0u) << "the isolated store left RAM alone";
}

}  // namespace
