/* launcher_records_c.c — the launcher's C interface compiled as C: the layout checks hold in C too,
 * and the sizes and offsets C sees are handed to the C++ test to compare. */
#include <stddef.h>

#include "launcher/capi/launcher_capi_layout.h"

size_t launcher_c_layout(int which) {
    switch (which) {
        case 0: return sizeof(HolvanLauncherCSettings);
        case 1: return sizeof(HolvanLauncherCGameInfo);
        case 2: return sizeof(HolvanLauncherCModProvider);
        case 3: return sizeof(HolvanLauncherCNetplayCallbacks);
        case 4: return offsetof(HolvanLauncherCSettings, netplay_launch);
        case 5: return offsetof(HolvanLauncherCSettings, pad_name);
        case 6: return offsetof(HolvanLauncherCGameInfo, mod_provider);
        case 7: return offsetof(HolvanLauncherCGameInfo, default_settings);
        case 8: return offsetof(HolvanLauncherCModProvider, hide_hidden_features);
        case 9: return offsetof(HolvanLauncherCNetplayCallbacks, connection_type_label);
        case 10: return sizeof(HolvanLauncherCDiscVerify);
        case 11: return sizeof(HolvanLauncherCModFeature);
        default: return 0;
    }
}
