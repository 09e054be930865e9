// The GL texture manager: textures requested by file name come back as GL
// texture ids, loaded once and shared; a record of the texture memory they
// cost; animated textures from ".seq" files; aliases from "LINK" files; and
// dropping what the current track no longer asks for.
//
// Name rules, settings (level skip, compression mode, verbosity), the
// generation counter and the software image cache are GL-free and live in
// assets/texture_names.h; this file adds everything that needs a GL context.
// Main thread only (it owns the context). Compression is used only when
// gl_caps()->can_compress (GL 2 or later).
#pragma once

#include <cstdint>

#include "assets/image.h"
#include "assets/texture_names.h"

// Texture id for a name, 0 when it cannot be loaded. A leading "!" ignores
// the level skip; "LINK" aliases are followed; a case-insensitive match of a
// loaded name is used with the warning "Warning: case mismatch on '%.900s'".
// The id stays owned by the cache (see texture_drop_stale).
uint32_t texture_load(const char *name);

// Uploads pixels with their mip chain (level 0 only with
// kTextureSingleLevel), width x height, 3 or 4 channels, kTexture* flags,
// after the level skip and power-of-two resampling. The texture is not
// cached: the caller frees it with texture_delete. 0 on bad arguments.
uint32_t texture_create(const uint8_t *pixels, int width, int height, int channels, unsigned flags);
// The same for an image already held (its chain is used as it is and may be
// modified). level_skip: levels to drop (texture_level_skip() normally).
// *was_npot (may be nullptr) reports a resampled image; *memory (may be
// nullptr) the bytes the upload added to texture_memory().
uint32_t texture_create_image(Image *image, unsigned flags, int level_skip, bool *was_npot, uint64_t *memory);
// Deletes a texture made by texture_create or texture_from_mask. Ids of
// cached textures are left alone (the cache frees those).
void texture_delete(uint32_t id);

// Name and option text of a cached texture; nullptr for unknown ids. Valid
// until the texture is dropped.
const char *texture_name_of(uint32_t id);
const char *texture_options_of(uint32_t id);
// Cached textures (records), animated ones included.
int texture_count();

// After a track load: deletes every texture and software image whose
// generation is neither 0 nor current, then every animated texture whose
// texture is gone. With verbose on the console gets "deleting tid %d
// (%.900s)", "deleting image %.900s" and "deleting anim %d for tid %d".
void texture_drop_stale();
// Deletes every cached texture and animation (shutdown, tests).
void texture_free_all();

// Animated textures. time is the simulation step counter; anim_update runs
// once per drawn frame and uploads a frame only when it changes.
void anim_update(int64_t time);
void anim_restart(uint32_t id, int64_t start_time);
void anim_stop(uint32_t id);
// The image index an animated texture shows now, -1 for other ids.
int anim_shown_image(uint32_t id);

// A number plate texture: text painted by the digit fonts into a
// width x height RGBA image, ink in the foreground colour on the background
// colour (RGB bytes), transparent outer rim on every level, uploaded
// without flags. Free it with texture_delete. 0 on bad sizes.
uint32_t texture_from_mask(const char *text, int width, int height, const uint8_t background[3],
                           const uint8_t foreground[3]);
