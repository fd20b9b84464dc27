// launcher_bios_status.h — the BIOS state shown on the game page: the host's verifier asked about
// the chosen image (or the built-in VesBIOS when none is chosen) and its answer kept in the model's
// BIOS fields. Below the media, the jobs and the BIOS choice, which all refresh it. Launcher thread
// only.
#pragma once

#include "launcher/capi/launcher_media_capi.h"

struct LauncherModel;

// Re-runs the verification and sets the BIOS fields.
void launcher_model_refresh_bios_status(LauncherModel* m);
// Whether the host gave a verifier.
bool lm_bios_has_verifier(const LauncherModel* m);
// The host's check of one path on a zeroed report; false when the host could not check.
bool lm_bios_verify(const LauncherModel* m, const char* path, HolvanLauncherCBiosVerify* r);
