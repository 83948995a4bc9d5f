// Developer tool: runs one filter plug-in on an image file in the stand-in host and saves the layer.
//
//     tolvan-host [options] PACKAGE INPUT OUTPUT [KEY=VALUE ...]
//
// PACKAGE is a plug-in package folder (Contents/Info.ini), or a library with --entry. INPUT is a
// JPEG or TIFF file at 8 or 16 bits; OUTPUT is written as JPEG or TIFF by its suffix.
//   --entry SYMBOL    PACKAGE is a library whose entry point is SYMBOL
//   --canvas WxH      the image sits at the top-left of a larger canvas (white)
//   --select L,T,R,B  a rectangular selection on the canvas (right and bottom exclusive)
//   --layer           a transparent layer instead of the background
//   --play            play KEY=VALUE as a recorded action, without dialogs
//   --play-dialogs    play KEY=VALUE with the filter's dialogs
// --help or -h prints the usage on stdout and ends with 0; an unknown option or an option without
// its value ends with the usage on stderr and 2; too few arguments with the usage in one line and 1.
// Without --play the run is interactive and KEY=VALUE are not used. VALUE is a boolean (true or
// false), an integer (a whole number), a float (another number) or else text. A failure (the
// filter's non-zero answer, a broken host protocol, anything the plug-in left behind) prints one
// line and exits with 1. A run that succeeded prints how often the plug-in moved the host's
// progress bar. A stop (SIGTERM, SIGINT, SIGHUP) cancels the filter as the host's own cancel does,
// and ends the run with 130 and a line that says what the filter answered (-128, its answer to a
// cancel; 0 when it had finished all the same).
#include "app/ImageIO.h"
#include "app/ImageIOException.h"
#include "base/posix/ProcessSignals.h"
#include "testing/hostkit/FakeHost.h"

#include <QCoreApplication>
#include <QStringList>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <exception>
#include <memory>
#include <string>
#include <vector>


namespace {

[[noreturn]] void Fail(const std::string& message)
{
    std::fprintf(stderr, "tolvan-host: %s\n", message.c_str());
    std::exit(1);
}

constexpr const char* kUsage = "usage: tolvan-host [--entry SYMBOL] [--canvas WxH] [--select L,T,R,B] [--layer] [--play | "
                               "--play-dialogs] PACKAGE INPUT OUTPUT [KEY=VALUE ...]\n"
                               "       tolvan-host --help\n";

// A command line the tool cannot use: what is wrong, then the usage, on stderr, and 2.
[[noreturn]] void FailUsage(const std::string& message)
{
    std::fprintf(stderr, "tolvan-host: %s\n%s", message.c_str(), kUsage);
    std::exit(2);
}

struct Options {
    QString entry;
    int canvasWidth = 0;
    int canvasHeight = 0;
    bool select = false;
    IntRect selection;
    bool layer = false;
    FakeHost::RunMode mode = FakeHost::RunMode::Interactive;
    QStringList positional;
};

std::vector<int> Numbers(const QString& text, QChar separator, int count, const char* option)
{
    const QStringList parts = text.split(separator);
    std::vector<int> numbers;
    for (const QString& part : parts) {
        bool ok = false;
        const int value = part.toInt(&ok);
        if (!ok)
            break;
        numbers.push_back(value);
    }
    if (int(numbers.size()) != count || parts.size() != count)
        Fail(std::string(option) + " needs " + std::to_string(count) + " whole numbers, got \""
            + text.toStdString() + "\"");
    return numbers;
}

Options Parse(const QStringList& arguments)
{
    Options options;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        auto value = [&]() -> QString {
            if (i + 1 >= arguments.size())
                FailUsage(argument.toStdString() + " needs a value");
            return arguments[++i];
        };
        if (argument == "--help" || argument == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (argument == "--entry") {
            options.entry = value();
        } else if (argument == "--canvas") {
            const std::vector<int> size = Numbers(value(), 'x', 2, "--canvas");
            options.canvasWidth = size[0];
            options.canvasHeight = size[1];
        } else if (argument == "--select") {
            const std::vector<int> r = Numbers(value(), ',', 4, "--select");
            options.select = true;
            options.selection = IntRect(r[0], r[1], r[2], r[3]);
        } else if (argument == "--layer") {
            options.layer = true;
        } else if (argument == "--play") {
            options.mode = FakeHost::RunMode::Played;
        } else if (argument == "--play-dialogs") {
            options.mode = FakeHost::RunMode::PlayedWithDialogs;
        } else if (argument.size() > 1 && argument.startsWith('-')) {
            // Never taken for a path: a file of that name is given as ./NAME.
            FailUsage("unknown option \"" + argument.toStdString() + "\"");
        } else {
            options.positional.push_back(argument);
        }
    }
    if (options.positional.size() < 3)
        Fail("usage: tolvan-host [--entry SYMBOL] [--canvas WxH] [--select L,T,R,B] [--layer] [--play | "
             "--play-dialogs] PACKAGE INPUT OUTPUT [KEY=VALUE ...]");
    return options;
}

DescriptorEntry Assignment(const QString& text)
{
    const int equals = text.indexOf('=');
    const QByteArray key = text.left(equals).toLatin1();
    if (equals != 4 || key.size() != 4)
        Fail("expected KEY=VALUE with a four-character KEY, got \"" + text.toStdString() + "\"");
    DescriptorEntry entry;
    entry.key = HOST_FOURCC(key[0], key[1], key[2], key[3]);
    const QString value = text.mid(equals + 1);
    bool ok = false;
    if (value == "true" || value == "false") {
        entry.value = DescriptorValue::Boolean(value == "true");
    } else if (const int whole = value.toInt(&ok); ok) {
        entry.value = DescriptorValue::Integer(whole);
    } else if (const double number = value.toDouble(&ok); ok && std::isfinite(number)) {
        entry.value = DescriptorValue::Float(number);
    } else {
        entry.value = DescriptorValue::Text(value.toStdU16String());
    }
    return entry;
}

// A document holding source at the top-left of a canvas; the rest of the canvas is white (or
// transparent on a layer).
FakeDocument MakeDocument(const QVImageBuffer& source, const Options& options)
{
    const int width = options.canvasWidth > 0 ? options.canvasWidth : source.bounds.Width();
    const int height = options.canvasHeight > 0 ? options.canvasHeight : source.bounds.Height();
    if (width < source.bounds.Width() || height < source.bounds.Height())
        Fail("the canvas is smaller than the image");
    const int depth = source.bytesPerSample * 8;
    const bool layer = options.layer || source.channels > 3;
    FakeDocument document(width, height, depth, depth == 16 ? kImageModeRGB48 : kImageModeRGBColor,
        layer ? FakeDocument::Layer::Transparent : FakeDocument::Layer::Background);
    const double full = document.FullScale();
    for (int plane = 0; plane < 3; ++plane)
        document.FillPlane(plane, full);
    if (layer)
        document.FillPlane(document.TransparencyPlane(), 0.0);
    for (int y = 0; y < source.bounds.Height(); ++y) {
        for (int x = 0; x < source.bounds.Width(); ++x) {
            const uint8_t* pixel = source.PixelAddress(source.bounds.left + x, source.bounds.top + y);
            for (int k = 0; k < std::min(source.channels, 4); ++k) {
                double value = 0;
                if (source.bytesPerSample == 1) {
                    value = pixel[k];
                } else {
                    uint16_t sample;
                    std::memcpy(&sample, pixel + 2 * k, 2);
                    value = sample;
                }
                if (k < 3)
                    document.SetSample(k, x, y, value);
                else if (layer)
                    document.SetSample(document.TransparencyPlane(), x, y, value);
            }
            if (layer && source.channels == 3)
                document.SetSample(document.TransparencyPlane(), x, y, full);
        }
    }
    if (options.select)
        document.SelectRect(options.selection);
    return document;
}

std::shared_ptr<QVImageBuffer> LayerColours(const FakeDocument& document)
{
    auto image = std::make_shared<QVImageBuffer>(document.Bounds(), 3, document.BytesPerSample());
    for (int y = 0; y < document.Height(); ++y) {
        uint8_t* pixel = image->PixelAddress(0, y);
        for (int x = 0; x < document.Width(); ++x) {
            for (int k = 0; k < 3; ++k) {
                const double value = document.Sample(k, x, y);
                if (document.BytesPerSample() == 1) {
                    *pixel++ = static_cast<uint8_t>(value);
                } else {
                    const uint16_t sample = static_cast<uint16_t>(value);
                    std::memcpy(pixel, &sample, 2);
                    pixel += 2;
                }
            }
        }
    }
    return image;
}

// A test's hold while the filter runs: with TOLVAN_HOST_HOLD_WHILE_FILTERING set, says
// "tolvan-host: filtering" on stderr before the filter's first continue call and waits up to 10 s
// for a stop request, so that a signal can be sent at that moment.
void HoldWhileFilteringForTest(FakeHost& host)
{
    if (qEnvironmentVariableIsEmpty("TOLVAN_HOST_HOLD_WHILE_FILTERING"))
        return;
    host.beforeSelector = [held = false](int16_t selector) mutable {
        if (held || selector != kFilterSelectorContinue)
            return;
        held = true;
        WaitForStopRequest("tolvan-host: filtering");
    };
}

} // namespace

int main(int argc, char** argv)
{
    // A file-size limit fails the save with "File too large", and a closed output stream does not
    // end the run.
    IgnoreWriteFailureSignals();
    // SIGTERM, SIGINT and SIGHUP cancel the filter as the host's own cancel does, and drop the
    // save, which leaves no file behind.
    InstallStopRequestHandlers();
    QCoreApplication application(argc, argv);
    QStringList arguments = application.arguments();
    arguments.removeFirst();
    const Options options = Parse(arguments);
    try {
        ImageIO io;
        io.Load(options.positional[1]);
        if (!io.Input() || io.Input()->channels < 3)
            Fail("the input holds no RGB image");
        FakeHost host(MakeDocument(*io.Input(), options));
        if (options.entry.isEmpty())
            host.LoadPackage(options.positional[0].toStdString());
        else
            host.LoadLibrary(options.positional[0].toStdString(), options.entry.toStdString());

        DescriptorContent descriptor;
        for (int i = 3; i < options.positional.size(); ++i)
            descriptor.push_back(Assignment(options.positional[i]));
        host.CancelWhen([] { return StopRequested(); });
        HoldWhileFilteringForTest(host);
        const FakeHost::RunOutcome outcome = host.Run(options.mode, descriptor);
        if (StopRequested()) {
            std::fprintf(stderr, "tolvan-host: stopped; the filter answered %d; nothing was written\n",
                int(outcome.result));
            std::exit(kStoppedExitCode);
        }
        if (!host.Violations().empty())
            Fail("the plug-in broke the host protocol: " + host.Violations().front()
                + (host.Violations().size() > 1
                        ? " (and " + std::to_string(host.Violations().size() - 1) + " more)"
                        : std::string()));
        if (outcome.result != 0)
            Fail("the filter answered " + std::to_string(outcome.result));
        if (outcome.buffersLeft != 0)
            Fail("the plug-in still held " + std::to_string(outcome.buffersLeft)
                + " pixel buffer(s) after finish");
        if (const std::string left = host.Audit(); !left.empty())
            Fail("the plug-in left things behind: " + left.substr(0, left.find('\n')));

        std::shared_ptr<QVImageBuffer> output = LayerColours(host.Document());
        // The save asks before each row whether to go on: a request to stop abandons it.
        const RowWait untilStopped = [](int rows) { return StopRequested() ? rows - 1 : std::numeric_limits<int>::max(); };
        try {
            io.Save(options.positional[2], FilterParameters(), output, 0.9f, untilStopped);
        } catch (const ImageIOException&) {
            if (StopRequested())
                ExitStopped("tolvan-host");
            throw;
        }
        const std::vector<FakeHost::ProgressCall>& progress = host.Progress();
        if (progress.empty())
            std::printf("progress: none\n");
        else
            std::printf("progress: %zu updates, the last %d of %d\n", progress.size(),
                static_cast<int>(progress.back().done), static_cast<int>(progress.back().total));
        return 0;
    } catch (const ImageIOException& error) {
        Fail(error.what());
    } catch (const std::bad_alloc&) {
        Fail("out of memory");
    } catch (const std::exception& error) {
        Fail(error.what());
    }
}
