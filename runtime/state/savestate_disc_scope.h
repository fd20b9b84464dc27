// savestate_disc_scope.h — the disc scope under which saved states are filed: which disc of a
// multi-disc game a state belongs to. The CD-ROM drive sets it when a roster disc is selected.
//
// LEAST FORM (savestate_disc_scope_least.cpp) until save states are written: the scope is stored and
// can be read back, and nothing files states under it yet.
#pragma once

extern "C" {

// Stores max(scope, 0).
void savestate_set_disc_scope(int scope);
int savestate_disc_scope(void);

}  // extern "C"
