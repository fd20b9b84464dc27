// codegen_host_launcher.h — the launcher's side of the code-generation host: what the setup of
// this start (runtime/native/vessik_codegen_host.h) puts into the launcher's game information, and
// the end of the process after the launcher's play-after-rebuild result. Main thread only.
#pragma once

#include "launcher/capi/launcher_capi.h"
#include "runtime/native/vessik_codegen_host.h"

// Fills the setup fields of the launcher's game information (actions, texts and callbacks); the
// other fields stay as the caller filled them. Nothing changes without a usable record.
void vessik_codegen_host_apply(HolvanLauncherCGameInfo* info, const CodegenHostConfig* cfg);
// Asks the launcher for its relaunch path and hands over to it (vessik_codegen_host_relaunch_to).
[[noreturn]] void vessik_codegen_host_relaunch_or_exit(const char* disc_path);
