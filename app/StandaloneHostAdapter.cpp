// The stand-alone host adapter: the file list, loading, pixel reads and writes, colours.
#include "app/StandaloneHostAdapter.h"

#include "app/ImageIO.h"
#include "app/ImageIOException.h"
#include "app/ProductIdentity.h"
#include "base/AlertPresenter.h"
#include "imaging/ColorConversions.h"
#include "imaging/ImageResize.h"
#include "imaging/RandomGenerator.h"
#include "imaging/SourceDepth.h"

#include <QThread>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Serves a filter with the pixels of one current image, picked from a list of files. AddImageFiles
// gives paths their ids; SetCurrentImage decodes one of them and replaces the input, display image
// and pyramid that the read methods share. Reads copy or scale the input, or scale a pyramid level
// for previews. Writes gather in an output buffer held by the current ImageIO. LoadImage decodes
// apart from this state, and a file that fails to load leaves the list either way.
constexpr unsigned short kBackgroundGrey = 170;
constexpr unsigned short kForegroundGrey = 85;

} // namespace

StandaloneHostAdapter::StandaloneHostAdapter()
{
    connect(&pyramid, SIGNAL(PyramidCompleted()), this, SLOT(PyramidCompleted()));
}

StandaloneHostAdapter::~StandaloneHostAdapter()
{
    // Done in the destructor body, while the members still exist.
    DestroyImagePyramid();
}

int StandaloneHostAdapter::GetBytesPerChannel()
{
    return input ? input->bytesPerSample : 0;
}

IntRect StandaloneHostAdapter::GetDocumentRect()
{
    return input ? input->bounds : IntRect();
}

QString StandaloneHostAdapter::GetDocumentName()
{
    return currentIO ? currentIO->FileName() : QString();
}

IntRect StandaloneHostAdapter::GetLayerRect()
{
    return GetDocumentRect();
}

IntRect StandaloneHostAdapter::GetSelectionRect()
{
    return GetDocumentRect();
}

// The rectangle asked for plays no part: the whole of dst is filled as fully selected, with 255 in
// one-byte samples and 32768 in two-byte ones. Other depths are refused with -1 before anything is
// written.
int StandaloneHostAdapter::ReadMaskPixels(const IntRect&, QVImageBuffer& dst)
{
    if (dst.bytesPerSample != 1 && dst.bytesPerSample != 2)
        return -1;
    const uint16_t full = 32768;
    const IntRect& bounds = dst.bounds;
    // The width is held at 0 or more before the cast, since a negative one would turn into a huge
    // unsigned count.
    const size_t samples
        = static_cast<size_t>(std::max(bounds.Width(), 0)) * static_cast<size_t>(dst.channels);
    for (int y = bounds.top; y < bounds.bottom; ++y) {
        uint8_t* row = dst.PixelAddress(bounds.left, y);
        if (dst.bytesPerSample == 1) {
            std::memset(row, 255, samples);
        } else {
            // memcpy writes the two bytes without assuming that the byte pointer is aligned for
            // uint16_t.
            for (size_t i = 0; i < samples; ++i)
                std::memcpy(row + 2 * i, &full, sizeof full);
        }
    }
    return 0;
}

int StandaloneHostAdapter::ReadInputPixels(QVImageBuffer& dst)
{
    if (!input)
        return -1;
    return CopySourceAtDepth(*input, dst, dst.bounds) ? 0 : -1;
}

int StandaloneHostAdapter::ReadScaledInputPixels(QVImageBuffer& dst, const Vector2<int>& size)
{
    if (!input || size.x <= 0 || size.y <= 0)
        return -1;
    const IntRect layer = GetLayerRect();
    // At the layer's own size nothing needs resampling, so the input is copied instead.
    if (size.x == layer.Width() && size.y == layer.Height())
        return ReadInputPixels(dst);
    if (dst.channels != input->channels)
        return -1;

    const PixelOrganization format = GetPixelFormat(nullptr);
    const IntRect scaledSpace(0, 0, size.x, size.y);
    const int tiles = QThread::idealThreadCount();
    try {
        // The source is brought to dst's depth first, because ScaleBuffer is given one depth for
        // the whole job.
        const std::shared_ptr<QVImageBuffer> from = SourceAtDepth(input, dst.bytesPerSample);
        if (!from)
            return -1;
        return ImageResize::ScaleBuffer(dst, *from, dst.bytesPerSample, format, layer, scaledSpace, tiles).Code();
    } catch (const std::bad_alloc&) {
        // Running out of memory is passed on so that the caller can tell it from the other
        // failures, which become -1.
        throw;
    } catch (...) {
        return -1;
    }
}

int StandaloneHostAdapter::ReadPreviewInputPixels(
    Image<unsigned char>& dst, const Vector2<int>& size, bool usePyramid)
{
    if (dst.Bounds().IsEmpty())
        return 0;
    // Until the pyramid has levels, previews are scaled from the input itself, so they work as
    // soon as an image is current.
    if (!usePyramid || pyramid.LevelCounter() == 0)
        return ReadScaledInputPixels(dst.buffer, size);
    if (size.x <= 0 || size.y <= 0)
        return -1;
    // The level found for this size need not match it exactly, so its full bounds are scaled to
    // the size below.
    const std::shared_ptr<Image<uint8_t>> level = pyramid.GetImageLevel(IntRect(0, 0, size.x, size.y));
    if (!level || level->Channels() != dst.Channels())
        return -1;
    try {
        return ImageResize::ScaleBuffer(dst.buffer, level->buffer, 1, GetPixelFormat(nullptr),
            level->Bounds(), IntRect(0, 0, size.x, size.y), QThread::idealThreadCount())
            .Code();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        return -1;
    }
}

int StandaloneHostAdapter::WriteOutputPixels(const QVImageBuffer& src)
{
    try {
        if (!currentIO || !input)
            return -1;
        // Size (0, 0) keeps an output that is already there and makes one with the input's bounds
        // otherwise. Successive tiles therefore land in the same buffer.
        PrepareOutputBuffer(Vector2<int>(0, 0));
        const std::shared_ptr<QVImageBuffer> output = currentIO->Output();
        if (!output || output->pixelBytes != src.pixelBytes)
            return -1;
        output->CopyFrom(src.bounds, src);
        return 0;
    } catch (const std::bad_alloc&) {
        // Unlike the read methods, this one lets no exception out: lack of memory is reported as
        // -108 and other failures as -1.
        return -108;
    } catch (...) {
        return -1;
    }
}

PixelOrganization StandaloneHostAdapter::GetPixelFormat(std::shared_ptr<QVImageBuffer> hint)
{
    // The hint decides first, then the input, then a default of 3 when there is neither.
    const int channels = hint ? hint->channels : input ? input->channels : 3;
    return PixelOrganization(ColorSpace::RGB, 3, channels == 4);
}

// Handles equal spaces, RGB to grey and CMYK to RGB; for other pairs out is left as it was.
void StandaloneHostAdapter::ConvertColor(
    int fromSpace, const unsigned short in[4], int toSpace, unsigned short out[4])
{
    if (fromSpace == toSpace) {
        std::copy(in, in + 4, out);
        return;
    }
    if (fromSpace == static_cast<int>(ColorSpace::RGB) && toSpace == static_cast<int>(ColorSpace::Gray)) {
        // Adding 1 before the division rounds the mean to the nearest whole number: a sum of 5
        // gives 6 / 3 = 2, a sum of 4 gives 5 / 3 = 1.
        const unsigned grey = (unsigned(in[0]) + unsigned(in[1]) + unsigned(in[2]) + 1) / 3;
        std::fill(out, out + 4, static_cast<unsigned short>(grey));
        return;
    }
    if (fromSpace == static_cast<int>(ColorSpace::CMYK) && toSpace == static_cast<int>(ColorSpace::RGB)) {
        // The components hold 255 for no ink.
        double ink[4];
        for (int i = 0; i < 4; ++i)
            ink[i] = (255.0 - in[i]) / 255.0;
        double rgb[3];
        CMYKToRGB(ink, rgb);
        // The cast cuts the fraction off: 0.5 gives 127.5 and is stored as 127.
        for (int i = 0; i < 3; ++i)
            out[i] = static_cast<unsigned short>(rgb[i] * 255.0);
        out[3] = 255;
    }
}

void StandaloneHostAdapter::GetBackgroundColor(int* status, unsigned short out[4])
{
    if (status)
        *status = 0;
    // Three components are written; out[3] keeps the caller's value.
    std::fill(out, out + 3, kBackgroundGrey);
}

void StandaloneHostAdapter::GetForegroundColor(int* status, unsigned short out[4])
{
    if (status)
        *status = 0;
    std::fill(out, out + 3, kForegroundGrey);
}

void StandaloneHostAdapter::ColorCorrect(Image<unsigned char>& block, Vector2<int>, unsigned char* out)
{
    displayColor.Correct(block, currentIO ? currentIO->Properties().iccProfile : QByteArray(), out);
}

// Decodes into a local ImageIO first, so a failed load returns false with the previous image, its
// input and its pyramid still in place.
bool StandaloneHostAdapter::SetCurrentImage(int id, bool load)
{
    const auto entry = images.constFind(id);
    if (entry == images.constEnd())
        return false;
    const QString path = entry->path;

    auto io = std::make_shared<ImageIO>();
    QString failure;
    try {
        io->Load(path);
    } catch (const ImageIOException& error) {
        failure = tr("Unable to load '%1': %2").arg(path, error.message());
    } catch (const std::bad_alloc&) {
        failure = tr("Unable to load '%1': Ran out of memory.").arg(path);
    } catch (...) {
        failure = tr("Unable to load '%1'. Please verify that it is a valid TIFF image.").arg(path);
    }
    if (!failure.isEmpty()) {
        // The entry goes whatever load says; load only decides whether the user is told.
        RemoveImages(QList<int> { id });
        if (load)
            AlertLoadFailure(failure);
        return false;
    }

    currentId = id;
    // The pyramid was built from the previous display image, so it is cleared before that image is
    // replaced.
    DestroyImagePyramid();
    currentIO = std::move(io);
    input = currentIO->Input();
    // The display image always shows the current file; without load it is made when asked for.
    displayImage.reset();
    if (load) {
        try {
            // The display image has to come first: BuildImagePyramid works from it and does
            // nothing without one.
            MakeDisplayImage();
            BuildImagePyramid();
        } catch (const std::bad_alloc&) {
            // No display image, no pyramid: the preview reads the input itself.
            displayImage.reset();
        }
    }
    return true;
}

void StandaloneHostAdapter::MakeDisplayImage()
{
    if (!input)
        return;
    // A view of the input's pixels (or of their 8-bit copy) that keeps them alive while it lives.
    const std::shared_ptr<QVImageBuffer> pixels = SourceAtDepth(input, 1);
    if (!pixels)
        return;
    // The view does not own its pixels. The deleter's captured pointer holds the buffer until the
    // last user of the view has let go.
    displayImage = std::shared_ptr<Image<uint8_t>>(
        new Image<uint8_t>(Image<uint8_t>::View(*pixels, GetPixelFormat(nullptr))),
        [pixels](Image<uint8_t>* view) { delete view; });
}

// An id that is not in the list is ignored.
void StandaloneHostAdapter::SetImageParameters(int id, const FilterParameters& parameters)
{
    const auto entry = images.find(id);
    if (entry != images.end())
        entry->parameters = parameters;
}

FilterParameters StandaloneHostAdapter::GetImageParameters(int id)
{
    const auto entry = images.constFind(id);
    if (entry != images.constEnd())
        return entry->parameters;
    // An unknown id gets the linked filter object's current parameters, or the defaults when no
    // such function has been linked.
    return filterObject.currentParameters ? filterObject.currentParameters() : MakeDefaultImageParameters();
}

void StandaloneHostAdapter::SetFilterObjectLink(FilterObjectLink link)
{
    filterObject = std::move(link);
}

QString StandaloneHostAdapter::GetImagePath(int id)
{
    const auto entry = images.constFind(id);
    return entry != images.constEnd() ? entry->path : QString();
}

int StandaloneHostAdapter::GetImageSeed(int id)
{
    const auto entry = images.constFind(id);
    return entry != images.constEnd() ? entry->seed : 0;
}

// A size with a nonzero side replaces the output with a new buffer from (0, 0), dropping what was
// written before; (0, 0) only fills in a missing one. Both take channels and depth from the input.
void StandaloneHostAdapter::PrepareOutputBuffer(const Vector2<int>& size)
{
    if (!currentIO || !input)
        return;
    if (size.x != 0 || size.y != 0) {
        currentIO->SetOutput(std::make_shared<QVImageBuffer>(
            IntRect(0, 0, size.x, size.y), input->channels, input->bytesPerSample));
    } else if (!currentIO->Output()) {
        currentIO->SetOutput(
            std::make_shared<QVImageBuffer>(input->bounds, input->channels, input->bytesPerSample));
    }
}

// Uses its own ImageIO, so the current image is untouched. A failed load always alerts, returns
// null and leaves format as it was; an unknown id returns null without an alert.
std::shared_ptr<QVImageBuffer> StandaloneHostAdapter::LoadImage(int id, PixelOrganization& format)
{
    const auto entry = images.constFind(id);
    if (entry == images.constEnd())
        return nullptr;
    const QString path = entry->path;

    ImageIO io;
    QString failure;
    try {
        io.Load(path);
    } catch (const ImageIOException& error) {
        failure = tr("Unable to load '%1': %2").arg(path, error.message());
    } catch (...) {
        failure = tr("Unable to load '%1'").arg(path);
    }
    if (!failure.isEmpty()) {
        // Listeners hear of the removal before the alert is presented.
        RemoveImages(QList<int> { id });
        AlertLoadFailure(failure);
        return nullptr;
    }
    std::shared_ptr<QVImageBuffer> pixels = io.Input();
    format = PixelOrganization(ColorSpace::RGB, 3, pixels && pixels->channels == 4);
    return pixels;
}

void StandaloneHostAdapter::RemoveImages(const QList<int>& ids)
{
    QList<int> removed;
    for (int id : ids) {
        // Only ids really taken out are reported: with just 3 in the list, asking for 3, 3 and 9
        // emits 3 once, and no signal is sent when nothing matched.
        if (images.remove(id) > 0)
            removed << id;
    }
    if (!removed.isEmpty())
        emit FilesRemoved(removed);
}

// Nothing is opened here, so a bad file shows up only when it is loaded. The same path given twice
// makes two entries with separate ids.
void StandaloneHostAdapter::AddImageFiles(const QStringList& paths)
{
    RandomGenerator generator;
    QList<int> added;
    for (const QString& path : paths) {
        ImageEntry entry;
        entry.path = path;
        // Drawn once and kept with the entry, so GetImageSeed gives the same value for an image
        // each time.
        entry.seed = generator.NextInt(2147483647);
        images.insert(nextId, entry);
        added << nextId;
        // The counter only moves forward, so the id of a removed image is not handed out again.
        ++nextId;
    }
    emit FilesAdded(added);
}

void StandaloneHostAdapter::BuildImagePyramid()
{
    if (displayImage)
        pyramid.Build(displayImage, nullptr);
}

void StandaloneHostAdapter::DestroyImagePyramid()
{
    pyramid.Clear();
}

void StandaloneHostAdapter::PyramidCompleted()
{
    emit ImagePyramidDone();
}

// Rendering is left to whoever receives the signal; the ids are collected at this moment.
void StandaloneHostAdapter::onOK()
{
    emit RenderFiles(GetImageIDs());
}

void StandaloneHostAdapter::onCancel()
{
    emit exitApplication();
}

void StandaloneHostAdapter::AlertLoadFailure(const QString& message)
{
    AlertRequest request;
    request.windowTitle = GetProductName();
    request.messageText = message;
    request.warning = true;
    CurrentAlertPresenter()->Present(request);
}
