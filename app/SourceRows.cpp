// Rows of a source read as they are held and given back once no reader holds them.
#include "app/SourceRows.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>

namespace {

// Memory goes back in pieces of this size, the huge pages large buffers are mapped on (about 170
// rows of a 4000-pixel 8-bit photograph): pieces of a few rows took 3 to 4 MiB less at a 4x
// render's peak, but split the huge pages under the rows the strips read, and the render took 5 to
// 7 % longer on one thread.
constexpr uintptr_t kPiece = uintptr_t(2) << 20;
// Pieces no reader holds are kept up to this many bytes, the ones idle longest given back first:
// strips side by side in one row of strips read the same rows one after the other, and on one
// thread each would otherwise read them again (a 4x render read every row about twenty times).
constexpr size_t kIdleBytes = size_t(4) << 20;

// What a row let go is overwritten with (Letting::Overwrite).
constexpr int kPattern = 0xA5;

} // namespace

SourceRows::SourceRows(
    std::shared_ptr<QVImageBuffer> pixels_, RowReader read_, std::shared_ptr<void> keep_, Letting letting_)
    : pixels(std::move(pixels_))
    , read(std::move(read_))
    , keep(std::move(keep_))
    , letting(letting_)
    , height(pixels ? std::max(0, pixels->bounds.Height()) : 0)
    , holders(static_cast<size_t>(height), 0)
    , present(static_cast<size_t>(height), 0)
{
}

void SourceRows::ReadMissing(int top, int bottom)
{
    if (failure)
        throw *failure;
    // Each run of rows not there is read at once.
    for (int y = top; y < bottom;) {
        if (present[size_t(y)]) {
            ++y;
            continue;
        }
        int end = y + 1;
        while (end < bottom && !present[size_t(end)])
            ++end;
        try {
            read(*pixels, y, end);
        } catch (const ImageIOException& error) {
            failure = error;
            throw;
        }
        std::fill(present.begin() + y, present.begin() + end, char(1));
        presentRows += end - y;
        mostPresentRows = std::max(mostPresentRows, presentRows);
        rowsRead += end - y;
        y = end;
    }
}

void SourceRows::Hold(int top, int bottom)
{
    std::lock_guard<std::mutex> lock(mutex);
    top = std::clamp(top, 0, height);
    bottom = std::clamp(bottom, top, height);
    ReadMissing(top, bottom);
    for (int y = top; y < bottom; ++y)
        ++holders[size_t(y)];
    ForEachPiece(top, bottom, [this](uintptr_t piece, int, int) {
        const auto at = std::find(idle.begin(), idle.end(), piece);
        if (at != idle.end())
            idle.erase(at);
    });
}

void SourceRows::Let(int top, int bottom)
{
    std::lock_guard<std::mutex> lock(mutex);
    top = std::clamp(top, 0, height);
    bottom = std::clamp(bottom, top, height);
    for (int y = top; y < bottom; ++y)
        holders[size_t(y)] = std::max(0, holders[size_t(y)] - 1);
    Drop(top, bottom);
}

void SourceRows::ReadAll()
{
    std::lock_guard<std::mutex> lock(mutex);
    ReadMissing(0, height);
}

void SourceRows::Drop(int top, int bottom)
{
    if (top >= bottom || !pixels->data || pixels->rowBytes <= 0)
        return;
    const size_t rowBytes = static_cast<size_t>(pixels->rowBytes);
    const auto unheld = [this](int from, int to) {
        for (int y = from; y < to; ++y)
            if (holders[size_t(y)] > 0)
                return false;
        return true;
    };
    const auto gone = [this](int from, int to) {
        for (int y = from; y < to; ++y) {
            if (present[size_t(y)]) {
                present[size_t(y)] = 0;
                --presentRows;
            }
        }
    };
    if (letting == Letting::Overwrite) {
        for (int y = top; y < bottom; ++y) {
            if (holders[size_t(y)] == 0 && present[size_t(y)]) {
                std::memset(pixels->data + size_t(y) * rowBytes, kPattern, rowBytes);
                gone(y, y + 1);
            }
        }
        return;
    }
    // The whole pieces that rows [top, bottom) touch and that no reader holds now wait among the
    // idle ones; past kIdleBytes of those, the one idle longest goes back to the system.
    ForEachPiece(top, bottom, [&](uintptr_t piece, int from, int to) {
        if (!unheld(from, to) || std::find(idle.begin(), idle.end(), piece) != idle.end())
            return;
        bool any = false;
        for (int y = from; y < to && !any; ++y)
            any = present[size_t(y)] != 0;
        if (any)
            idle.push_back(piece);
    });
    while (idle.size() > kIdleBytes / kPiece) {
        const uintptr_t piece = idle.front();
        idle.pop_front();
        const auto [from, to] = PieceRows(piece);
        // Advice only: where the system refuses, the rows keep their samples and are read again
        // all the same when they are held again.
        madvise(reinterpret_cast<void*>(piece), kPiece, MADV_DONTNEED);
        gone(from, to);
    }
}

std::pair<int, int> SourceRows::PieceRows(uintptr_t piece) const
{
    const size_t rowBytes = static_cast<size_t>(pixels->rowBytes);
    const auto start = reinterpret_cast<uintptr_t>(pixels->data);
    const int from = static_cast<int>((piece - start) / rowBytes);
    const int to = std::min(height, static_cast<int>((piece + kPiece - start + rowBytes - 1) / rowBytes));
    return { from, to };
}

void SourceRows::ForEachPiece(int top, int bottom, const std::function<void(uintptr_t, int, int)>& visit) const
{
    if (top >= bottom || !pixels->data || pixels->rowBytes <= 0 || letting != Letting::Pages)
        return;
    const size_t rowBytes = static_cast<size_t>(pixels->rowBytes);
    const auto start = reinterpret_cast<uintptr_t>(pixels->data);
    const uintptr_t limit = start + size_t(height) * rowBytes;
    // Only pieces wholly inside the buffer: the memory around it is not the buffer's.
    for (uintptr_t piece = (start + size_t(top) * rowBytes) / kPiece * kPiece;
         piece < start + size_t(bottom) * rowBytes; piece += kPiece) {
        if (piece < start || piece + kPiece > limit)
            continue;
        const auto [from, to] = PieceRows(piece);
        visit(piece, from, to);
    }
}

std::optional<ImageIOException> SourceRows::Failure() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return failure;
}

int SourceRows::PresentRows() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return presentRows;
}

int SourceRows::MostPresentRows() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return mostPresentRows;
}

int64_t SourceRows::RowsRead() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return rowsRead;
}
