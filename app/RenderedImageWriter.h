// Saving an image while it is being rendered.
#pragma once

#include "app/PixelFileTarget.h"
#include "app/RowReleaseTracker.h"
#include "base/FilterParameters.h"
#include "base/IntRect.h"
#include "base/QVImageBuffer.h"
#include "base/RowSpans.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

class FinalRenderJob;
class ImageIO;

// Gives the memory of rows [fromRow, toRow) of image back to the system, in the whole 2 MiB
// pieces of address space that lie inside them (whole transparent huge pages, none split):
// those bytes read as zeros afterwards, the rest of the rows stay as they are. Returns the row
// to start from next time: the one the last piece given back ends in, or fromRow when no whole
// piece lay inside.
int DiscardRowMemory(QVImageBuffer& image, int fromRow, int toRow);
// Makes the pages of rows [fromRow, toRow) of image present, as a first write would, but
// without writing: samples keep their values, whoever writes them meanwhile. Returns toRow held
// to the image's height (fromRow when that is less). Advice only: where the system does not
// offer it, the pages are faulted in by their first write as before.
int PopulateRowMemory(QVImageBuffer& image, int fromRow, int toRow);

// What becomes of an image's rows once the save has written them.
enum class WrittenRows {
    // The image stays whole for whoever else holds it.
    Kept,
    // The image exists only to be saved: the memory of the rows written goes back to the
    // system as the save goes (whole 2 MiB pieces), and those rows then read as zeros. The
    // process never holds the whole image at once, and the pages it gives back are the warm
    // ones the rows further down and the file's cache take next. Where the render's parts go
    // straight into the file (FinishedParts::StraightToFile), the image's rows are never written,
    // and all of its memory goes back once the save has laid the file out.
    Discarded,
};

// How the render's finished parts reach the file.
enum class FinishedParts {
    // The render writes them into the image and reports their regions (RegionFinished).
    InImage,
    // Where the file holds its pixels uncompressed (a TIFF: WritesRegions), the caller hands
    // every part's samples to WriteRegion instead (Attach sees to it); elsewhere as InImage.
    StraightToFile,
};

// Writes an image file on a thread of its own while the image is rendered: the rows go out top
// to bottom as soon as the regions covering them are reported finished, so the file is
// complete about when the render ends. Where the file holds its pixels uncompressed (a TIFF),
// the render writes each finished part straight to its place in the file instead (Attach,
// WriteRegion), so no finished row waits in memory for its neighbours. The save is
// ImageIO::Save's: atomic, and a save that does not finish leaves no file behind (neither the
// target nor a temporary). The last row is held back until the render is declared a success,
// so nothing is committed before that.
class RenderedImageWriter {
public:
    // Starts saving image to path as io.Save(path, params, image, quality) does (params is
    // copied). io must outlive this object, and nobody else may use it meanwhile. written says
    // whether rows the save is done with stay in the image.
    RenderedImageWriter(ImageIO& io, const QString& path, const FilterParameters& params,
        std::shared_ptr<QVImageBuffer> image, float quality, WrittenRows written = WrittenRows::Kept,
        FinishedParts parts = FinishedParts::InImage);
    // Stops an unfinished save (as Finish(false)) and waits for the thread.
    ~RenderedImageWriter();
    RenderedImageWriter(const RenderedImageWriter&) = delete;
    RenderedImageWriter& operator=(const RenderedImageWriter&) = delete;

    // Marks a region of the image (in its bounds' coordinates) as final. Thread-safe and quick:
    // fit for FinalRenderJob's region callback. Where the file takes the parts itself, only
    // what WriteRegion wrote counts, and this does nothing.
    void RegionFinished(const IntRect& region);

    // Whether the file takes the render's parts itself (WriteRegion; only with
    // FinishedParts::StraightToFile): waits until the save has laid the file out (a moment after
    // the start) or ended.
    bool WritesRegions();
    // Writes region's samples (pixels, its bounds the region's, the image's layout) into their
    // place in the file, then marks the region final. Thread-safe, for distinct regions at once.
    // Whatever keeps the samples from their place fails the save as well as the call, which
    // throws: a failed write (ImageIOException with the system's reason), pixels of another
    // layout, a part that overlaps one handed over before (or is that part again), a save that
    // does not take parts (not WritesRegions), a save that has already failed (its failure), no
    // memory for a row (std::bad_alloc). Parts are written one at a time, each row after row,
    // and every row checks for a failure first, so a part in progress stops soon after another
    // thread's write failed. Only a region with no pixels in the image returns without writing.
    void WriteRegion(const IntRect& region, const QVImageBuffer& pixels);
    // Whether the save has failed: a part could not be written, or the save itself ended with a
    // failure. Thread-safe and quick, for a render to poll (FinalRenderJob::SetWriteFailedTest).
    bool Failed() const { return failed.load(std::memory_order_acquire); }
    // Sets job's region callback, start gate and write-failed test to this save's, and, when the
    // file takes the parts itself, its pixels callback (FinalRenderJob::SetRegionPixelsCallback)
    // to WriteRegion.
    void Attach(FinalRenderJob& job);

    // Blocks while the rows the save is done with end more than the lead (SetLeadBytes) above
    // the region's top row (in the image's bounds' coordinates), so that a render which outruns the save (a
    // JPEG's encoding can be slower than the render) keeps few finished rows waiting: fit for
    // FinalRenderJob's region start gate. Returns at once when the save has ended, been given
    // up or finished, and within a few milliseconds of stopping() turning true. Thread-safe.
    // With WrittenRows::Discarded, the region's rows are then made present on the save's
    // thread while it waits for rows (PopulateRowMemory), so the render's writes find their
    // pages ready.
    void WaitToRender(const IntRect& region, const std::function<bool()>& stopping);
    static constexpr int64_t kLeadBytes = int64_t(64) << 20;
    // The lead WaitToRender allows, in bytes of rows (at least one row); kLeadBytes unless set
    // before the render starts.
    void SetLeadBytes(int64_t bytes) { leadBytes = bytes; }

    // Called by WriteRegion before it writes each row (part in the image's bounds, row in the
    // image's coordinates), once the row's failure check has passed: lets a test hold a part at
    // a known point. Set before any part is written.
    void SetRowWriteHook(std::function<void(const IntRect& part, int row)> hook) { rowWriteHook = std::move(hook); }

    // Ends the save and waits for its thread. Call it once the render has returned: the file's
    // descriptor the parts were written through is closed here (after any WriteRegion still
    // running has returned). rendered true: the whole image is final now; the file is written
    // out and committed, and the save's failure is rethrown (ImageIOException, std::bad_alloc).
    // Where the file takes the parts itself, every row must have been written (WriteRegion):
    // otherwise nothing is committed and an ImageIOException says so. rendered false: the save
    // is stopped and leaves no file; nothing is thrown. Only the first call has an effect.
    void Finish(bool rendered);
    // Ends a save that has failed beside its render (Finish(false): no file is left) and throws
    // its failure (ImageIOException, std::bad_alloc), the same one its parts were refused with.
    [[noreturn]] void AbandonFailedSave();

private:
    // RowWait of the save: blocks until rows are ready or the render is given up.
    int WaitForRows(int rows);
    // Keeps the first failure of a part (under the mutex) and wakes the save, which fails with it.
    void KeepWriteFailure(std::exception_ptr error);
    // Rethrows the failure kept (a part's, else the save's); a generic write failure when none
    // is kept yet (the flag is set first).
    [[noreturn]] void ThrowKeptFailure();
    // The rows from the image's top that are final: written into the file when it takes the
    // parts, else covered by the regions reported. Under the mutex.
    int ReadyRows() const;
    // Claims the part's columns in each of its rows (in the image's bounds), or claims nothing
    // and returns false when any of them was claimed before: a part handed over twice or
    // overlapping another would let a row with a hole count as whole. Under the mutex.
    bool ClaimPart(const IntRect& part);
    // The writing of one part, between the checks WriteRegion makes.
    void WritePart(const IntRect& part, const QVImageBuffer& pixels, int fd, int64_t offset, int64_t rowBytes);

    // The file's answer to the save's pixel target.
    class FileTarget : public PixelFileTarget {
    public:
        explicit FileTarget(RenderedImageWriter& owner)
            : writer(owner)
        {
        }
        void Open(int fd, int64_t offset, int64_t rowBytes) override;
        void Decline() override;

    private:
        RenderedImageWriter& writer;
    };
    enum class Placement { Unknown, InFile, Declined };

    IntRect bounds;
    std::shared_ptr<QVImageBuffer> image;
    const WrittenRows written;
    // Where the next rows to give back start, and where the rows made present ahead of the
    // render end; only the save's thread uses them.
    int discardedRows = 0;
    int populatedRows = 0;
    // The bottom of the lowest region let start (from the image's top), under the mutex.
    int startedBottom = 0;
    std::mutex mutex;
    std::condition_variable rowsReleased;
    // Rows from the image's top the save is done with, and whether its thread has ended.
    int writtenRows = 0;
    bool saveEnded = false;
    int64_t leadBytes = kLeadBytes;
    std::condition_variable rowsWritten;
    RowReleaseTracker tracker;
    bool renderSucceeded = false;
    bool givenUp = false;
    bool finished = false;
    // The save's own failure, set by its thread before it ends.
    std::exception_ptr failure;
    // Set with the first failure of a part or of the save.
    std::atomic<bool> failed { false };
    // Whether the render writes into the file itself, and where (under the mutex; fixed once
    // known). The descriptor is this writer's own duplicate of the save's, so it stays open
    // until Finish whenever the save closes its own. The first failed part, kept for the save to
    // fail with, and the parts being written (Finish waits for them before it closes).
    FileTarget target { *this };
    Placement placement = Placement::Unknown;
    std::condition_variable placed;
    int fileDescriptor = -1;
    int64_t pixelsOffset = 0;
    int64_t fileRowBytes = 0;
    std::exception_ptr writeFailure;
    // The columns [left, right) of each row that parts have been let write, left to right, spans
    // that meet joined (ClaimPart); the pixels written into each row of the file, and the rows from
    // the top written whole.
    RowSpans claimedSpans;
    std::vector<int> pixelsInRows;
    int rowsInFile = 0;
    int partsInFlight = 0;
    std::condition_variable partsDone;
    // Held by the part whose rows are being written (WritePart).
    std::mutex partWrites;
    std::function<void(const IntRect&, int)> rowWriteHook;
    std::thread thread;
};
