// latency_ring.h — input-to-present latency of the last 4,096 host frames.
//
// The frame loop opens a record per host frame (stamping "input"), the pacer stamps "paced" and
// the presenter "swap begin" / "swap end", possibly from its own thread. A render thread that
// replays a recorded present names the frame its stamps belong to with latency_ring_replay_frame.
// Stamps are performance-counter ticks; 0 means not stamped.
#pragma once

#include <cstdint>

extern "C" {

enum LatencyMark : unsigned { LATENCY_INPUT = 0, LATENCY_PACED = 1, LATENCY_SWAP_BEGIN = 2, LATENCY_SWAP_END = 3 };

void latency_ring_frame_begin(void);
// Stamps mark 1..3 on this thread's frame (its replay frame, else the current one); returns the
// frame number the record holds.
uint64_t latency_ring_mark(unsigned kind);
// Stamps mark 1..3 on a given frame; 1 when the record still belonged to it afterwards.
int latency_ring_mark_frame(uint64_t frame, unsigned kind);
// Re-stamps "input" of the current frame right after the pads were sampled.
void latency_ring_restamp_input(void);
// The current frame (all ones before the first).
uint64_t latency_ring_current_frame(void);
// The frame this thread's stamps apply to; -1 returns to the current frame.
void latency_ring_replay_frame(int64_t frame);
void latency_ring_set_backend(const char* name);
void latency_ring_set_present_mode(int mode);
// {"backend",...,"frame_period":{..},"input_to_swap":{..},"swap_block":{..},"input_to_paced":{..}}
// over the last `window` frames (<= 0: 240); returns the length written.
int latency_ring_summary_json(char* buffer, int size, int window);
// [{"f",...,"input","paced","swap_begin","swap_end"},...] of the last `count` frames (<= 0: 120),
// microseconds relative to the first listed input; -1.0 for a stamp never set.
int latency_ring_dump_json(char* buffer, int size, int count);

}  // extern "C"
