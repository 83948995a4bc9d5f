// The windowless batch: its parameters, its console delegate and its run.
#include "app/program/WindowlessBatch.h"

#include "app/ErrorLogPresenter.h"
#include "app/IHostAdapter.h"
#include "app/PixelMemory.h"
#include "app/ProductIdentity.h"
#include "app/Renderer.h"
#include "app/SourceRows.h"
#include "app/program/BatchOutputPlan.h"
#include "base/QVResult.h"
#include "base/TolvanParameterKeys.h"
#include "base/TranslationContext.h"
#include "filter/Filter.h"
#include "product/ImageSize.h"
#include "product/ImageTargetDecision.h"
#include "product/SmartCropAnalysis.h"
#include "render/CropModePreference.h"
#include "render/RenderLimits.h"
#include "settings/SettingFileNames.h"
#include "settings/SettingsFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr TranslationContext Translate("WindowlessBatch");

// Writes text to stderr as it stands (no line break added).
void WriteConsoleText(const QString& text)
{
    // The text is written by byte count and not as a format string, so a percent sign in a path
    // comes out as it is. The encoding is UTF-8 whatever the locale says.
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    // A progress line has no line break at its end, so it is pushed out at once and does not wait
    // in a buffer.
    std::fflush(stderr);
}

} // namespace

void WriteConsoleLine(const QString& line)
{
    WriteConsoleText(line + QLatin1Char('\n'));
}

// QFileInfo first makes the path absolute, then it is expressed from the current folder. From
// /home/a, the file /home/a/b.jpg becomes "b.jpg", while /home/c.jpg would become "../c.jpg" and
// is shown absolute instead. The slash in the "../" test matters: a file inside the folder whose
// name merely starts with two dots stays relative.
QString ConsolePath(const QString& path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const QString relative = QDir::current().relativeFilePath(absolute);
    return relative.startsWith(QLatin1String("../")) || relative == QLatin1String("..") ? absolute : relative;
}

// Looks for a setting in a fixed order and returns at the first one found. A last used record that
// exists but is refused ends the search too: the factory setting is tried only when no such record
// is stored. Each path sets note before it returns.
FilterParameters ReadBatchParameters(const Filter& filter, const QString& factoryRoot, QString& note)
{
    FilterParameters parameters = MakeDefaultImageParameters();
    filter.GetDefaultParameters(parameters);
    const QString shortName = filter.ShortName();

    // A QSettings without arguments finds its store by the organisation and application names of
    // QCoreApplication, so those must be set before this runs.
    QSettings preferences;
    const QString lastUsed
        = preferences.value(QStringLiteral("FilterDialog/%1/last used").arg(shortName)).toString();
    if (!lastUsed.isEmpty()) {
        // A record that cannot be read leaves the defaults, as the window does.
        if (SettingsFile::ReadDocument(lastUsed.toUtf8(), parameters) == SettingsFile::ReadStatus::Refused)
            note = Translate("The last used settings cannot be read; the defaults are used.");
        else
            note = Translate("Settings: the last used settings.");
        return parameters;
    }

    const QString factoryDefault = SettingFilePath(
        GetFactoryDefaultCategory(), GetFactoryDefaultSettingName(), factoryRoot, shortName);
    if (!factoryDefault.isEmpty() && QFileInfo::exists(factoryDefault)) {
        // The factory file is read into a copy, so a file that fails halfway cannot leave some of
        // its values in the defaults returned below.
        FilterParameters fromFactory = parameters;
        if (SettingsFile::Read(factoryDefault, fromFactory)) {
            note = Translate("Settings: %1.").arg(GetFactoryDefaultSettingName());
            return fromFactory;
        }
        note = Translate("The factory default setting '%1' cannot be read; the defaults are used.")
                   .arg(QDir::toNativeSeparators(factoryDefault));
        return parameters;
    }
    note = Translate("Settings: the defaults.");
    return parameters;
}

QString DescribeBatchTarget(const FilterParameters& parameters)
{
    using namespace TolvanParameterKeys;
    const double width = GetDoubleParameter(parameters, kWidth);
    const double height = GetDoubleParameter(parameters, kHeight);
    // The condition is written as a negation so that an unset side (-1), a zero and a NaN all
    // count as no target; one such side is enough. It comes before the percentage test, so
    // percentages are named only when the pixel sides are positive too.
    QString size;
    if (!(width > 0 && height > 0))
        size = Translate("Each image's own size");
    else if (GetIntParameter(parameters, kResizeUnit) == DimensionUnits::kPercent)
        size = Translate("%1 x %2 %")
                   .arg(GetDoubleParameter(parameters, kWidthPercentage), 0, 'g', 6)
                   .arg(GetDoubleParameter(parameters, kHeightPercentage), 0, 'g', 6);
    else
        size = Translate("%1 x %2 px").arg(std::llround(width)).arg(std::llround(height));

    QString mode;
    switch (GetIntParameter(parameters, kRetargetMethod)) {
    case kCropAndResize:
        // The console shows the name as it reads, not the escaped form a widget's label takes.
        mode = Translate("Crop & Resize");
        break;
    case kStretch:
        mode = Translate("Stretch");
        break;
    default:
        mode = Translate("Resize");
        break;
    }
    QString text = size + QStringLiteral(", ") + mode;
    if (GetBoolParameter(parameters, kAutoRotate))
        text += QStringLiteral(", ") + Translate("auto-rotate");
    return text;
}

QString BatchTargetShortfall(const FilterParameters& parameters)
{
    using namespace TolvanParameterKeys;
    if (GetIntParameter(parameters, kResizeUnit) == DimensionUnits::kPercent)
        return QString();
    // The percentage case has already returned, so from here on these sides are a target in
    // pixels.
    const double width = GetDoubleParameter(parameters, kWidth);
    const double height = GetDoubleParameter(parameters, kHeight);
    // Unset sides are each image's own.
    if (!(width > 0 && height > 0))
        return QString();
    // A side the render cannot make is refused in every mode, as the render tool refuses it.
    for (const auto& side : { std::make_pair(Translate("width"), width), std::make_pair(Translate("height"), height) })
        if (!(side.second >= 1.0) || side.second > kMaxRenderSide)
            return Translate("The setting's %1 must be a number of pixels from 1 to %2, got %3.")
                .arg(side.first)
                .arg(kMaxRenderSide)
                .arg(side.second, 0, 'g', 10);
    const int mode = GetIntParameter(parameters, kRetargetMethod);
    if (mode != kCropAndResize && mode != kStretch)
        return QString();
    // Both sides are at least 1 and at most kMaxRenderSide by now, so the rounded values cannot be
    // negative and the casts to unsigned cannot wrap.
    return PixelMemoryShortfall(PixelMemorySubject::Result, static_cast<uint64_t>(std::llround(width)),
        static_cast<uint64_t>(std::llround(height)), 3);
}

// Works on a copy, so one setting can serve the whole batch. It is used twice: by the memory check
// before the run, with the middle as centre, and by FitParametersToImage once the picture is
// loaded, with the estimated centre.
FilterParameters BatchParametersForImage(const FilterParameters& setting, const QSize& imageSize, const QPointF& centre)
{
    using namespace TolvanParameterKeys;
    // The image as the editor holds it once loaded: the setting's other values, its own size
    // known, no target or centre of its own yet.
    FilterParameters image = setting;
    SetParameter(image, kOriginalWidth, imageSize.width());
    SetParameter(image, kOriginalHeight, imageSize.height());
    SetParameter(image, kWidth, -1.0);
    SetParameter(image, kHeight, -1.0);
    SetParameter(image, kSmartCropCenterX, -1.0);
    SetParameter(image, kSmartCropCenterY, -1.0);
    ImageTargetFacts facts;
    facts.smartCropCentre = centre;
    facts.current = setting;
    return DecideImageTarget(setting, image, facts);
}

// Whether stderr is a terminal is asked once here and decides the form of the output for the whole
// run. The clock is steady, so a change of the system's time cannot make an elapsed time jump or
// turn negative.
WindowlessBatchDelegate::WindowlessBatchDelegate(
    QHash<QString, QString> outputs_, std::function<bool()> cancelled_, IHostAdapter* host)
    : RenderAndSaveToDiskDelegate(nullptr, QString(), QString(), host)
    , outputs(std::move(outputs_))
    , cancelled(std::move(cancelled_))
    , console(::isatty(STDERR_FILENO) == 1)
    , clock([] {
        return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch())
                          .count());
    })
{
}

bool WindowlessBatchDelegate::ShouldAbort()
{
    // An empty function means the batch cannot be cancelled; calling it untested would throw
    // std::bad_function_call.
    return cancelled && cancelled();
}

void WindowlessBatchDelegate::SetProgress(double fraction)
{
    // A NaN would pass through the clamp unchanged, and converting it to int is undefined.
    if (std::isnan(fraction))
        return;
    const double done = std::clamp(fraction, 0.0, 1.0);
    const int percent = static_cast<int>(done * 100.0);
    // Calls that do not move the whole percent cost nothing more: no clock reading, no terminal
    // query and no output.
    if (percent == shownPercent)
        return;
    const qint64 now = clock() - imageStartedAt;
    if (console) {
        shownPercent = percent;
        // A line wider than the terminal would wrap, and the next would no longer replace it:
        // the image's paths give way, in their middle.
        QString line = ProgressBarLine(imageLine, done, now);
        winsize size {};
        if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && line.size() >= size.ws_col) {
            // The excess plus two leaves room for the "~" and one free column. With a line of 90
            // characters on 80 columns, over is 12; an image line of 50 keeps 19 characters at
            // each end and becomes 39 long, so the whole line is 79. When 8 characters or fewer
            // would remain, the image line is left whole.
            const int over = line.size() - size.ws_col + 2;
            QString shorter = imageLine;
            if (over < shorter.size() - 8)
                shorter = shorter.left((shorter.size() - over) / 2) + QStringLiteral("~")
                    + shorter.right((shorter.size() - over) / 2);
            line = ProgressBarLine(shorter, done, now);
        }
        // The carriage return goes back to the start of the line, and the escape sequence erases
        // from the end of the new text onwards, otherwise the tail of a longer previous line would
        // stay visible.
        WriteConsoleText(QStringLiteral("\r") + line + QStringLiteral("\x1b[K"));
        return;
    }
    // A log stays readable: a line at each tenth, or after a quiet while.
    if (shownPercent >= 0 && percent / 10 == shownPercent / 10 && now - lineShownAt < kLogLineIntervalMs)
        return;
    // These two hold what the last written line showed, not the last call. After a line at 41 %
    // written at 10 s, 47 % at 12 s is skipped, 47 % at 15 s is written because five seconds have
    // gone, and 50 % is written at any time as a new tenth.
    shownPercent = percent;
    lineShownAt = now;
    WriteConsoleLine(QStringLiteral("%1/%2 %3%").arg(currentIndex + 1).arg(imageCount).arg(percent));
}

QString ProgressBarLine(const QString& imageLine, double fraction, qint64 elapsedMs)
{
    constexpr int kBarCells = 20;
    // Clamped here as well because the function can be called on its own; the count of filled
    // cells then stays within 0 to 20 and the rest cannot become negative.
    const double done = std::clamp(fraction, 0.0, 1.0);
    const int filled = static_cast<int>(done * kBarCells);
    QString line = imageLine + QStringLiteral("  [") + QString(filled, QLatin1Char('#'))
        + QString(kBarCells - filled, QLatin1Char('.')) + QStringLiteral("] ")
        + QStringLiteral("%1%").arg(static_cast<int>(done * 100.0), 3);
    // The time left, once enough is done to tell it.
    if (done >= 0.02 && done < 1.0 && elapsedMs >= 1000) {
        // The time used so far is scaled by the share left over the share done: 10 s at 25 % gives
        // 10 * 0.75 / 0.25 = 30, shown as "0:30". Rounding up avoids "0:00" while work remains,
        // and minutes are not split into hours. The lower bound on done also keeps the division
        // away from zero.
        const qint64 left = static_cast<qint64>(std::ceil(double(elapsedMs) * (1.0 - done) / done / 1000.0));
        line += Translate("  %1:%2 left").arg(left / 60).arg(left % 60, 2, 10, QLatin1Char('0'));
    }
    return line;
}

void WindowlessBatchDelegate::BeginImage(int index, const QString& path, const FilterParameters& parameters)
{
    RenderAndSaveToDiskDelegate::BeginImage(index, path, parameters);
    if (console && !imageLine.isEmpty())
        WriteConsoleText(QStringLiteral("\n"));
    // Both paths go into a single arg call, which replaces them in one pass; given one after the
    // other, a "%4" inside the source path would be taken for a placeholder.
    imageLine = QStringLiteral("%1/%2 %3 -> %4")
                    .arg(index + 1)
                    .arg(imageCount)
                    .arg(ConsolePath(path), ConsolePath(GetOutputPath(path)));
    // With -1 the first progress of the image differs from any percent, so even 0 % is shown, and
    // the log's interval test is skipped until a line has been written.
    shownPercent = -1;
    lineShownAt = 0;
    imageStartedAt = clock();
    if (console)
        WriteConsoleText(imageLine);
    else
        WriteConsoleLine(imageLine);
}

void WindowlessBatchDelegate::FitParametersToImage(FilterParameters& parameters, const QVImageBuffer& source,
    const PixelOrganization& format, const IntRect& layerRect)
{
    using namespace TolvanParameterKeys;
    // Only a crop and resize renders the crop, so only it needs the centre.
    const bool cropped = GetIntParameter(parameters, kRetargetMethod) == kCropAndResize;
    // The preference is read, and the picture analysed, only for a crop; other modes go on with
    // the middle and are spared reading every row.
    const bool smart = cropped && ReadCropModePreference() == kSmartCropMode;
    // The estimate reads the whole picture.
    if (smart && LoadedRows())
        LoadedRows()->ReadAll();
    const QPointF centre = smart ? EstimateSmartCropCentre(source, format) : QPointF(0.5, 0.5);
    // Replaces the batch's common setting in place with this image's own target, taken from the
    // size of the loaded layer.
    parameters = BatchParametersForImage(parameters, QSize(layerRect.Width(), layerRect.Height()), centre);
}

std::shared_ptr<QVImageBuffer> WindowlessBatchDelegate::LoadImage(QString& errorLog,
    PixelOrganization& format, IntRect& layerRect, IntRect& documentRect, IntRect& selectionRect)
{
    if (ShouldAbort()) {
        // After a cancel no further image is even read.
        format = PixelOrganization(ColorSpace::Unspecified, 0, false);
        // The caller's variables all get an empty value, so none keeps that of an earlier image.
        // The error log is left alone, so skipping an image after a cancel adds no failure to it.
        layerRect.MakeEmpty();
        documentRect.MakeEmpty();
        selectionRect.MakeEmpty();
        return nullptr;
    }
    return RenderAndSaveToDiskDelegate::LoadImage(errorLog, format, layerRect, documentRect, selectionRect);
}

void WindowlessBatchDelegate::ShowErrors(QString& errorLog)
{
    // The last image's line is ended before anything else is written.
    if (console && !imageLine.isEmpty())
        WriteConsoleText(QStringLiteral("\n"));
    // Cleared so that a later BeginImage or ShowErrors does not end the same line a second time.
    imageLine.clear();
    if (!errorLog.isEmpty())
        ConsoleErrorLogPresenter().ShowErrorLog(errorLog);
}

QString WindowlessBatchDelegate::GetOutputPath(const QString& sourcePath)
{
    // The key is compared as it stands, so the path must be spelled exactly as host.GetImagePath
    // gave it when the table was built.
    const auto found = outputs.constFind(sourcePath);
    return found != outputs.constEnd() ? *found : RenderAndSaveToDiskDelegate::GetOutputPath(sourcePath);
}

// The checks run from the cheapest to the dearest, and each refusal returns before the host
// adapter is given parameters or the renderer is made.
int RunWindowlessBatch(IHostAdapter& host, const Filter* filter, const QString& factoryRoot,
    const QList<int>& ids, const QStringList& outputs, const QStringList& supportedSuffixes,
    const std::function<bool()>& cancelled)
{
    // Paths are collected in the order of ids, so the inputIndex of a plan entry addresses both
    // lists.
    QStringList paths;
    for (const int id : ids)
        paths.append(host.GetImagePath(id));
    const BatchPlan plan = PlanBatchOutputs(paths, outputs, supportedSuffixes);
    if (plan.IsRefused()) {
        WriteConsoleLine(QStringLiteral("TolvanApp: ") + plan.error);
        return kBatchUsageError;
    }
    if (!filter) {
        WriteConsoleLine(QStringLiteral("TolvanApp: ")
            + Translate("General error processing image.  Reinstalling the product may fix the problem."));
        return kBatchImageFailed;
    }

    QString note;
    const FilterParameters parameters = ReadBatchParameters(*filter, factoryRoot, note);
    WriteConsoleLine(note + QLatin1Char(' ') + DescribeBatchTarget(parameters));
    const QString shortfall = BatchTargetShortfall(parameters);
    if (!shortfall.isEmpty()) {
        WriteConsoleLine(QStringLiteral("TolvanApp: ") + shortfall);
        return kBatchUsageError;
    }
    // A size in pixels: every image's render judged before any starts, with what it holds
    // besides its result, and a run none of whose images can be held refused. (An image that
    // cannot be held fails alone, before its render, as does each of a Resize or a percentage.)
    const int mode = GetIntParameter(parameters, TolvanParameterKeys::kRetargetMethod);
    if ((mode == TolvanParameterKeys::kCropAndResize || mode == TolvanParameterKeys::kStretch)
        && GetIntParameter(parameters, TolvanParameterKeys::kResizeUnit) != DimensionUnits::kPercent) {
        // Each result judged against its own output's format as well.
        QStringList sources;
        // Inside this block the name stands for the planned outputs and hides the parameter of the
        // same name, which holds the "-s:" arguments. Sources, settings and outputs are matched by
        // position.
        QStringList outputs;
        for (const BatchPlanEntry& entry : plan.entries) {
            sources.append(paths[entry.inputIndex]);
            outputs.append(entry.output);
        }
        std::vector<RenderMemoryImage> images = BatchRenderMemoryImages(*filter, sources,
            std::vector<FilterParameters>(size_t(sources.size()), parameters),
            [](const FilterParameters& setting, const Vector2<int>& size) {
                return BatchParametersForImage(setting, QSize(size.x, size.y), QPointF(0.5, 0.5));
            },
            outputs);
        // The run is refused only if every image has a shortfall; one without is enough to go on.
        // The test for an empty list is needed because all_of is true for no elements, and first()
        // would then have nothing to return.
        const QStringList shortfalls = RenderMemoryShortfalls(images);
        if (!shortfalls.isEmpty()
            && std::all_of(shortfalls.begin(), shortfalls.end(), [](const QString& s) { return !s.isEmpty(); })) {
            WriteConsoleLine(QStringLiteral("TolvanApp: ") + shortfalls.first());
            return kBatchUsageError;
        }
    }

    QList<int> batch;
    QHash<QString, QString> outputOfSource;
    for (const BatchPlanEntry& entry : plan.entries) {
        const int id = ids[entry.inputIndex];
        // Each image starts with the same unfitted setting; the delegate's FitParametersToImage is
        // what turns it into the image's own.
        host.SetImageParameters(id, parameters);
        outputOfSource.insert(paths[entry.inputIndex], entry.output);
        batch.append(id);
    }

    WindowlessBatchDelegate delegate(outputOfSource, cancelled, &host);
    Renderer renderer(&host, filter->GetProductIndex());
    const int result = renderer.RenderFilesToDisk(&delegate, batch);
    // The flag is asked again after the run and goes before the renderer's result, so a signal
    // during the last image ends with the cancelled code even if that image was saved.
    if (cancelled && cancelled()) {
        WriteConsoleLine(Translate("Cancelled."));
        return kBatchCancelled;
    }
    return BatchExitCode(result);
}

int BatchExitCode(int renderResult)
{
    switch (renderResult) {
    case QVResult::kSuccess:
        return kBatchAllSaved;
    case QVResult::kAborted:
        return kBatchCancelled;
    // Any result not named above counts as a failure, so a further QVResult value cannot end the
    // program with 0.
    default:
        return kBatchImageFailed;
    }
}
