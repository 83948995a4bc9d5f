// The preview below 1:1: a tile drawn smaller than the output divides each pass's strengths by
// how much smaller it is (the larger of its two reductions). What each pass changes in the fitted
// preview is held, pass by pass at both depths, to what a passing run had it change against the
// same change in the final render shrunk to the tile's size: grain on a flat area, sharpening
// across a step, texture and repair on a fine checker. A preview that fails says so on stderr as
// in its box.
#include "app/FinalRenderJob.h"
#include "app/PreviewGeometry.h"
#include "app/PreviewZoom.h"
#include "app/ProductIdentity.h"
#include "app/StandaloneHostAdapter.h"
#include "base/TolvanParameterKeys.h"
#include "render/OutputSharpening.h"
#include "settings/GeneralFilter.h"
#include "testing/EventWait.h"
#include "testing/FakeHostAdapter.h"
#include "testing/ImageFileFixtures.h"
#include "testing/TemporaryHomes.h"
#include "testing/ui/ModalWidgetDriver.h"
#include "ui/Preview.h"
#include "ui/PreviewView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

// Qt's offscreen platform plugin never frees its screen objects; that is not ours to report.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}

namespace {

using namespace TolvanParameterKeys;

TemporaryHomes* const gHomes = TemporaryHomes::Install();

int argc = 1;
char programName[] = "test";
char* argv[] = { programName, nullptr };

// The reduced renders take longer than a widget's pass.
bool ProcessEventsUntil(const std::function<bool()>& done)
{
    return ::ProcessEventsUntil(done, 5000);
}

// A picture on 8-bit levels, samples as doubles (a 16-bit render divided by 257).
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<double> samples; // RGB, row by row

    double At(int x, int y, int s) const
    {
        return samples[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(s)];
    }
};

// The final render shrunk to width × height by area averaging: each pixel the mean of the part of
// the render it covers, partly covered pixels by the share they give.
Picture Shrunk(const Picture& full, int width, int height)
{
    Picture small;
    small.width = width;
    small.height = height;
    small.samples.assign(size_t(width) * size_t(height) * 3, 0.0);
    const double rx = double(full.width) / width;
    const double ry = double(full.height) / height;
    // The share each full-size index gives to each small one along an axis.
    const auto weights = [](int count, double ratio, int i) {
        std::vector<std::pair<int, double>> taken;
        const double from = i * ratio;
        const double to = (i + 1) * ratio;
        for (int k = int(std::floor(from)); k < int(std::ceil(to)) && k < count; ++k) {
            const double share = std::min(to, k + 1.0) - std::max(from, double(k));
            if (share > 0)
                taken.emplace_back(k, share / ratio);
        }
        return taken;
    };
    for (int y = 0; y < height; ++y) {
        const auto rows = weights(full.height, ry, y);
        for (int x = 0; x < width; ++x) {
            const auto columns = weights(full.width, rx, x);
            for (int s = 0; s < 3; ++s) {
                double sum = 0;
                for (const auto& [row, wy] : rows)
                    for (const auto& [column, wx] : columns)
                        sum += wy * wx * full.At(column, row, s);
                small.samples[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(s)] = sum;
            }
        }
    }
    return small;
}

// Where a measure is taken, as shares of the picture's width and height, so that it names the same
// part of the photograph at any size.
struct Area {
    double left, top, right, bottom;
};

// The root mean square of the difference between two pictures of one size over area: how much a
// pass changes that part of the picture.
double RmsDifference(const Picture& a, const Picture& b, const Area& area)
{
    double sum = 0;
    int count = 0;
    for (int y = 0; y < a.height; ++y) {
        const double v = (y + 0.5) / a.height;
        if (v < area.top || v >= area.bottom)
            continue;
        for (int x = 0; x < a.width; ++x) {
            const double u = (x + 0.5) / a.width;
            if (u < area.left || u >= area.right)
                continue;
            for (int s = 0; s < 3; ++s) {
                const double d = a.At(x, y, s) - b.At(x, y, s);
                sum += d * d;
                ++count;
            }
        }
    }
    return count > 0 ? std::sqrt(sum / count) : 0.0;
}

// The photograph's picture, on 8-bit levels: a flat grey third (where grain shows alone), a step
// from dark to light in the middle (where sharpening shows) and a fine checker, whose corners give
// texture and whose squares the JPEG blurs, on the right (where texture and repair show).
uint32_t Scene(int x, int y, int width)
{
    if (x < width / 3)
        return 128;
    if (x < 2 * width / 3)
        return x < width / 2 ? 70 : 185;
    return ((x / 3 + y / 3) % 2) ? 95 : 165;
}

struct Photograph {
    int bits = 8;
    int width = 120;
    int height = 90;
    bool flat = false; // grey all over
    // At 16 bits: the pixels of the 8-bit JPEG, blocks and all (a photograph once saved as a
    // JPEG, kept at 16 bits since).
    bool fromJpeg = false;
};

// The settings of one render: the mode and size, and each pass's amount (0: off).
struct Settings {
    int mode = kResize;
    int width = 0;
    int height = 0;
    int grain = 0;
    int sharpen = 0;
    int repair = 0;
    int texture = 0;
    int outputMethod = kOutputSharpeningNone;
};

class PreviewBelowOneToOne : public testing::Test {
protected:
    // Writes the photograph: a JPEG at 8 bits (so that repair has blocks to mend), a TIFF at 16.
    void WritePhotograph(const Photograph& photograph)
    {
        ASSERT_TRUE(folder.isValid());
        const int width = photograph.width;
        const bool flat = photograph.flat;
        const auto level = [width, flat](int x, int y, int) { return flat ? 128u : Scene(x, y, width); };
        const QString jpegPath = folder.filePath(QStringLiteral("harbour.jpg"));
        if (photograph.bits == 8 || photograph.fromJpeg) {
            ImageFileFixtures::JpegSpec spec;
            spec.width = photograph.width;
            spec.height = photograph.height;
            spec.quality = 70;
            spec.sample = level;
            ASSERT_TRUE(ImageFileFixtures::WriteFile(jpegPath, ImageFileFixtures::MakeJpeg(spec)));
        }
        if (photograph.bits == 8) {
            path = jpegPath;
        } else {
            path = folder.filePath(QStringLiteral("harbour.tif"));
            ImageFileFixtures::TiffSpec spec;
            spec.width = photograph.width;
            spec.height = photograph.height;
            spec.bitsPerSample = 16;
            spec.rowsPerStrip = 16;
            spec.sample = [level](int x, int y, int s) { return level(x, y, s) * 257u; };
            if (photograph.fromJpeg) {
                const ImageFileFixtures::JpegInfo jpeg = ImageFileFixtures::ReadJpeg(jpegPath);
                ASSERT_TRUE(jpeg.ok);
                ASSERT_EQ(jpeg.samples.size(), size_t(width) * size_t(photograph.height) * 3);
                spec.sample = [samples = jpeg.samples, width](int x, int y, int s) {
                    return uint32_t(samples[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(s)]) * 257u;
                };
            }
            ASSERT_TRUE(ImageFileFixtures::WriteTiff(path, spec));
        }
        this->photograph = photograph;
    }

    // The editor's preview of the photograph with settings at zoom (the whole image in view), and
    // the final render of the same settings.
    struct Renders {
        Picture preview;
        Picture final;
        IntRect tile; // the preview tile's output rectangle
    };

    void Render(const Settings& settings, double zoom, Renders& renders)
    {
        StandaloneHostAdapter adapter;
        GeneralFilter general(&adapter, 0);
        FilterParameters& parameters = general.CurrentParameters();
        SetParameter(parameters, kOriginalWidth, photograph.width);
        SetParameter(parameters, kOriginalHeight, photograph.height);
        SetParameter(parameters, kRetargetMethod, settings.mode);
        SetParameter(parameters, kWidth, settings.width);
        SetParameter(parameters, kHeight, settings.height);
        SetParameter(parameters, kGrainAmount, settings.grain);
        SetParameter(parameters, kSharpenAmount, settings.sharpen);
        SetParameter(parameters, kJpegRepairAmount, settings.repair);
        SetParameter(parameters, kTextureAmount, settings.texture);
        SetParameter(parameters, kOutputSharpeningMethod, settings.outputMethod);
        SetParameter(parameters, kOutputSharpeningAmount, 2);

        bool pyramidDone = false;
        QObject::connect(&adapter, &IHostAdapter::ImagePyramidDone, [&pyramidDone] { pyramidDone = true; });
        adapter.AddImageFiles({ path });
        ASSERT_TRUE(adapter.SetCurrentImage(adapter.GetImageIDs().first(), true));
        ASSERT_TRUE(ProcessEventsUntil([&pyramidDone] { return pyramidDone; }))
            << "waited 5 s for the pyramid";
        const Vector2<int> size = general.OutputSizeOfCurrentImage();
        ASSERT_EQ(size, Vector2<int>(settings.width, settings.height));

        ModalWidgetDriver boxes;
        Preview scene(nullptr, general.Context());
        std::vector<QString> failures;
        QObject::connect(&scene.Renderer(), &TileRenderer::renderingError,
            [&failures](const PreviewErrorException& error) { failures.push_back(error.Message()); });
        PreviewView view(&adapter, &scene);
        view.resize(560, 560);
        view.show();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        ASSERT_TRUE(ProcessEventsUntil([&scene] { return scene.Zoom() > 0; }))
            << "waited 5 s for the first zoom";
        const double wanted = PreviewZoomForRequest(zoom, size.x, size.y);
        ASSERT_LT(wanted, 1.0);
        view.setZoomLevel(zoom);

        // As the window does: a pass runs to its end, and a change of the view's geometry (the
        // scroll bars settling after the zoom) runs it again.
        bool fullDone = false;
        bool geometryMoved = false;
        QObject::connect(&scene, &Preview::PreviewProcessingDone, [&fullDone] { fullDone = true; });
        QObject::connect(&view, &PreviewView::geometryChanged, [&geometryMoved] { geometryMoved = true; });
        const auto pass = [&] {
            geometryMoved = false;
            view.viewport()->repaint();
            scene.RunFilterStep1();
        };
        ASSERT_TRUE(scene.IsReady());
        pass();
        ASSERT_TRUE(ProcessEventsUntil([&] {
            // The fit the window opens with may come after the zoom asked for: the user's zoom
            // is set again.
            if (scene.Zoom() != wanted)
                view.setZoomLevel(zoom);
            if (failures.empty() && geometryMoved && !scene.Renderer().IsBusy()) {
                fullDone = false;
                pass();
            }
            return (fullDone && !geometryMoved) || !failures.empty();
        })) << "waited 5 s for the full pass";
        ASSERT_TRUE(failures.empty()) << failures.front().toStdString();
        ASSERT_TRUE(ProcessEventsUntil([&scene] { return !scene.Renderer().IsBusy(); }))
            << "waited 5 s for the passes to stop";
        EXPECT_TRUE(boxes.AllShown().empty());

        const PreviewTile& tile = scene.Renderer().FullResolutionTile();
        renders.tile = tile.OutputRect();
        ASSERT_EQ(tile.Divisor(), 1);
        const Vector2<int> scaled = ScaledOutputSize(size, wanted);
        ASSERT_EQ(renders.tile, IntRect(0, 0, scaled.x, scaled.y));
        const QImage shown = view.viewport()->grab().toImage();
        const QPoint origin = scene.ImageOrigin();
        ASSERT_TRUE(QRect(0, 0, shown.width(), shown.height())
                        .contains(QRect(origin, QSize(renders.tile.Width(), renders.tile.Height()))));
        renders.preview.width = renders.tile.Width();
        renders.preview.height = renders.tile.Height();
        renders.preview.samples.clear();
        for (int y = 0; y < renders.tile.Height(); ++y) {
            for (int x = 0; x < renders.tile.Width(); ++x) {
                const QColor c = shown.pixelColor(origin.x() + x, origin.y() + y);
                renders.preview.samples.insert(
                    renders.preview.samples.end(), { double(c.red()), double(c.green()), double(c.blue()) });
            }
        }

        const IntRect layer = adapter.GetLayerRect();
        const int bytesPerSample = photograph.bits / 8;
        auto destination = std::make_shared<QVImageBuffer>(IntRect(0, 0, size.x, size.y), 3, bytesPerSample);
        FinalRenderJob job(nullptr, nullptr, general.GetFilter(), 1.0, true, parameters, true, false,
            adapter.GetPixelFormat(nullptr), layer, layer, adapter.GetDocumentRect(),
            adapter.GetImageSeed(adapter.GetCurrentImageID()), kRenderModeFinal, adapter.Input(), destination,
            nullptr, nullptr);
        ASSERT_EQ(job.Render().Code(), 0);
        renders.final.width = size.x;
        renders.final.height = size.y;
        renders.final.samples.clear();
        for (int y = 0; y < size.y; ++y) {
            for (int x = 0; x < size.x; ++x) {
                for (int s = 0; s < 3; ++s) {
                    const uint8_t* pixel = destination->PixelAddress(x, y);
                    renders.final.samples.push_back(bytesPerSample == 1
                            ? double(pixel[s])
                            : double(reinterpret_cast<const uint16_t*>(pixel)[s]) * 255.0 / 32768.0);
                }
            }
        }
    }

    QApplication application { argc, argv };
    QTemporaryDir folder;
    QString path;
    Photograph photograph;
};

// One pass set on: what it changes in the preview below 1:1 against what it changes in the final
// render shrunk to the preview tile's size, over the part of the photograph where it shows.
struct PassCase {
    const char* name;
    Photograph photograph;
    Settings on;
    Area area;
    double zoom;
    // The ratio of the two changes, preview over shrunk final render, that a passing run gives
    // (noted above the rows), with room either side. It is below 1 where the preview divides a
    // pass's amount by the reduction, while shrinking keeps much of a sharpening halo or of the
    // grain's coarser octaves: near one over the reduction for an unsharp mask whose radius is
    // the output's in the tile's pixels. A pass whose strength is not divided (or divided by the
    // wrong axis), or whose radius is divided twice, leaves the range.
    double lowest;
    double highest;
};

std::ostream& operator<<(std::ostream& out, const PassCase& c)
{
    return out << c.name;
}

class EveryPassBelowOneToOne : public PreviewBelowOneToOne, public testing::WithParamInterface<PassCase> { };

constexpr Area kFlat { 0.03, 0.05, 0.30, 0.95 };
constexpr Area kStep { 0.36, 0.05, 0.64, 0.95 };
constexpr Area kChecker { 0.70, 0.05, 0.97, 0.95 };
constexpr Area kWhole { 0, 0, 1, 1 };

TEST_P(EveryPassBelowOneToOne, ChangesThePictureAsMuchAsInTheShrunkFinalRender)
{
    const PassCase& c = GetParam();
    WritePhotograph(c.photograph);
    Settings off = c.on;
    off.grain = off.sharpen = off.repair = off.texture = 0;
    off.outputMethod = kOutputSharpeningNone;
    Renders withPass, without;
    Render(c.on, c.zoom, withPass);
    Render(off, c.zoom, without);
    ASSERT_EQ(withPass.tile, without.tile);
    const int width = withPass.tile.Width();
    const int height = withPass.tile.Height();
    const double preview = RmsDifference(withPass.preview, without.preview, c.area);
    const double final
        = RmsDifference(Shrunk(withPass.final, width, height), Shrunk(without.final, width, height), c.area);
    ASSERT_GT(final, 0.1) << "the pass changes the final render";
    const double ratio = preview / final;
    const auto told = [&] {
        return testing::Message() << "the tile of " << width << " x " << height << " for " << c.on.width
                                  << " x " << c.on.height << ": the pass changes the preview by " << preview
                                  << " levels and the shrunk final render by " << final;
    };
    EXPECT_GE(ratio, c.lowest) << told();
    EXPECT_LE(ratio, c.highest) << told();
}

// The photographs at 8 bits are JPEGs, at 16 TIFFs (the preview reads them at 8 bits).
constexpr Photograph k8 { 8 };
constexpr Photograph k16 { 16 };
// Enlarged 10 times, so that at half size the enlargement sharpening's luminance part has a
// radius of 2 pixels in the preview (4 output pixels).
constexpr Photograph kSmall8 { 8, 60, 45 };
constexpr Photograph kFlat8 { 8, 120, 90, true };
constexpr Photograph kFlat16 { 16, 120, 90, true };
constexpr Photograph kJpeg16 { 16, 120, 90, false, true };

INSTANTIATE_TEST_SUITE_P(Passes, EveryPassBelowOneToOne,
    testing::Values(
        // name, photograph, settings (mode, size, grain, sharpen, repair, texture, output method),
        // where it is measured, zoom, lowest and highest ratio. A passing run gave: grain 0.55
        // to 0.56 (its seed is new every run), sharpening 0.422 and 0.344 (0.710 enlarged
        // further; with the luminance radius divided by the reduction twice 0.225, 0.155 and
        // 0.563), repair 1.040, 1.092 and 1.034 (at 16 bits with the repair's threshold and
        // blockiness in 16-bit units 2.60 and 1.27), texture 1.011 and 0.986, output sharpening
        // 0.306 to 0.437, the stretches 0.39 to 0.42.
        PassCase { "Grain8", k8, { kResize, 480, 360, 60 }, kFlat, 1 / 3.0, 0.45, 0.66 },
        PassCase { "Grain16", k16, { kResize, 480, 360, 60 }, kFlat, 1 / 3.0, 0.45, 0.66 },
        PassCase { "Sharpen8", k8, { kResize, 480, 360, 0, 100 }, kStep, 1 / 3.0, 0.37, 0.48 },
        PassCase { "Sharpen16", k16, { kResize, 480, 360, 0, 100 }, kStep, 1 / 3.0, 0.3, 0.39 },
        PassCase { "SharpenFar8", kSmall8, { kResize, 600, 450, 0, 100 }, kStep, 1 / 2.0, 0.64, 0.8 },
        PassCase { "Repair8", k8, { kResize, 480, 360, 0, 0, 100 }, kChecker, 1 / 3.0, 0.9, 1.18 },
        PassCase { "Repair16", k16, { kResize, 480, 360, 0, 0, 100 }, kChecker, 1 / 3.0, 0.9, 1.18 },
        PassCase { "Repair16Jpeg", kJpeg16, { kResize, 480, 360, 0, 0, 100 }, kChecker, 1 / 3.0, 0.9, 1.18 },
        PassCase { "Texture8", k8, { kResize, 480, 360, 0, 0, 0, 100 }, kChecker, 1 / 3.0, 0.8, 1.2 },
        PassCase { "Texture16", k16, { kResize, 480, 360, 0, 0, 0, 100 }, kChecker, 1 / 3.0, 0.8, 1.2 },
        // Screen and Custom sharpen so finely that a third of the size leaves nothing of them:
        // their radius of 0.85 output pixels is 0.28 of a tile pixel there, where the blur is a
        // sampled kernel whose neighbours weigh 0.2 %, and at a third of the amount no sample
        // moves.
        PassCase { "Screen8", k8, { kResize, 480, 360, 0, 0, 0, 0, 1 }, kStep, 1 / 2.0, 0.25, 0.37 },
        PassCase { "Matte8", k8, { kResize, 480, 360, 0, 0, 0, 0, 2 }, kStep, 1 / 3.0, 0.27, 0.42 },
        PassCase { "Luster8", k8, { kResize, 480, 360, 0, 0, 0, 0, 3 }, kStep, 1 / 3.0, 0.32, 0.5 },
        PassCase { "Luster16", k16, { kResize, 480, 360, 0, 0, 0, 0, 3 }, kStep, 1 / 3.0, 0.33, 0.52 },
        PassCase { "Glossy16", k16, { kResize, 480, 360, 0, 0, 0, 0, 4 }, kStep, 1 / 3.0, 0.3, 0.47 },
        PassCase { "Custom16", k16, { kResize, 480, 360, 0, 0, 0, 0, 5 }, kStep, 1 / 2.0, 0.27, 0.42 },
        // Stretched this far, the output is shown 3 pixels wide at the smallest zoom, and its tile
        // is at least 4: the tile is 10 times smaller across than the output and 13.3 times down
        // (or the other way round), and the larger reduction divides.
        PassCase { "GrainTallStretch", kFlat8, { kStretch, 40, 6000, 100 }, kWhole, 0.01, 0.33, 0.5 },
        PassCase { "GrainWideStretch", kFlat16, { kStretch, 6000, 40, 100 }, kWhole, 0.01, 0.33, 0.5 }),
    [](const testing::TestParamInfo<PassCase>& info) { return std::string(info.param.name); });

// A preview below 1:1 whose photograph cannot be read says so in its box and, in the same words
// after the product's name, in one line on stderr (where a user who started the editor from a
// terminal, or a log, finds it after the box is gone).
TEST_F(PreviewBelowOneToOne, AFailedPreviewIsSaidOnStderrAsInItsBox)
{
    FakeHostAdapter host;
    host.layerRect = host.documentRect = host.selectionRect = IntRect(0, 0, 120, 90);
    host.image = std::make_shared<QVImageBuffer>(IntRect(0, 0, 120, 90), 3, 1);
    GeneralFilter general(&host, 0);
    FilterParameters& parameters = general.CurrentParameters();
    SetParameter(parameters, kOriginalWidth, 120);
    SetParameter(parameters, kOriginalHeight, 90);
    SetParameter(parameters, kRetargetMethod, kResize);
    SetParameter(parameters, kWidth, 480);
    SetParameter(parameters, kHeight, 360);
    ASSERT_EQ(general.OutputSizeOfCurrentImage(), Vector2<int>(480, 360));

    Preview scene(nullptr, general.Context());
    PreviewView view(&host, &scene);
    view.resize(400, 300);
    view.show();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    ASSERT_TRUE(ProcessEventsUntil([&scene] { return !scene.Renderer().IsBusy(); }))
        << "waited 5 s for the first pass to stop";

    host.previewReadResult = -1;
    ModalWidgetDriver boxes;
    boxes.ThenPress(QMessageBox::Ok);
    testing::internal::CaptureStderr();
    view.setZoomLevel(1 / 3.0);
    view.viewport()->repaint();
    scene.RunFilterStep1();
    const bool shown = ProcessEventsUntil([&boxes] { return !boxes.AllShown().empty(); });
    const std::string stderrText = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(shown) << "waited 5 s for the box of the failed preview";
    ASSERT_LT(scene.Zoom(), 1.0);
    const QString message = boxes.AllShown()[0].text;
    EXPECT_TRUE(message.startsWith(QStringLiteral("Preview: the photograph could not be read at ")))
        << message.toStdString();
    EXPECT_NE(stderrText.find(GetProductName().toStdString() + ": " + message.toStdString() + "\n"),
        std::string::npos)
        << stderrText;
    EXPECT_EQ(boxes.UnexpectedCount(), 0);
}

} // namespace
