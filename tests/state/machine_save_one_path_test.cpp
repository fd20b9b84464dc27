// The one memory-to-memory save of the machine: rewind, netplay rollback, the save-state poll's
// fallback image and the render pass take and put back the machine through machine_save.h and no
// other route. Read twice: from the built archives (what each caller's object calls: the one path,
// and none of the routes around it), and on the real machine running state_churn (each caller's
// save counted by the path, its bytes the image's own, a pass put back whole).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "libs/netplay/hvbe_snap_ring.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_icache.h"
#include "runtime/devices/timers.h"
#include "runtime/gpu/dma.h"
#include "runtime/gpu/gl/render_pass.h"
#include "runtime/netplay/netplay_snap.h"
#include "runtime/state/machine_image.h"
#include "runtime/state/machine_save.h"
#include "runtime/state/rewind.h"
#include "tests/state/churn_machine.h"

namespace {

// ---- From the archives ---------------------------------------------------------------------------

// The undefined symbols of each member of an archive.
std::map<std::string, std::set<std::string>> used_by_member(const std::string& archive) {
    std::map<std::string, std::set<std::string>> members;
    const std::string command = "nm -g -P '" + archive + "' 2>/dev/null";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return members;
    std::string member;
    char buf[8192];
    while (std::fgets(buf, sizeof buf, pipe) != nullptr) {
        std::istringstream row(buf);
        std::string symbol, kind;
        if (!(row >> symbol)) continue;
        // "archive[member.o]:" opens a member's symbols. A thin archive (the checker builds make
        // them) names each member by its path: the file name is what the callers match.
        if (symbol.size() > 2 && symbol.compare(symbol.size() - 2, 2, "]:") == 0) {
            member = symbol.substr(symbol.find('[') + 1);
            member = member.substr(0, member.find(']'));
            member = member.substr(member.rfind('/') + 1);
            continue;
        }
        if (row >> kind && kind == "U") members[member].insert(symbol);
    }
    pclose(pipe);
    return members;
}

// Routes around the one path: the image's own writers and loaders and its internals, filing a
// capture in a ring by hand, a device's section or the precision checkpoint put back directly.
const char* const kOtherRoutes[] = {
    "boot_state_capture_raw",
    "boot_state_save_buffer_raw",
    "boot_state_save_buffer",
    "boot_state_load_buffer",
    "boot_state_load_buffer_quiet",
    "boot_state_load_buffer_checked",
    "hvbe_snap_ring_capture",
    "dma_snapshot_read",
    "timers_snapshot_read",
    "timers_set_snapshot",
    "interrupts_snapshot_read",
    "psx_icache_snapshot_read",
    "psx_icache_restore_tags",
    "gte_precision_checkpoint_begin",
    "gte_precision_checkpoint_rollback",
    "pgxp_checkpoint_begin",
    "pgxp_checkpoint_rollback",
    "psx_kernel_bless_note_range",
    "dirty_ram_exec_pages_changed",
};
// Every symbol of the image's internal namespace (machine_image::), mangled.
constexpr const char kImageInternals[] = "_ZN13machine_image";

struct Caller {
    const char* what;
    const char* archive;
    const char* member_prefix;  // every member whose name starts so
    std::vector<std::string> through;  // what the callers together call of the one path
    std::vector<std::string> also_allowed;  // routes this caller takes for other purposes
};

TEST(MachineSaveOnePath, CallersReachOnlyTheOnePath) {
    const Caller callers[] = {
        {"rewind", STATE_ARCHIVE, "rewind.cpp",
         {"psx_capture_ring_save", "machine_save_take", "machine_save_restore", "machine_save_restore_image"}, {}},
        // A save-state file or blob the player loads, and a replay's compressed anchor image, are no
        // machine saves, but the load's fallback is.
        {"the save-state poll", STATE_ARCHIVE, "savestate_requests.cpp", {"machine_save_take", "machine_save_restore"},
         {"boot_state_load_buffer_checked", "boot_state_save_buffer"}},
        {"rollback snapshots", NETPLAY_ARCHIVE, "netplay_snap.cpp",
         {"psx_capture_ring_save", "machine_save_restore_image"}, {}},
        {"the rollback controller", NETPLAY_ARCHIVE, "psx_netplay_rb", {"machine_save_restore_image"}, {}},
        {"the determinism self-check", NETPLAY_ARCHIVE, "psx_selfcheck.cpp",
         {"machine_save_take", "machine_save_restore"}, {}},
        {"the render pass", GPU_ARCHIVE, "render_pass.cpp",
         {"machine_save_take", "machine_save_restore", "machine_save_renew", "machine_save_reusable"}, {}},
    };
    std::map<std::string, std::map<std::string, std::set<std::string>>> archives;
    for (const Caller& c : callers) {
        if (!archives.count(c.archive)) archives[c.archive] = used_by_member(c.archive);
        std::set<std::string> used;
        int members = 0;
        for (const auto& [member, symbols] : archives[c.archive]) {
            if (member.rfind(c.member_prefix, 0) != 0) continue;
            ++members;
            for (const char* route : kOtherRoutes) {
                bool allowed = false;
                for (const std::string& a : c.also_allowed) allowed |= a == route;
                EXPECT_TRUE(allowed || symbols.count(route) == 0)
                    << c.what << " (" << member << ") saves or restores the machine through " << route;
            }
            for (const std::string& s : symbols)
                EXPECT_NE(s.rfind(kImageInternals, 0), 0u)
                    << c.what << " (" << member << ") reaches into the image's internals: " << s;
            used.insert(symbols.begin(), symbols.end());
        }
        ASSERT_GT(members, 0) << c.what << ": no member " << c.member_prefix << " in " << c.archive;
        for (const std::string& s : c.through) EXPECT_EQ(used.count(s), 1u) << c.what << " does not call " << s;
    }
}

// ---- On the real machine ---------------------------------------------------------------------------

using churn_machine::ChurnMachine;

ChurnMachine& machine() {
    static ChurnMachine m;
    static const bool started = [] {
        if (!m.start(GUEST_STATE_CHURN_BIN)) return false;
        m.run(30, 0xFFFF);
        return true;
    }();
    EXPECT_TRUE(started);
    return m;
}

MachineSaveCounts counts() {
    MachineSaveCounts c{};
    machine_save_counts(&c);
    return c;
}

// A whole save is the raw image, byte for byte: what rings and peers hold keeps its layout.
TEST(MachineSaveOnePath, AWholeSaveIsTheRawImage) {
    ChurnMachine& m = machine();
    uint8_t* raw = nullptr;
    size_t raw_length = 0;
    ASSERT_EQ(boot_state_save_buffer_raw(&m.cpu(), churn_machine::kBios, churn_machine::kEntry, &raw, &raw_length), 1);
    MachineSave save{};
    ASSERT_EQ(machine_save_take(&save, &m.cpu(), churn_machine::kBios, churn_machine::kEntry, kMachineSaveWhole), 1);
    ASSERT_EQ(save.length, raw_length);
    EXPECT_EQ(std::memcmp(save.data, raw, raw_length), 0);
    std::free(raw);
    machine_save_release(&save);
}

// Each caller's save and put-back is counted by the path, in its scope.
TEST(MachineSaveOnePath, EveryCallerSavesThroughIt) {
    ChurnMachine& m = machine();
    struct Case {
        const char* what;
        uint32_t scope;
        bool (*save_and_restore)(CPUState* cpu);
    };
    const Case cases[] = {
        {"rollback snapshot ring", kMachineSaveWhole,
         [](CPUState* cpu) {
             HvbeSnapRing* ring = hvbe_snap_ring_create(4);
             const bool ok = netplay_snap_ring_save(ring, 7, cpu, churn_machine::kBios, churn_machine::kEntry) &&
                             netplay_snap_ring_load(ring, 7, cpu, churn_machine::kBios, churn_machine::kEntry);
             hvbe_snap_ring_destroy(ring);
             return ok;
         }},
        {"render pass checkpoint", kMachineSavePass,
         [](CPUState* cpu) {
             const char* resource = nullptr;
             if (!render_pass_checkpoint_save(cpu, &resource)) return false;
             render_pass_checkpoint_restore(cpu);
             return true;
         }},
    };
    for (const Case& c : cases) {
        const MachineSaveCounts before = counts();
        ASSERT_TRUE(c.save_and_restore(&m.cpu())) << c.what;
        const MachineSaveCounts after = counts();
        EXPECT_EQ(after.takes[c.scope], before.takes[c.scope] + 1) << c.what;
        EXPECT_EQ(after.restores[c.scope], before.restores[c.scope] + 1) << c.what;
    }

    // Rewind: a capture at the safe point, then a load of it with the rollback image taken first.
    static MachineImageHost host;
    const MachineImageHost* real = machine_image_host();
    host = *real;
    host.save_states.resume_at = [](uint32_t) {};  // the guest does not go on here
    machine_image_set_host(&host);
    psx_rewind_reset();
    psx_rewind_set_enabled(1);
    psx_rewind_set_interval(1);
    psx_rewind_set_depth(50);
    psx_rewind_configure(churn_machine::kBios, churn_machine::kEntry);
    MachineSaveCounts before = counts();
    psx_rewind_note_frame();
    psx_rewind_poll(&m.cpu(), churn_machine::kEntry);
    EXPECT_EQ(psx_rewind_snap_count(), 1u);
    EXPECT_EQ(counts().takes[kMachineSaveWhole], before.takes[kMachineSaveWhole] + 1) << "rewind capture";
    before = counts();
    psx_rewind_toggle();
    ASSERT_EQ(psx_rewind_accept(), 1);
    psx_rewind_poll(&m.cpu(), churn_machine::kEntry);
    EXPECT_EQ(counts().takes[kMachineSaveWhole], before.takes[kMachineSaveWhole] + 1) << "rewind's rollback image";
    EXPECT_EQ(counts().restores[kMachineSaveWhole], before.restores[kMachineSaveWhole] + 1) << "rewind load";
    psx_rewind_reset();
    machine_image_set_host(real);
}

// A pass save puts back every device a span reaches, RAM and the scratchpad, the context whole, and
// opens and rolls back the precision checkpoint; it can be put back a second time.
int s_precision_depth = 0, s_precision_rollbacks = 0;
TEST(MachineSaveOnePath, APassSavePutsBackWhatASpanChanges) {
    ChurnMachine& m = machine();
    static MachineImageHost host;
    const MachineImageHost* real = machine_image_host();
    host = *real;
    host.precision_checkpoint_begin = [] { ++s_precision_depth; };
    host.precision_checkpoint_rollback = [] {
        --s_precision_depth;
        ++s_precision_rollbacks;
    };
    machine_image_set_host(&host);
    struct Change {
        const char* what;
        void (*apply)(CPUState*);
    };
    const Change changes[] = {
        {"RAM", [](CPUState*) { g_psx_ram[0x1234] ^= 0xFF; }},
        {"scratchpad", [](CPUState*) { memory_get_scratchpad_ptr()[5] ^= 0xFF; }},
        {"DMA control", [](CPUState*) { psx_write_word(0x1F8010F0, 0x0BADF00D); }},
        {"root counter", [](CPUState*) { timers_write(0x1F801118, 0x1234); }},
        {"interrupt mask", [](CPUState*) { i_mask ^= 0x7FF; }},
        {"instruction-cache tag", [](CPUState*) { g_psx_icache_tv[7] ^= 0x10; }},
        {"register", [](CPUState* c) { c->gpr[9] ^= 0x5A5A; }},
    };
    auto image = [&] {
        uint8_t* data = nullptr;
        size_t length = 0;
        EXPECT_EQ(boot_state_save_buffer_raw(&m.cpu(), churn_machine::kBios, churn_machine::kEntry, &data, &length), 1);
        std::vector<uint8_t> v(data, data + length);
        std::free(data);
        return v;
    };
    MachineSave save{};
    for (const Change& c : changes) {
        const std::vector<uint8_t> before = image();
        ASSERT_EQ(machine_save_take(&save, &m.cpu(), 0, 0, kMachineSavePass), 1) << c.what;
        EXPECT_EQ(s_precision_depth, 1) << c.what;
        c.apply(&m.cpu());
        EXPECT_NE(image(), before) << c.what << " reaches the image";
        ASSERT_EQ(machine_save_restore(&save, &m.cpu(), nullptr, 0), 1) << c.what;
        EXPECT_EQ(s_precision_depth, 0) << c.what;
        EXPECT_EQ(image(), before) << c.what;
        // Again on the same save, as the second eye of a pair does.
        ASSERT_EQ(machine_save_renew(&save), 1) << c.what;
        c.apply(&m.cpu());
        ASSERT_EQ(machine_save_restore(&save, &m.cpu(), nullptr, 0), 1) << c.what;
        EXPECT_EQ(image(), before) << c.what << " (second put-back)";
    }
    EXPECT_EQ(s_precision_rollbacks, 2 * int(sizeof changes / sizeof changes[0]));
    machine_save_release(&save);
    machine_image_set_host(real);
}

}  // namespace
