// savestate_requests_least.cpp — LEAST FORM of save-state load requests (see savestate_requests.h).
#include "runtime/state/savestate_requests.h"

extern "C" {
bool savestate_request_load(int) { return false; }
}
