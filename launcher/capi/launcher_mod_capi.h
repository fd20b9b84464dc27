/* launcher_mod_capi.h — the mod side of the launcher's C interface: the provider table through
 * which the mod screens list, change, install and commit mods, and the fixed-size records its calls
 * fill. No allocation crosses the boundary: the launcher owns every record it passes in, the
 * provider zeroes a record before filling it, and texts are NUL-terminated UTF-8 cut to their array.
 * Every member may be null ("not offered"); callers test each before the call. Query calls return
 * 1 (filled) or 0; change calls 1 (done) or 0 (refused, reason from `error`).
 *
 * Also the C entry points of the registry of text options that hold file paths
 * (launcher_mod_text_path.h). launcher_capi_layout.h pins every offset. */
#ifndef HOLVAN_LAUNCHER_MOD_CAPI_H
#define HOLVAN_LAUNCHER_MOD_CAPI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct HolvanLauncherCSettings;

typedef struct HolvanLauncherCModAuthorLink {
    char label[64];
    char url[256];
} HolvanLauncherCModAuthorLink;

typedef struct HolvanLauncherCModPackage {
    char id[96];
    char version[32];
    char name[128];
    char author[96];
    HolvanLauncherCModAuthorLink author_links[8];
    int32_t author_link_count;
    char description[512];
    char license[64];
    char source_name[128];
    char source_url[256];
    char notice[256];
    int32_t enabled;
    int32_t option_count;
    int32_t removable;
    int32_t has_notice;
} HolvanLauncherCModPackage;

typedef struct HolvanLauncherCModFeature {
    char id[96];
    char package_id[96];
    char package_version[32];
    char package_name[128];
    char name[128];
    char author[96];
    HolvanLauncherCModAuthorLink author_links[8];
    int32_t author_link_count;
    char description[512];
    char source_name[128];
    char source_url[256];
    char group[96];
    char status[256];
    int32_t enabled;
    int32_t option_count;
    int32_t has_diagnostic;
    int32_t reserved;
    int32_t hidden;
    int32_t channel;  /* 0 stable, 1 experimental, 2 developer */
    int32_t quick;
    int32_t forces_vsync_off;
} HolvanLauncherCModFeature;

typedef struct HolvanLauncherCModOption {
    char id[96];
    char label[128];
    char description[512];
    char group[96];
    char value[128];
    char default_value[128];
    int32_t type;  /* 0 boolean, 1 choice, 2 integer, 3 text, 4 input binding */
    int64_t min;
    int64_t max;
    int64_t step;
    int32_t choice_count;
    int32_t disabled;
    int32_t slider;
    int32_t allow_wheel;
    uint64_t display_divisor;
} HolvanLauncherCModOption;

typedef struct HolvanLauncherCModChoice {
    char value[128];
    char label[128];
} HolvanLauncherCModChoice;

typedef struct HolvanLauncherCModVersion {
    char version[32];
    int32_t selected;
    int32_t removable;
} HolvanLauncherCModVersion;

typedef struct HolvanLauncherCModDiagnostic {
    uint32_t severity;  /* 2 error */
    char resource[192];
    char message[512];
    char other_package[96];
    char other_feature[96];
} HolvanLauncherCModDiagnostic;

typedef struct HolvanLauncherCModResource {
    char id[96];
    char label[128];
    char description[512];
    char path[1024];
    char status[256];
    char file_patterns[128];
    char file_description[128];
    uint32_t required;
    uint32_t ready;
    char kind[64];  /* "file", "directory" or "folder" */
    uint32_t reserved;
} HolvanLauncherCModResource;

typedef struct HolvanLauncherCModPreset {
    char id[64];
    char label[96];
    char description[512];
} HolvanLauncherCModPreset;

/* The file dialog of a text option that holds a path. */
typedef struct HolvanLauncherCModTextPath {
    char description[128];
    int32_t pattern_count; /* 0..8 */
    char patterns[8][64];
} HolvanLauncherCModTextPath;

/* Progress of a commit or preparation on a worker; returns 0 once the player has cancelled. */
typedef int (*HolvanModCommitReportFn)(void* ctx, float fraction, const char* text);
typedef void (*HolvanModImportProgressFn)(void* ctx, float fraction, const char* text);

/* The provider table; the number after a member is its slot (pointer-sized members after
 * user_data; the two flags share slot 30). */
typedef struct HolvanLauncherCModProvider {
    void* user_data;
    int (*package_count)(void* user);                                                 /* 1 */
    int (*package_get)(void* user, int index, HolvanLauncherCModPackage* out);        /* 2 */
    int (*option_get)(void* user, const char* package_id, int index, HolvanLauncherCModOption* out); /* 3 */
    int (*choice_get)(void* user, const char* package_id, const char* option_id, int index,
                      HolvanLauncherCModChoice* out);                                 /* 4 */
    int (*version_count)(void* user, const char* package_id);                        /* 5 */
    int (*version_get)(void* user, const char* package_id, int index, HolvanLauncherCModVersion* out); /* 6 */
    int (*install)(void* user, const char* archive_path);                            /* 7 */
    int (*remove)(void* user, const char* package_id, const char* version);          /* 8 */
    int (*enable)(void* user, const char* package_id, int enabled);                  /* 9 */
    int (*select)(void* user, const char* package_id, const char* version);          /* 10 */
    int (*set_option)(void* user, const char* package_id, const char* option_id, const char* value); /* 11 */
    int (*commit)(void* user, const char* media_path);                               /* 12 */
    const char* (*error)(void* user);                                                /* 13 */
    int (*feature_count)(void* user);                                                /* 14 */
    int (*feature_get)(void* user, int index, HolvanLauncherCModFeature* out);        /* 15 */
    int (*feature_option_get)(void* user, const char* package_id, const char* feature_id, int index,
                              HolvanLauncherCModOption* out);                         /* 16 */
    int (*feature_choice_get)(void* user, const char* package_id, const char* feature_id,
                              const char* option_id, int index, HolvanLauncherCModChoice* out); /* 17 */
    int (*feature_enable)(void* user, const char* package_id, const char* feature_id, int enabled); /* 18 */
    int (*feature_set_option)(void* user, const char* package_id, const char* feature_id, const char* option_id,
                              const char* value);                                     /* 19 */
    int (*diagnostic_count)(void* user, const char* package_id, const char* feature_id); /* 20 */
    int (*diagnostic_get)(void* user, const char* package_id, const char* feature_id, int index,
                          HolvanLauncherCModDiagnostic* out);                         /* 21 */
    const char* archive_extension;    /* 22: data; null or empty: ".vudede" */
    const char* archive_description;  /* 23: data */
    int (*commit_netplay)(void* user, const char* media_path);                       /* 24 */
    int (*feature_resource_count)(void* user, const char* package_id, const char* feature_id); /* 25 */
    int (*feature_resource_get)(void* user, const char* package_id, const char* feature_id, int index,
                                HolvanLauncherCModResource* out);                     /* 26 */
    int (*feature_resource_set_path)(void* user, const char* package_id, const char* feature_id,
                                     const char* resource_id, const char* path);      /* 27 */
    int (*catalog_diagnostic_count)(void* user);                                     /* 28 */
    int (*catalog_diagnostic_get)(void* user, int index, HolvanLauncherCModDiagnostic* out); /* 29 */
    int32_t hide_hidden_features;   /* 30 */
    int32_t prepare_before_launch;  /* 30 */
    int (*preparation_state)(void* user, const char* media_path);                    /* 31 */
    uint64_t (*revision)(void* user);                                                /* 32 */
    int (*feature_set_quick)(void* user, const char* package_id, const char* feature_id, int quick); /* 33 */
    int (*commit_with_progress)(void* user, const char* media_path, HolvanModCommitReportFn report,
                                void* ctx);                                           /* 34 */
    int (*feature_resource_import)(void* user, const char* package_id, const char* feature_id,
                                   const char* resource_id, const char* source_path, const char* media_path,
                                   HolvanModImportProgressFn progress, void* ctx, char* error,
                                   size_t error_size);                                /* 35 */
    int (*prepare_with_progress)(void* user, const char* media_path, HolvanModCommitReportFn report,
                                 void* ctx);                                          /* 36 */
    int (*preset_count)(void* user);                                                 /* 37 */
    int (*preset_get)(void* user, int index, HolvanLauncherCModPreset* out);          /* 38 */
    const char* (*preset_current)(void* user, const struct HolvanLauncherCSettings* settings); /* 39 */
    int (*preset_apply)(void* user, const char* preset_id, struct HolvanLauncherCSettings* settings); /* 40 */
} HolvanLauncherCModProvider;

/* The text-path registry's entry points for game modules and hosts (launcher_mod_text_path.cpp).
 * A null `spec` removes the mark; 1 done, 0 refused. */
int holvan_launcher_register_mod_text_path_v1(const HolvanLauncherCModProvider* provider, const char* package_id,
                                              const char* feature_id, const char* option_id,
                                              const HolvanLauncherCModTextPath* spec);
/* 1 and `out` filled when the option is marked; `out` is zeroed first in every case. */
int holvan_launcher_get_mod_text_path_v1(const HolvanLauncherCModProvider* provider, const char* package_id,
                                         const char* feature_id, const char* option_id,
                                         HolvanLauncherCModTextPath* out);
/* Removes every entry of that provider. */
void holvan_launcher_unregister_mod_text_paths(const HolvanLauncherCModProvider* provider);

#ifdef __cplusplus
}
#endif

#endif
