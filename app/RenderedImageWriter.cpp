// A save that runs beside the render and follows its finished regions.
#include "app/RenderedImageWriter.h"

#include "app/CodecSupport.h"
#include "app/FinalRenderJob.h"
#include "app/ImageIO.h"
#include "app/ImageIOException.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// Rows are given back in pieces of whole transparent huge pages, so none is split.
constexpr uintptr_t kDiscardPiece = uintptr_t(2) << 20;

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

} // namespace

RenderedImageWriter::RenderedImageWriter(ImageIO& io, const QString& path, const FilterParameters& params,
    std::shared_ptr<QVImageBuffer> image, float quality, WrittenRows written, FinishedParts parts)
    : bounds(image ? image->bounds : IntRect())
    , image(image)
    , written(written)
    , tracker(bounds)
{
    if (parts == FinishedParts::InImage)
        placement = Placement::Declined;
    PixelFileTarget* const offered = parts == FinishedParts::StraightToFile ? &target : nullptr;
    thread = std::thread([this, &io, path, params, image, quality, offered]() mutable {
        try {
            io.Save(path, params, image, quality, [this](int rows) { return WaitForRows(rows); }, offered);
        } catch (...) {
            failure = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            saveEnded = true;
        }
        rowsWritten.notify_all();
        placed.notify_all();
    });
}

void RenderedImageWriter::FileTarget::Open(int fd, int64_t offset, int64_t rowBytes)
{
    {
        std::lock_guard<std::mutex> lock(writer.mutex);
        writer.fileDescriptor = fd;
        writer.pixelsOffset = offset;
        writer.fileRowBytes = rowBytes;
        writer.placement = Placement::InFile;
    }
    writer.placed.notify_all();
}

void RenderedImageWriter::FileTarget::Decline()
{
    {
        std::lock_guard<std::mutex> lock(writer.mutex);
        writer.placement = Placement::Declined;
    }
    writer.placed.notify_all();
}

bool RenderedImageWriter::WritesRegions()
{
    std::unique_lock<std::mutex> lock(mutex);
    placed.wait(lock, [this] { return placement != Placement::Unknown || saveEnded; });
    return placement == Placement::InFile;
}

void RenderedImageWriter::WriteRegion(const IntRect& region, const QVImageBuffer& pixels)
{
    int fd = -1;
    int64_t offset = 0;
    int64_t rowBytes = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (placement != Placement::InFile || !writeFailure.isEmpty())
            return;
        fd = fileDescriptor;
        offset = pixelsOffset;
        rowBytes = fileRowBytes;
    }
    const IntRect part = region.Intersection(bounds).Intersection(pixels.bounds);
    if (!image || part.IsEmpty() || pixels.channels != image->channels || pixels.bytesPerSample != image->bytesPerSample)
        return;
    const int64_t pixelBytes = int64_t(pixels.pixelBytes);
    const size_t bytes = size_t(part.Width()) * size_t(pixelBytes);
    // 16-bit samples are widened to the file's range on the way, a row at a time.
    std::vector<uint16_t> widened(pixels.bytesPerSample == 2 ? size_t(part.Width()) * size_t(pixels.channels) : 0);
    for (int y = part.top; y < part.bottom; ++y) {
        const uint8_t* row = pixels.PixelAddress(part.left, y);
        if (!widened.empty()) {
            CodecSupport::InternalToFile16Row(reinterpret_cast<const uint16_t*>(row), widened.data(), widened.size());
            row = reinterpret_cast<const uint8_t*>(widened.data());
        }
        off_t at = off_t(offset + int64_t(y - bounds.top) * rowBytes + int64_t(part.left - bounds.left) * pixelBytes);
        size_t done = 0;
        while (done < bytes) {
            const ssize_t n = ::pwrite(fd, row + done, bytes - done, at);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                const QString reason = QString::fromLocal8Bit(std::strerror(n < 0 ? errno : ENOSPC));
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    if (writeFailure.isEmpty())
                        writeFailure = reason;
                }
                rowsReleased.notify_all();
                return;
            }
            done += size_t(n);
            at += off_t(n);
        }
    }
    RegionFinished(region);
}

void RenderedImageWriter::Attach(FinalRenderJob& job)
{
    job.SetRegionFinishedCallback([this](const IntRect& region) { RegionFinished(region); });
    job.SetRegionStartGate(
        [this](const IntRect& region, const std::function<bool()>& stopping) { WaitToRender(region, stopping); });
    if (WritesRegions())
        job.SetRegionPixelsCallback(
            [this](const IntRect& region, const QVImageBuffer& pixels) { WriteRegion(region, pixels); });
}

RenderedImageWriter::~RenderedImageWriter()
{
    Finish(false);
}

void RenderedImageWriter::RegionFinished(const IntRect& region)
{
    std::lock_guard<std::mutex> lock(mutex);
    const int before = tracker.ReadyRows();
    if (tracker.Add(region) != before)
        rowsReleased.notify_all();
}

int DiscardRowMemory(QVImageBuffer& image, int fromRow, int toRow)
{
    if (!image.data || toRow <= fromRow)
        return fromRow;
    const auto start = reinterpret_cast<uintptr_t>(image.data);
    const auto rowBytes = static_cast<uintptr_t>(image.rowBytes);
    const uintptr_t from = start + static_cast<uintptr_t>(fromRow) * rowBytes;
    const uintptr_t to = start + static_cast<uintptr_t>(toRow) * rowBytes;
    const uintptr_t begin = (from + kDiscardPiece - 1) / kDiscardPiece * kDiscardPiece;
    const uintptr_t end = to / kDiscardPiece * kDiscardPiece;
    if (end <= begin)
        return fromRow;
    // Advice only: when the system refuses, the rows simply stay as they are.
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
    return static_cast<int>((end - start) / rowBytes);
}

int PopulateRowMemory(QVImageBuffer& image, int fromRow, int toRow)
{
    toRow = std::min(toRow, image.bounds.Height());
    if (!image.data || toRow <= fromRow)
        return std::max(fromRow, toRow);
    const auto start = reinterpret_cast<uintptr_t>(image.data);
    const auto rowBytes = static_cast<uintptr_t>(image.rowBytes);
    const uintptr_t from = start + static_cast<uintptr_t>(fromRow) * rowBytes;
    const uintptr_t to = start + static_cast<uintptr_t>(toRow) * rowBytes;
    const uintptr_t pageBytes = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = from / pageBytes * pageBytes;
    const uintptr_t end = (to + pageBytes - 1) / pageBytes * pageBytes;
    // Advice only, as the discard is: pages the system does not make present now are faulted
    // in by their first write as before.
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
    return toRow;
}

void RenderedImageWriter::WaitToRender(const IntRect& region, const std::function<bool()>& stopping)
{
    if (!image || image->rowBytes <= 0)
        return;
    const int64_t leadRows = std::max<int64_t>(1, leadBytes / image->rowBytes);
    const int64_t row = int64_t(region.top) - bounds.top;
    std::unique_lock<std::mutex> lock(mutex);
    // Parts that go straight into the file wait for nobody, and leave no row behind.
    if (placement == Placement::InFile)
        return;
    while (!saveEnded && !givenUp && !renderSucceeded && row > writtenRows + leadRows) {
        if (stopping && stopping())
            return;
        rowsWritten.wait_for(lock, std::chrono::milliseconds(5));
    }
    const int64_t bottom = std::clamp<int64_t>(int64_t(region.bottom) - bounds.top, 0, bounds.Height());
    if (bottom > startedBottom) {
        startedBottom = int(bottom);
        rowsReleased.notify_all();
    }
}

int RenderedImageWriter::WaitForRows(int rows)
{
    std::unique_lock<std::mutex> lock(mutex);
    // With the pixels in the file, the image's rows were never written: nothing to give back.
    const bool inFile = placement == Placement::InFile;
    lock.unlock();
    // The save reads no row above rows - 1 again (RowWait).
    const bool discards = written == WrittenRows::Discarded && image && !inFile;
    if (discards)
        discardedRows = DiscardRowMemory(*image, discardedRows, rows - 1);
    lock.lock();
    if (rows - 1 > writtenRows) {
        writtenRows = rows - 1;
        rowsWritten.notify_all();
    }
    // The last row waits for Finish(true), so a render that fails after its last region can
    // still stop the save before the file is committed.
    const auto released = [this] {
        return renderSucceeded ? tracker.ReadyRows() : std::min(tracker.ReadyRows(), bounds.Height() - 1);
    };
    while (!givenUp && released() < rows) {
        if (!writeFailure.isEmpty())
            throw ImageIOException(ImageIOException::kWriteFailed, writeFailure);
        // The rows of the regions under way are made present here, while the save waits, rather
        // than by the render's first writes, each of which would stop its thread for a fresh page
        // to be cleared. Their samples stay as they are, so the rows the save still reads may be
        // among them.
        if (discards && startedBottom > std::max(populatedRows, rows)) {
            const int from = std::max(populatedRows, rows);
            populatedRows = startedBottom;
            lock.unlock();
            PopulateRowMemory(*image, from, populatedRows);
            lock.lock();
            continue;
        }
        rowsReleased.wait(lock);
    }
    if (!writeFailure.isEmpty())
        throw ImageIOException(ImageIOException::kWriteFailed, writeFailure);
    return released();
}

void RenderedImageWriter::Finish(bool rendered)
{
    if (finished)
        return;
    finished = true;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // What the render never reached (outside its selection, say) is final as it is.
        if (rendered) {
            tracker.Add(bounds);
            renderSucceeded = true;
        } else
            givenUp = true;
    }
    rowsReleased.notify_all();
    rowsWritten.notify_all();
    if (thread.joinable())
        thread.join();
    if (rendered && failure)
        std::rethrow_exception(failure);
}
