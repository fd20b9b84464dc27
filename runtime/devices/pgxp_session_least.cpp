// pgxp_session_least.cpp — LEAST FORM of PGXP's session diagnostics, until the session arming and
// its rings are written: the store ring and the triangle ring are never allocated and drop their
// records.
#include "runtime/devices/pgxp_gpu.h"
#include "runtime/devices/pgxp_internal.h"

namespace Vessik::PGXP::detail {

void store_ring_allocate() {}
void store_ring_record(uint8_t, uint8_t, uint32_t, uint32_t, const PGXPValue*, const PGXPValue&) {}

}  // namespace Vessik::PGXP::detail

extern "C" {

void pgxp_note_triangle_detail(const PgxpTriangleDetail*) {}

}  // extern "C"
