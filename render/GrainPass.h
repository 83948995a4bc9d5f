// Film grain: monochrome fractal noise added to the colour samples of a rendered strip.
#pragma once

#include "base/Image.h"

#include <cstdint>

class AbortTester;
class ProgressUpdateSink;

// The grain cell size in pixels for an output resolution in pixels per inch: 1.5 up to
// 100 ppi, 3.0 from 300 ppi, linear between (a non-number counts as low).
float GrainCellSize(float resolution);
// The largest grain excursion in sample levels: strength (0..1, the grain amount / 100) times
// 0.1 of full scale, weakened by 1 / outputScale in reduced previews (outputScale > 0).
template <typename T> float GrainAmplitude(float strength, double outputScale);

// Adds grain to every colour sample of every pixel of working (alpha is left alone); the same
// value goes to all colour samples of a pixel. The grain at a pixel depends only on its
// position in output coordinates, imageSeed, resolution, strength and outputScale, so strips
// and tiles of one render continue one pattern bit for bit. The field is seeded with
// imageSeed + 31 (wrapping, unsigned). Results are rounded and held to 0..full scale.
// Progress 0..1 goes to progress (may be null) once per row; the abort tester is polled at the
// start of every row, and an abort throws RenderAbortException leaving earlier rows grained.
// T = uint8_t, uint16_t.
template <typename T>
void AddGrain(Image<T>& working, uint32_t imageSeed, ProgressUpdateSink* progress, AbortTester& abortTester,
    float resolution, float strength, double outputScale);
// The same grain added on the way: writes the pixels of source over the part of target that both
// hold, each row copied as target.CopyFrom(source) copies it and then grained there (alpha copied
// as it is), as AddGrain on source followed by target.CopyFrom(source) would, with one pass over
// the pixels instead of two. The formats must match as PixelOrganization::Matches says (without
// alpha, premultiplied or not is no difference; alpha may sit on the other side), else
// std::invalid_argument.
template <typename T>
void CopyWithGrain(const Image<T>& source, Image<T>& target, uint32_t imageSeed, ProgressUpdateSink* progress,
    AbortTester& abortTester, float resolution, float strength, double outputScale);
