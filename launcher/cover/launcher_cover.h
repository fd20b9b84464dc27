// launcher_cover.h — cover art fetch: the game's cover-source template and its rules, the disc
// serial form, the URL built from both, the download with `curl` (found in PATH, run with an
// argument vector, https only, killed after 30 s), the check of the downloaded picture, the order
// in which several serials are tried, and one background job that the game page polls.
//
// Callers: the game page's cover control (launcher/ui/launcher_artwork.h). The job runs on a thread
// of its own; its result fields are guarded by the module's mutex. Everything else is pure or runs
// on the calling thread.
#pragma once

extern "C" {

// Result codes of a fetch (also the job states 1 and 2); see launcher_cover_state_text.
enum LauncherCoverResult : int {
    LAUNCHER_COVER_RUNNING = 1,
    LAUNCHER_COVER_SAVED = 2,
    LAUNCHER_COVER_NOT_FOUND = 3,
    LAUNCHER_COVER_FETCH_FAILED = 4,
    LAUNCHER_COVER_NOT_A_PICTURE = 5,
    LAUNCHER_COVER_NO_SERIAL = 6,
    LAUNCHER_COVER_NO_TOOL = 7,
    LAUNCHER_COVER_SAVE_FAILED = 8,
    LAUNCHER_COVER_BAD_TEMPLATE = 9,
};

// Results of one download.
enum LauncherCoverFetchResult : int {
    LAUNCHER_COVER_FETCH_OK = 0,        // HTTP 200, the file is at `path`
    LAUNCHER_COVER_FETCH_404 = 1,       // HTTP 404
    LAUNCHER_COVER_FETCH_ERROR = 2,     // any other failure
    LAUNCHER_COVER_FETCH_NO_TOOL = 3,   // no download tool
};

// Downloads one URL to `path`; one of LauncherCoverFetchResult.
typedef int (*LauncherCoverFetchFn)(void* context, const char* url, const char* path);

// 1 and the serial as AAAA-NNNNN (11 bytes with the terminator) in `out`, or 0. Accepted: four
// ASCII letters, an optional '-' or '_', five digits with an optional '.' after the third.
int launcher_cover_serial(const char* text, char* out);
// "https://", then a letter or digit, then only letters, digits, "-./_" and "{serial}" (at least
// once); fewer than 400 characters.
int launcher_cover_template_ok(const char* url_template);
// 0 when `suppress` is set or the template is missing, else the template rules.
int launcher_cover_fetch_offered(const char* url_template, int suppress);
// 1 and the URL (every "{serial}" replaced by the normalised serial) in `out`; 0 with `out` empty
// for a bad template, a bad serial or a URL that does not fit.
int launcher_cover_url(const char* url_template, const char* serial, char* out, int size);

// 1 when `curl` is found in PATH.
int launcher_cover_tool_available(void);
// The download with `curl`; the context is unused.
int launcher_cover_fetch_curl(void* context, const char* url, const char* path);
// 1 and the picture's size when `path` is a PNG or baseline/progressive JPEG of 1 KiB..8 MiB whose
// sides are 64..4096 pixels. The out pointers may be null.
int launcher_cover_check_file(const char* path, int* width_out, int* height_out);

// The whole fetch on the calling thread: the serials in order (unusable and repeated ones skipped),
// each downloaded to "<dest>.part", checked and renamed to `dest`. `fetch` null means curl.
// `serial_out` (11 bytes, may be null) receives the serial that succeeded. A LauncherCoverResult.
int launcher_cover_fetch_sync(const char* url_template, const char* const* serials, int count, const char* dest,
                              LauncherCoverFetchFn fetch, void* context, char* serial_out);

// Starts the fetch on a new thread with at most four distinct serials: 1, or 0 when `dest` is
// missing, empty or longer than 1,024 characters, a job is still running, or no thread starts.
int launcher_cover_job_start(const char* url_template, const char* const* serials, int count, const char* dest,
                             LauncherCoverFetchFn fetch, void* context);
// 0 idle, 1 running, or the finished job's result with its serial (16 bytes) in `serial_out`.
int launcher_cover_job_poll(char* serial_out);
// 1 exactly once after a job has finished.
int launcher_cover_job_take_finished(void);

// The English text of a result code; "" for other codes.
const char* launcher_cover_state_text(int code);

}  // extern "C"
