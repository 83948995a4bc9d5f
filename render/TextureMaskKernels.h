// Row kernels of the texture mask, dispatched at run time to the widest instruction set the
// processor has. Each lane performs the plain per-pixel form's float operations in its order
// (products and sums rounded one by one, never fused), so every row is the plain one bit for
// bit, only several pixels at once.
#pragma once

#include <cstdint>

namespace texture_mask {

// Central differences of one row of count pixels, scaled to 0..1 samples by factor:
// gx[i] = float(here[i + 1] - here[i - 1]) × factor and gy[i] = float(below[i] - above[i]) ×
// factor, the differences taken in integers. here[-1] and here[count] are read.
void GradientRow(const uint8_t* above, const uint8_t* here, const uint8_t* below, int count, float factor,
    float* gx, float* gy);
void GradientRow(const uint16_t* above, const uint16_t* here, const uint16_t* below, int count, float factor,
    float* gx, float* gy);

// The gradient products of count pixels: xx = gx gx, yy = gy gy, xy = gx gy.
void GradientProducts(const float* gx, const float* gy, int count, float* xx, float* yy, float* xy);

// The gradients of one row and their products, the five planes a response reads.
struct GradientPlanes {
    const float* x;
    const float* y;
    const float* xx;
    const float* yy;
    const float* xy;
};

// The structure response of count pixels from the gradient rows above, at and below them
// (rows[0..2]): the 3 x 3 window sums of the five planes, added row by row and left to right
// from 0, give the window's means mx, my and statistics vx = sxx / 9 - mx², vy, cv = sxy / 9 -
// mx my, and out[i] = vx vy - cv² - k (vx + vy)². Entries -1 and count of every plane are read.
// Returns the largest of `largest` and the responses (a not-a-number response is never taken).
float ResponseRow(const GradientPlanes rows[3], int count, float k, float* out, float largest);

// The texture band of count responses in place (TextureBandWeight of each, given the largest).
void BandWeightRow(float* row, int count, float largest);

// Smoothed band values to mask samples: a negative value gives 0, others min(1, h) × unit,
// truncated (not-a-number gives full scale, as min(1, h) does).
void StoreMaskRow(const float* in, uint8_t* out, int count);
void StoreMaskRow(const float* in, uint16_t* out, int count);

} // namespace texture_mask
