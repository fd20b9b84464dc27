// overlay_startup.h — the overlay start-up work that start-up runs on its worker thread when the
// game's [runtime] enables the overlay cache: capture store, native block list, overlay compiler
// and automatic compilation.
//
// LEAST FORM until the overlay loader, capture and automatic compiler are written: there is no
// capture store to prepare and no compiler to arm, so the body does nothing and never throws.
#pragma once

// Throws std::runtime_error with an explanation when the overlay cache cannot be prepared.
void overlay_startup_body();
