// launcher_custom_content_records.h — the records of the host's custom-content and music-choice
// providers (launcher_custom_content.h), apart so the model can hold them by value.
#pragma once

#include <cstdint>

struct LauncherModel;

struct HolvanLauncherCCustomContentStatus {
    int32_t state;     // 0 idle, 1 import running, 2 done, 3 failed, 4 waiting for review
    int32_t progress;  // -1 none, else 0..100
    char message[256];
    char details[1024];
};
struct HolvanLauncherCCustomContentType {
    char id[96];
    char label[128];
    char help[512];           // the import button's tooltip
    char patterns[128];       // comma-separated filename patterns
    char pattern_label[128];  // what the picker calls them
    int32_t folder;           // non-zero: imported as a whole folder
};
// One installed entry, as the host describes it.
struct HolvanLauncherCCustomContentEntry {
    char id[96];  // also the argument of the folder and remove calls
    char name[128];
    char kind[96];
    char description[512];
    char location[1024];
    char note[256];
    int32_t note_warning;  // the note is a warning
    char warning[128];
    char warning_details[1024];
    int32_t removable;
};
struct HolvanLauncherCCustomContentOption {
    char value[256];
    char label[256];
};
struct HolvanLauncherCCustomContentReviewEntry {
    char id[96];
    char name[128];
    char description[512];
    char note[256];
    int32_t kind;  // 0 plain, 1 with options
    int32_t option_count;
};
// What the player submits for one reviewed entry.
struct HolvanLauncherCCustomContentSummary {
    char id[96];
    char note[256];
};
struct HolvanLauncherCMusicChoice {
    char id[96];
    char name[128];
};

// The host's provider; every call takes `user` first. All are optional, but the feature is offered
// only with both `entry_count` and `entry_get`, and the review only with its four calls.
struct HolvanLauncherCCustomContentProvider {
    void* user;
    const char* description;  // shown under the view's heading
    int (*type_count)(void* user);
    int (*type_get)(void* user, int index, HolvanLauncherCCustomContentType* out);
    int (*entry_count)(void* user);
    int (*entry_get)(void* user, int index, HolvanLauncherCCustomContentEntry* out);
    int (*import_content)(void* user, const char* type_id, const char* source, const char* media, const char* options);
    int (*status_get)(void* user, HolvanLauncherCCustomContentStatus* out);
    int (*open_folder)(void* user, const char* type_id);
    const char* (*last_error)(void* user);
    int (*review_count)(void* user);
    int (*review_get)(void* user, int index, HolvanLauncherCCustomContentReviewEntry* out);
    int (*option_get)(void* user, const char* key, int index, HolvanLauncherCCustomContentOption* out);
    int (*review_submit)(void* user, const HolvanLauncherCCustomContentSummary* summaries, int count,
                         LauncherModel* m);
    int (*review_cancel)(void* user);
    int (*remove)(void* user, const HolvanLauncherCCustomContentEntry* entry);  // non-zero on success
};
struct HolvanLauncherCMusicChoiceProvider {
    void* user;
    int (*choice_get)(void* user, int index, HolvanLauncherCMusicChoice* out);
};
