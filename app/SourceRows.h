// A decoded source whose rows are read from their file as a render's tasks come to them.
#pragma once

#include "app/ImageIOException.h"
#include "base/QVImageBuffer.h"
#include "render/SourceRowSupply.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

// The rows of a source buffer that its loader left unread. A row is read when a reader first
// holds it; once no reader holds any row of a piece of the buffer's memory, the piece waits among
// a few idle ones and then goes back to the system, and its rows are read again, the same
// samples, when they are held again. Rows no reader holds may so read as zero: only held rows are
// read. Thread-safe.
class SourceRows : public SourceRowSupply {
public:
    // Reads rows [top, bottom) (0 <= top < bottom <= the buffer's height) into the buffer and no
    // other row; throws ImageIOException when the file's data for them cannot be read. Called
    // under this object's lock, so one read at a time.
    using RowReader = std::function<void(QVImageBuffer& pixels, int top, int bottom)>;

    // How rows no reader holds are let go.
    enum class Letting {
        // Pieces of memory (the huge pages a large buffer is mapped on) go back to the system
        // once none of their rows is held and a few others have been idle since; a piece only
        // partly inside the buffer stays.
        Pages,
        // For tests: each row is overwritten with a pattern as soon as no reader holds it, so a
        // read of a row outside what its reader holds shows in what it makes.
        Overwrite,
    };

    // pixels: the buffer the rows go into, bounds from (0, 0); keep: what read needs alive (a
    // file's mapping, a decoder), released with this object.
    SourceRows(std::shared_ptr<QVImageBuffer> pixels, RowReader read, std::shared_ptr<void> keep = {},
        Letting letting = Letting::Pages);

    // Holds rows [top, bottom) (held to the buffer), reading those not there. Throws the read's
    // ImageIOException (std::bad_alloc passes through), holding nothing then; once a read has
    // failed every Hold throws that failure again, reading nothing.
    void Hold(int top, int bottom) override;
    // Lets rows [top, bottom) go that Hold held.
    void Let(int top, int bottom) override;
    // Reads every row not there now, holding none.
    void ReadAll();

    // The first read's failure; empty while every read succeeded.
    std::optional<ImageIOException> Failure() const;
    // How many rows hold their samples now, and how many did at most.
    int PresentRows() const;
    int MostPresentRows() const;
    // The rows read so far, each time it was read.
    int64_t RowsRead() const;
    const std::shared_ptr<QVImageBuffer>& Pixels() const { return pixels; }

private:
    // Reads the rows of [top, bottom) that are not there. Under the lock.
    void ReadMissing(int top, int bottom);
    // Lets the memory of rows [top, bottom) go where no reader holds it. Under the lock.
    void Drop(int top, int bottom);

    // The rows a piece of memory at piece (a piece wholly inside the buffer) touches.
    std::pair<int, int> PieceRows(uintptr_t piece) const;
    // visit(piece, from, to) for each piece wholly inside the buffer that rows [top, bottom)
    // touch (none but with Letting::Pages).
    void ForEachPiece(int top, int bottom, const std::function<void(uintptr_t, int, int)>& visit) const;

    mutable std::mutex mutex;
    std::shared_ptr<QVImageBuffer> pixels;
    RowReader read;
    std::shared_ptr<void> keep;
    Letting letting;
    int height = 0;
    // Readers holding each row, and whether it holds its samples.
    std::vector<int> holders;
    std::vector<char> present;
    int presentRows = 0;
    int mostPresentRows = 0;
    int64_t rowsRead = 0;
    std::optional<ImageIOException> failure;
    // Pieces no reader holds whose rows are there, the one idle longest first.
    std::deque<uintptr_t> idle;
};
