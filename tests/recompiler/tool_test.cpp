// Tests of the recompiler's own parts over hand-made instruction words: the decoder, the readers,
// block splitting with the cycle-charge rule, resume points and the dispatch rows.
#include <gtest/gtest.h>

#include "tools/recompiler/emit.h"
#include "tools/recompiler/image_digest.h"
#include "tools/recompiler/mips_decode.h"
#include "tools/recompiler/program.h"

namespace {

TEST(Decoder, PlaceholderUntilCasesLand) { EXPECT_EQ(rc_decode(0).op, RcOp::Sll); }

}  // namespace
