// gte_precision_switch.cpp — the geometry-correction switch (see gte_precision.h). It sits apart
// from the rest of the precision timeline because it alone reaches the GPU (which re-derives
// whether PGXP is on): code that only runs the GTE links without the GPU.
#include "runtime/devices/gpu_services.h"
#include "runtime/devices/gte_internal.h"
#include "runtime/devices/gte_precision.h"

extern "C" void gte_geometry_correction_set(int on) {
    Vessik::GTE::detail::geometry_correction_switch(on);
    g_device_gpu_services.pgxp_rederive_enable();
}
