// Whether this computer can hold the pixels of an image of a given size: the one judgement of the
// image loader (before a decode buffer is taken) and of a render's result (before it starts),
// and of a batch's renders, each counted with what it holds besides its result.
#pragma once

#include "base/FilterParameters.h"
#include "base/Vector2.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class Filter;
class QIODevice;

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

// One image of a batch as its render will hold it: its decoded source (held for the whole render),
// its result, and the parameters it is rendered with (their sharpening sets how far the resize
// strips reach).
struct RenderMemoryImage {
    Vector2<int> sourceSize;
    Vector2<int> resultSize;
    int channels = 3;
    int bytesPerSample = 1;
    FilterParameters parameters;
    // The file the result is saved to, when known: its format's own limit on the result's size
    // is judged too (ImageIO::ResultSizeRefusal).
    QString outputPath;
    // The threads the render runs on (0: as many as this computer runs at once).
    int threads = 0;
    // The same render with the photograph turned the other way round, for a file whose
    // orientation is only known once it is loaded (BatchRenderMemoryImages); judged when this one
    // fits, and then named as the turned size. Null when there is none.
    std::shared_ptr<const RenderMemoryImage> turned;
};

// The bytes the render of image holds at most: its result (PixelMemoryNeed), its source, and the
// resize strips' working memory (ResizeWorkingMemoryBytes, render/ResizeRenderStage.h); the
// largest value when that does not fit in 64 bits.
std::uint64_t RenderMemoryNeed(const RenderMemoryImage& image);

// For each image, in order: empty when its render fits into memoryBytes (as PixelMemoryShortfall
// takes it) and its result into its output's format, else the sentence of what cannot be held: a
// format's own (ImageIO::ResultSizeRefusal); the source's, as its load would say it, when its own
// pixels do not fit ("The image is too large for this computer: ..."); else the result's with the
// render's whole need ("The result is too large for this computer: 9000 x 6000 pixels need
// 8.2 GB; this computer has 7.6 GB."). An image that fits whose turned render (turned) does not
// gets that one's sentence, followed by "That is 66000 x 5000 turned to the photograph's
// orientation." A batch renders one image at a time, so each is judged alone.
QStringList RenderMemoryShortfalls(const std::vector<RenderMemoryImage>& images, std::int64_t memoryBytes = -1);

// The pixel size and bytes per sample of an image file as its header claims them, read without
// decoding (a JPEG's frame header, a TIFF's first directory); false for a file that is neither
// or whose header cannot be read, which its load then reports. Pure over the file's bytes.
bool ReadClaimedImageSize(const QString& path, Vector2<int>& size, int& bytesPerSample);
// The same over the bytes of an open, seekable device.
bool ReadClaimedImageSize(QIODevice& device, Vector2<int>& size, int& bytesPerSample);

// The images of a batch as their renders will hold them, one for each path (and its parameters),
// so that every one is judged before any render starts: each file's claimed size
// (ReadClaimedImageSize), its parameters fitted to that size by fit (when given, else its original
// size only filled in where unset), and the result filter gives it in a final render. A file's
// size is taken both ways round, since its orientation may turn it upright: the image is the
// render whose result lies as the setting's size does (width and height in its order; the file's
// own way round without a size in the setting), and its turned render the other.
// A file whose header cannot be read, or whose result is no usable size, gets an image of no
// pixels (which fits): its load or render fails it as before. outputs, where given, are the files
// the results go to, one for each path: each image is judged against its output's format as well.
std::vector<RenderMemoryImage> BatchRenderMemoryImages(const Filter& filter, const QStringList& paths,
    const std::vector<FilterParameters>& parameters,
    const std::function<FilterParameters(const FilterParameters&, const Vector2<int>&)>& fit = {},
    const QStringList& outputs = {});
