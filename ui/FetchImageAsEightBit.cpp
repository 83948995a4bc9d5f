#include "ui/FetchImageAsEightBit.h"

#include "app/IHostAdapter.h"
#include "imaging/SourceDepth.h"
#include "ui/BatchImageState.h"

#include <exception>

bool FetchImageAsEightBit(IHostAdapter& host, int id, std::shared_ptr<Image<unsigned char>>& out)
{
    try {
        PixelOrganization format = BatchImageState::WildcardPixelFormat();
        const std::shared_ptr<QVImageBuffer> buffer = host.LoadImage(id, format);
        if (!buffer || buffer->data == nullptr || buffer->bounds.IsEmpty())
            return false;
        std::shared_ptr<Image<unsigned char>> copy = Image<unsigned char>::Create(buffer->bounds, format);
        if (!CopySourceAtDepth(*buffer, copy->buffer, buffer->bounds))
            return false;
        out = std::move(copy);
        return true;
    } catch (const std::exception&) {
        // Out of memory, an image too large to address or a buffer that does not match its format.
        return false;
    }
}
