// launcher_custom_content.h — custom content of the family's games that accept it: the host's
// custom-content provider names the content types and the installed entries and runs the imports;
// the model starts an import, observes the importer's status once a frame, and builds the review
// the importer may ask for before it goes on, which the player submits or cancels.
//
// The launcher imports nothing itself. Every failure ends as a text in `custom_content_message`
// (the host's own last error wins when it gives one). Texts the host writes are cut at their last
// byte after every call. This program's host gives no provider, so the view stays unavailable.
// UI thread only; the importer runs wherever the host runs it.
#pragma once

#include <cstdint>

#include "launcher/model/launcher_custom_content_records.h"

struct LauncherModel;

enum { LAUNCHER_CUSTOM_REVIEW_MAX = 256 };

int launcher_model_custom_content_available(const LauncherModel* m);
int launcher_model_custom_content_busy(const LauncherModel* m);
int launcher_model_custom_content_review_available(const LauncherModel* m);
// Reads the importer's status; builds the review when it starts waiting for one, drops it when the
// state moves on.
void launcher_model_custom_content_poll(LauncherModel* m);
bool launcher_model_custom_content_import(LauncherModel* m, const char* type_id, const char* source, const char* options);
int launcher_model_custom_content_review_submit(LauncherModel* m);
int launcher_model_custom_content_review_cancel(LauncherModel* m);
int launcher_model_custom_content_open_folder(LauncherModel* m, const char* type_id);
int launcher_model_custom_content_type_get(const LauncherModel* m, int index, HolvanLauncherCCustomContentType* out);
int launcher_model_custom_content_entry_get(const LauncherModel* m, int index, HolvanLauncherCCustomContentEntry* out);
int launcher_model_custom_content_option_get(const LauncherModel* m, const char* key, int index,
                                             HolvanLauncherCCustomContentOption* out);
int launcher_model_music_choice_get(const LauncherModel* m, int index, HolvanLauncherCMusicChoice* out);
// Frees the review (release runs it).
void launcher_model_custom_content_drop_review(LauncherModel* m);
