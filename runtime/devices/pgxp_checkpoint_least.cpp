// pgxp_checkpoint_least.cpp — LEAST FORM of PGXP's checkpoints and projective scopes, until the
// undo log and word snapshots are written. It keeps no log: every checkpoint counts as lossy, so
// the outermost rollback drops every shadow (deferred while suppressed) instead of restoring them,
// which is always safe since a dropped shadow only costs precision. Projective scopes answer 0 and
// leave PGXP as it was.
#include "runtime/devices/pgxp_gpu.h"
#include "runtime/devices/pgxp_internal.h"

using namespace Vessik::PGXP::detail;

namespace Vessik::PGXP::detail {

uint32_t s_ck_depth = 0;

}  // namespace Vessik::PGXP::detail

namespace {

uint32_t s_ck_suppress = 0;
int s_ck_deferred = 0;

}  // namespace

namespace Vessik::PGXP::detail {

// Nothing is recorded: the checkpoint is lossy from its begin anyway.
void checkpoint_log(const Slot&) {}
void checkpoint_mark_lossy() {}

}  // namespace Vessik::PGXP::detail

extern "C" {

void pgxp_checkpoint_begin(void) {
    if (s_ck_depth++ != 0) return;
    s_ck_suppress = s_suppress;
    s_ck_deferred = s_deferred_invalidate;
}

void pgxp_checkpoint_rollback(void) {
    if (s_ck_depth == 0 || --s_ck_depth != 0) return;
    s_suppress = s_ck_suppress;
    s_deferred_invalidate = s_ck_deferred;
    apply_activity();
    // The generation is not put back: shadows written during the pass carry stamps above the one of
    // the begin, and only moving past every stamp handed out makes them all stale.
    pgxp_invalidate_all();
}

int pgxp_projective_scope_begin(PgxpProjectiveScope*) { return 0; }
void pgxp_projective_scope_end(PgxpProjectiveScope*) {}

}  // extern "C"
