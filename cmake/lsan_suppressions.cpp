// lsan_suppressions.cpp — linked into every target of the AddressSanitizer build, so that tests, the
// processes they start and the program run by hand all check leaks alike.
//
// libdbus, which SDL loads for its audio, input and screen-saver services, keeps one buffer for the
// life of the process that only dbus_shutdown frees, and SDL leaves that call off by default (other
// users of the library may share it). That buffer is not ours and never grows, so the leak checker
// is told to pass over it; every other leak still fails the run.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
