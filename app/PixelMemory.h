// Whether this computer can hold the pixels of an image of a given size: the one judgement of the
// image loader (before a decode buffer is taken) and of a render's result (before it starts).
#pragma once

#include <QString>

#include <cstdint>

// Whose pixels are judged; it only decides the sentence's subject.
enum class PixelMemorySubject {
    Image, // a file about to be decoded
    Result, // the output of a render
};

// The bytes a buffer of width × height pixels takes, its rows padded as QVImageBuffer pads them;
// the largest value when that does not fit in 64 bits.
std::uint64_t PixelMemoryNeed(std::uint64_t width, std::uint64_t height, int bytesPerPixel);

// Empty when the pixels fit into memoryBytes; otherwise the reason, with both figures in GB to
// one decimal: "The image is too large for this computer: 60000 x 60000 pixels need 10.1 GB;
// this computer has 7.6 GB." ("The result is too large ..." for a render's output).
// memoryBytes: negative for this computer's physical memory (capped by the process's cgroup
// limit), 0 for no bound; a memory query that fails counts as no bound.
QString PixelMemoryShortfall(PixelMemorySubject subject, std::uint64_t width, std::uint64_t height,
    int bytesPerPixel, std::int64_t memoryBytes = -1);
