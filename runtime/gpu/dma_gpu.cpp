// dma_gpu.cpp — channel 2: block and burst transfers between RAM and GP0/GPUREAD, and GPU linked
// lists (ordering tables), either collected and submitted at once while the CPU is held for the
// walk's cost, or stepped one guest cycle at a time inside the device service.
//
// A list costs one cycle per header and one per data word. Nodes that lie wholly in a mod's
// host-draw range and hold only recognised drawing packets cost nothing. Both walks stop after
// 0x40000 nodes, so a circular list ends (with the error flag and MADR at the node reached).
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "runtime/core/data_shards.h"
#include "runtime/core/debug_services.h"
#include "runtime/core/event_ring.h"
#include "runtime/core/frame_count.h"
#include "runtime/core/generated_code.h"
#include "runtime/core/interrupt_check.h"
#include "runtime/core/lockstep.h"
#include "runtime/core/memory.h"
#include "runtime/core/mod_arenas.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/gpu/dma_internal.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_timeline.h"
#include "runtime/gpu/render_pass.h"
#include "runtime/gpu/widescreen/widescreen_gpu.h"
#include "runtime/mods/mod_runtime.h"

namespace dma_detail {

DmaGpuOtStats gpu_ot_stats;
uint64_t s_native_stats[7];
uint64_t s_hold_stats[8];
DmaGpuHoldRecord s_hold_ring[kDmaHoldRecords];
uint64_t s_host_draw_nodes, s_host_draw_words;

namespace {

// Low 24 bits of a header that has no successor. The node carrying it is still drawn.
constexpr uint32_t kEndMarker = 0xFFFFFFu;

// base holds only the low 24 bits of the guest address, and view is the host pointer to that same
// byte. A null view marks an empty slot.
struct HostDrawRange {
    uint32_t base, size;
    const uint8_t* view;
};
HostDrawRange s_ranges[2];

// Both are reset by walk_started and read when the walk completes or is cancelled, to report how
// long it took and how often CHCR was polled meanwhile.
uint64_t s_walk_start_cycle;
uint64_t s_walk_polls;

// offset is an index into s_native_words rather than a pointer, because growing that buffer can
// move it while nodes are still being collected.
struct NativeNode {
    uint32_t address, header, offset;
};
NativeNode* s_native_nodes;
uint32_t s_native_nodes_cap;
uint32_t* s_native_words;
uint32_t s_native_words_cap;

template <typename T>
void grow(T*& buffer, uint32_t& cap, uint64_t need) {
    // Capacity doubles from 1024 elements, so a need of 1500 gives 2048. The buffers are kept from
    // list to list until native_buffers_free. A capacity beyond 32 bits is treated like a failed
    // allocation.
    if (need <= cap) return;
    uint64_t next = cap ? cap : 1024;
    while (next < need) next *= 2;
    void* p = next > 0xFFFFFFFFu ? nullptr : std::realloc(buffer, size_t(next) * sizeof(T));
    if (!p) psx_fatal_halt("Native GPU submission allocation failed");
    buffer = static_cast<T*>(p);
    cap = uint32_t(next);
}

uint64_t host_micros() {
    return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// The host-draw slot holding a word at addr, or -1.
int host_draw_slot(uint32_t addr) {
    for (int i = 0; i < 2; ++i) {
        const HostDrawRange& r = s_ranges[i];
        // The size test comes first so that size - 4 can't wrap, and the base test so that the
        // offset can't. A range at 0x1000 of 0x20 bytes accepts 0x101C as its last word.
        if (r.view && r.size >= 4 && addr >= r.base && addr - r.base <= r.size - 4) return i;
    }
    return -1;
}

// Does no bounds check: addr must come from host_draw_slot for this slot or lie in a node that
// node_inside accepted.
uint32_t view_word(int slot, uint32_t addr) {
    uint32_t w;
    std::memcpy(&w, s_ranges[slot].view + (addr - s_ranges[slot].base), 4);
    return w;
}

// The extra word is the header. In a range at 0x1000 of 0x20 bytes, a node at 0x1010 fits with 3
// data words, ending exactly at 0x1020, but not with 4.
bool node_inside(int slot, uint32_t addr, uint32_t count) {
    const HostDrawRange& r = s_ranges[slot];
    return uint64_t(addr) + 4ull * (count + 1) <= uint64_t(r.base) + r.size;
}

// Words that cost nothing in a host-draw range: drawing-environment commands and polygons only,
// each packet whole inside the node.
bool recognised_packets(const uint32_t* words, uint32_t count) {
    // An empty node has nothing to reject and counts as recognised. Unknown commands, and packets
    // that run past the node, make the whole node cost its normal time.
    uint32_t i = 0;
    while (i < count) {
        const uint32_t op = words[i] >> 24;
        uint32_t n;
        if (op >= 0xE1 && op <= 0xE6) {
            n = 1;
        } else if (op >= 0x20 && op <= 0x3F) {
            // Bit 3 selects four corners, bit 4 a colour per corner, bit 2 texture words. Command
            // 0x2C is 5 + 4 = 9 words, 0x30 is 6, and 0x3C is 8 + 4 = 12.
            const bool quad = op & 8;
            n = (op & 0x10) ? (quad ? 8 : 6) : (quad ? 5 : 4);
            if (op & 4) n += quad ? 4 : 3;
        } else {
            return false;
        }
        if (n > count - i) return false;
        i += n;
    }
    return true;
}

// Reads through the bus, so its counting and watching see the word, except inside a host-draw
// range, where the mod's view supplies it.
uint32_t read_slow(uint32_t addr) {
    const int slot = host_draw_slot(addr);
    return slot >= 0 ? view_word(slot, addr) : psx_read_word(addr);
}

uint32_t read_fast(uint32_t addr) {
    const uint8_t* ram = memory_get_ram_ptr();
    // Addresses above the 8 MB RAM window may belong to mod memory. Without a view for them, the
    // read falls back to RAM with the address masked.
    if (addr > 0x7FFFFFu) {
        if (const uint8_t* v = psx_mod_gpu_dma_read_view(addr, 4)) {
            uint32_t w;
            std::memcpy(&w, v, 4);
            return w;
        }
    }
    uint32_t w;
    std::memcpy(&w, ram + (addr & g_psx_ram_mask & 0x7FFFFCu), 4);
    return w;
}

// ---- The standard walker callbacks -------------------------------------------------------------
uint32_t op_resolve(void*, uint32_t a) { return psx_mod_gpu_dma_resolve_address(a); }
uint32_t op_read(void*, uint32_t a) { return read_slow(a); }
void op_observe(void*, uint32_t a, uint32_t h) { gpu_ws_validate_linked_list_header(a, h); }
// Tells the GPU side which node the coming words belong to, and never refuses one. It must run
// before the node's first op_emit.
int op_begin(void*, uint32_t a, uint32_t count) {
    gpu_ws_validate_linked_list_node(a, count);
    gpu_set_gp0_linked_list_node(a, count);
    return 1;
}
void op_emit(void*, uint32_t a, uint32_t w) {
    gpu_set_gp0_source(a);
    gpu_write_gp0(w);
}
void gpu_ll_complete(int error);
void op_complete(void*, int error) { gpu_ll_complete(error); }
const DmaGpuLinkedListOps kOps = {op_resolve, op_read, op_observe, op_begin, op_emit, op_complete};

// Common end of both walks. The stepped walk arrives through op_complete, while native_submit
// first fills the walker with its totals and then calls this directly. The walker's fields must
// still be intact here, since the statistics and the MADR of a failed walk come from them.
void gpu_ll_complete(int error) {
    DmaGpuOtStats& st = gpu_ot_stats;
    const DmaGpuLinkedList& w = s.gpu_linked_list;
    ++st.completions;
    st.last_nodes = w.nodes;
    st.last_steps = w.steps;
    st.last_cycles = psx_get_cycle_count() - s_walk_start_cycle;
    if (st.last_nodes > st.max_nodes) st.max_nodes = st.last_nodes;
    if (st.last_steps > st.max_steps) st.max_steps = st.last_steps;
    if (st.last_cycles > st.max_cycles) st.max_cycles = st.last_cycles;
    gpu_timeline_note(5, w.nodes, w.steps);
    s.channels[2].madr = error ? w.current : 0x00FFFFFFu;
    gpu_ws_end_linked_list();
    complete_transfer(2);
}

// Resets the walker and opens the statistics for one list. The start cycle is taken here, so
// anything done before this call is not part of the walk's measured time.
void walk_started(uint32_t start) {
    dma_gpu_ll_start(&s.gpu_linked_list, start, kNodeLimit);
    gpu_timeline_note(4, start, 0);
    event_ring_record_aux(8, 2, s.channels[2].chcr);
    s_walk_polls = 0;
    ++gpu_ot_stats.walks;
    s_walk_start_cycle = psx_get_cycle_count();
}

// Adds guest time while the CPU waits for the GPU, then services the devices.
void charge(uint32_t cycles) {
    // Cycles still held in the batch belong to the time before the wait, so they are flushed
    // first. The devices are serviced even for zero cycles.
    psx_cycles_flush_batch();
    if (cycles) {
        if (g_ls_replay_active || g_event_step_conservative)
            psx_advance_cycles_slow(cycles);
        else
            psx_advance_cycles(cycles);
    }
    psx_devices_service_to_now_cause(1);
}

void hold_depth_down() {
    // The test keeps the counter from wrapping below zero if it was cleared while the hold ran.
    if (psx_hr_gpu_hold_depth) --psx_hr_gpu_hold_depth;
}

void record_gpu_hold(uint64_t start_cycle, uint64_t host_start, uint32_t steps, uint32_t iterations) {
    const uint64_t now = psx_get_cycle_count();
    const uint64_t micros = host_micros() - host_start;
    // The running total of holds serves as both sequence number and ring position, so hold 4096
    // overwrites record 0. It must be raised only after the record is filled.
    DmaGpuHoldRecord& r = s_hold_ring[s_hold_stats[0] % kDmaHoldRecords];
    r.sequence = s_hold_stats[0];
    r.start_cycle = start_cycle;
    r.cycles = uint32_t(now - start_cycle);
    r.steps = steps;
    r.iterations = iterations;
    // Only the record is clamped to 32 bits; the totals below add the full value.
    r.micros = micros > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(micros);
    r.frame = uint32_t(s_frame_count);
    r.store_pc = g_debug_last_store_pc;
    r.madr = s.channels[2].madr;
    r.in_exception = psx_get_in_exception() ? 1 : 0;
    r.still_active = s.gpu_linked_list.active;
    s_hold_stats[0] += 1;
    s_hold_stats[1] += r.cycles;
    s_hold_stats[2] += micros;
    s_hold_stats[3] += steps;
    s_hold_stats[4] += iterations;
    if (r.in_exception) {
        s_hold_stats[5] += 1;
        s_hold_stats[6] += r.cycles;
        s_hold_stats[7] += micros;
    }
}

// Does the whole list in one go: collect every node and word, submit them to the GPU, let the cost
// pass as guest time, then complete. Collecting first means the list is read in full before any of
// its drawing is submitted. gpu_ll_begin allows this only with no list active and the guest clock
// free to advance.
void native_submit() {
    const uint64_t host_start = host_micros();
    const uint64_t start_cycle = psx_get_cycle_count();
    // With any of these on, reads have to pass through the bus to be noticed, so the direct RAM
    // reader is not used.
    const bool slow = g_ls_mode || g_ds_recording || g_ram_read_watch_active;
    uint32_t (*read)(uint32_t) = slow ? read_slow : read_fast;
    const bool any_range = s_ranges[0].view || s_ranges[1].view;

    gpu_ws_native_list_begin();
    const uint32_t start = psx_mod_gpu_dma_resolve_address(s.channels[2].madr);
    uint32_t cur = start, nodes = 0, words = 0, last = start, last_header = 0, cost = 0;
    int32_t rank = -1;
    uint8_t error = 0;
    for (;;) {
        // Checked before the node is read, so a circular list stops with exactly kNodeLimit nodes
        // collected, which are still submitted.
        if (nodes >= kNodeLimit) {
            error = 1;
            last = cur;
            break;
        }
        const uint32_t addr = psx_mod_gpu_dma_resolve_address(cur);
        const uint32_t header = read(addr);
        const uint32_t count = header >> 24;
        grow(s_native_nodes, s_native_nodes_cap, uint64_t(nodes) + 1);
        grow(s_native_words, s_native_words_cap, uint64_t(words) + count);
        s_native_nodes[nodes] = NativeNode{addr, header, words};
        // Taken only after grow, which may have moved the buffer. For an empty node it points at
        // nothing readable, and count 0 keeps it from being read here.
        uint32_t* data = s_native_words + words;
        for (uint32_t i = 0; i < count; ++i) data[i] = read(psx_mod_gpu_dma_resolve_address(addr + 4 + 4 * i));
        gpu_ws_native_list_node(addr, header, data);
        ++nodes;
        words += count;
        const int slot = any_range ? host_draw_slot(addr) : -1;
        // Charging is decided node by node. A normal node of 4 words adds 5 cycles, header
        // included; a recognised one inside a host-draw range adds none but is submitted all the
        // same.
        if (slot >= 0 && node_inside(slot, addr, count) && recognised_packets(data, count)) {
            ++s_host_draw_nodes;
            s_host_draw_words += count + 1;
        } else {
            cost += count + 1;
        }
        // Counts empty nodes from zero: the first one gives rank 0, the second 1. Nodes with data
        // leave it alone.
        if (count == 0) rank = rank < 0 ? 0 : rank + 1;
        last = addr;
        last_header = header;
        if ((header & kEndMarker) == kEndMarker) break;
        cur = header & kEndMarker;
    }
    gpu_ws_native_list_end();
    gpu_ws_begin_linked_list();
    walk_started(start);
    for (uint32_t i = 0; i < nodes; ++i) {
        const NativeNode& n = s_native_nodes[i];
        gpu_submit_gp0_node(n.address, n.header >> 24, s_native_words + n.offset);
    }
    // Leaves the walker as if it had stepped through the list itself. It must be inactive before
    // charge below, because that services the devices and an active walker could be stepped over
    // the same list again.
    DmaGpuLinkedList& w = s.gpu_linked_list;
    w.active = 0;
    w.phase = 0;
    w.next = last_header & kEndMarker;
    w.count = last_header >> 24;
    w.index = w.count;
    w.countdown = 0;
    w.node_accepted = 1;
    w.error = error;
    w.current = last;
    w.nodes = nodes;
    w.steps = words + nodes;
    w.ot_rank = rank;
    s_native_stats[0] += 1;
    s_native_stats[1] += nodes;
    s_native_stats[2] += w.steps;
    s_native_stats[slow ? 4 : 3] += w.steps;
    s_native_stats[5] += 1;

    // The cost passes before gpu_ll_complete, so the guest sees the channel finish after the
    // list's time and not at its start.
    ++psx_hr_gpu_hold_depth;
    charge(cost);
    hold_depth_down();
    gpu_ll_complete(error);
    record_gpu_hold(start_cycle, host_start, w.steps, cost ? 1 : 0);
}

// Runs a host-draw node at the walker's position at once; false when the normal path must take it.
bool hold_host_draw_shortcut() {
    DmaGpuLinkedList& w = s.gpu_linked_list;
    // Phases 1 to 3 are the ones that stand at a node.
    if (w.phase < 1 || w.phase > 3) return false;
    const uint32_t addr = psx_mod_gpu_dma_resolve_address(w.current);
    const int slot = host_draw_slot(addr);
    if (slot < 0) return false;
    const uint32_t count = view_word(slot, addr) >> 24;
    if (!node_inside(slot, addr, count)) return false;
    // The count is the top byte of the header, so 255 words are enough for the largest node.
    uint32_t data[255];
    for (uint32_t i = 0; i < count; ++i) data[i] = view_word(slot, addr + 4 + 4 * i);
    if (!recognised_packets(data, count)) return false;
    uint32_t cycles;
    // At a header the whole node is due, header included; in the middle of a node only the words
    // not yet sent.
    if (w.phase == 1) {
        cycles = count + 1;
    } else {
        if (count == 0 || w.index >= w.count) return false;
        cycles = w.count - w.index;
    }
    const uint32_t steps0 = w.steps;
    // Steps the walker without calling charge, so no guest time passes. With countdown 1 and a
    // node of 2 words, 3 cycles are passed: the first clears the countdown, the other two pay for
    // the header and the first word, and the second word leaves countdown 1 for the next node. The
    // walker therefore stops exactly at the node boundary.
    dma_gpu_ll_advance(&w, cycles, &kOps, nullptr);
    ++s_host_draw_nodes;
    s_host_draw_words += w.steps - steps0;
    return true;
}

void hold_for_walker() {
    // Keeps the CPU waiting while the walker runs. Each pass charges just enough time to reach the
    // walker's next step and relies on the device service inside charge to carry it out.
    DmaGpuLinkedList& w = s.gpu_linked_list;
    const uint64_t host_start = host_micros();
    const uint64_t start_cycle = psx_get_cycle_count();
    const uint32_t steps_before = w.steps;
    uint32_t iterations = 0;
    ++psx_hr_gpu_hold_depth;
    const bool any_range = s_ranges[0].view || s_ranges[1].view;
    while (w.active) {
        // Stopping or disabling the channel during the hold releases the CPU even though the list
        // is unfinished.
        if (!(s.channels[2].chcr & kBusy) || !dpcr_enabled(2) || w.nodes > 0x7FFFF) break;
        if (any_range && hold_host_draw_shortcut()) continue;
        const uint32_t steps0 = w.steps, nodes0 = w.nodes, index0 = w.index;
        const uint8_t phase0 = w.phase;
        charge(dma_gpu_ll_cycles_to_event(&w));
        ++iterations;
        if (!w.active) break;
        // If servicing the devices moved nothing, another pass would not either, so the hold ends
        // instead of looping forever.
        if (w.steps == steps0 && w.nodes == nodes0 && w.index == index0 && w.phase == phase0) break;
    }
    hold_depth_down();
    record_gpu_hold(start_cycle, host_start, w.steps - steps_before, iterations);
}

}  // namespace

void gpu_ll_begin(void) {
    set_context(2, s.channels[2].madr);
    ++g_dma_exec_depth;
    // All three must be clear for the CPU to be held: inside the device service, in a replay or
    // with guest time frozen, the clock can't be advanced from here.
    const bool free_cpu = !psx_in_device_service && !g_ls_replay_active && !g_psx_guest_time_frozen;
    if (!s.gpu_linked_list.active && free_cpu) {
        native_submit();
    } else {
        // A start while a list is running does not restart it. The walk goes on from where it is
        // and only the retrigger is counted.
        if (s.gpu_linked_list.active) {
            ++s_native_stats[6];
            ++gpu_ot_stats.retriggers;
        } else {
            ++s_native_stats[6];
            const uint32_t start = psx_mod_gpu_dma_resolve_address(s.channels[2].madr);
            gpu_ws_begin_linked_list();
            gpu_ws_prepass_linked_list(start);
            walk_started(start);
        }
        // A render pass needs the list finished now. The cycle count is large enough for any list:
        // 0x40000 nodes of at most 256 words each come to 0x4000000 cycles.
        if (g_psx_render_pass_active && s.gpu_linked_list.active) dma_gpu_ll_advance(&s.gpu_linked_list, 0xFFFFFFFFu, &kOps, nullptr);
        if (free_cpu) hold_for_walker();
    }
    --g_dma_exec_depth;
    g_dma_cur_ch = -1;
}

void gpu_block_transfer(void) {
    Channel& c = s.channels[2];
    const uint32_t bs = c.bcr & 0xFFFF, bc = c.bcr >> 16, mode = sync_mode(c.chcr);
    uint64_t words = 0;
    // BCR 0x00080010 in sync mode 1 gives 16 * 8 = 128 words. Towards the GPU, the other modes use
    // the block size alone, with 0 meaning 0x10000. From the GPU, they move nothing. A zero block
    // count in mode 1 also moves nothing, unlike on the CD-ROM channel.
    if (c.chcr & 1)
        words = mode == 1 ? uint64_t(bs) * bc : (bs ? bs : 0x10000);
    else if (mode == 1)
        words = uint64_t(bs) * bc;
    uint32_t address = ram_address(c.madr);
    if (c.chcr & 1) {
        // The pixel words of an upload go to the GPU straight from RAM, a run at a time: the bus
        // read of a RAM word in a transfer only counts it, unless lockstep or the read watch is
        // on. Commands, a backwards transfer and the words at the end of RAM go one by one.
        const bool direct = !(c.chcr & 2) && g_ls_mode == 0 && !g_ram_read_watch_active;
        for (uint64_t i = 0; i < words;) {
            if (direct) {
                // A run stops at the end of RAM because the GPU reads it through one host pointer;
                // step_address then handles the move to the next word.
                const uint64_t to_end = (g_psx_ram_size - address) / 4;
                const uint32_t run = uint32_t(std::min<uint64_t>({words - i, to_end, 0x80000}));
                if (const uint32_t took =
                        run ? gpu_write_gp0_upload(reinterpret_cast<const uint32_t*>(memory_get_ram_ptr() + address), run) : 0) {
                    g_psx_memory_width_stats[1][0][2] += took;  // word loads from RAM
                    // Leaves the current address and the GP0 source at the last word taken, just
                    // as the word-by-word path would.
                    const uint32_t last = address + 4 * (took - 1);
                    g_dma_cur_madr = last;
                    gpu_set_gp0_source(last);
                    address = step_address(last, c.chcr);
                    i += took;
                    continue;
                }
            }
            // Reached when the direct path is off or the GPU took nothing from the run. One word
            // goes by the bus, then the direct path is tried again.
            g_dma_cur_madr = address;
            const uint32_t word = psx_read_word(address);
            gpu_set_gp0_source(address);
            gpu_write_gp0(word);
            address = step_address(address, c.chcr);
            ++i;
        }
    } else {
        for (uint64_t i = 0; i < words; ++i) {
            g_dma_cur_madr = address;
            psx_write_word(address, gpu_read_gpuread());
            address = step_address(address, c.chcr);
        }
    }
    c.madr = address;
    // The data has already moved; only the completion waits, one cycle per word. An empty transfer
    // has nothing to wait for. The word count fits 32 bits, its largest value being 0xFFFF *
    // 0xFFFF.
    if (g_psx_render_pass_active || words == 0)
        complete_transfer(2);
    else
        set_delayed(2, uint32_t(words), uint32_t(words));
}

void gpu_ll_service(uint32_t cycles) { dma_gpu_ll_advance(&s.gpu_linked_list, cycles, &kOps, nullptr); }

// Abandons the active list without completing the channel or touching MADR. The figures are copied
// out first, because dma_gpu_ll_cancel clears the whole walker. Only the last 8 cancels stay in
// the ring.
void gpu_ll_cancel(void) {
    DmaGpuLinkedList& w = s.gpu_linked_list;
    if (!w.active) return;
    DmaGpuOtStats& st = gpu_ot_stats;
    const uint64_t cycles = psx_get_cycle_count() - s_walk_start_cycle;
    DmaGpuOtCancel& r = st.cancel_ring[st.cancel_index % 8];
    r = DmaGpuOtCancel{g_debug_last_store_pc, s.channels[2].chcr, w.nodes, w.steps,
                       cycles > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(cycles), uint32_t(s_walk_polls)};
    ++st.cancel_index;
    ++st.cancels;
    st.last_nodes = w.nodes;
    st.last_steps = w.steps;
    st.last_cycles = cycles;
    gpu_ws_end_linked_list();
    dma_gpu_ll_cancel(&w);
}

void gpu_note_chcr_read(void) {
    ++gpu_ot_stats.chcr_reads;
    // A CHCR read counts as a poll only while a list is being walked.
    if (s.gpu_linked_list.active) {
        ++gpu_ot_stats.chcr_polls;
        ++s_walk_polls;
    }
}

// Pointers and capacities are cleared together, so the next grow allocates afresh instead of
// trusting an old capacity.
void native_buffers_free(void) {
    std::free(s_native_nodes);
    std::free(s_native_words);
    s_native_nodes = nullptr;
    s_native_words = nullptr;
    s_native_nodes_cap = s_native_words_cap = 0;
}

// Drops both host-draw ranges along with the counters, so a mod has to set its ranges again
// afterwards. The submission buffers and the walker are not touched.
void host_draw_reset(void) {
    s_ranges[0] = s_ranges[1] = HostDrawRange{};
    s_host_draw_nodes = s_host_draw_words = 0;
    gpu_ot_stats = DmaGpuOtStats{};
    std::memset(s_native_stats, 0, sizeof s_native_stats);
    std::memset(s_hold_stats, 0, sizeof s_hold_stats);
    std::memset(s_hold_ring, 0, sizeof s_hold_ring);
}

}  // namespace dma_detail

using namespace dma_detail;

extern "C" {

void dma_gpu_ll_start(DmaGpuLinkedList* w, uint32_t start, uint32_t node_limit) {
    *w = DmaGpuLinkedList{};
    w->active = 1;
    w->phase = 1;
    w->start = w->current = start;
    // The first header is read once one cycle has passed, not at the start itself. A node_limit of
    // 0 means no limit.
    w->countdown = 1;
    w->node_limit = node_limit;
    w->ot_rank = -1;
}

void dma_gpu_ll_cancel(DmaGpuLinkedList* w) { *w = DmaGpuLinkedList{}; }

uint32_t dma_gpu_ll_cycles_to_event(const DmaGpuLinkedList* w) {
    // An idle walker has no event. An active one never answers 0, so a caller that advances by
    // this amount always makes progress.
    if (!w->active) return kNone;
    return w->countdown ? w->countdown : 1;
}

// Spends cycles on the list and stops wherever they run out, so the same list can be walked in
// steps of any size. An action happens first and its cost is paid afterwards, with the unpaid part
// kept in countdown. For a final node of 2 words, one cycle reads the header and begins the node,
// the next sends word 0 and the third sends word 1 and ends the walk: 3 cycles, count plus one.
void dma_gpu_ll_advance(DmaGpuLinkedList* w, uint32_t cycles, const DmaGpuLinkedListOps* ops, void* ctx) {
    if (!w->active || cycles == 0 || !ops || !ops->read_word) return;
    if (cycles < w->countdown) {
        w->countdown -= cycles;
        return;
    }
    cycles -= w->countdown;
    w->countdown = 0;
    auto resolve = [&](uint32_t a) { return ops->resolve_address ? ops->resolve_address(ctx, a) : a; };
    // The walker is idle before the callback runs, while its address and totals stay readable for
    // it. The loop then tests active again.
    auto end_walk = [&] {
        w->countdown = 0;
        w->active = 0;
        w->phase = 0;
        if (ops->complete) ops->complete(ctx, w->error);
    };
    while (w->active) {
        uint32_t cost = 1;
        switch (w->phase) {
            case 1: {
                if (w->node_limit && w->nodes >= w->node_limit) {
                    // A list this long is circular or broken: end it where it stands.
                    w->error = 1;
                    end_walk();
                    continue;
                }
                w->current = resolve(w->current);
                const uint32_t header = ops->read_word(ctx, w->current);
                if (ops->observe_header) ops->observe_header(ctx, w->current, header);
                ++w->nodes;
                ++w->steps;
                w->count = header >> 24;
                w->index = 0;
                w->next = header & kEndMarker;
                if (w->count) {
                    w->phase = 2;
                    w->node_accepted = 1;
                    // The header's cycle is charged by phase 2, which follows in the same pass.
                    // Charging it here too would make each node with data one cycle too long.
                    cost = 0;
                } else {
                    w->ot_rank = w->ot_rank < 0 ? 0 : w->ot_rank + 1;
                    // Empty nodes are announced as well, with a count of 0, so the receiver sees
                    // every node of the list.
                    w->node_accepted = ops->begin_node ? ops->begin_node(ctx, w->current, 0) != 0 : 1;
                    // Tested only after the node is handled, so the last node counts too. Ending
                    // here leaves any remaining cycles unspent.
                    if (w->next == kEndMarker) {
                        end_walk();
                        continue;
                    }
                    w->current = resolve(w->next);
                }
                break;
            }
            case 2:
                w->node_accepted = ops->begin_node ? ops->begin_node(ctx, w->current, w->count) != 0 : 1;
                w->phase = 3;
                break;
            case 3: {
                // The data starts one word after the header, and each word's address is resolved
                // on its own.
                const uint32_t a = resolve(w->current + 4 * w->index + 4);
                // The words of a refused node are neither read nor sent, yet each still takes its
                // cycle and counts as a step.
                if (w->node_accepted) {
                    const uint32_t word = ops->read_word(ctx, a);
                    if (ops->emit_word) ops->emit_word(ctx, a, word);
                }
                ++w->index;
                ++w->steps;
                if (w->index >= w->count) {
                    if (w->next == kEndMarker) {
                        end_walk();
                        continue;
                    }
                    w->phase = 1;
                    w->current = resolve(w->next);
                }
                break;
            }
            // An unknown phase ends the walk with the error flag, since no later step could lead
            // out of it.
            default:
                w->error = 1;
                end_walk();
                continue;
        }
        if (cost == 0) continue;
        if (cycles >= cost) {
            cycles -= cost;
            continue;
        }
        w->countdown = cost - cycles;
        break;
    }
}

int dma_gpu_linked_list_active(void) { return s.gpu_linked_list.active; }

int psx_mod_set_host_gpu_draw_range(int slot, uint32_t guest_addr, uint32_t size) {
    // Every refusal returns before the slot is written, so a failed call leaves the earlier range
    // in force.
    if (slot < 0 || slot > 1 || guest_addr > 0xBFFFFFFFu) return 0;
    if (psx_mod_hooked_host_output_scope()) return 0;
    if (size == 0) {
        s_ranges[slot] = HostDrawRange{guest_addr & 0xFFFFFFu, 0, nullptr};
        return 1;
    }
    if ((guest_addr | size) & 3) return 0;
    if (!psx_mod_gpu_dma_memory_contains(guest_addr, size)) return 0;
    const uint8_t* view = psx_mod_gpu_dma_read_view(guest_addr, size);
    if (!view) return 0;
    // The view pointer is kept and read during later lists, so the memory behind it has to stay in
    // place until the slot is cleared or replaced.
    s_ranges[slot] = HostDrawRange{guest_addr & 0xFFFFFFu, size, view};
    return 1;
}

}  // extern "C"
