#include "ui/FetchImageAsEightBit.h"

#include "app/IHostAdapter.h"
#include "base/RegionCopy.h"
#include "ui/BatchImageState.h"

#include <exception>

bool FetchImageAsEightBit(IHostAdapter& host, int id, std::shared_ptr<Image<unsigned char>>& out)
{
    try {
        PixelOrganization format = BatchImageState::WildcardPixelFormat();
        const std::shared_ptr<QVImageBuffer> buffer = host.LoadImage(id, format);
        if (!buffer || buffer->data == nullptr || buffer->bounds.IsEmpty())
            return false;
        std::shared_ptr<Image<unsigned char>> copy;
        if (buffer->bytesPerSample == 2) {
            const Image<unsigned short> wide = Image<unsigned short>::View(*buffer, format);
            copy = Image<unsigned char>::Create(buffer->bounds, format);
            QVImageUtils::CopyRegionToByte(wide, *copy, buffer->bounds);
        } else if (buffer->bytesPerSample == 1) {
            const Image<unsigned char> narrow = Image<unsigned char>::View(*buffer, format);
            copy = Image<unsigned char>::Create(buffer->bounds, format);
            copy->CopyFrom(narrow);
        } else {
            return false;
        }
        out = std::move(copy);
        return true;
    } catch (const std::exception&) {
        // Out of memory, an image too large to address or a buffer that does not match its format.
        return false;
    }
}
