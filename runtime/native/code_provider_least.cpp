// code_provider_least.cpp — LEAST FORM of the code provider (see code_provider.h): the "gcc" record
// without operations, until the automatic compiler that fills its slots is written.
#include "runtime/native/code_provider.h"

namespace {

const CodeProvider s_gcc = {"gcc", nullptr, nullptr, nullptr, nullptr, nullptr};
const CodeProvider* s_active = &s_gcc;

}  // namespace

extern "C" {

const CodeProvider* code_provider_active(void) { return s_active; }

void code_provider_set_active_for_test(const CodeProvider* provider) { s_active = provider ? provider : &s_gcc; }

}  // extern "C"
