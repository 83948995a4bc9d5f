// Reading and checking the plug-in's image descriptions.
#include "app/RemoteImageDescription.h"

#include "ipc/MessageFields.h"
#include "ipc/SharedBufferLimit.h"
#include "render/RenderLimits.h"

#include <limits>

namespace {

// Width and height in 64 bits, so that far-apart edges cannot overflow.
int64_t Width64(const IntRect& rect)
{
    return static_cast<int64_t>(rect.right) - rect.left;
}
int64_t Height64(const IntRect& rect)
{
    return static_cast<int64_t>(rect.bottom) - rect.top;
}

// Stores the text only when the caller passed a reason to fill, and returns false in every case,
// so a failed check can refuse and return in one statement.
bool Refuse(QString* reason, const QString& text)
{
    if (reason)
        *reason = text;
    return false;
}

// Not inverted and within the side limit.
bool CheckRectangle(const IntRect& rect, const char* name, QString* reason)
{
    // Zero width or height passes here, which is what lets an empty selection through; left 10 and
    // right 4 give -6 and are refused.
    if (Width64(rect) < 0 || Height64(rect) < 0)
        return Refuse(reason, QStringLiteral("the %1 rectangle is inverted").arg(QLatin1String(name)));
    if (Width64(rect) > kMaxRenderSide || Height64(rect) > kMaxRenderSide)
        return Refuse(reason,
            QStringLiteral("the %1 rectangle is larger than %2 pixels a side")
                .arg(QLatin1String(name))
                .arg(kMaxRenderSide));
    return true;
}

// Relies on CheckRectangle having passed for the same rectangle: a width that is neither negative
// nor above the side limit keeps the 64-bit product meaningful.
bool FetchBufferFits(const IntRect& rect, int64_t pixelBytes)
{
    return RemotePaddedRowBytes(Width64(rect), pixelBytes) * kRemoteFetchBlockSide <= kLargestSharedBuffer;
}

bool Check(const RemoteImageDescription& image, QString* reason)
{
    if (image.bytesPerChannel != 1 && image.bytesPerChannel != 2)
        return Refuse(reason, QStringLiteral("%1 bytes per channel").arg(image.bytesPerChannel));
    // Both halves are needed: no colour with alpha makes one sample and would pass the upper
    // limit, while four colours with alpha make five and fail it.
    if (image.colorChannels < 1 || image.Channels() > 4)
        return Refuse(reason,
            QStringLiteral("%1 colour channels %2 alpha")
                .arg(image.colorChannels)
                .arg(image.hasAlpha ? QStringLiteral("with") : QStringLiteral("without")));
    // Stops at the first bad rectangle, so the reason names that one. This has to come before the
    // buffer sizes below are computed from the widths.
    if (!CheckRectangle(image.layerRect, "layer", reason)
        || !CheckRectangle(image.documentRect, "document", reason)
        || !CheckRectangle(image.selectionRect, "selection", reason))
        return false;
    if (image.layerRect.IsEmpty())
        return Refuse(reason, QStringLiteral("the layer rectangle is empty"));
    // The selection counts one sample per pixel at the image's own depth, so a selection much
    // wider than the layer can be the one that fails.
    if (!FetchBufferFits(image.layerRect, int64_t(image.Channels()) * image.bytesPerChannel)
        || !FetchBufferFits(image.selectionRect, image.bytesPerChannel))
        return Refuse(reason, QStringLiteral("a block of the image does not fit a shared buffer"));
    return true;
}

} // namespace

int64_t RemotePaddedRowBytes(int64_t width, int64_t pixelBytes)
{
    // Rounds up to the next multiple of 4: 5 pixels of 3 bytes are 15, and 18 / 4 * 4 gives 16; a
    // row of 16 stays 16.
    return (width * pixelBytes + 3) / 4 * 4;
}

std::optional<RemoteImageDescription> ReadRemoteImageDescription(
    const msgSendOneImage& record, QString* reason)
{
    RemoteImageDescription image;
    image.id = record.imageId;
    image.bytesPerChannel = record.bytesPerChannel;
    image.hasMask = record.hasMask != 0;
    image.selectionExists = record.selectionExists != 0;
    image.documentName = ReadDocumentName(record);
    image.layerRect = FromWireRect(record.layerRect);
    image.documentRect = FromWireRect(record.documentRect);
    image.selectionRect = FromWireRect(record.selectionRect);
    image.colorModel = record.colorModel;
    image.colorChannels = record.colorChannels;
    image.hasAlpha = record.hasAlpha != 0;
    // The fields are copied unchecked above, so the description leaves this function only after
    // passing here.
    if (!Check(image, reason))
        return std::nullopt;
    return image;
}
