// overlay_startup_least.cpp — LEAST FORM of the overlay start-up work (see overlay_startup.h).
#include "runtime/native/overlay_startup.h"

#include "runtime/host/launch_timing.h"

void overlay_startup_body() {
    VessikV4::HostLaunchTimingScope scope(VessikV4::HostLaunchStage_OverlayWorker, nullptr, nullptr);
    scope.ok = 1;
}
