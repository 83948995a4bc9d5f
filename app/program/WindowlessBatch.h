// The application's run without a window: the images of the command line enlarged as one batch,
// with everything reported on stderr.
#pragma once

#include "app/RenderAndSaveToDiskDelegate.h"
#include "base/FilterParameters.h"
#include "base/posix/ProcessSignals.h"

#include <QHash>
#include <QList>
#include <QPointF>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

class Filter;
class IHostAdapter;

// The exit codes of a windowless batch.
enum WindowlessBatchExitCode {
    kBatchAllSaved = 0,
    kBatchImageFailed = 1, // an image could not be loaded, rendered or saved; the others were
    kBatchUsageError = 2, // refused before any render; nothing was written
    kBatchCancelled = kStoppedExitCode, // SIGINT, SIGTERM or SIGHUP; the results saved before it stay
};

// The exit code of a run of the renderer over files, from its QVResult: 0 only when every image
// was rendered and saved, 130 when aborted, else 1. The editor's OK ends with the same codes.
int BatchExitCode(int renderResult);

// The parameters every image of the batch gets: the filter's defaults, read over by the setting
// the window last accepted (the preference "FilterDialog/<short name>/last used"), or, without
// one, by the installed "Factory Default" setting of factoryRoot (none when empty or missing).
// note says which of the three was used, for the console.
FilterParameters ReadBatchParameters(const Filter& filter, const QString& factoryRoot, QString& note);

// The target the batch's parameters ask for, as its first line names it after the sentence of the
// setting: "3376 x 2700 px, Crop & Resize, auto-rotate" (a percentage as "50 x 50 %", no target
// as "Each image's own size").
QString DescribeBatchTarget(const FilterParameters& parameters);

// Why no image of the batch can be rendered at the parameters' target, decided before any image
// is read: a side in pixels outside 1 to kMaxRenderSide, in any mode (the render tool's range);
// or a Crop & Resize or Stretch target in pixels, which gives every image that size, whose 8-bit
// result this computer cannot hold (PixelMemoryShortfall). Empty when it may be rendered; other
// modes and percentages depend on each image and are judged when it has loaded.
QString BatchTargetShortfall(const FilterParameters& parameters);

// The parameters of one image of the batch, as the editor gives a setting to an image of that
// size whose smart-crop centre is centre (DecideImageTarget): the target in the image's own
// orientation, from its own original, and a crop placed around its centre.
FilterParameters BatchParametersForImage(
    const FilterParameters& setting, const QSize& imageSize, const QPointF& centre);

// The line a terminal shows for an image's progress, rewritten in place: the image's line, a bar,
// its percent and, once 2 % and a second have gone, the time left at the pace so far:
// "2/5 a.jpg -> out/a.jpg  [########............]  42%  0:12 left".
QString ProgressBarLine(const QString& imageLine, double fraction, qint64 elapsedMs);

// The disk delegate of the windowless batch: each source goes to its planned output, each image
// is announced as "2/5 a.jpg -> out/a.jpg"; its progress follows on a terminal as one line
// rewritten in place (ProgressBarLine), else (a log, a pipe) as a line "2/5 40%": its first, then
// one at each tenth or after kLogLineIntervalMs without one; and a cancel
// (the flag the application sets on SIGINT, SIGTERM or SIGHUP) stops the batch before the next image is
// even read. Failures are logged like every disk batch's.
class WindowlessBatchDelegate : public RenderAndSaveToDiskDelegate {
public:
    // outputs: the output of each source path, as the host adapter names the sources.
    // cancelled: read on every abort test. host: not owned, gives a loaded file's pixel format.
    WindowlessBatchDelegate(
        QHash<QString, QString> outputs, std::function<bool()> cancelled, IHostAdapter* host = nullptr);

    bool ShouldAbort() override;
    void SetProgress(double fraction) override;
    void BeginImage(int index, const QString& path, const FilterParameters& parameters) override;
    // BatchParametersForImage of the loaded image, around its smart-crop centre (the middle with
    // the "Crop Mode" preference set to centre crop).
    void FitParametersToImage(FilterParameters& parameters, const QVImageBuffer& source,
        const PixelOrganization& format, const IntRect& layerRect) override;
    std::shared_ptr<QVImageBuffer> LoadImage(QString& errorLog, PixelOrganization& format, IntRect& layerRect,
        IntRect& documentRect, IntRect& selectionRect) override;
    // Ends the last image's console line, then writes the log, one line per entry, to stderr.
    void ShowErrors(QString& errorLog) override;
    QString GetOutputPath(const QString& sourcePath) override;
    // Replaces the clock the progress is timed by (milliseconds, steady; by default the
    // monotonic clock), for tests.
    void SetClock(std::function<qint64()> milliseconds) { clock = std::move(milliseconds); }

private:
    QHash<QString, QString> outputs;
    std::function<bool()> cancelled;
    // A progress line of a log at least this often while the percent moves.
    static constexpr qint64 kLogLineIntervalMs = 5000;
    QString imageLine;
    int shownPercent = -1;
    qint64 imageStartedAt = 0;
    qint64 lineShownAt = 0;
    bool console = false;
    std::function<qint64()> clock;
};

// Runs the batch of the host adapter's images ids against the "-s:" outputs: the plan, then the
// parameters (of filter, over the factory settings below factoryRoot), then the disk loop with a
// fresh filter of filter's product. Returns the exit code; an image failed when there is no
// filter. cancelled is the application's flag.
int RunWindowlessBatch(IHostAdapter& host, const Filter* filter, const QString& factoryRoot,
    const QList<int>& ids, const QStringList& outputs, const QStringList& supportedSuffixes,
    const std::function<bool()>& cancelled);

// Writes one line to stderr.
void WriteConsoleLine(const QString& line);
// A path as the console shows it: relative to the current folder when it lies inside it.
QString ConsolePath(const QString& path);
