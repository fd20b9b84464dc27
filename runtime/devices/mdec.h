// mdec.h — the MDEC movie decoder.
//
// The guest feeds run-length coded DCT blocks through the command/data register or DMA channel 0
// and reads decoded pixels back through the data register or DMA channel 1. Decoding is
// synchronous: when the last parameter of a command arrives the whole command runs and its pixels
// are queued. The module also remembers when it last decoded colour, which the frame loop, the
// GPU, dynamic resolution, menus and netplay use to tell that a movie is playing.
//
// Callers: the memory bus (mdec_read/mdec_write), the DMA controller (mdec_dma_*, the
// mdec_debug_dma_* hooks), start-up (mdec_init), the machine-state image (mdec_snapshot_*), the
// debug server (mdec_debug_*), and everyone who asks mdec_recently_active. Main thread only.
#pragma once

#include <cstdint>

extern "C" {

// ---- Module globals -----------------------------------------------------------------------------
// Guest cycle of the last 15- or 24-bit decode; kMdecNoColourDecode when there was none.
extern uint64_t mdec_last_color_decode_cycle;
// Decode commands executed since the process started; never reset.
extern uint64_t g_mdec_decode_count;

// ---- Lifecycle and registers --------------------------------------------------------------------
// Idle state with both quantisation tables all 1, 15-bit output, an all-zero scale table (a decode
// before the guest uploads one gives flat grey) and an empty trace. The first call also checks the
// fast kernels against the reference arithmetic and keeps whichever passes.
void mdec_init(void);
// 0x1F801820: the command/data word; 0x1F801824 (any address with one of the low 3 bits set): the
// control word (bit 31 reset, bit 30 DMA in enable, bit 29 DMA out enable).
void mdec_write(uint32_t address, uint32_t value);
// 0x1F801820: the next output word (0 and an underflow when nothing is queued); 0x1F801824: status.
uint32_t mdec_read(uint32_t address);

// ---- DMA channel 0 (into the MDEC) --------------------------------------------------------------
// 0 while output waits to be read; else 1 when no command collects parameters, else whether
// parameters are still missing.
int mdec_dma_write_ready(void);
void mdec_dma_write_word(uint32_t word);
// Takes words until the MDEC stops being ready; returns how many it took.
uint32_t mdec_dma_write_words(const uint32_t* words, uint32_t count);

// ---- DMA channel 1 (out of the MDEC) ------------------------------------------------------------
int mdec_dma_read_ready(void);
uint32_t mdec_dma_read_word(void);
// Copies queued words until the queue is drained; returns how many it copied.
uint32_t mdec_dma_read_words(uint32_t* destination, uint32_t count);

// ---- Movie activity -----------------------------------------------------------------------------
uint64_t mdec_get_decode_count(void);
// 1 when a colour decode happened at or before the current cycle and at most
// frames × 338,688 + 169,344 cycles ago (about 10 ms a frame, plus 5 ms), else 0.
int mdec_recently_active(uint32_t frames);
// Cycles since the last colour decode; -1 when there was none or it lies in the future.
int64_t mdec_color_age_cycles(void);
// 1 when the SSE2 kernels passed their check and decode; 0 when the reference arithmetic does (for
// tests).
int mdec_fast_kernels_active(void);

// ---- Machine-state section ----------------------------------------------------------------------
// A 340-byte little-endian header (version 2; version 1 is read too), the received parameter
// halfwords and every queued output byte.
uint32_t mdec_snapshot_bytes(void);  // 0 when the state does not fit in 32 bits
// Writes the section; returns the bytes written, 0 for a null buffer or one too small.
uint32_t mdec_snapshot_write(uint8_t* buffer, uint32_t capacity);
// 1 when the section would load; changes nothing.
int mdec_snapshot_validate(const uint8_t* data, uint32_t length);
// 1 when the section loaded; 0 leaves the MDEC exactly as it was.
int mdec_snapshot_read(const uint8_t* data, uint32_t length);

// ---- Debug view ---------------------------------------------------------------------------------
enum : uint32_t {
    MDEC_TRACE_RESET = 1,
    MDEC_TRACE_CTRL_WRITE = 2,
    MDEC_TRACE_CMD_BEGIN = 3,
    MDEC_TRACE_CMD_DONE = 4,
    MDEC_TRACE_DECODE_DONE = 5,
    MDEC_TRACE_DMA_IN_START = 6,
    MDEC_TRACE_DMA_IN_END = 7,
    MDEC_TRACE_DMA_OUT_START = 8,
    MDEC_TRACE_DMA_OUT_END = 9,
    MDEC_TRACE_OUTPUT_DRAINED = 10,
    MDEC_TRACE_READ_UNDERFLOW = 11,
};
inline constexpr uint32_t kMdecTraceEntries = 4096;

struct MdecTraceEntry {
    uint64_t sequence;
    uint32_t frame;
    uint32_t kind;
    uint32_t value;
    uint32_t command;
    uint32_t input_count;
    uint32_t expected_halfwords;
    uint32_t output_size;
    uint32_t output_pos;
    uint32_t macroblocks;
    uint32_t blocks;
    uint32_t stop_reason;
    uint32_t underruns;
};

struct MdecDebugState {
    uint32_t command, expected_halfwords, input_count, output_size, output_pos;
    uint32_t output_depth, output_signed, output_bit15;
    uint32_t busy, input_full, enable_dma_in, enable_dma_out;
    uint32_t last_status;
    uint32_t decode_macroblocks, decode_blocks, decode_stop_reason, decode_input_pos, decode_input_end;
    uint32_t dma_in_words, dma_out_words, dma_read_underflows;
};

void mdec_debug_get_state(MdecDebugState* out);
uint64_t mdec_debug_get_event_total(void);
// Copies the held entries with sequence numbers in [first, end), oldest first, at most max;
// returns the number copied.
uint32_t mdec_debug_copy_events(uint64_t first, uint64_t end, MdecTraceEntry* out, uint32_t max);
void mdec_debug_clear(void);
// "reset", "ctrl_write", ... "read_underflow"; "unknown" for any other kind.
const char* mdec_trace_kind_name(uint32_t kind);

// DMA controller's reports of a transfer's start (its RAM address) and end (the RAM address and
// the words moved). The words channel 0 moved in are counted; each report is traced, a start with
// the address as its value, an end with the words.
void mdec_debug_dma_in_start(uint32_t address);
void mdec_debug_dma_in_end(uint32_t address, uint32_t words);
void mdec_debug_dma_out_start(uint32_t address);
void mdec_debug_dma_out_end(uint32_t address, uint32_t words);

}  // extern "C"

inline constexpr uint64_t kMdecNoColourDecode = uint64_t(-1000);
