// console.h — the process's log streams.
//
// The runtime logs plain lines with a prefix naming the product or module ("vessik: ", "hvnt:" ...)
// and no levels: start-up progress and status on standard output, warnings, errors and traces on
// standard error. `platform_console_init` makes both streams line-buffered with 512-byte buffers, so
// that lines from the two streams and from several threads interleave whole and a crash loses at
// most the unfinished line. `main` calls it first, before anything prints.
#pragma once

void platform_console_init();
