// The colour planes of one triangle of the mesh in the four-lanes form of the span drawing,
// compiled once per instruction set and chosen at run time.
#pragma once

#include <cstdint>

namespace triangle_plane_kernels {

// Per channel lane (lane 3 is 0 with three channels), × 4096: the plane's value at the pixel
// (−columnShift, −rowShift) of the drawing plus 2048 (the rounding's half), and its gradients
// across and down.
struct PackedPlanes {
    alignas(16) int32_t offsets[4];
    alignas(16) int32_t dx[4];
    alignas(16) int32_t dy[4];
};

// The planes through a triangle's corners' samples (channels 3 or 4, bytesPerSample 1 or 2),
// corner 0 at fixed-point output position (x0, y0), corners 1 and 2 at offsets (x10, y10) and
// (x20, y20) from it: the lanes that the drawing's 64-bit set-up gives a packed triangle. False,
// planes untouched, where the offsets reach 2^20, the doubled area is 0, a gradient is out of the
// 32-bit range or the planes are not packed, and on instruction sets without the kernel: the
// caller then sets the planes up itself.
bool SetupPackedPlanes(const void* const (&corners)[3], int bytesPerSample, int channels, int64_t x0, int64_t y0,
    int64_t x10, int64_t y10, int64_t x20, int64_t y20, PackedPlanes& planes);

} // namespace triangle_plane_kernels
