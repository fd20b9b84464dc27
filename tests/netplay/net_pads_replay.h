// net_pads_replay.h — the rollback controller bound to the netplay test disc's machine
// (NetPadsMachine) and an unstarted two-seat session, driven through the controller's own entry
// points: episodes of replayed ticks whose inputs are sealed as idle, and the ring's snapshots of
// ticks. With the disc's boot executable compiled as a game's is (the program links
// game_code_net_pads_native), `NetPadsNativeCode` turns that code on and off, so that one process
// resimulates the same ticks both ways. Header only, for the test and benchmark that replay the
// disc; the including target defines VESBIOS_IMAGE_FILE and NET_PADS_ISO (and NET_PADS_NATIVE_EXE
// with the compiled code) and links the real machine.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "libs/netplay/hvbe_snap_ring.h"
#include "libs/netplay/hvnt_hash_confirm.h"
#include "libs/netplay/hvnt_input_hist.h"
#include "libs/netplay/hvnt_protocol.h"
#include "libs/netplay/hvnt_session.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/native/game_code.h"
#include "runtime/netplay/netplay_hooks.h"
#include "runtime/netplay/psx_netplay_rb_state.h"
#include "tests/netplay/net_pads_machine.h"

namespace netplay_test {

struct NetPadsReplay {
    NetPadsMachine m;
    HvntSession* session = nullptr;
    CPUState* cpu = nullptr;
    HvntInputHistory history{};
    HvntHashConfirm confirm{};
    uint32_t integrity[2] = {NetPadsMachine::kBios, NetPadsMachine::kEntry};
    int32_t seats = 2, delay = 5;
    uint32_t local = 0;
    PsxRbBinding b{};

    // Boots the disc (or another test disc) from reset with the controller started and plays
    // `frames` frames; false when it did not start or its program ended first.
    bool start(int frames = 120, const char* iso = NET_PADS_ISO, bool park_on_stop = false) {
        if (!m.start(iso, park_on_stop)) return false;
        HvntSessionConfig sc{};
        sc.seats = 2;
        sc.input_delay = 5;
        sc.session_id = 1;
        sc.magic = HVNT_PROTO_MAGIC;
        HvntSessionCallbacks cb{};
        cb.sample_local = [](uint32_t, HvntInputPacket* out, void*) { *out = HvntInputPacket{}; };
        cb.publish = [](uint32_t, const HvntInputPacket*, int, void*) {};
        session = hvnt_session_create(&sc, &cb);
        if (!session) return false;
        cpu = &m.cpu();
        hvnt_ih_reset(&history, 2);
        hvnt_hc_reset(&confirm);
        b.session_cell = &session;
        b.cpu_cell = &cpu;
        b.input_history = &history;
        b.hash_confirm = &confirm;
        b.integrity_cells[0] = &integrity[0];
        b.integrity_cells[1] = &integrity[1];
        b.seat_count_cell = &seats;
        b.local_seat_cell = &local;
        b.input_delay_cell = &delay;
        // The machine stops at the interrupt check's safe point, where any PC resumes.
        static PsxRbMachine ops = *psx_netplay_rb_real_machine();
        ops.snapshot_safe_at = [](uint32_t) { return 1; };
        ops.resume_at = NetPadsMachine::resume_at;
        psx_netplay_rb_set_machine(&ops);
        psx_netplay_rb_bind(&b);
        // Started before the guest runs, as a match starts it: a start clears the interrupt
        // check's resume latches, which a guest parked at its safe point still needs.
        psx_netplay_rb_start();
        for (int i = 0; i < frames; ++i)
            if (!m.frame()) return false;
        return psx_rb::g_rb != nullptr;
    }

    // An episode from `load` to load + 24 in replay, every seat's rows sealed as idle input.
    bool begin(uint32_t load) {
        HvntRollback* rb = psx_rb::g_rb;
        hvnt_rb_session_reset(rb);
        HvntRollbackBegin rec{};
        rec.epoch_id = ((++psx_rb::g_epoch) << 3);
        rec.mismatch_tick = load + 1;
        rec.load_tick = load;
        rec.target_tick = load + 24;
        rec.local_origin = 1;
        if (!hvnt_rb_begin_episode(rb, &rec) || !hvnt_rb_seal_inputs(rb, load, load + 24)) return false;
        HvntInputFrame rows[32]{};
        for (uint32_t k = 0; k < 25; ++k) {
            rows[k].tick = load + k;
            rows[k].buttons = 0xFFFF;
            rows[k].rx = rows[k].ry = 0x80;
            rows[k].present = 1;
        }
        if (!hvnt_rb_apply_peer_seal_rows(rb, rec.epoch_id, load, load + 24, 1, 0, rows, 25)) return false;
        hvnt_rb_set_phase(rb, HVNT_RB_REPLAY);
        hvnt_session_set_sim_tick(session, load + 1);
        psx_rb::g_pending_resume_valid = 0;
        return true;
    }

    // One replayed tick: admission, the guest's frame, the frame end. False when not admitted.
    bool replay_tick() {
        if (!psx_netplay_rb_try_admit()) return false;
        m.frame();
        psx_netplay_rb_finish_frame();
        return true;
    }

    // The safe point's snapshot of the machine as tick `tick` into the ring.
    void save(uint32_t tick) {
        hvnt_session_set_sim_tick(session, tick);
        psx_rb::g_pending_save_tick = tick;
        psx_rb::g_pending_save_valid = 1;
        psx_netplay_rb_poll(cpu, cpu->next_pc);
    }

    // Loads tick `tick`'s snapshot from the ring; the guest goes on from its resume PC when it runs
    // next, as after a match's load.
    bool load(uint32_t tick) {
        psx_rb::g_pending_load_tick = tick;
        psx_rb::g_pending_load_valid = 1;
        psx_rb::try_apply_pending_load(cpu);
        if (!psx_rb::g_pending_resume_valid) return false;
        psx_rb::g_pending_resume_valid = 0;
        NetPadsMachine::resume_at(psx_rb::g_pending_resume_pc);
        return true;
    }
};

#ifdef NET_PADS_NATIVE_EXE
// The disc's compiled code, registered before main by its generated tables. `off` forgets the
// record, so that the RAM path interprets the disc as a program without that code does; `on`
// registers it again and arms the text guard's reference, the local boot executable's text as a
// match's start arms it, without which no compiled function runs. The guard stays armed after
// `off`: it only watches the text for stores, so it changes no guest state.
class NetPadsNativeCode {
public:
    static bool off() {
        image();
        psx_game_code_test_reset();
        return true;
    }
    static bool on() {
        const PsxGameCodeImage* im = image();
        if (!im) return false;
        if (!psx_game_code_image() && !psx_game_code_register(im)) return false;
        std::vector<uint8_t>& text = reference();
        if (text.empty()) {
            std::ifstream in(NET_PADS_NATIVE_EXE, std::ios::binary);
            std::vector<uint8_t> exe((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            constexpr size_t kHeader = 2048;  // the PS-X EXE header before the text
            if (exe.size() <= kHeader) return false;
            text.assign(exe.begin() + kHeader, exe.end());
            dirty_ram_register_text_image(im->text_address & 0x1FFFFFFFu, text.data(), uint32_t(text.size()));
        }
        return psx_game_code_note_reference(text.data(), im->text_address & 0x1FFFFFFFu, uint32_t(text.size())) == 0;
    }
    // Functions run natively so far (since the last `off`).
    static uint64_t native_runs() {
        PsxGameCodeStats st{};
        psx_game_code_get_stats(&st);
        return st.native;
    }

private:
    static const PsxGameCodeImage* image() {
        static const PsxGameCodeImage* const registered = psx_game_code_image();
        return registered;
    }
    // The guard keeps the reference for the process: it lives as long.
    static std::vector<uint8_t>& reference() {
        static std::vector<uint8_t> bytes;
        return bytes;
    }
};
#endif

}  // namespace netplay_test
