// debug_bulk_write.h — the debug server's "write_bulk": up to 1,024 bytes into main RAM from one
// request line, read more strictly than the other commands' arguments (a quoted hex string without
// escapes, an address of 1 to 8 hex digits or a plain decimal number). Nothing is written unless the
// whole request is valid; the bytes then go through the bus like guest stores.
#pragma once

extern "C" {

// Performs the write; null on success, else the refusal's text.
const char* debug_bulk_write(const char* line);

}  // extern "C"
