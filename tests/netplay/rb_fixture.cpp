// rb_fixture.cpp — the fake machine and the controller fixture (see rb_fixture.h).
#include "tests/netplay/rb_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libs/netplay/hvbe_snap_ring.h"
#include "libs/netplay/hvnt_protocol.h"
#include "runtime/netplay/netplay_driver_state.h"
#include "runtime/netplay/psx_netplay_rb_state.h"

namespace rb_test {
namespace {

// The machine callbacks carry no context argument, so they all work on this one instance. SetUp
// assigns a new value to it in place, which keeps its address valid for cpu_cell.
FakeMachine s_machine;
constexpr uint32_t kImageMagic = 0x46414B45u;  // "FAKE"

// An image is this header, then the raw CPUState, then the RAM bytes, without gaps. Save and load
// both compute their offsets from that order.
struct ImageHeader {
    uint32_t magic, bios, entry;
};

// Builds the image on the heap and hands it to the ring. Once the store succeeds the ring keeps
// the blob; if it fails, the blob is still ours and is freed here. Only stored images count in
// `saves`.
int fake_snap_save(HvbeSnapRing* ring, uint32_t tick, CPUState* cpu, uint32_t bios, uint32_t entry) {
    FakeMachine& m = s_machine;
    if (m.refuse_save) return 0;
    const size_t size = sizeof(ImageHeader) + sizeof(CPUState) + m.ram.size();
    auto* blob = static_cast<uint8_t*>(std::malloc(size));
    const ImageHeader h{kImageMagic, bios, entry};
    std::memcpy(blob, &h, sizeof h);
    std::memcpy(blob + sizeof h, cpu, sizeof *cpu);
    std::memcpy(blob + sizeof h + sizeof *cpu, m.ram.data(), m.ram.size());
    if (!hvbe_snap_ring_store(ring, tick, blob, size)) {
        std::free(blob);
        return 0;
    }
    ++m.saves;
    return 1;
}

// Restores the given CPU and the shared RAM. All checks come before the first write to either, so
// a refused image leaves the machine as it was and `loads` unchanged.
int fake_image_load(const uint8_t* image, size_t size, uint32_t bios, uint32_t entry, CPUState* cpu) {
    FakeMachine& m = s_machine;
    ImageHeader h{};
    // The exact size is checked before the header is read, which keeps the copies below within the
    // image. It also refuses an image saved with a different RAM size.
    if (m.refuse_load || size != sizeof h + sizeof(CPUState) + m.ram.size()) return 0;
    std::memcpy(&h, image, sizeof h);
    if (h.magic != kImageMagic || h.bios != bios || h.entry != entry) return 0;
    std::memcpy(cpu, image + sizeof h, sizeof *cpu);
    std::memcpy(m.ram.data(), image + sizeof h + sizeof *cpu, m.ram.size());
    ++m.loads;
    return 1;
}

// Mixes registers, pc and RAM into one value. The factors 3 and 7 keep equal checksums of two
// parts from cancelling out in the XOR. RAM comes from the shared machine, so the result depends
// on more than the CPU passed in.
uint32_t fake_core_digest(const CPUState* cpu) {
    if (!cpu) return 0;
    uint32_t d = hvnt_checksum(cpu->gpr, sizeof cpu->gpr);
    d ^= hvnt_checksum(&cpu->next_pc, sizeof cpu->next_pc) * 3u;
    return d ^ hvnt_checksum(s_machine.ram.data(), s_machine.ram.size()) * 7u;
}
uint32_t fake_av_digest() { return s_machine.av; }
void fake_resync(CPUState*) { ++s_machine.resyncs; }
void fake_resume_at(uint32_t pc) {
    s_machine.resumed.push_back(pc);
    // When armed, control leaves through the jump and the caller never gets it back, so the pc is
    // recorded first. The test must have filled resume_jump with setjmp in a frame that is still
    // live. Unarmed, the call simply returns.
    if (s_machine.resume_armed) std::longjmp(s_machine.resume_jump, 1);
}
void fake_canonicalize(int seats) {
    ++s_machine.canonicalized;
    s_machine.canonical_seats = seats;
}
int fake_safe_at(uint32_t) { return s_machine.safe_at ? 1 : 0; }
int fake_media() { return s_machine.media ? 1 : 0; }
// Every image passes the integrity check unless the test sets `reject_images`.
int fake_check_image(const uint8_t*, size_t, uint32_t, uint32_t, char* text, size_t text_size) {
    if (!s_machine.reject_images) return 1;
    if (text && text_size) std::snprintf(text, text_size, "rejected by the test");
    return 0;
}
uint64_t fake_mono_ms() { return s_machine.now_ms; }

}  // namespace

// Fills registers and RAM with a pattern that depends on the seed, so that states can be told
// apart by digest. With seed 3, register 4 becomes 3 * 31 + 4 = 97 and the RAM bytes run 3, 4, 5
// and wrap after 255. Register 31 is set back to zero.
void FakeMachine::set_state(uint32_t seed, uint32_t pc) {
    for (int r = 1; r < 32; ++r) cpu.gpr[r] = seed * 31u + uint32_t(r);
    cpu.gpr[31] = 0;
    cpu.next_pc = pc;
    for (size_t i = 0; i < ram.size(); ++i) ram[i] = uint8_t(seed + i);
}

uint32_t FakeMachine::digest() const { return fake_core_digest(&cpu); }

FakeMachine& machine() { return s_machine; }

PsxRbMachine fake_machine_ops() {
    // The initialisers are positional, so their order must follow the fields of PsxRbMachine.
    return PsxRbMachine{fake_snap_save, fake_image_load, fake_core_digest, fake_av_digest, fake_resync,
                        fake_resume_at, fake_canonicalize, fake_safe_at,    fake_media,     fake_mono_ms,
                        fake_check_image};
}

void RbFixture::SetUp() {
    s_machine = FakeMachine{};
    const PsxRbMachine ops = fake_machine_ops();
    psx_netplay_rb_set_machine(&ops);
    ASSERT_TRUE(hvnt_test::create_peer(peer, hvnt_test::session_config(uint8_t(seats), uint8_t(local_seat), 5), &clock));
    session = peer.s;
    cpu_cell = &s_machine.cpu;
    hvnt_ih_reset(&history, seats);
    hvnt_hc_reset(&confirm);
}

// Shutdown runs while binding and machine are still in place, and only then are they removed. The
// peer mask is a global that the next test would otherwise inherit.
void RbFixture::TearDown() {
    psx_netplay_rb_shutdown();
    psx_netplay_rb_bind(nullptr);
    psx_netplay_rb_set_machine(nullptr);
    g_np_peer_seats = 0;
}

void RbFixture::bind_and_start(bool with_session) {
    if (!with_session) session = nullptr;
    // A test's own pad callbacks, set before.
    const PsxRbRestorePadsFn restore_pads = binding.restore_pads;
    const PsxRbApplyFrameSlotFn apply_frame_slot = binding.apply_frame_slot;
    // Starts from a blank binding, so changes a test made to it, such as a nulled hash_confirm, do
    // not last into the next start. Most entries are addresses of fixture members, so a member
    // changed later is seen without binding again.
    binding = PsxRbBinding{};
    binding.restore_pads = restore_pads;
    binding.apply_frame_slot = apply_frame_slot;
    binding.session_cell = &session;
    binding.cpu_cell = &cpu_cell;
    binding.input_history = &history;
    binding.hash_confirm = &confirm;
    binding.integrity_cells[0] = &integrity[0];
    binding.integrity_cells[1] = &integrity[1];
    binding.seat_count_cell = &seats;
    binding.local_seat_cell = &local_seat;
    binding.input_delay_cell = &delay;
    // Every seat but the local one: with two seats and local seat 0 this is 0b11 & ~0b01 = 0b10.
    // It is set before the start so that the controller begins with the right peers.
    g_np_peer_seats = ((1u << seats) - 1u) & ~(1u << local_seat);
    psx_netplay_rb_bind(&binding);
    psx_netplay_rb_start();
}

void RbFixture::set_tick(uint32_t tick) { hvnt_session_set_sim_tick(session, tick); }
uint32_t RbFixture::tick() const { return session ? hvnt_session_sim_tick(session) : 0; }

// Goes through the controller's own path: set the tick and the state, request, then poll at the
// given pc. The tick doubles as the seed, so snapshots of different ticks hold different contents.
void RbFixture::snap(uint32_t tick, uint32_t pc) {
    set_tick(tick);
    m().set_state(tick, pc);
    psx_netplay_rb_request_snap(tick);
    psx_netplay_rb_poll(&m().cpu, pc);
}

void RbFixture::confirm_inputs(uint32_t tick, uint16_t buttons) {
    for (int seat = 0; seat < seats; ++seat) {
        HvntInputFrame f{};
        f.tick = tick;
        f.buttons = buttons;
        f.present = 1;
        f.rx = f.ry = 0x80;
        hvnt_ih_put(&history, seat, &f);
    }
}

// Puts the engine straight into an episode over load..target and returns its tag. It seals the
// local view, then supplies each peer's rows as if they had arrived, so a test can begin in any
// phase without exchanging packets.
uint32_t RbFixture::begin_episode(uint32_t load, uint32_t target, uint32_t phase, bool follower,
                                  int32_t corrected_seat) {
    HvntRollback* rb = psx_rb::g_rb;
    const uint32_t origin = follower ? (local_seat + 1) % uint32_t(seats) : local_seat;
    // The low three bits carry the originating seat and the rest the epoch: epoch 1 from seat 1
    // gives (1 << 3) | 1 = 9. The counter rises on each call, so two episodes do not share a tag.
    const uint32_t tag = ((++psx_rb::g_epoch) << 3) | origin;
    HvntRollbackBegin b{};
    b.epoch_id = tag;
    b.mismatch_tick = load + 1;
    b.load_tick = load;
    b.target_tick = target;
    b.corrected_seat = corrected_seat;
    b.local_origin = follower ? 0 : 1;
    b.from_peer_notify = follower ? 1 : 0;
    EXPECT_EQ(hvnt_rb_begin_episode(rb, &b), 1);
    psx_rb::clear_episode_wire_state();
    EXPECT_EQ(hvnt_rb_seal_inputs(rb, load, target), 1);
    for (int seat = 0; seat < seats; ++seat) {
        if (uint32_t(seat) == local_seat) continue;
        HvntInputFrame rows[HVNT_RB_MAX_SPAN]{};
        uint32_t n = 0;
        EXPECT_EQ(hvnt_rb_export_seal_rows_chunk(rb, uint32_t(seat), 0, HVNT_RB_MAX_SPAN, rows, &n), 1);
        for (uint32_t k = 0; k < n; ++k) {  // the peer's own rows: its real, idle input
            // Input the test confirmed beforehand is kept; only the gaps become idle rows.
            if (rows[k].present) continue;
            rows[k] = HvntInputFrame{};
            // The export started at offset 0, so row k belongs to tick load + k.
            rows[k].tick = load + k;
            rows[k].buttons = 0xFFFF;
            rows[k].rx = rows[k].ry = 0x80;
            rows[k].present = 1;
        }
        EXPECT_EQ(hvnt_rb_apply_peer_seal_rows(rb, tag, hvnt_rb_get_seal_base_tick(rb), target, uint32_t(seat), 0, rows,
                                               n),
                  1);
    }
    if (phase != HVNT_RB_SEALING) hvnt_rb_set_phase(rb, phase);
    return tag;
}

void RbFixture::agree_baselines() {
    const uint32_t tag = hvnt_rb_get_epoch_id(psx_rb::g_rb);
    psx_rb::g_episode_snap_applied = 1;
    psx_rb::g_episode_load_tick = hvnt_rb_get_load_tick(psx_rb::g_rb);
    psx_rb::g_wire.local_bl = psx_rb::RbBaselineReport{1, 0x1234u, 0x5678u, 0x9ABCu, 1};
    psx_rb::g_wire.peer_bl = psx_rb::g_wire.local_bl;
    // The quorum is reset for this tag and peer set before the notes go in; a later reset would
    // discard them.
    hvnt_rb_quorum_reset(&psx_rb::g_wire.bl_q, g_np_peer_seats, tag);
    for (int seat = 0; seat < seats; ++seat)
        if (g_np_peer_seats & (1u << seat)) {
            // The same three digests as in local_bl, in the same order, so every peer agrees with
            // the local baseline.
            const uint32_t note[4] = {0x1234u, 0x5678u, 0x9ABCu, 0};
            hvnt_rb_quorum_note(&psx_rb::g_wire.bl_q, seat, tag, note, true);
        }
    psx_rb::g_wire.peer_baseline_ok = 1;
}

// Notes the same tip, core and av digests for every peer under the current tag. Unlike
// agree_baselines it does not reset its quorum, so the notes add to what post_q already holds.
void RbFixture::peer_posts(uint32_t tip, uint32_t core, uint32_t av) {
    const uint32_t tag = hvnt_rb_get_epoch_id(psx_rb::g_rb);
    for (int seat = 0; seat < seats; ++seat)
        if (g_np_peer_seats & (1u << seat)) {
            const uint32_t note[4] = {tip, core, av, 0};
            hvnt_rb_quorum_note(&psx_rb::g_wire.post_q, seat, tag, note, true);
        }
}

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    // Each search resumes after the last match, so overlapping matches are not counted: "aa"
    // occurs twice in "aaaa". `what` must not be empty, since its length is the step.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

}  // namespace rb_test
