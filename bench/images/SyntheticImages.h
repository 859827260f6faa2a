#pragma once

#include "platform/ui/images/Image.h"

namespace bench_images {

// Deterministic stand-ins for what people copy, made in code so the benchmark needs no files.

// An opaque phone screenshot, 1290 x 2796 by default: flat bars and grouped list cells, rows of
// anti-aliased text-like glyphs (a small repeated alphabet, as real text repeats), icons, and a
// photo-like card.
platform::Image makeScreenshotLike(int width = 1290, int height = 2796);

// An opaque camera-like photo, 2048 x 1536 (3.1 megapixels) by default: smooth gradients and
// shapes with fine grain.
platform::Image makePhotoLike(int width = 2048, int height = 1536);

// An opaque wallpaper rendered from vector art, 1290 x 2796 by default: a diagonal two-colour
// gradient under a radial glow and soft waves with anti-aliased crests, quantised to 8 bits with no
// grain, so long runs of equal pixels step by one level at a time.
platform::Image makeSmoothGradient(int width = 1290, int height = 2796);

}  // namespace bench_images
