// launcher_profiles.h — finding a row of the system profile table (kLauncherProfiles, declared
// with the model's record in launcher_model.h) by the host's system name or by its id.
#pragma once

struct LauncherSystemProfile;

// The row a system name selects: whole-name match ignoring ASCII case, in the fixed order; null
// when the name is null, empty or matches none.
const LauncherSystemProfile* launcher_profile_for_name(const char* system_name);
// The row with that id ("psx", "snes", ...), null when none.
const LauncherSystemProfile* launcher_profile_by_id(const char* id);
