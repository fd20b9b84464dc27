// file_fault.h — what every platform's file services ask before each step (see file.h): the errno
// the step must fail with, or 0 to go on. Internal to runtime/platform.
#pragma once

#include "runtime/platform/file.h"

int platform_file_injected_fault(PlatformFileOp op);
