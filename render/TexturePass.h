// Texture mask: where the source holds fine, irregular detail that the enlargement smooths.
#pragma once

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
template <typename T>
void ApplyTexture(const SingleChannelImage<T>& luminance, SingleChannelImage<T>& texture,
    AbortTester& abortTester, float strength);
