// debug_trace_ranges.h — physical address ranges of the write and MMIO traces, and the two text
// forms they are given in.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// A physical (29-bit) half-open address range [lo, hi); one with lo >= hi never matches.
struct WriteTraceRange {
    uint32_t lo, hi;
};

// "lo,hi;lo,hi;..." with numbers in base prefixes (0x hexadecimal, leading 0 octal, else
// decimal), white space around every part. Returns the ranges stored (0 for an empty or blank
// text), -1 for a syntax error, a negative number, lo not below hi or a missing argument, -2 when
// the text holds more than `capacity` ranges. Ranges stored before an error stay in `out`.
int psx_debug_parse_trace_ranges(const char* text, WriteTraceRange* out, int capacity);

// PSX_WTRACE_BOOT_RANGES' form: up to `max` comma-separated hexadecimal ranges "lo-hi" (0x
// optional, blanks and tabs around numbers, dash and commas), masked to 29 bits, lo below hi.
// Returns the number of ranges, or -1 with the reason in `error` (nothing usable in `out`).
int debug_parse_boot_ranges(const char* text, WriteTraceRange* out, int max, char* error, size_t error_size);

}  // extern "C"
