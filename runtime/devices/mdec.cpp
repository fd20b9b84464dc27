// mdec.cpp — the MDEC movie decoder (see mdec.h).
//
// Sections:
//   1. State, buffers and the trace ring
//   2. Commands: intake, quantisation and scale tables
//   3. Decoding: run-length blocks, dequantisation, output formats
//   4. Registers, status and DMA
//   5. Movie activity
//   6. Machine-state section
//   7. Debug view
//
// The arithmetic kernels (inverse transform, colour conversion) live in mdec_kernels*.cpp; this
// file owns everything else. Buffers grow by doubling and live on between commands, so steady
// playback allocates nothing; memory that cannot be had drops a command or the pixels it would
// have made, never the process.
#include "runtime/devices/mdec.h"

#include <cstdlib>
#include <cstring>

#include "runtime/core/frame_count.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/devices/mdec_kernels.h"
#include "runtime/state/section_cursor.h"

// ================================================================================================
// 1. State, buffers and the trace ring
// ================================================================================================

namespace {

// Collects command words and their parameters as halfwords, runs a command as soon as its last
// parameter arrives, and queues decoded pixels as bytes until they are read. Register and DMA
// writes both end in begin_command and complete_command; a decode goes on through decode_block, a
// transform kernel and output_room, and the read functions drain the queue. One MdecState and two
// growing buffers are shared throughout, with input_count and output_size marking how much of the
// buffers is valid. mdec_init sets the starting tables and chooses the kernels, and the snapshot
// functions carry state and buffers across a save.
constexpr uint32_t kInputStartHalfwords = 256;
constexpr uint32_t kOutputStartBytes = 4096;
constexpr uint16_t kEndOfBlock = 0xFE00;
constexpr uint8_t kDefaultDepth = 3;  // 15-bit
constexpr uint8_t kBlockNumber = 4;   // the block the status word reports; always 4 here

// Command numbers (bits 29-31 of a command word).
constexpr uint32_t kCmdDecode = 1, kCmdQuant = 2, kCmdScale = 3;

// Output depths (bits 27-28 of a decode command).
constexpr uint32_t kDepth4 = 0, kDepth8 = 1, kDepth24 = 2, kDepth15 = 3;

// Stop reasons of a decode: 1 the input was used up; b + 1 when block b (1 Cr ... 6 Y4) of a
// macroblock could not start.
constexpr uint32_t kStopInputUsed = 1;

// Coded order → position in the stored block: the zig-zag order, transposed.
constexpr uint8_t kZigzagToLinear[64] = {
    0,  8,  1,  2,  9,  16, 24, 17, 10, 3,  4,  11, 18, 25, 32, 40, 33, 26, 19, 12, 5,  6,
    13, 20, 27, 34, 41, 48, 56, 49, 42, 35, 28, 21, 14, 7,  15, 22, 29, 36, 43, 50, 57, 58,
    51, 44, 37, 30, 23, 31, 38, 45, 52, 59, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63,
};

// Copied and zeroed as a plain value by reset, init and the snapshot code, so it must not gain
// members that own memory. The sample data itself lives in s_input and s_output; the counts here
// say how much of it is meaningful.
struct MdecState {
    uint32_t command;
    uint32_t expected_halfwords;
    uint32_t input_count;
    uint32_t output_size;  // bytes queued
    uint32_t output_pos;   // bytes already read
    uint8_t luma[64];
    uint8_t chroma[64];
    int16_t scale[64];  // entry k × 8 + i: row k, column i of the matrix
    uint8_t output_bit15, output_signed, output_depth, block;
    uint8_t busy, input_full, enable_dma_in, enable_dma_out;
    uint32_t last_status;
    uint32_t decode_macroblocks, decode_blocks, decode_stop_reason, decode_input_pos, decode_input_end;
    uint32_t dma_in_words, dma_out_words, dma_read_underflows;
};

// A buffer over realloc: growing reports failure instead of throwing, and keeps the contents.
template <typename T>
struct GrowBuffer {
    T* data = nullptr;
    uint32_t capacity = 0;

    // Room for at least `need` elements, doubling from `start`.
    bool reserve(uint64_t need, uint32_t start) {
        // The test of data makes even a request for 0 elements leave a real pointer behind.
        if (need <= capacity && data) return true;
        // From a start of 256, a need of 1000 gives 512 and then 1024. The 64-bit count lets the
        // doubling pass 4 GiB without wrapping, and the next line then refuses it.
        uint64_t cap = capacity ? capacity : start;
        while (cap < need) cap *= 2;
        if (cap > 0xFFFFFFFFu / sizeof(T)) return false;
        // The result goes to p first because a failed realloc leaves the old block allocated, and
        // data must go on pointing at it.
        void* p = std::realloc(data, size_t(cap) * sizeof(T));
        if (!p) return false;
        data = static_cast<T*>(p);
        capacity = uint32_t(cap);
        return true;
    }
};

MdecState mdec;
GrowBuffer<uint16_t> s_input;
GrowBuffer<uint8_t> s_output;
bool s_kernels_chosen = false;

MdecTraceEntry s_trace[kMdecTraceEntries];
uint64_t mdec_trace_seq = 0;

// Copies the counters as they stand at the call, so the place of a trace call matters: the entry
// of a finished command shows its counts already cleared, that of a finished decode does not. The
// newest entry overwrites the oldest once the ring is full.
void trace(uint32_t kind, uint32_t value) {
    MdecTraceEntry& e = s_trace[mdec_trace_seq % kMdecTraceEntries];
    e.sequence = mdec_trace_seq++;
    e.frame = uint32_t(s_frame_count);
    e.kind = kind;
    e.value = value;
    e.command = mdec.command;
    e.input_count = mdec.input_count;
    e.expected_halfwords = mdec.expected_halfwords;
    e.output_size = mdec.output_size;
    e.output_pos = mdec.output_pos;
    e.macroblocks = mdec.decode_macroblocks;
    e.blocks = mdec.decode_blocks;
    e.stop_reason = mdec.decode_stop_reason;
    e.underruns = mdec.dma_read_underflows;
}

// Uses >= rather than == because reading a short tail moves output_pos past output_size for a
// moment.
bool output_empty() { return mdec.output_pos >= mdec.output_size; }

void execute_decode();

// ================================================================================================
// 2. Commands
// ================================================================================================

void begin_command(uint32_t word) {
    // The format bits are taken from each command word, table uploads included, since the status
    // word reports them. 0x30000020, for example, is a decode (top bits 1) to 24-bit output (depth
    // 2) with 0x20 parameter words, which are 64 halfwords.
    mdec.command = word;
    mdec.block = kBlockNumber;
    mdec.output_bit15 = (word >> 25) & 1;
    mdec.output_signed = (word >> 26) & 1;
    mdec.output_depth = (word >> 27) & 3;
    mdec.busy = 1;
    mdec.input_full = 0;
    mdec.input_count = 0;
    switch (word >> 29) {
    case kCmdDecode: mdec.expected_halfwords = (word & 0xFFFF) * 2; break;
    // Bit 0 tells whether a chroma table follows: 64 halfwords carry two 64-byte tables, 32 carry
    // one.
    case kCmdQuant: mdec.expected_halfwords = (word & 1) ? 64 : 32; break;
    case kCmdScale: mdec.expected_halfwords = 64; break;
    default: mdec.expected_halfwords = 0; break;
    }
    // A command without parameters, or one whose buffer cannot be had, ends here, and the next
    // word is read as a new command. A decode of zero words therefore never reaches execute_decode
    // and leaves queued output alone.
    if (mdec.expected_halfwords == 0 || !s_input.reserve(mdec.expected_halfwords, kInputStartHalfwords)) {
        mdec.busy = 0;
        mdec.expected_halfwords = 0;
    }
    trace(MDEC_TRACE_CMD_BEGIN, word);
}

void load_quant_tables() {
    uint8_t bytes[128] = {};
    for (uint32_t h = 0; h < mdec.input_count && h < 64; ++h) {
        bytes[2 * h] = uint8_t(s_input.data[h]);
        bytes[2 * h + 1] = uint8_t(s_input.data[h] >> 8);
    }
    // With bit 0 clear the luma table also becomes the chroma table, so a single upload replaces
    // both.
    std::memcpy(mdec.luma, bytes, 64);
    std::memcpy(mdec.chroma, (mdec.command & 1) ? bytes + 64 : bytes, 64);
}

// A restored section may complete a table command with fewer halfwords than it takes; the entries
// it did not bring are 0, never what an earlier command left in the buffer.
void load_scale_table() {
    for (uint32_t i = 0; i < 64; ++i) {
        const int16_t h = i < mdec.input_count ? int16_t(s_input.data[i]) : 0;
        // Stores the matrix transposed and drops the three low bits of each entry. Halfword 10, in
        // row 1 and column 2 as sent, lands at 2 * 8 + 1 = 17.
        mdec.scale[(i & 7) * 8 + (i >> 3)] = int16_t(h >> 3);
    }
}

// The command has to run before the counts are cleared, because the decoder and the table loaders
// take their input length from input_count. Everything happens within the write of the last
// parameter, so busy is already 0 when that write returns.
void complete_command() {
    switch (mdec.command >> 29) {
    case kCmdDecode: execute_decode(); break;
    case kCmdQuant: load_quant_tables(); break;
    case kCmdScale: load_scale_table(); break;
    default: break;
    }
    mdec.expected_halfwords = 0;
    mdec.input_count = 0;
    mdec.busy = 0;
    mdec.input_full = 0;
    trace(MDEC_TRACE_CMD_DONE, mdec.command);
}

// Decides what the next word means: a parameter while this holds, otherwise a new command.
bool collecting() { return mdec.busy && mdec.input_count < mdec.expected_halfwords; }

// The command/data word, from the register or DMA channel 0.
void write_data(uint32_t word) {
    if (!collecting()) {
        begin_command(word);
        return;
    }
    s_input.data[mdec.input_count++] = uint16_t(word);
    // begin_command only sets even counts. An odd one can come from a restored section, and then
    // the high half of the last word is dropped instead of being written past the expected end.
    if (mdec.input_count < mdec.expected_halfwords) s_input.data[mdec.input_count++] = uint16_t(word >> 16);
    if (mdec.input_count >= mdec.expected_halfwords) complete_command();
}

// ================================================================================================
// 3. Decoding
// ================================================================================================

int32_t sign_extend10(uint16_t h) { return int32_t(uint32_t(h) << 22) >> 22; }

// The DC level is multiplied by its table entry alone, the others by entry times block scale with
// three bits shifted out. Level 5 with q = 48 gives 240, then 30, then 480, and 472 after the half
// step. A q of 0, from the table or the block scale, bypasses both and uses level * 32.
int16_t dequantise(int32_t level, uint32_t q, bool dc) {
    int32_t v;
    if (q == 0) {
        v = level * 32;
    } else {
        v = dc ? level * int32_t(q) * 16 : ((level * int32_t(q)) >> 3) * 16;
        // A non-zero level moves half a step toward zero.
        if (level > 0) v -= 8;
        else if (level < 0) v += 8;
    }
    // Limits the result to 15 signed bits before it is stored; large levels with large table
    // entries go far beyond that.
    return int16_t(v < -0x4000 ? -0x4000 : v > 0x3FFF ? 0x3FFF : v);
}

// One run-length coded block from input[p..end); false when only end codes (or nothing) were left
// and the block could not start. p moves past what the block used.
bool decode_block(const uint16_t* in, uint32_t& p, uint32_t end, const uint8_t q[64], int16_t coef[64]) {
    while (p < end && in[p] == kEndOfBlock) ++p;
    // Nothing was counted or written to coef yet, so the caller can treat this as the end of the
    // input and not as a damaged block.
    if (p >= end) return false;
    std::memset(coef, 0, 64 * sizeof(int16_t));
    // The first halfword holds the block's scale in its upper six bits and the DC level in the
    // lower ten.
    const uint16_t first = in[p++];
    const uint32_t qscale = first >> 10;
    ++mdec.decode_blocks;
    coef[0] = dequantise(sign_extend10(first), q[0], true);
    uint32_t k = 0;
    while (p < end) {
        const uint16_t h = in[p++];
        if (h == kEndOfBlock) break;
        // The upper six bits count the zero coefficients to skip. 0x0805 after the DC skips two,
        // so k becomes 3 and level 5 goes to kZigzagToLinear[3], position 2.
        k += (h >> 10) + 1;
        // A run past the last coefficient ends the block, and its halfword is used up without
        // storing anything.
        if (k > 63) break;
        // The quantisation table is indexed in coded order while coef is in stored order, so only
        // the destination goes through the zig-zag table.
        coef[kZigzagToLinear[k]] = dequantise(sign_extend10(h), q[k] * qscale, false);
        // A full block needs no end code. If one follows anyway, the next decode_block call skips
        // it as padding.
        if (k == 63) break;
    }
    // Input that runs out inside a block still counts as a block, with the coefficients not
    // reached left at 0.
    return true;
}

// Room for `bytes` more output bytes, or null when the buffer cannot grow (the pixels are dropped).
uint8_t* output_room(uint32_t bytes) {
    // The queue length grows before the pixels exist, so the caller must fill the whole room it
    // asked for. The pointer holds only until the next call, which may move the buffer.
    const uint64_t need = uint64_t(mdec.output_size) + bytes;
    if (need > s_output.capacity && !s_output.reserve(need, kOutputStartBytes)) return nullptr;
    uint8_t* o = s_output.data + mdec.output_size;
    mdec.output_size = uint32_t(need);
    return o;
}

void emit_monochrome(const int16_t px[64], uint32_t depth) {
    const bool is_signed = mdec.output_signed != 0;
    if (depth == kDepth8) {
        uint8_t* o = output_room(64);
        if (!o) return;
        for (int i = 0; i < 64; ++i) o[i] = uint8_t(is_signed ? px[i] : px[i] + 128);
        return;
    }
    uint8_t* o = output_room(32);
    if (!o) return;
    for (int i = 0; i < 32; ++i) {
        // Adds 128 to make the sample unsigned and 8 to round, then keeps the top four bits.
        // Sample 0 gives 8; sample 127 gives 263 >> 4 = 16, which is why the upper limit of 15 is
        // needed. The earlier pixel takes the low nibble.
        const int32_t lo = (px[2 * i] + 136) >> 4, hi = (px[2 * i + 1] + 136) >> 4;
        const uint8_t b = uint8_t((lo < 15 ? lo : 15) | (hi < 15 ? hi : 15) << 4);
        // Flipping the top bit of both nibbles turns the unsigned values into signed ones, so the
        // middle value 8 becomes 0.
        o[i] = is_signed ? b ^ 0x88 : b;
    }
}

// Decodes the whole collected input in one go and replaces the output queue. Output not yet read
// is lost, which is why mdec_dma_write_ready refuses input while some is queued.
void execute_decode() {
    // 1. Fresh statistics and an empty output queue.
    ++g_mdec_decode_count;
    mdec.decode_macroblocks = 0;
    mdec.decode_blocks = 0;
    mdec.decode_stop_reason = 0;
    mdec.decode_input_pos = 0;
    mdec.decode_input_end = mdec.input_count;
    mdec.dma_out_words = 0;
    mdec.dma_read_underflows = 0;
    mdec.output_size = 0;
    mdec.output_pos = 0;

    const MdecKernels& k = *mdec_kernels_active();
    const uint16_t* in = s_input.data;
    const uint32_t end = mdec.input_count;
    const uint32_t depth = mdec.output_depth & 3;
    uint32_t p = 0;
    alignas(16) int16_t coef[64];
    alignas(16) int16_t px[6][64];

    if (depth == kDepth4 || depth == kDepth8) {
        // 2. Monochrome: one block a macroblock, luma table.
        while (p < end) {
            if (!decode_block(in, p, end, mdec.luma, coef)) break;
            k.idct(coef, mdec.scale, px[0]);
            ++mdec.decode_macroblocks;
            emit_monochrome(px[0], depth);
        }
        mdec.decode_stop_reason = kStopInputUsed;
    } else {
        // 3. Colour: Cr, Cb (chroma table), Y1..Y4 (luma table); a macroblock cut short is dropped.
        mdec.decode_stop_reason = kStopInputUsed;
        // 0x4210 sets bits 4, 9 and 14, the top bit of each five-bit colour field; 0x8000 is the
        // sixteenth bit, which the command chooses.
        const uint16_t mask15 = uint16_t((mdec.output_bit15 ? 0x8000 : 0) | (mdec.output_signed ? 0x4210 : 0));
        while (p < end) {
            int missing = -1;
            for (int b = 0; b < 6; ++b) {
                if (!decode_block(in, p, end, b < 2 ? mdec.chroma : mdec.luma, coef)) {
                    missing = b;
                    break;
                }
                k.idct(coef, mdec.scale, px[b]);
            }
            if (missing >= 0) {
                // If the input ends after Y1, block index 3 is missing and the reason is 5.
                // Padding after the last whole macroblock gives 2, since the loop starts a
                // macroblock and finds no Cr block, although no picture data was lost.
                mdec.decode_stop_reason = uint32_t(missing) + 2;
                break;
            }
            // Counted before room is asked for, so with memory short the count can exceed the
            // macroblocks queued.
            ++mdec.decode_macroblocks;
            if (depth == kDepth15) {
                // A macroblock is 16 by 16 pixels: 512 bytes at two a pixel, 768 at three.
                if (uint8_t* o = output_room(512)) k.colour15(px, mask15, o);
            } else if (uint8_t* o = output_room(768)) {
                k.colour24(px, mdec.output_signed, o);
            }
        }
        // Set after any colour decode, even one that made no macroblock. The movie activity
        // queries rest on this time, and monochrome decodes leave it alone.
        mdec_last_color_decode_cycle = psx_cycle_count;
    }
    // 4. Where the decode stopped.
    mdec.decode_input_pos = p;
    trace(MDEC_TRACE_DECODE_DONE, mdec.decode_macroblocks);
}

// ================================================================================================
// 4. Registers, status and DMA
// ================================================================================================

uint32_t read_output_word() {
    ++mdec.dma_out_words;
    // Reading an empty queue gives 0 and is counted, but still adds to dma_out_words, so that
    // counter is the number of words asked for.
    if (output_empty()) {
        ++mdec.dma_read_underflows;
        mdec.output_size = 0;
        mdec.output_pos = 0;
        trace(MDEC_TRACE_READ_UNDERFLOW, 0);
        return 0;
    }
    const uint32_t left = mdec.output_size - mdec.output_pos;
    // Decodes queue multiples of 32 bytes, so fewer than four bytes left can only come from a
    // restored section. The missing high bytes read as 0.
    const uint32_t n = left < 4 ? left : 4;
    uint32_t v = 0;
    for (uint32_t b = 0; b < n; ++b) v |= uint32_t(s_output.data[mdec.output_pos + b]) << (8 * b);
    mdec.output_pos += 4;
    if (mdec.output_pos >= mdec.output_size) {
        mdec.output_size = 0;
        mdec.output_pos = 0;
        trace(MDEC_TRACE_OUTPUT_DRAINED, 0);
    }
    return v;
}

uint32_t status_word() {
    const bool empty = output_empty();
    const bool busy = mdec.busy != 0;
    const bool missing = mdec.input_count < mdec.expected_halfwords;
    // The low half is the number of parameter words still missing, less one: 64 halfwords expected
    // and none received give 31, two missing give 0. With nothing to wait for it is 0xFFFF, the
    // same count wrapped.
    uint32_t s = busy && missing ? (((mdec.expected_halfwords + 1 - mdec.input_count) >> 1) - 1) & 0xFFFF : 0xFFFF;
    s |= uint32_t(mdec.block & 7) << 16;
    s |= uint32_t(mdec.output_bit15 != 0) << 23;
    s |= uint32_t(mdec.output_signed != 0) << 24;
    s |= uint32_t(mdec.output_depth & 3) << 25;
    if (mdec.enable_dma_out && !empty) s |= 1u << 27;
    // Input is requested only with the output queue empty, the same rule as mdec_dma_write_ready,
    // plus the enable bit.
    if (mdec.enable_dma_in && empty && (!busy || missing)) s |= 1u << 28;
    const uint32_t queued = empty ? 0 : mdec.output_size - mdec.output_pos;
    // Decoding itself takes no emulated time here, so more than 0x80 queued bytes also report busy
    // until the reader has drained them to that level.
    if (busy || queued > 0x80) s |= 1u << 29;
    if (!empty || (busy && !missing)) s |= 1u << 30;
    if (empty) s |= 1u << 31;
    // Kept for the debug view and the snapshot; no decision in the decoder depends on it.
    mdec.last_status = s;
    return s;
}

void write_control(uint32_t value) {
    // A reset drops the command in progress, the queued output and the statistics, but keeps the
    // three tables, so software need not upload them again. The last colour decode time lies
    // outside MdecState and survives.
    if (value & 0x80000000u) {
        MdecState kept{};
        std::memcpy(kept.luma, mdec.luma, sizeof kept.luma);
        std::memcpy(kept.chroma, mdec.chroma, sizeof kept.chroma);
        std::memcpy(kept.scale, mdec.scale, sizeof kept.scale);
        kept.output_depth = kDefaultDepth;
        kept.block = kBlockNumber;
        mdec = kept;
        trace(MDEC_TRACE_RESET, value);
    }
    // Taken after the reset, which clears both flags, so one write can reset the decoder and
    // enable DMA.
    mdec.enable_dma_in = (value >> 30) & 1;
    mdec.enable_dma_out = (value >> 29) & 1;
    trace(MDEC_TRACE_CTRL_WRITE, value);
}

}  // namespace

extern "C" {

uint64_t mdec_last_color_decode_cycle = kMdecNoColourDecode;
uint64_t g_mdec_decode_count = 0;

void mdec_init(void) {
    mdec = MdecState{};
    // The quantisation tables start as all ones, while the scale matrix stays zero until a scale
    // command loads it. The buffers keep their memory, and g_mdec_decode_count goes on counting
    // across a new init.
    std::memset(mdec.luma, 1, sizeof mdec.luma);
    std::memset(mdec.chroma, 1, sizeof mdec.chroma);
    mdec.output_depth = kDefaultDepth;
    mdec.block = kBlockNumber;
    mdec_last_color_decode_cycle = kMdecNoColourDecode;
    mdec_debug_clear();
    // The verdict cannot change within a run, so the check runs once.
    if (!s_kernels_chosen) {
        s_kernels_chosen = true;
        // A null answer means there are no fast kernels to use, and the current selection stays in
        // place.
        if (const MdecKernels* fast = mdec_kernels_sse2()) mdec_kernels_select(fast);
    }
    trace(MDEC_TRACE_RESET, 0);
}

void mdec_write(uint32_t address, uint32_t value) {
    // Offset 0 of each eight bytes is the data port and other offsets are control. mdec_read looks
    // at bit 2 instead, which splits word addresses the same way.
    if ((address & 7) == 0) write_data(value);
    else write_control(value);
}

uint32_t mdec_read(uint32_t address) { return (address & 4) ? status_word() : read_output_word(); }

int mdec_dma_write_ready(void) {
    if (!output_empty()) return 0;
    if (!mdec.busy) return 1;
    // False here needs busy with nothing missing, which a running command never shows between
    // calls but a restored section can.
    return mdec.input_count < mdec.expected_halfwords;
}

void mdec_dma_write_word(uint32_t word) { write_data(word); }

uint32_t mdec_dma_write_words(const uint32_t* words, uint32_t count) {
    if (!words) return 0;
    uint32_t n = 0;
    // Readiness is asked again on each round because a completed decode may have queued output.
    // Given 40 words that begin with a decode of 32, the loop takes 33 and stops if pixels came
    // out; the caller must offer the rest later.
    while (n < count && mdec_dma_write_ready()) {
        // Words that only carry parameters are copied whole: two halfwords each, low half first.
        if (collecting()) {
            const uint32_t missing = mdec.expected_halfwords - mdec.input_count;
            const uint32_t left = count - n;
            // Never copies past the current command. One odd halfword left gives 0 here and falls
            // through to write_data, which takes the low half of the word.
            const uint32_t whole = missing / 2 < left ? missing / 2 : left;
            if (whole) {
                // No capacity check is needed, since room for expected_halfwords was reserved when
                // the command began or was restored. The copy matches write_data on a
                // little-endian host.
                std::memcpy(s_input.data + mdec.input_count, words + n, size_t(whole) * 4);
                mdec.input_count += 2 * whole;
                n += whole;
                if (mdec.input_count >= mdec.expected_halfwords) complete_command();
                continue;
            }
        }
        write_data(words[n++]);
    }
    return n;
}

int mdec_dma_read_ready(void) { return output_empty() ? 0 : 1; }

uint32_t mdec_dma_read_word(void) { return read_output_word(); }

uint32_t mdec_dma_read_words(uint32_t* destination, uint32_t count) {
    if (!destination) return 0;
    uint32_t n = 0;
    // Stops at the end of the queue instead of reading on, so bulk reads return a short count and
    // never record an underflow.
    while (n < count && !output_empty()) {
        const uint32_t left = count - n;
        const uint32_t queued_words = (mdec.output_size - mdec.output_pos) / 4;
        const uint32_t whole = queued_words < left ? queued_words : left;
        // The single-word read pads the tail with zero bytes and empties the queue, which ends the
        // loop.
        if (whole == 0) {  // a tail shorter than a word
            destination[n++] = read_output_word();
            continue;
        }
        std::memcpy(destination + n, s_output.data + mdec.output_pos, size_t(whole) * 4);
        n += whole;
        mdec.output_pos += 4 * whole;
        mdec.dma_out_words += whole;
        if (output_empty()) {
            mdec.output_size = 0;
            mdec.output_pos = 0;
            trace(MDEC_TRACE_OUTPUT_DRAINED, 0);
        }
    }
    return n;
}

// ================================================================================================
// 5. Movie activity
// ================================================================================================

uint64_t mdec_get_decode_count(void) { return g_mdec_decode_count; }

int mdec_recently_active(uint32_t frames) {
    constexpr uint64_t kCyclesPerStep = 338688, kSlack = 169344;
    const uint64_t now = psx_cycle_count, last = mdec_last_color_decode_cycle;
    if (last > now) return 0;  // none, or in the future
    // For frames = 2 the window is 2 * 338688 + 169344 = 846720 cycles. The slack leaves a window
    // of half a step even for 0.
    return now - last <= uint64_t(frames) * kCyclesPerStep + kSlack ? 1 : 0;
}

int64_t mdec_color_age_cycles(void) {
    const uint64_t now = psx_cycle_count, last = mdec_last_color_decode_cycle;
    // A time ahead of the clock is reported as no decode, so the unsigned difference cannot wrap.
    if (last == kMdecNoColourDecode || last > now) return -1;
    return int64_t(now - last);
}

int mdec_fast_kernels_active(void) { return mdec_kernels_active() != mdec_kernels_reference(); }

}  // extern "C"

// ================================================================================================
// 6. Machine-state section
// ================================================================================================

namespace {

constexpr uint32_t kSectionVersion = 2;
// Thirteen 32-bit words, 8 reserved bytes, 8 flag bytes, 128 bytes of quantisation tables, 128 of
// scale matrix, two 32-bit counts and the 64-bit age: 52 + 8 + 8 + 128 + 128 + 8 + 8 = 340. A
// field added to the header must change this as well.
constexpr uint32_t kHeaderBytes = 340;
constexpr uint32_t kMaxSectionHalfwords = 0x400000;
// Leaves room for the largest output of one decode command. Its 131070 halfwords hold at most
// 10922 colour macroblocks, at two halfwords a block, and 768 bytes each make 8388096, just under
// this limit.
constexpr uint32_t kMaxSectionOutput = 0x800000;
// Version 1 images marked "no colour decode" with this age.
constexpr int64_t kVersion1NoDecodeAge = 1000;

struct Section {
    uint32_t version;
    MdecState state;
    int64_t colour_age;
};

// The header fields, in section order. Checks nothing.
Section read_header(const uint8_t* data) {
    // The order must mirror mdec_snapshot_write field for field; the format carries no tags that
    // would reveal a mismatch.
    SectionCursor r = SectionCursor::reader(data, kHeaderBytes);
    Section s{};
    MdecState& m = s.state;
    s.version = r.get_u32();
    m.command = r.get_u32();
    m.expected_halfwords = r.get_u32();
    m.last_status = r.get_u32();
    m.decode_macroblocks = r.get_u32();
    m.decode_blocks = r.get_u32();
    m.decode_stop_reason = r.get_u32();
    m.decode_input_pos = r.get_u32();
    m.decode_input_end = r.get_u32();
    m.dma_in_words = r.get_u32();
    m.dma_out_words = r.get_u32();
    m.dma_read_underflows = r.get_u32();
    m.output_pos = r.get_u32();
    r.skip(8);  // reserved
    m.output_bit15 = r.get_u8();
    m.output_signed = r.get_u8();
    m.output_depth = r.get_u8();
    m.block = r.get_u8();
    m.busy = r.get_u8();
    m.input_full = r.get_u8();
    m.enable_dma_in = r.get_u8();
    m.enable_dma_out = r.get_u8();
    r.get_bytes(m.luma, 64);
    r.get_bytes(m.chroma, 64);
    for (int16_t& v : m.scale) v = int16_t(r.get_u16());
    m.input_count = r.get_u32();
    m.output_size = r.get_u32();
    s.colour_age = int64_t(r.get_u64());
    return s;
}

bool section_ok(const uint8_t* data, uint32_t length, Section* out) {
    if (!data || length < kHeaderBytes) return false;
    const Section s = read_header(data);
    const MdecState& m = s.state;
    if (s.version != 1 && s.version != kSectionVersion) return false;
    // Only sizes and positions are checked. Depth and block number are taken as they come, and the
    // code using them masks them.
    if (m.input_count > kMaxSectionHalfwords || m.expected_halfwords > kMaxSectionHalfwords) return false;
    if (m.output_size > kMaxSectionOutput || m.output_size < m.output_pos) return false;
    // Subtracting is possible because the length was compared with the header size first. Bytes
    // after the queued output are accepted and ignored.
    if (length - kHeaderBytes < 2ull * m.input_count + m.output_size) return false;
    if (out) *out = s;
    return true;
}

}  // namespace

extern "C" {

uint32_t mdec_snapshot_bytes(void) {
    // Only halfwords already collected are counted, so the size changes with the decoder's state
    // and is valid only until the next write or read.
    const uint64_t n = uint64_t(kHeaderBytes) + 2ull * mdec.input_count + mdec.output_size;
    return n > 0xFFFFFFFFull ? 0 : uint32_t(n);
}

uint32_t mdec_snapshot_write(uint8_t* buffer, uint32_t capacity) {
    const uint32_t n = mdec_snapshot_bytes();
    if (!buffer || n == 0 || capacity < n) return 0;
    const MdecState& m = mdec;
    SectionCursor w = SectionCursor::writer(buffer, n);
    w.put_u32(kSectionVersion);
    w.put_u32(m.command);
    w.put_u32(m.expected_halfwords);
    w.put_u32(m.last_status);
    w.put_u32(m.decode_macroblocks);
    w.put_u32(m.decode_blocks);
    w.put_u32(m.decode_stop_reason);
    w.put_u32(m.decode_input_pos);
    w.put_u32(m.decode_input_end);
    w.put_u32(m.dma_in_words);
    w.put_u32(m.dma_out_words);
    w.put_u32(m.dma_read_underflows);
    w.put_u32(m.output_pos);
    w.put_u64(0);  // reserved
    w.put_u8(m.output_bit15);
    w.put_u8(m.output_signed);
    w.put_u8(m.output_depth);
    w.put_u8(m.block);
    w.put_u8(m.busy);
    w.put_u8(m.input_full);
    w.put_u8(m.enable_dma_in);
    w.put_u8(m.enable_dma_out);
    w.put_bytes(m.luma, 64);
    w.put_bytes(m.chroma, 64);
    for (int16_t v : m.scale) w.put_u16(uint16_t(v));
    w.put_u32(m.input_count);
    w.put_u32(m.output_size);
    // Stored as an age, not as a cycle number, so it still fits when the section is loaded under
    // another clock value. No decode is stored as -1.
    w.put_u64(uint64_t(mdec_color_age_cycles()));
    for (uint32_t h = 0; h < m.input_count; ++h) w.put_u16(s_input.data[h]);
    w.put_bytes(s_output.data, m.output_size);
    return w.ok() && w.offset() == n ? n : 0;
}

int mdec_snapshot_validate(const uint8_t* data, uint32_t length) { return section_ok(data, length, nullptr) ? 1 : 0; }

int mdec_snapshot_read(const uint8_t* data, uint32_t length) {
    // 1. Check everything and get the memory before anything is stored, so that a refused section
    //    changes nothing.
    Section s;
    if (!section_ok(data, length, &s)) return 0;
    const MdecState& m = s.state;
    // Room for the whole command is needed, not just for the halfwords brought along, because
    // later writes fill the buffer without checking its capacity.
    const uint32_t in_need = m.expected_halfwords > m.input_count ? m.expected_halfwords : m.input_count;
    if (!s_input.reserve(in_need, kInputStartHalfwords)) return 0;
    if (!s_output.reserve(m.output_size ? m.output_size : 1, kOutputStartBytes)) return 0;
    // 2. Store the header, the parameter halfwords and the queued output.
    mdec = m;
    SectionCursor r = SectionCursor::reader(data + kHeaderBytes, length - kHeaderBytes);
    for (uint32_t h = 0; h < m.input_count; ++h) s_input.data[h] = r.get_u16();
    r.get_bytes(s_output.data, m.output_size);
    // 3. The last colour decode, as an age against the current clock.
    const uint64_t now = psx_cycle_count;
    // An age greater than the current clock would place the decode before cycle 0, so it counts as
    // none, like a negative one.
    const bool none = s.colour_age < 0 || uint64_t(s.colour_age) > now ||
                      (s.version == 1 && s.colour_age == kVersion1NoDecodeAge);
    mdec_last_color_decode_cycle = none ? kMdecNoColourDecode : now - uint64_t(s.colour_age);
    return 1;
}

// ================================================================================================
// 7. Debug view
// ================================================================================================

void mdec_debug_get_state(MdecDebugState* out) {
    if (!out) return;
    const MdecState& m = mdec;
    *out = MdecDebugState{m.command,
                          m.expected_halfwords,
                          m.input_count,
                          m.output_size,
                          m.output_pos,
                          m.output_depth,
                          m.output_signed,
                          m.output_bit15,
                          m.busy,
                          m.input_full,
                          m.enable_dma_in,
                          m.enable_dma_out,
                          m.last_status,
                          m.decode_macroblocks,
                          m.decode_blocks,
                          m.decode_stop_reason,
                          m.decode_input_pos,
                          m.decode_input_end,
                          m.dma_in_words,
                          m.dma_out_words,
                          m.dma_read_underflows};
}

uint64_t mdec_debug_get_event_total(void) { return mdec_trace_seq; }

uint32_t mdec_debug_copy_events(uint64_t first, uint64_t end, MdecTraceEntry* out, uint32_t max) {
    if (!out || max == 0) return 0;
    const uint64_t total = mdec_trace_seq;
    // Entries older than one full ring have been overwritten, so a request reaching further back
    // starts at the oldest one left. The first sequence number returned tells a caller whether it
    // missed any.
    const uint64_t oldest = total > kMdecTraceEntries ? total - kMdecTraceEntries : 0;
    const uint64_t from = first > oldest ? first : oldest;
    const uint64_t to = end < total ? end : total;
    uint32_t n = 0;
    for (uint64_t seq = from; seq < to && n < max; ++seq) out[n++] = s_trace[seq % kMdecTraceEntries];
    return n;
}

void mdec_debug_clear(void) {
    std::memset(s_trace, 0, sizeof s_trace);
    // Numbering starts again at 0, so a position a reader remembered from before the clear no
    // longer fits.
    mdec_trace_seq = 0;
}

const char* mdec_trace_kind_name(uint32_t kind) {
    static const char* const kNames[] = {"unknown",        "reset",        "ctrl_write",    "cmd_begin",
                                         "cmd_done",       "decode_done",  "dma_in_start",  "dma_in_end",
                                         "dma_out_start",  "dma_out_end",  "output_drained", "read_underflow"};
    // The kind is used as the index, so the names must follow the MDEC_TRACE_ values; a number
    // past the table gives "unknown".
    return kind < sizeof kNames / sizeof kNames[0] ? kNames[kind] : kNames[0];
}

void mdec_debug_dma_in_start(uint32_t address) { trace(MDEC_TRACE_DMA_IN_START, address); }

void mdec_debug_dma_in_end(uint32_t, uint32_t words) {
    // Input words are counted here, from the transfer's own report, because the write functions do
    // not count them.
    mdec.dma_in_words += words;
    trace(MDEC_TRACE_DMA_IN_END, words);
}

void mdec_debug_dma_out_start(uint32_t address) { trace(MDEC_TRACE_DMA_OUT_START, address); }

// Adds nothing to dma_out_words: the read functions have already counted these words.
void mdec_debug_dma_out_end(uint32_t, uint32_t words) { trace(MDEC_TRACE_DMA_OUT_END, words); }

}  // extern "C"
