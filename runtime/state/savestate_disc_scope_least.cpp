// savestate_disc_scope_least.cpp — LEAST FORM of the saved states' disc scope (see the header): it
// only keeps the value until the save-state module files states under it.
#include "runtime/state/savestate_disc_scope.h"

namespace {
int s_disc_scope = 0;
}

extern "C" {
void savestate_set_disc_scope(int scope) { s_disc_scope = scope > 0 ? scope : 0; }
int savestate_disc_scope(void) { return s_disc_scope; }
}
