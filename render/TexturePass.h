// Texture mask: where the source holds fine, irregular detail that the enlargement smooths.
#pragma once

#include "base/ScratchArena.h"

#include "base/SingleChannelImage.h"

class AbortTester;

// Fills texture over all of its bounds from luminance (the same bounds; RenderException
// otherwise). The mask is high where the local gradients vary in every direction with moderate
// strength (a structure-tensor corner response), 0 on flat areas and single straight edges,
// and 0 again on the strongest corners; full scale means full texture. strength (0.01..1)
// widens the textured area. The response is normalised by its largest value in this call, so
// the mask depends on the whole luminance image. Images narrower or shorter than 3 pixels get
// a mask of 0. The abort tester is polled by the smoothing blur (RenderAbortException, mask
// incomplete); scratch allocation failures throw std::bad_alloc. T = uint8_t, uint16_t.
// The band that turns a structure response h into texture, given the largest response of the
// image: a ramp from 0 up to 1 over 0 .. 0.001 largest, 1 up to 0.4 largest, down to 0 over
// 0.4 .. 0.5 largest, 0 above; 0 for a negative response (a single edge).
float TextureBandWeight(float response, float largest);

// The response, its band, the smoothing and the mask are split over up to threadCount threads
// of the global pool (the same samples for any count). With responsePages, the response's pages
// are left to them (ScratchArena::SharedPages::Open) once the mask is made.
template <typename T>
void ApplyTexture(const SingleChannelImage<T>& luminance, SingleChannelImage<T>& texture,
    AbortTester& abortTester, float strength, int threadCount = 1, ScratchArena::SharedPages* responsePages = nullptr);
