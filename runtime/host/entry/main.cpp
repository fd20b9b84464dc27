// main.cpp — the process entry of whirlkart: everything it does is the start-up module's.
#include "runtime/host/startup.h"

int main(int argc, char** argv) { return whirlkart_main(argc, argv); }
