// freeze_heartbeat_least.cpp — LEAST FORM of the freeze detector's pause switch (see freeze_heartbeat.h).
#include "runtime/debug/freeze_heartbeat.h"

namespace {
int s_paused;
}

extern "C" {
void freeze_heartbeat_set_paused(int paused) { s_paused = paused ? 1 : 0; }
int freeze_heartbeat_paused(void) { return s_paused; }
}
