// Developer tool: renders one image file through the product filter on the thread pool and
// reports how long it took and how much memory it used.
//
//     tolvan-render [--threads N] [--progress] INPUT OUTPUT [KEY=VALUE ...]
//
// --threads N: the render's threads (default: as many as the computer runs at once); --progress:
// the render's progress on stderr, a line per whole percent; --help or -h: the usage on stdout.
// An unknown option, or too few arguments, ends with the usage on stderr and 2; every other
// failure with 1, a stop (SIGTERM, SIGINT) with 130.
// KEY is a four-character parameter code (SSrw, SSrh, SSrm, SSha, Ssgr, SSom, ...); VALUE a
// number or a four-character code (SSrt). The last line printed is
//     render_s=<s> total_s=<s> peak_rss_mib=<MiB> out=<width>x<height> load_s=<s> finish_s=<s> judged_mib=<MiB>
// load_s: reading the input; finish_s: from the render's end until the file is complete;
// judged_mib: what the judgement before the render counted it would hold (RenderMemoryNeed).
#include "app/FinalRenderJob.h"
#include "app/ImageIO.h"
#include "app/ImageIOException.h"
#include "app/PixelMemory.h"
#include "app/ProgressAbortDelegate.h"
#include "app/RenderedImageWriter.h"
#include "app/SourceRows.h"
#include "base/posix/ProcessSignals.h"
#include "base/FilterParameters.h"
#include "filter/Tolvan.h"
#include "base/TolvanParameterKeys.h"
#include "render/RenderLimits.h"

#include <QCoreApplication>
#include <QFile>
#include <QThreadPool>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void Fail(const std::string& message)
{
    std::fprintf(stderr, "tolvan-render: %s\n", message.c_str());
    std::exit(1);
}

// A file's failure: its path, the error's text and the library's detail when the text does not
// already carry it.
[[noreturn]] void FailWithFileError(const QString& path, const ImageIOException& error)
{
    std::string message = path.toStdString() + ": " + error.what();
    QString detail = error.detail().trimmed();
    while (detail.endsWith(QLatin1Char('.')))
        detail.chop(1);
    if (!detail.isEmpty() && !error.message().contains(detail, Qt::CaseInsensitive))
        message += " (" + detail.toStdString() + ")";
    Fail(message);
}

bool IsFourCharCode(const QString& text)
{
    if (text.size() != 4)
        return false;
    for (QChar c : text)
        if (c.unicode() < 0x21 || c.unicode() > 0x7e)
            return false;
    return true;
}

ParameterKey KeyOf(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    const char code[5] = {bytes[0], bytes[1], bytes[2], bytes[3], 0};
    return FourCharCode(code);
}

// Sets KEY=VALUE: a whole number as int, another number as double, a four-character code as
// its integer value.
void ApplyAssignment(FilterParameters& parameters, const QString& assignment)
{
    const int equals = assignment.indexOf('=');
    if (equals < 0)
        Fail("expected KEY=VALUE, got \"" + assignment.toStdString() + "\"");
    const QString key = assignment.left(equals);
    const QString value = assignment.mid(equals + 1);
    if (!IsFourCharCode(key))
        Fail("\"" + key.toStdString() + "\" is not a four-character parameter code");
    bool ok = false;
    const int whole = value.toInt(&ok);
    if (ok) {
        SetParameter(parameters, KeyOf(key), whole);
        return;
    }
    const double number = value.toDouble(&ok);
    if (ok && std::isfinite(number)) {
        SetParameter(parameters, KeyOf(key), number);
        return;
    }
    if (IsFourCharCode(value)) {
        SetParameter(parameters, KeyOf(key), int(KeyOf(value)));
        return;
    }
    Fail("\"" + value.toStdString() + "\" is neither a number nor a four-character code");
}

// The values the tool's own checks know: a given width or height is a positive number of
// pixels, and the resize mode is one of its three codes. Other keys are the filter's to judge.
void CheckAssignments(const FilterParameters& parameters, const QStringList& assignments)
{
    using namespace TolvanParameterKeys;
    for (const QString& assignment : assignments) {
        const ParameterKey key = KeyOf(assignment.left(assignment.indexOf('=')));
        const std::string name = assignment.left(4).toStdString();
        const std::string value = assignment.mid(5).toStdString();
        if (key == kWidth || key == kHeight) {
            const double side = GetDoubleParameter(parameters, key);
            if (!(side >= 1.0) || side > kMaxRenderSide)
                Fail(name + " must be a number of pixels from 1 to " + std::to_string(kMaxRenderSide) + ", got \""
                    + value + "\"");
        } else if (key == kRetargetMethod) {
            const int method = GetIntParameter(parameters, key);
            if (method != kCropAndResize && method != kResize && method != kStretch)
                Fail(name + " must be SSrm, SSrt or SSrs, got \"" + value + "\"");
        }
    }
}

// The input must be a regular file (a FIFO or a device would block or never end), and the output,
// whatever path or link names it, must not be the input: it is replaced only once the render is
// done, and the input is read until then. What the output may be otherwise is the save's own rule
// (ImageIO::SaveRefusal), which the application's batch keeps too.
void CheckFiles(const QString& inputPath, const QString& outputPath)
{
    struct stat input;
    if (::stat(QFile::encodeName(inputPath).constData(), &input) != 0)
        Fail(inputPath.toStdString() + ": " + std::strerror(errno));
    if (!S_ISREG(input.st_mode))
        Fail(inputPath.toStdString() + ": the input is not a regular file");
    const QString refusal = ImageIO::SaveRefusal(outputPath);
    if (!refusal.isEmpty())
        Fail(outputPath.toStdString() + ": " + refusal.toStdString());
    struct stat output;
    if (::stat(QFile::encodeName(outputPath).constData(), &output) != 0)
        return;
    if (output.st_dev == input.st_dev && output.st_ino == input.st_ino)
        Fail(outputPath.toStdString() + ": the output is the input file");
}

// The render's abort: SIGTERM, SIGINT or SIGHUP (StopRequested). With --progress, the render's progress
// goes to stderr, a line at each whole percent: "tolvan-render: 42%".
class StopRequestAbort : public ProgressAbortDelegate {
public:
    explicit StopRequestAbort(bool reported)
        : reported(reported)
    {
    }
    bool ShouldAbort() override { return StopRequested(); }
    void SetProgress(double fraction) override
    {
        if (!reported || !(fraction >= 0))
            return;
        const int percent = int(std::min(fraction, 1.0) * 100.0);
        if (percent == shownPercent)
            return;
        shownPercent = percent;
        std::fprintf(stderr, "tolvan-render: %d%%\n", percent);
    }
    void SetOverallProgress(double) override { }

private:
    bool reported = false;
    int shownPercent = -1;
};

// A test's hold between the render's end and the save's commit: with TOLVAN_RENDER_HOLD_BEFORE_SAVE
// set, says "tolvan-render: rendered" on stderr and waits up to 10 s for a stop request, so that a
// signal can be sent at that moment.
void HoldBeforeSaveForTest()
{
    if (qEnvironmentVariableIsEmpty("TOLVAN_RENDER_HOLD_BEFORE_SAVE"))
        return;
    WaitForStopRequest("tolvan-render: rendered");
}

constexpr const char* kUsage = "usage: tolvan-render [--threads N] [--progress] INPUT OUTPUT [KEY=VALUE ...]\n"
                               "       tolvan-render --help\n";

// A command line the tool cannot use: what is wrong, then the usage, on stderr, and 2.
[[noreturn]] void FailUsage(const std::string& message)
{
    std::fprintf(stderr, "tolvan-render: %s\n%s", message.c_str(), kUsage);
    std::exit(2);
}

struct CommandLine {
    int threads = 0; // 0: as many as this computer runs at once
    bool progress = false;
    QStringList positional; // INPUT OUTPUT [KEY=VALUE ...]
};

// Options anywhere before "--"; "--help" or "-h" prints the usage on stdout and ends with 0. An
// argument that starts with '-' and is no option is refused, never taken for a file name (a file
// of that name is given as ./NAME, or after "--").
CommandLine ParseCommandLine(const QStringList& arguments)
{
    CommandLine line;
    bool optionsEnded = false;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (optionsEnded || argument.size() < 2 || !argument.startsWith(QLatin1Char('-'))) {
            line.positional.append(argument);
        } else if (argument == QLatin1String("--")) {
            optionsEnded = true;
        } else if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (argument == QLatin1String("--progress")) {
            line.progress = true;
        } else if (argument == QLatin1String("--threads") || argument.startsWith(QLatin1String("--threads="))) {
            const bool joined = argument.contains(QLatin1Char('='));
            if (!joined && i + 1 >= arguments.size())
                FailUsage("--threads needs a positive number");
            bool ok = false;
            line.threads = (joined ? argument.mid(argument.indexOf('=') + 1) : arguments[++i]).toInt(&ok);
            if (!ok || line.threads < 1)
                FailUsage("--threads needs a positive number");
        } else {
            FailUsage("unknown option \"" + argument.toStdString() + "\"");
        }
    }
    if (line.positional.size() < 2)
        FailUsage(line.positional.isEmpty() ? "no INPUT and OUTPUT given" : "no OUTPUT given");
    return line;
}

double PeakResidentMiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    const Clock::time_point start = Clock::now();
    // A file-size limit fails the save with "File too large" instead of killing the tool, and a
    // reader of its output that has gone does not end the render.
    IgnoreWriteFailureSignals();
    // SIGTERM, SIGINT and SIGHUP stop the render and drop the save, which leaves no file behind.
    InstallStopRequestHandlers();
    // Keep freed working memory (meshes, strip images) in the heap for the next strip and
    // tile instead of returning it to the kernel: fresh pages cost a page fault each.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    QCoreApplication application(argc, argv);
    QStringList arguments = application.arguments();
    arguments.removeFirst();

    const CommandLine commandLine = ParseCommandLine(arguments);
    const int threads = commandLine.threads;
    arguments = commandLine.positional;
    if (threads > 0)
        QThreadPool::globalInstance()->setMaxThreadCount(threads);

    // The output is checked before the render, so a long render never ends in a refusal. An
    // output that is a symbolic link is followed, to the file it names whether that exists yet or
    // not.
    const QString outputPath = arguments[1];
    CheckFiles(arguments[0], outputPath);
    {
        FilterParameters given;
        for (int i = 2; i < arguments.size(); ++i)
            ApplyAssignment(given, arguments[i]);
        CheckAssignments(given, arguments.mid(2));
    }

    try {
        ImageIO io;
        try {
            // The source's rows are read as the render comes to them where the file allows.
            io.Load(arguments[0], ImageIO::SourceRead::AsRendered);
        } catch (const ImageIOException& error) {
            FailWithFileError(arguments[0], error);
        }
        if (!io.MetadataNotice().isEmpty())
            std::fprintf(stderr, "tolvan-render: %s: %s\n", qPrintable(arguments[0]), qPrintable(io.MetadataNotice()));
        if (StopRequested())
            ExitStopped("tolvan-render");
        const double loadSeconds = SecondsSince(start);
        const std::shared_ptr<QVImageBuffer> source = io.Input();
        const IntRect sourceRect = source->bounds;

        std::shared_ptr<Filter> filter = CreateFilter(0);
        FilterParameters parameters;
        filter->GetDefaultParameters(parameters);
        SetParameter(parameters, TolvanParameterKeys::kOriginalWidth, double(sourceRect.Width()));
        SetParameter(parameters, TolvanParameterKeys::kOriginalHeight, double(sourceRect.Height()));
        for (int i = 2; i < arguments.size(); ++i)
            ApplyAssignment(parameters, arguments[i]);

        Vector2<int> outputSize;
        filter->OutputSize(0, parameters, sourceRect.Size(), outputSize);
        if (outputSize.x < 1 || outputSize.y < 1 || outputSize.x > kMaxRenderSide || outputSize.y > kMaxRenderSide)
            Fail("the target size " + std::to_string(outputSize.x) + "x" + std::to_string(outputSize.y)
                + " is out of range");
        // A render this computer cannot hold, or whose result the output's format cannot, is
        // refused before it starts, not met once it has run.
        RenderMemoryImage image;
        image.sourceSize = sourceRect.Size();
        image.resultSize = outputSize;
        image.channels = source->channels;
        image.bytesPerSample = source->bytesPerSample;
        image.parameters = parameters;
        image.outputPath = outputPath;
        image.threads = threads;
        const QString shortfall = RenderMemoryShortfalls({ image }).value(0);
        if (!shortfall.isEmpty())
            Fail(shortfall.toStdString());

        PixelOrganization format(ColorSpace::RGB, 3, source->channels > 3);
        auto destination = std::make_shared<QVImageBuffer>(
            IntRect(0, 0, outputSize.x, outputSize.y), source->channels, source->bytesPerSample);

        const Clock::time_point renderStart = Clock::now();
        // The file is written beside the render, each row as soon as the tiles covering it are
        // done, so that it is complete about when the render ends. The destination is only
        // there to be saved, so the rows written give their memory back.
        RenderedImageWriter writer(
            io, outputPath, parameters, destination, 0.9f, WrittenRows::Discarded, FinishedParts::StraightToFile);
        StopRequestAbort stopRequest(commandLine.progress);
        FinalRenderJob job(nullptr, &stopRequest, filter, 1.0, true, parameters, true, false, format, sourceRect,
            sourceRect, sourceRect, 0, 0, source, destination, nullptr, nullptr);
        job.SetEventProcessor([] {});
        job.SetSourceRows(io.InputRows());
        // The destination is this render's own, new and so cleared; a failure discards it.
        job.SetRendersIntoDestination(true);
        // Strips are cut for the threads the render may use, not for every core.
        if (threads > 0)
            job.SetThreadCount(threads);
        // The render waits for a save that falls behind, so the rows waiting for it stay few; a
        // TIFF takes each finished part straight into the file, and no row waits at all.
        writer.Attach(job);
        const QVResult result = job.Render();
        const Clock::time_point renderEnd = Clock::now();
        const double renderSeconds = std::chrono::duration<double>(renderEnd - renderStart).count();
        // A save that failed stopped the render: its failure is the one to tell.
        if (writer.Failed()) {
            try {
                writer.AbandonFailedSave();
            } catch (const ImageIOException& error) {
                FailWithFileError(outputPath, error);
            }
        }
        if (result.Succeeded() && !writer.Failed())
            HoldBeforeSaveForTest();
        // A failed or stopped render stops the save, which leaves no file behind; so does a
        // request to stop that came once the render was done, before the file is finished.
        if (!result.Succeeded() || StopRequested())
            writer.Finish(false);
        if (StopRequested())
            ExitStopped("tolvan-render");
        // A source row that could not be read failed the render: the file's failure is told.
        if (io.InputRows()) {
            if (const std::optional<ImageIOException> failure = io.InputRows()->Failure())
                FailWithFileError(arguments[0], *failure);
        }
        if (result.code == QVResult::kOutOfMemory)
            Fail("out of memory");
        if (!result.Succeeded())
            Fail("the render failed (code " + std::to_string(result.code) + ")");

        try {
            writer.Finish(true);
        } catch (const ImageIOException& error) {
            FailWithFileError(outputPath, error);
        }
        std::printf("render_s=%.3f total_s=%.3f peak_rss_mib=%.1f out=%dx%d load_s=%.3f finish_s=%.3f judged_mib=%.1f\n",
            renderSeconds, SecondsSince(start), PeakResidentMiB(), outputSize.x, outputSize.y, loadSeconds,
            SecondsSince(renderEnd), double(RenderMemoryNeed(image)) / (1024.0 * 1024.0));
        return 0;
    } catch (const std::bad_alloc&) {
        Fail("out of memory");
    } catch (const std::exception& error) {
        Fail(error.what());
    }
}
