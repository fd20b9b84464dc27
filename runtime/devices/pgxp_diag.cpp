// pgxp_diag.cpp — PGXP's diagnostics (see pgxp_session.h): the ring of tracked stores, the ring
// of drawn triangles, the shadow of one value for the debug server, the test hooks, and the
// retired precision method's entry points.
//
// The rings are always on and only ever overwritten (a record's slot is its sequence masked), so
// the debug server can read the newest records at any time without the tracker doing more than a
// copy per store.
#include <cstdlib>
#include <stdexcept>

#include "runtime/devices/pgxp_internal.h"
#include "runtime/devices/pgxp_session.h"

using namespace Vessik::PGXP::detail;

namespace {

constexpr uint32_t kStoreRing = 262144, kTriRing = 65536;
enum : uint32_t { kSxy0 = 12 };

PgxpStoreRecord* s_store_ring = nullptr;
uint64_t s_store_seq = 0;
PgxpTriangleDetail* s_tri_ring = nullptr;
uint64_t s_tri_seq = 0;
// What the store ring reads when no source was handed in: a word that stays 0.
const uint32_t s_no_trace = 0;
const uint32_t* s_trace_pc = &s_no_trace;
const int32_t* s_trace_frame = reinterpret_cast<const int32_t*>(&s_no_trace);

}  // namespace

namespace Vessik::PGXP::detail {

void store_ring_allocate() {
    if (!s_store_ring) s_store_ring = static_cast<PgxpStoreRecord*>(std::calloc(kStoreRing, sizeof(PgxpStoreRecord)));
}

void store_ring_record(uint8_t opcode, uint8_t reg, uint32_t address, uint32_t value, const PGXPValue* reg_shadow,
                       const PGXPValue& word) {
    if (!s_store_ring) return;
    // The ring is far larger than the caches: the slot a few stores ahead is fetched now, so that
    // the record written then does not wait for its cache line.
    __builtin_prefetch(&s_store_ring[(s_store_seq + 16) & (kStoreRing - 1)], 1, 3);
    PgxpStoreRecord& e = s_store_ring[s_store_seq & (kStoreRing - 1)];
    e.sequence = s_store_seq++;
    e.frame = uint32_t(*s_trace_frame);
    e.pc = *s_trace_pc;
    e.address = address;
    e.value = value;
    e.opcode = opcode;
    e.reg = reg;
    const bool reg_valid = reg_shadow && valid(*reg_shadow);
    e.reg_valid = reg_valid;
    e.zero = 0;
    e.reg_flags = reg_valid ? reg_shadow->flags : 0;
    const bool word_valid = valid(word);
    e.word_flags = word_valid ? word.flags : 0;
    e.x = word_valid ? word.x : 0;
    e.y = word_valid ? word.y : 0;
}

}  // namespace Vessik::PGXP::detail

extern "C" {

// ---- Rings -------------------------------------------------------------------------------------------

void pgxp_set_trace_sources(uint32_t* pc, int32_t* frame) {
    s_trace_pc = pc ? pc : &s_no_trace;
    s_trace_frame = frame ? frame : reinterpret_cast<const int32_t*>(&s_no_trace);
}

uint64_t pgxp_store_ring(const PgxpStoreRecord** entries, uint32_t* count) {
    if (entries) *entries = s_store_ring;
    if (count) *count = s_store_ring ? kStoreRing : 0;
    return s_store_seq;
}

void pgxp_note_triangle_detail(const PgxpTriangleDetail* detail) {
    if (!detail) return;
    if (!s_tri_ring) s_tri_ring = static_cast<PgxpTriangleDetail*>(std::calloc(kTriRing, sizeof(PgxpTriangleDetail)));
    if (!s_tri_ring) return;
    PgxpTriangleDetail& e = s_tri_ring[s_tri_seq & (kTriRing - 1)];
    e = *detail;
    e.sequence = s_tri_seq++;
    e.mark = s_ck_depth != 0;
}

uint64_t pgxp_tri_ring(const PgxpTriangleDetail** records, uint32_t* count) {
    if (records) *records = s_tri_ring;
    if (count) *count = s_tri_ring ? kTriRing : 0;
    return s_tri_seq;
}

// ---- The debug server's view and the test hooks ------------------------------------------------------

int pgxp_debug_shadow(int kind, uint32_t index, int* valid_out, uint32_t* value, uint16_t* flags, int32_t* x,
                      int32_t* y, uint16_t* z) {
    const PGXPValue* s = nullptr;
    if (kind == 0) s = word_slot(index).v;
    else if (kind == 1 && index <= kLo) s = &s_gpr[index];
    else if (kind == 2 && index <= 31) s = &s_gte[index];
    if (!s) return 0;
    if (valid_out) *valid_out = valid(*s);
    if (value) *value = s->value;
    if (flags) *flags = s->flags;
    if (x) *x = s->x;
    if (y) *y = s->y;
    if (z) *z = s->z;
    return 1;
}

void pgxp_test_seed_gte_sxy(uint32_t index, uint32_t value, int32_t x, int32_t y, uint16_t z, int valid_flag) {
    if (index > 3) return;
    PGXPValue& s = s_gte[kSxy0 + index];
    s = PGXPValue{};
    s.x = x;
    s.y = y;
    s.z = z;
    s.flags = z != 0 ? (kPgxpX | kPgxpY | kPgxpZ) : (kPgxpX | kPgxpY);
    s.value = value;
    s.gen = valid_flag ? s_gen : 0;
    tag_clear(kGteTag + kSxy0 + index);
}

int pgxp_test_get_gte_sxy(uint32_t index, uint32_t* value, int32_t* x, int32_t* y, uint16_t* z, int* valid_out) {
    if (index > 3) return 0;
    const PGXPValue& s = s_gte[kSxy0 + index];
    const int ok = valid(s) && (s.flags & (kPgxpX | kPgxpY)) != 0;
    if (value) *value = s.value;
    if (x) *x = s.x;
    if (y) *y = s.y;
    if (z) *z = s.z;
    if (valid_out) *valid_out = ok;
    return ok;
}

uint32_t pgxp_test_generation(void) { return s_gen; }
void pgxp_test_set_generation(uint32_t generation) { s_gen = generation; }
uint32_t pgxp_test_suppress_depth(void) { return s_suppress; }
int pgxp_test_active(void) { return g_pgxp_active; }

// ---- The retired method ------------------------------------------------------------------------------

void psx_pgxp_operation_begin(void) { VessikV4::precision::reject_legacy_operations(); }
void psx_pgxp_operation_end(void) { VessikV4::precision::reject_legacy_operations(); }

}  // extern "C"

namespace VessikV4::precision {

std::string retired_switch_text(const char* name) {
    return std::string(name) +
           " is DEPRECATED and disabled. Use PSX_PGXP_DEMAND_REGIONS only with regenerated, qualified ENHANCED "
           "sources, or leave the deprecated options OFF for full precision tracking and REFERENCE builds.";
}

void reject_legacy_operations() { throw std::logic_error(retired_switch_text("PSX_PGXP_OPERATIONS")); }

}  // namespace VessikV4::precision
