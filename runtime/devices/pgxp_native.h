/* pgxp_native.h — what compiled game code tells the PGXP tracker in batches instead of calling a
 * hook after every instruction: registers it overwrote without tracking or knows to be exact,
 * words it captured before a block and publishes after it, snapshots imported into registers and
 * scalars attached to them, and the snapshots of single word shadows that a render pass puts back.
 *
 * Plain C so that generated code of any kind can include it. Every call checks all it was handed
 * before it changes anything: a refused call answers 0 and changes nothing. While the tracker is
 * inactive, calls that would only write shadows answer 1 without effect, so compiled code need not
 * test the state itself. Emulation thread only.
 *
 * Register-value arrays (`words`) are the guest context's word array: the 32 general registers,
 * then next PC, HI, LO, the 32 COP0 words and the 32 GTE data words (GTE data register j is word
 * 67 + j).
 *
 * Implemented by pgxp_native.cpp, and by pgxp_checkpoint.cpp for the word snapshots. */
#ifndef VESSIK_PGXP_NATIVE_H
#define VESSIK_PGXP_NATIVE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#define VESSIK_PGXP_NATIVE_ASSERT(c, m) static_assert(c, m)
#else
#define VESSIK_PGXP_NATIVE_ASSERT(c, m) _Static_assert(c, m)
#endif

/* One word (or register value) with its shadow, exchanged byte for byte. */
typedef struct PGXPNativeWord {
    uint32_t address;    /* canonical physical word address (RAM masked to its mirror) */
    uint32_t value;      /* the word described */
    uint32_t gen;        /* the tracker's generation when captured; accepted only while current */
    uint32_t valid;      /* 1: the precision fields hold a shadow; 0: a plain known value */
    int32_t x;           /* low half, 16.16 */
    int32_t y;           /* high half, 16.16 */
    uint16_t z;          /* depth */
    uint16_t flags;      /* as the tracker's shadow flags (pgxp.h) */
    float projection[4]; /* the GTE's projection record */
    uint64_t source;     /* source tag */
} PGXPNativeWord;

VESSIK_PGXP_NATIVE_ASSERT(sizeof(PGXPNativeWord) == 56, "PGXPNativeWord is exchanged byte for byte");
VESSIK_PGXP_NATIVE_ASSERT(offsetof(PGXPNativeWord, x) == 16, "PGXPNativeWord layout");
VESSIK_PGXP_NATIVE_ASSERT(offsetof(PGXPNativeWord, z) == 24, "PGXPNativeWord layout");
VESSIK_PGXP_NATIVE_ASSERT(offsetof(PGXPNativeWord, flags) == 26, "PGXPNativeWord layout");
VESSIK_PGXP_NATIVE_ASSERT(offsetof(PGXPNativeWord, projection) == 28, "PGXPNativeWord layout");
VESSIK_PGXP_NATIVE_ASSERT(offsetof(PGXPNativeWord, source) == 48, "PGXPNativeWord layout");

/* One entry of a block's additions of immediates: destination := source + immediate. */
typedef struct PgxpAddImmediate {
    uint8_t destination;
    uint8_t source;
    int16_t immediate;
} PgxpAddImmediate;

VESSIK_PGXP_NATIVE_ASSERT(sizeof(PgxpAddImmediate) == 4, "PgxpAddImmediate is exchanged byte for byte");

/* Exported by the tracker: whether tracking is active, the registers compiled code wrote without
 * telling it, and their values. */
extern int psx_pgxp_plain_enabled;
extern uint32_t psx_pgxp_plain_mask;
extern uint32_t psx_pgxp_plain_values[32];

/* ---- Word snapshots ---------------------------------------------------------------------------- */

/* Describes the word at `address` holding `word`; valid only when tracking is on and its shadow is
 * current and holds the word. 0 for a null out or a refused address. */
int pgxp_capture_word_shadow(uint32_t address, uint32_t word, PGXPNativeWord* out);
/* Inside an open, complete checkpoint: writes a snapshot taken in this checkpoint back to its own
 * address (`relocated`: to another one). The change is logged, so the rollback undoes it. */
int pgxp_restore_word_shadow(uint32_t address, uint32_t word, const PGXPNativeWord* snapshot);
int pgxp_restore_relocated_word_shadow(uint32_t address, uint32_t word, const PGXPNativeWord* snapshot);

/* ---- Word capture and publication (1 to 4 words) ----------------------------------------------- */

int pgxp_native_capture_words(const uint32_t* addresses, const uint32_t* values, PGXPNativeWord* out,
                              uint32_t count);
/* The register value a halfword load from `address` (even) produces. */
int pgxp_native_capture_half(uint32_t address, uint32_t half, int sign_extend, PGXPNativeWord* out);
int pgxp_native_publish_words(const uint32_t* addresses, const PGXPNativeWord* words, uint32_t count);
/* A halfword store of the register `reg` describes, with `x` its scalar when `has_scalar`. */
int pgxp_native_publish_half(uint32_t address, const PGXPNativeWord* reg, double x, int has_scalar);
/* 1 when the word's shadow adds nothing to `value`; 0 when it would, or for a refused address. */
int pgxp_native_word_exact(uint32_t address, uint32_t value);

/* ---- Registers ----------------------------------------------------------------------------------- */

int pgxp_native_import_gpr(uint32_t reg, const PGXPNativeWord* snapshot);     /* 1..31 */
int pgxp_native_import_sxy(uint32_t reg, const PGXPNativeWord* snapshot);     /* 12..14; 14 also SXYP */
int pgxp_native_import_data(uint32_t reg, const PGXPNativeWord* snapshot);    /* 0..31 but 12..15 */
int pgxp_native_import_control(uint32_t reg, const PGXPNativeWord* snapshot); /* 0..31 */
/* The registers in the masks become plain values from `words` (GTE data 12..15 are left alone). */
int pgxp_native_clobber(const uint32_t* words, uint32_t gpr_mask, uint32_t gte_mask);
/* The registers in `mask` hold exact integers. */
int pgxp_native_exact_gpr(const uint32_t* words, uint32_t mask);
/* reg 1..33 (32 HI, 33 LO) becomes plain, with the scalar x in CPU mode when has_scalar. */
int pgxp_native_scalar_gpr(const uint32_t* words, uint32_t reg, double x, int has_scalar);
int pgxp_native_scalar_data(uint32_t reg, uint32_t value, double x, int has_scalar);
/* The register's scalar for `value` (CPU mode, while active): 1 and *out, else 0. */
int pgxp_native_gpr_scalar(uint32_t reg, uint32_t value, double* out);
int pgxp_native_gte_scalar(uint32_t reg, uint32_t value, double* out);

/* ---- Regions (a compiled block covering several instructions) ------------------------------------ */

/* Registers 1..31 in `regs` become plain; a bit in the exact masks (the _cpu ones in CPU mode)
 * makes that half an exact integer. */
int psx_pgxp_region_materialize(const uint32_t* words, uint32_t regs, uint32_t x_exact, uint32_t y_exact,
                                uint32_t x_exact_cpu, uint32_t y_exact_cpu);
/* 1 to 31 additions that act in parallel: every source is read before any destination is written. */
int psx_pgxp_region_add_immediates(const uint32_t* words, const PgxpAddImmediate* entries, uint32_t count);

/* ---- Source tags (while source tracking is on and the tracker active) ---------------------------- */

int pgxp_tag_word_source(uint32_t address, uint32_t value, uint64_t tag);
uint64_t pgxp_load_source(uint32_t address, uint32_t value);
int pgxp_tag_gte_source(uint32_t index, uint32_t value, uint64_t tag); /* SXY0..SXY2 */

#ifdef __cplusplus
}  /* extern "C" */
#endif

#undef VESSIK_PGXP_NATIVE_ASSERT

#endif /* VESSIK_PGXP_NATIVE_H */
