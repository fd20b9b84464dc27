// launcher_model_fixture.h — a PlayStation host's game description and settings as this program
// fills them, for the launcher model's tests, and a model built from them.
#pragma once

#include <memory>

#include "launcher/model/launcher_model.h"

struct PsxHost {
    HolvanLauncherCGameInfo info{};
    HolvanLauncherCSettings settings{};
    PsxHost();
};

// The model is large (tens of KiB with its two settings copies): on the heap.
std::unique_ptr<LauncherModel> built_model(const HolvanLauncherCSettings* settings, const HolvanLauncherCGameInfo* info,
                                           const char* media = nullptr);
