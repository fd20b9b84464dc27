// present_image_ring.h — the presented-image ring: the last 600 presented frames as thumbnails 120
// pixels high (RGB565), kept for post-mortem inspection and frozen by capture marks. The pixel
// storage (about 99 MiB) is allocated zeroed on first use and kept; PSX_PRESENT_IMAGE_RING starting
// with "0" switches the ring off, as does storage that cannot be had. Emulation thread.
#pragma once

#include <cstdint>

extern "C" {

inline constexpr int kPresentImageRingSlots = 600;
inline constexpr int kPresentImageRingHeight = 120;
inline constexpr int kPresentImageRingMaxWidth = 720;

// The thumbnail width for a source of width × height: (width × 120 + height / 2) / height, limited
// to 1..720; 0 when either size is not positive.
int present_image_ring_thumb_w(int width, int height);
// 0 while frozen, else whether the ring is on with its storage (allocated here on first use).
int present_image_ring_accepting(void);
// A thumbnail-sized image: 120 rows of width RGBA pixels, rows stride_bytes apart; flip_rows makes
// the source's last row the top one.
void present_image_ring_push(uint32_t frame, const uint8_t* rgba, int width, int stride_bytes, int flip_rows);
// A full-size image of 0x00RRGGBB pixels, box-filtered down to a thumbnail.
void present_image_ring_push_argb(uint32_t frame, const uint32_t* pixels, int width, int height, int stride_pixels);
int present_image_ring_set_frozen(int frozen);
int present_image_ring_frozen(void);
// Smallest and largest frame key among valid slots and their number (each may be null).
void present_image_ring_span(uint32_t* oldest_frame, uint32_t* newest_frame, int* count);
void present_image_ring_sequence_span(uint32_t* oldest_seq, uint32_t* newest_seq);
// The first valid slot (in slot order) with that frame key, widened to RGB888 in a buffer the
// caller frees; 1 when found.
int present_image_ring_get_rgb(uint32_t frame, uint8_t** rgb, int* width, int* height);
int present_image_ring_get_sequence_rgb(uint32_t sequence, uint8_t** rgb, int* width, int* height, uint32_t* frame);
// Tests: back to the undecided state, storage freed.
void present_image_ring_reset_for_tests(void);

}  // extern "C"
