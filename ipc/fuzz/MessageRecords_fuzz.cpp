// Fuzz target of the wire-record readers: any slot content is read by its selector without reading
// outside the slot, and every name a reader accepts is a safe shared object name. The same bytes
// also go through the process status parser.
#include "ipc/MessageFields.h"
#include "ipc/MessageRecords.h"
#include "ipc/ProcessLiveness.h"
#include "ipc/SharedMemoryDir.h"

#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void CheckName(const char (&field)[32])
{
    const auto name = ReadBufferName(field);
    if (name && (!IsValidSharedObjectName(*name) || name->find('/') != std::string::npos))
        std::abort();
}

void CheckRect(const WireRect& rect)
{
    if (!(FromWireRect(ToWireRect(FromWireRect(rect))) == FromWireRect(rect)))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MessageSlot slot;
    const std::size_t received = std::min(size, sizeof slot.bytes);
    std::memcpy(slot.bytes, data, received);
    // The record a slot holds never reaches past what was received, nor into the trailer of a
    // whole slot.
    const SlotRecord record = RecordInSlot(slot, received);
    if (record.length > received
        || (received == sizeof slot.bytes && record.length > kSlotTrailerOffset && record.length != received))
        std::abort();
    switch (slot.base.selector) {
    case msgSendOneImage::kSelector: {
        const auto image = ReadRecord<msgSendOneImage>(&slot.base);
        if (ReadDocumentName(image).size() > 512)
            std::abort();
        CheckRect(image.layerRect);
        CheckRect(image.documentRect);
        CheckRect(image.selectionRect);
        break;
    }
    case msgSetParameters::kSelector:
        CheckName(ReadRecord<msgSetParameters>(&slot.base).bufferName);
        break;
    case msgGetParameters::kSelector:
        CheckName(ReadRecord<msgGetParameters>(&slot.base).bufferName);
        break;
    case msgReadScaledInputPixels::kSelector: {
        const auto request = ReadRecord<msgReadScaledInputPixels>(&slot.base);
        CheckName(request.bufferName);
        CheckRect(request.rect);
        break;
    }
    case msgReadScaledMaskPixels::kSelector:
        CheckName(ReadRecord<msgReadScaledMaskPixels>(&slot.base).bufferName);
        break;
    case msgWriteOutputPixels::kSelector:
        CheckName(ReadRecord<msgWriteOutputPixels>(&slot.base).bufferName);
        break;
    case msgColorCorrect::kSelector: {
        const auto request = ReadRecord<msgColorCorrect>(&slot.base);
        CheckName(request.sourceBufferName);
        CheckName(request.resultBufferName);
        break;
    }
    case msgGetNewLayerParametersResponse::kSelector: {
        const auto response = ReadRecord<msgGetNewLayerParametersResponse>(&slot.base);
        if (ReadUtf8Field(response.productName).size() > 32 || ReadUtf8Field(response.fullName).size() > 32
            || ReadLayerName(response.layerName).size() > 64)
            std::abort();
        break;
    }
    default:
        break;
    }
    ParseProcessStat(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
