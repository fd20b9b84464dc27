// account.h — signing in to the lobby server with a Discord account.
//
// Sign-in happens once in the browser; the server then issues a per-player secret, kept in the
// secret file ("netplay_secret", protected for the current user), and later runs prove that they
// hold it by answering a server challenge with HMAC-SHA256 of the nonce under the SHA-256 of the
// secret, never sending the secret again. A signed-in player has a session token (carried by the
// lobby's hello), a display handle and the Discord user name. Requests are small JSON posts over
// HTTP/1.1 to the lobby server's host and port, 5,000 ms time-outs, each job on a worker thread of
// its own, one job at a time, so the launcher never waits on the network except for the bounded
// wait of a handle change. The secret is never logged or shown.
//
// Main thread for every call (the launcher through the netplay adapter); the worker writes the
// state and texts under the module's lock, and the text getters hand out copies the main thread
// owns until the next call of the same getter.
#pragma once

// 0 signed out, 1 working, 2 signed in, 3 failed (see hvnt_account_error).
enum { HVNT_ACCOUNT_SIGNED_OUT = 0, HVNT_ACCOUNT_WORKING = 1, HVNT_ACCOUNT_SIGNED_IN = 2, HVNT_ACCOUNT_FAILED = 3 };

// The secret file's path; null or empty means "netplay_secret" in the current folder.
void hvnt_account_set_secret_path(const char* path);
// Takes the server's host and port from the lobby URL on every call: a "ws://" URL's account
// endpoints are plain HTTP (port 8765 when none), a "wss://" URL's are HTTPS (port 443 when none),
// checked against the system's certificate store (SSL_CERT_FILE points it elsewhere) and the host
// name. The first call also reads the secret file.
void hvnt_account_init(const char* lobby_url);
// Once per process, with a stored secret and no job running: proves the secret (each frame).
void hvnt_account_pump(void);
// 0 once the server said it offers no sign-in, else 1.
int hvnt_account_available(void);
// Starts the browser sign-in (stopping a running poll first): 0, or -1 with the reason in the error.
int hvnt_account_login_begin(void);
// Revokes the secret on the server and forgets it here: 0 when started, -1 while a job runs.
int hvnt_account_sign_out(void);
// Changes the display handle, waiting up to 4 s: 0, or -1 (empty handle, a job running, or the
// server refused: the reason is the error).
int hvnt_account_set_handle(const char* handle);

int hvnt_account_state(void);
const char* hvnt_account_handle(void);
const char* hvnt_account_username(void);  // the Discord user name
const char* hvnt_account_error(void);
const char* hvnt_account_session(void);   // empty when not signed in

// Opens an http:// or https:// URL in the player's browser: 1 when it was handed to the system.
int hvnt_open_url(const char* url);
// Replaces the browser hand-off (tests); null restores it. The opener returns 1 when it opened.
void hvnt_account_set_url_opener(int (*opener)(const char* url));

// Stops a running job (waiting for its thread) and forgets everything, as before the first init;
// the secret file is left as it is. For tests: at process exit the record's own destructor stops
// and waits for the job.
void hvnt_account_shutdown(void);
