// The OpenGL renderer's state belongs to the thread that holds its context: a gl_renderer_* entry
// point called from any other thread stops with the reason where asserts are on, whether it takes
// the context from the render thread, guards a render pass, or hands the context over.
#include <gtest/gtest.h>

#include <thread>

#include "runtime/gpu/gl/render_pass.h"
#include "tests/gpu/gl_fixture.h"
#include "vessik_assert.h"

using namespace gl_test;

namespace {

class GlContextOwner : public GlTest {};

struct Entry {
    const char* name;
    void (*call)();
};

uint16_t s_words[16 * 16];

const Entry kEntries[] = {
    {"fbo_peek", [] { gl_renderer_fbo_peek(0, 0, 16, 16, s_words); }},
    {"local_view_begin",
     [] {
         if (gl_renderer_local_view_begin(0, 0, 16, 16)) gl_renderer_local_view_end(0);
     }},
    {"render_thread_start",
     [] {
         if (gl_renderer_render_thread_start(1)) gl_renderer_render_thread_stop();
     }},
};

TEST_F(GlContextOwner, AnEntryPointOffTheContextThreadStops) {
#if !VESSIK_ASSERTS
    GTEST_SKIP() << "asserts are off in this build";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    for (const Entry& e : kEntries) {
        SCOPED_TRACE(e.name);
        e.call();  // on the thread that made the context: no stop
        EXPECT_DEATH(std::thread(e.call).join(),
                     "touched only by the thread that holds the GL context");
    }
}

}  // namespace
