// A save that runs beside the render and follows its finished regions.
#include "app/RenderedImageWriter.h"

#include "app/CodecSupport.h"
#include "app/FinalRenderJob.h"
#include "app/ImageIO.h"
#include "app/ImageIOException.h"
#include "base/PageRelease.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Rows are given back in pieces of whole transparent huge pages, so none is split.
constexpr uintptr_t kDiscardPiece = uintptr_t(2) << 20;

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

// Gives back the memory of every whole page of the image's samples (they read as zeros then), the
// huge page they start in split where need be: for an image that only stands for the file's
// layout, whose rows are never written, the first touch of its block (ahead of the samples) may
// have brought in a whole huge page.
void GiveBackImageMemory(QVImageBuffer& image)
{
    if (!image.data || image.rowBytes <= 0 || image.bounds.Height() <= 0)
        return;
    const auto start = reinterpret_cast<uintptr_t>(image.data);
    const uintptr_t end = start + static_cast<uintptr_t>(image.rowBytes) * static_cast<uintptr_t>(image.bounds.Height());
    page_release::GiveBackWholePieces(start, end, static_cast<uintptr_t>(sysconf(_SC_PAGESIZE)));
}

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
        std::exception_ptr error;
        try {
            io.Save(path, params, image, quality, [this](int rows) { return WaitForRows(rows); }, offered);
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            saveEnded = true;
            failure = error;
            if (failure)
                failed.store(true, std::memory_order_release);
        }
        rowsWritten.notify_all();
        placed.notify_all();
    });
}

void RenderedImageWriter::FileTarget::Open(int fd, int64_t offset, int64_t rowBytes)
{
    // The save closes its descriptor whenever it ends, a failure among the ways, while parts may
    // still be on their way: they go through a duplicate of this writer's own, closed only once
    // none is left (Finish), so no row ever lands in a file opened meanwhile under that number.
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    const int error = errno;
    // The render writes its parts into the file, not into the image: an image that exists only to
    // be saved keeps no memory. Before the placement is known, so before any part is written.
    if (writer.written == WrittenRows::Discarded && writer.image)
        GiveBackImageMemory(*writer.image);
    {
        std::lock_guard<std::mutex> lock(writer.mutex);
        writer.fileDescriptor = own;
        writer.pixelsOffset = offset;
        writer.fileRowBytes = rowBytes;
        writer.placement = Placement::InFile;
        writer.pixelsInRows.assign(size_t(std::max(0, writer.bounds.Height())), 0);
        writer.claimedSpans.Reset(writer.bounds);
    }
    if (own < 0)
        writer.KeepWriteFailure(std::make_exception_ptr(
            ImageIOException(ImageIOException::kWriteFailed, QString::fromLocal8Bit(std::strerror(error)))));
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

void RenderedImageWriter::KeepWriteFailure(std::exception_ptr error)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!writeFailure)
            writeFailure = error;
        failed.store(true, std::memory_order_release);
    }
    rowsReleased.notify_all();
}

void RenderedImageWriter::ThrowKeptFailure()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (writeFailure)
        std::rethrow_exception(writeFailure);
    if (failure)
        std::rethrow_exception(failure);
    throw ImageIOException(ImageIOException::kWriteFailed, QString());
}

void RenderedImageWriter::WriteRegion(const IntRect& region, const QVImageBuffer& pixels)
{
    const IntRect part = region.Intersection(bounds).Intersection(pixels.bounds);
    if (part.IsEmpty())
        return;
    if (Failed())
        ThrowKeptFailure();
    int fd = -1;
    int64_t offset = 0;
    int64_t rowBytes = 0;
    QString refusal;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (placement != Placement::InFile || givenUp || saveEnded)
            refusal = QStringLiteral("the file does not take the image's parts");
        else if (!image || pixels.channels != image->channels || pixels.bytesPerSample != image->bytesPerSample)
            refusal = QStringLiteral("a part of the image has another pixel layout");
        else if (!ClaimPart(part))
            refusal = QStringLiteral("a part of the image was handed over twice, or overlaps another");
        else {
            ++partsInFlight;
            fd = fileDescriptor;
            offset = pixelsOffset;
            rowBytes = fileRowBytes;
        }
    }
    // A part that does not reach its place would leave a hole in the file: the save fails with it.
    if (!refusal.isEmpty()) {
        const auto error = std::make_exception_ptr(ImageIOException(ImageIOException::kWriteFailed, refusal));
        KeepWriteFailure(error);
        std::rethrow_exception(error);
    }
    struct InFlight {
        RenderedImageWriter& writer;
        ~InFlight()
        {
            {
                std::lock_guard<std::mutex> lock(writer.mutex);
                --writer.partsInFlight;
            }
            writer.partsDone.notify_all();
        }
    } inFlight { *this };
    try {
        WritePart(part, pixels, fd, offset, rowBytes);
    } catch (...) {
        KeepWriteFailure(std::current_exception());
        throw;
    }
    // No two parts overlap (ClaimPart), so a row is whole once its count of written pixels
    // reaches the image's width.
    std::lock_guard<std::mutex> lock(mutex);
    for (int y = part.top; y < part.bottom; ++y)
        pixelsInRows[size_t(y - bounds.top)] += part.Width();
    const int before = rowsInFile;
    while (rowsInFile < bounds.Height() && pixelsInRows[size_t(rowsInFile)] >= bounds.Width())
        ++rowsInFile;
    if (rowsInFile != before)
        rowsReleased.notify_all();
}

bool RenderedImageWriter::ClaimPart(const IntRect& part)
{
    // A part refused claims nothing.
    if (claimedSpans.Overlaps(part))
        return false;
    claimedSpans.Add(part);
    return true;
}

void RenderedImageWriter::WritePart(
    const IntRect& part, const QVImageBuffer& pixels, int fd, int64_t offset, int64_t rowBytes)
{
    const int64_t pixelBytes = int64_t(pixels.pixelBytes);
    const size_t bytes = size_t(part.Width()) * size_t(pixelBytes);
    // 16-bit samples are widened to the file's range on the way, a row at a time.
    std::vector<uint16_t> widened(pixels.bytesPerSample == 2 ? size_t(part.Width()) * size_t(pixels.channels) : 0);
    // One part at a time, its rows back to back: the render's threads then wait here, asleep,
    // rather than spinning in the kernel for the file's own lock at every row.
    std::lock_guard<std::mutex> oneAtATime(partWrites);
    for (int y = part.top; y < part.bottom; ++y) {
        // Another part's failure has failed the save: the rest of this one is not wanted.
        if (Failed())
            ThrowKeptFailure();
        if (rowWriteHook)
            rowWriteHook(part, y);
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
            if (n <= 0)
                throw ImageIOException(
                    ImageIOException::kWriteFailed, QString::fromLocal8Bit(std::strerror(n < 0 ? errno : ENOSPC)));
            done += size_t(n);
            at += off_t(n);
        }
    }
}

int RenderedImageWriter::ReadyRows() const
{
    return placement == Placement::InFile ? rowsInFile : tracker.ReadyRows();
}

void RenderedImageWriter::Attach(FinalRenderJob& job)
{
    job.SetRegionFinishedCallback([this](const IntRect& region) { RegionFinished(region); });
    job.SetRegionStartGate(
        [this](const IntRect& region, const std::function<bool()>& stopping) { WaitToRender(region, stopping); });
    job.SetWriteFailedTest([this] { return Failed(); });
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
    // What the render reports of its own says nothing of what reached the file.
    if (placement == Placement::InFile)
        return;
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
    const uintptr_t end = page_release::GiveBackWholePieces(from, to, kDiscardPiece);
    if (end == from)
        return fromRow;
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
        const int ready = ReadyRows();
        return renderSucceeded ? ready : std::min(ready, bounds.Height() - 1);
    };
    while (!givenUp && released() < rows) {
        if (writeFailure)
            std::rethrow_exception(writeFailure);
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
    if (writeFailure)
        std::rethrow_exception(writeFailure);
    return released();
}

void RenderedImageWriter::Finish(bool rendered)
{
    if (finished)
        return;
    finished = true;
    bool missingRows = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (rendered && placement == Placement::InFile && ReadyRows() < bounds.Height()) {
            // Rows the render never wrote into the file would be committed as a hole.
            missingRows = true;
            givenUp = true;
        } else if (rendered) {
            // What the render never reached (outside its selection, say) is final as it is.
            tracker.Add(bounds);
            renderSucceeded = true;
        } else
            givenUp = true;
    }
    rowsReleased.notify_all();
    rowsWritten.notify_all();
    if (thread.joinable())
        thread.join();
    {
        std::unique_lock<std::mutex> lock(mutex);
        partsDone.wait(lock, [this] { return partsInFlight == 0; });
        if (fileDescriptor >= 0)
            ::close(fileDescriptor);
        fileDescriptor = -1;
    }
    if (missingRows)
        throw ImageIOException(ImageIOException::kWriteFailed, QStringLiteral("parts of the image were never written"));
    if (rendered && failure)
        std::rethrow_exception(failure);
}

void RenderedImageWriter::AbandonFailedSave()
{
    Finish(false);
    ThrowKeptFailure();
}
