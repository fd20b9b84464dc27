// session_video.h — the picture switches of a game session: the renderer's enhancement switches
// (PGXP depth buffer, seams and colour perspective, depth threshold, accurate blending, dithering,
// texture level of detail and anisotropy, movie chroma smoothing, texture-window batching, the
// frame-generation method) and the session look (screen-colour model, scanlines, smooth scaling,
// texture and movie filters, and whether the sound is mixed in the enhanced way).
//
// The values are layered. game.toml's [video] block gives the game's own values
// (`video_switches_from_game`, when start-up applies the configuration); the player's settings
// (settings.toml, and the launcher's pages after Play) overwrite them in the same globals
// (player_settings_apply.h); once the renderer is chosen, `session_host_look` and
// `session_video_switches` lay the environment's overrides over them and hand everything to the
// renderer and the GPU. The in-game menu's dithering row changes the session's value through
// `session_video_set_dithering`. Main thread only.
#pragma once

#include "runtime/config/runtime_config.h"

// Copies game.toml's picture values into the session's globals (the player's settings read later
// overwrite those they name).
void video_switches_from_game(const VessikV4::RuntimeConfig& rt);

// The session look: the game's look, the player's CRT and picture groups over it, then PSX_DITHERING,
// PSX_SCANLINES and PSX_SCANLINE_STRENGTH; sets the screen-colour model, the presenter's scanlines,
// smooth scaling, the movie filter, the dithering mode the switches apply and the enhanced audio
// (the game's choice unless the player's settings name one). Logs the player's
// groups ("vessik: player settings: ...") and a screen-colour model other than raw. Then the
// texture filter: PSX_TEXTURE_FILTER, else the player's, else a mod's, else the game's.
void session_host_look(void);

// Whether the session's sound is the SPU's enhanced mix (as the last session look decided).
bool session_enhanced_audio(void);

// The renderer's enhancement switches with the environment's overrides (PSX_PGXP_DEPTH,
// PSX_PGXP_COLOR, PSX_PGXP_SEAM, PSX_FMV_CHROMA, PSX_TEXTURE_LOD, PSX_ANISO, PSX_ACCURATE_BLENDING,
// PSX_PGXP_DEPTH_THRESHOLD, PSX_GL_TEXWIN_BATCH, PSX_FRAME_GEN_METHOD), handed to the renderer.
// Accurate blending goes first: dithering, colour perspective and seams are applied after it.
void session_video_switches(void);

// The dithering mode chosen while the game runs (0 off, 1 console, 2 fine): kept for the session
// and applied at once.
void session_video_set_dithering(int mode);
