// custom_content_view.h — the custom-content view of the family's games that accept player content
// (music packs and the like): the import buttons, the import status, the review form the importer
// may ask for, and the installed entries with their folder and remove buttons; and the import
// picker, which the audio controls also use for music packs.
//
// The view keeps no state of its own: it reads the launcher model and the host's provider every
// frame and acts through launcher_model_custom_content_* (launcher_custom_content.h) and the
// provider's remove call. This program's host gives no provider, so the view draws nothing.
// UI thread only.
#pragma once

#include <string>
#include <vector>

#include "launcher/launcher_theme.h"

struct LauncherModel;
struct HolvanLauncherCCustomContentType;

// Draws nothing while custom content is unavailable.
void draw_custom_content(LauncherModel* m, const LauncherTheme& th);
// Opens the import picker for `type`: a folder or a file, per the type. A music pick switches to the
// custom-content view and imports at once; any other pick raises the naming dialog first.
void content_pick(LauncherModel* m, const HolvanLauncherCCustomContentType& type);

// The pieces of a comma-separated pattern list, blanks and tabs trimmed, empty pieces dropped.
std::vector<std::string> content_patterns(const char* list);
// The name an import of `path` gets: the folder's last component for a folder, else the file name
// without its extension; a path ending in a separator names its parent; "Custom content" when empty.
std::string content_import_name(const char* path, bool folder);
