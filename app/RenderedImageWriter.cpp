// A save that runs beside the render and follows its finished regions.
#include "app/RenderedImageWriter.h"

#include "app/ImageIO.h"

#include <algorithm>

RenderedImageWriter::RenderedImageWriter(ImageIO& io, const QString& path, const FilterParameters& params,
    std::shared_ptr<QVImageBuffer> image, float quality)
    : bounds(image ? image->bounds : IntRect())
    , tracker(bounds)
{
    thread = std::thread([this, &io, path, params, image, quality]() mutable {
        try {
            io.Save(path, params, image, quality, [this](int rows) { return WaitForRows(rows); });
        } catch (...) {
            failure = std::current_exception();
        }
    });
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

int RenderedImageWriter::WaitForRows(int rows)
{
    std::unique_lock<std::mutex> lock(mutex);
    // The last row waits for Finish(true), so a render that fails after its last region can
    // still stop the save before the file is committed.
    const auto released = [this] {
        return renderSucceeded ? tracker.ReadyRows() : std::min(tracker.ReadyRows(), bounds.Height() - 1);
    };
    rowsReleased.wait(lock, [&] { return givenUp || released() >= rows; });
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
    if (thread.joinable())
        thread.join();
    if (rendered && failure)
        std::rethrow_exception(failure);
}
