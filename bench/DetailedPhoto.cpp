// Developer tool: writes a synthetic photograph as an uncompressed RGB TIFF, made at its own
// resolution from a seed, so that the benchmark and the render comparison have an input full of
// detail without downloading one or upsizing anything.
//
//     tolvan-detailed-photo [--smooth] [--depth 8|16] [--seed N] WIDTH HEIGHT OUTPUT.tif
//
// The detailed kind is a dead-leaves scene, the model whose occlusions give a photograph's
// statistics (edges at every scale, a power spectrum falling about as 1/f²): overlapping leaves
// of a power-law size spread down to three pixels, under broad patches of sun and shade, each
// shaded, veined and rippled, some woven like fabric, and a patch of hair strokes about a pixel
// wide in front. It is drawn with 2 x 2 samples per pixel (a sensor's integration), blurred by a
// lens that is in focus along a band and softer away from it, turned to the sRGB curve and given
// a sensor's noise. The smooth kind has only soft shading and a few blurred shapes. The same
// arguments give the same file (with the same C library's mathematics).
#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
// Samples per pixel side: the scene is drawn at this many samples a pixel and averaged.
constexpr int kSamples = 2;
// Output pixels per side of the blocks the scene is drawn in (each keeps its own leaves).
constexpr int kBlock = 256;

// splitmix64: the same numbers on every machine and compiler.
struct Random {
    uint64_t state;
    uint64_t Next()
    {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1).
    double Uniform() { return double(Next() >> 11) * (1.0 / 9007199254740992.0); }
    double Between(double low, double high) { return low + (high - low) * Uniform(); }
    // Standard normal (Box-Muller).
    double Normal()
    {
        const double u = std::max(Uniform(), 1e-300);
        return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * kPi * Uniform());
    }
};

struct Colour {
    double r = 0, g = 0, b = 0;
};

Colour FromHsv(double hue, double saturation, double value)
{
    const double h = std::fmod(hue, 360.0) / 60.0;
    const double c = value * saturation;
    const double x = c * (1 - std::fabs(std::fmod(h, 2.0) - 1));
    Colour out;
    if (h < 1) out = { c, x, 0 };
    else if (h < 2) out = { x, c, 0 };
    else if (h < 3) out = { 0, c, x };
    else if (h < 4) out = { 0, x, c };
    else if (h < 5) out = { x, 0, c };
    else out = { c, 0, x };
    const double m = value - c;
    return { out.r + m, out.g + m, out.b + m };
}

enum class Kind : uint8_t { Leaf, Fabric, Hair };

// One shape of the scene, in sample coordinates. Leaves and fabric are pointed ellipses along
// their axis; a hair is a capsule (a segment with a width).
struct Shape {
    Kind kind;
    double cx, cy; // centre (a hair: its first end)
    double ux, uy; // unit axis
    double length, width; // half length and half width (a hair: its length and half width)
    Colour colour;
    double shade; // brightness change along the axis, -1..1
    double veinWidth; // half width of a leaf's central vein, in samples
    double speckleFrequency, specklePhase; // fine ripple across a leaf
    double weavePeriod; // fabric's thread period, in samples
    double left, top, right, bottom; // bounding box
};

// Whether sample (x, y) lies in the shape, and its colour there.
bool ShapeColour(const Shape& s, double x, double y, Colour& colour)
{
    const double dx = x - s.cx, dy = y - s.cy;
    const double u = dx * s.ux + dy * s.uy; // along the axis
    const double v = -dx * s.uy + dy * s.ux; // across it
    if (s.kind == Kind::Hair) {
        const double t = std::clamp(u, 0.0, s.length);
        const double ex = dx - t * s.ux, ey = dy - t * s.uy;
        if (ex * ex + ey * ey > s.width * s.width)
            return false;
        const double sheen = 1.0 + 0.35 * std::exp(-v * v / (0.3 * s.width * s.width + 1e-9));
        colour = { s.colour.r * sheen, s.colour.g * sheen, s.colour.b * sheen };
        return true;
    }
    const double a = u / s.length;
    if (a <= -1 || a >= 1)
        return false;
    // A pointed outline: the half width falls to zero at both tips.
    const double halfWidth = s.width * (1 - a * a) * (s.kind == Kind::Leaf ? (1.0 - 0.25 * a) : 1.0);
    if (std::fabs(v) >= halfWidth)
        return false;
    double gain = 1.0 + 0.35 * s.shade * a;
    if (s.kind == Kind::Leaf) {
        gain *= 1.0 - 0.25 * std::fabs(v) / halfWidth; // curved surface, darker at the rims
        if (std::fabs(v) < s.veinWidth)
            gain *= 1.35;
        // Side veins and a fine ripple.
        gain *= 1.0 + 0.12 * std::sin(s.speckleFrequency * (u + 0.8 * std::fabs(v)) + s.specklePhase);
        gain *= 1.0 + 0.06 * std::sin(2.7 * s.speckleFrequency * v + 1.3 * s.specklePhase);
    } else {
        // Two sets of threads across each other, each thread rounded.
        const double p = 2 * kPi / s.weavePeriod;
        const double warp = std::sin(p * u), weft = std::sin(p * v);
        const bool over = (warp > 0) != (weft > 0);
        gain *= 0.7 + 0.45 * (over ? std::fabs(warp) : std::fabs(weft));
    }
    colour = { s.colour.r * gain, s.colour.g * gain, s.colour.b * gain };
    return true;
}

// The scene's shapes, front first, kept by the blocks they touch.
struct Scene {
    std::vector<Shape> shapes;
    std::vector<std::vector<uint32_t>> blocks;
    int blocksAcross = 0, blocksDown = 0;
    Colour ground;
};

void Add(Scene& scene, const Shape& shape)
{
    const double side = double(kBlock * kSamples);
    const int left = std::max(0, int(std::floor(shape.left / side)));
    const int top = std::max(0, int(std::floor(shape.top / side)));
    const int right = std::min(scene.blocksAcross - 1, int(std::floor(shape.right / side)));
    const int bottom = std::min(scene.blocksDown - 1, int(std::floor(shape.bottom / side)));
    if (left > right || top > bottom)
        return;
    const auto index = uint32_t(scene.shapes.size());
    scene.shapes.push_back(shape);
    for (int by = top; by <= bottom; ++by)
        for (int bx = left; bx <= right; ++bx)
            scene.blocks[size_t(by) * size_t(scene.blocksAcross) + size_t(bx)].push_back(index);
}

// The scene's settings, chosen so that the triangulation makes about as many flips per source
// pixel at 2x (0.045) as it makes on a real detailed photograph of that size.
constexpr double kLeastLeaf = 3.0; // least half length of a leaf, in pixels
constexpr double kLeafSpread = 0.3; // a leaf's brightness: the light there times 1 +- this
constexpr double kFocusedSigma = 0.7; // the lens blur in focus, in pixels
constexpr double kSoftSigma = 1.5; // a little out of focus
constexpr double kBlurredSigma = 3.0; // farthest out of focus
constexpr double kFocusFalloff = 3.5; // how fast focus is lost away from its band

// Sun and shade over the scene: a smooth field of a few broad patches, 0.04..0.9 in linear light.
struct Light {
    struct Patch {
        double x, y, radius, strength;
    };
    std::vector<Patch> patches;
    double At(double x, double y) const
    {
        double sum = 0;
        for (const Patch& p : patches) {
            const double d2 = ((x - p.x) * (x - p.x) + (y - p.y) * (y - p.y)) / (p.radius * p.radius);
            sum += p.strength * std::exp(-d2);
        }
        return std::clamp(0.06 + sum, 0.04, 0.9);
    }
};

Scene MakeScene(int width, int height, Random& random)
{
    Scene scene;
    scene.blocksAcross = (width + kBlock - 1) / kBlock;
    scene.blocksDown = (height + kBlock - 1) / kBlock;
    scene.blocks.resize(size_t(scene.blocksAcross) * size_t(scene.blocksDown));
    scene.ground = { 0.05, 0.06, 0.03 };
    const double w = double(width) * kSamples, h = double(height) * kSamples;
    Light light;
    for (int i = 0; i < 40; ++i)
        light.patches.push_back({ random.Uniform() * w, random.Uniform() * h, random.Between(0.03, 0.2) * w,
            random.Between(0.03, 0.22) });

    // Hair in front: strokes along a flowing field over an oval patch of a fifth of the width.
    const double hairX = w * 0.72, hairY = h * 0.38, hairRx = w * 0.11, hairRy = h * 0.2;
    const double hairArea = kPi * hairRx * hairRy;
    const auto hairs = int64_t(hairArea / (kSamples * kSamples) * 0.06);
    const Colour hairTone = FromHsv(30, 0.55, 0.42);
    for (int64_t i = 0; i < hairs; ++i) {
        const double angle = random.Uniform() * 2 * kPi, radius = std::sqrt(random.Uniform());
        double x = hairX + hairRx * radius * std::cos(angle), y = hairY + hairRy * radius * std::sin(angle);
        const double lightness = std::clamp(0.6 + 0.5 * random.Normal() * 0.5, 0.15, 1.6);
        Colour tone = { hairTone.r * lightness, hairTone.g * lightness, hairTone.b * lightness };
        // A hair of a few segments, each turning a little along the field.
        const int segments = 3 + int(random.Uniform() * 4);
        for (int k = 0; k < segments; ++k) {
            const double flow = 1.9 + 0.6 * std::sin(x / (w * 0.05)) + 0.4 * std::cos(y / (h * 0.07))
                + 0.15 * random.Normal();
            Shape s {};
            s.kind = Kind::Hair;
            s.cx = x;
            s.cy = y;
            s.ux = std::cos(flow);
            s.uy = std::sin(flow);
            s.length = random.Between(5, 14) * kSamples;
            s.width = random.Between(0.35, 0.75) * kSamples;
            s.colour = tone;
            const double reach = s.length + s.width;
            s.left = x - reach;
            s.right = x + reach;
            s.top = y - reach;
            s.bottom = y + reach;
            Add(scene, s);
            x += s.ux * s.length;
            y += s.uy * s.length;
        }
    }

    // Leaves, front first: half lengths from a power law (density ~ r^-3) between 1.5 and 350
    // pixels, until about 14 times the picture is covered, so few samples are left uncovered.
    const double least = kLeastLeaf * kSamples, most = 350.0 * kSamples;
    const double coverTarget = 14.0 * w * h;
    double covered = 0;
    while (covered < coverTarget) {
        // Inverse of the distribution function of r^-3 on [least, most].
        const double q = random.Uniform();
        const double r = 1.0 / std::sqrt(1.0 / (least * least) - q * (1.0 / (least * least) - 1.0 / (most * most)));
        Shape s {};
        const double pick = random.Uniform();
        s.kind = (r > 25 * kSamples && pick < 0.18) ? Kind::Fabric : Kind::Leaf;
        s.cx = random.Between(-most * 0.2, w + most * 0.2);
        s.cy = random.Between(-most * 0.2, h + most * 0.2);
        const double angle = random.Uniform() * kPi;
        s.ux = std::cos(angle);
        s.uy = std::sin(angle);
        s.length = r;
        s.width = r * (s.kind == Kind::Fabric ? random.Between(0.5, 0.9) : random.Between(0.28, 0.6));
        if (s.kind == Kind::Fabric) {
            s.colour = FromHsv(random.Between(0, 360), random.Between(0.2, 0.7), light.At(s.cx, s.cy) * random.Between(1 - kLeafSpread, 1 + kLeafSpread));
            s.weavePeriod = random.Between(2.2, 5.5) * kSamples;
        } else if (pick < 0.82) {
            // Values squared: most foliage sits in shade, a little of it in the sun.
            s.colour = FromHsv(random.Between(65, 150), random.Between(0.35, 0.85), light.At(s.cx, s.cy) * random.Between(1 - kLeafSpread, 1 + kLeafSpread));
        } else if (pick < 0.95) {
            s.colour = FromHsv(random.Between(20, 55), random.Between(0.4, 0.8), light.At(s.cx, s.cy) * random.Between(1 - kLeafSpread, 1 + kLeafSpread));
        } else {
            // Sky and light seen through the leaves.
            s.colour = FromHsv(random.Between(190, 220), random.Between(0.05, 0.35), random.Between(0.75, 1.0));
        }
        s.shade = random.Between(-1, 1);
        s.veinWidth = r > 6 * kSamples ? std::max(0.35 * kSamples, r * 0.025) : 0;
        s.speckleFrequency = 2 * kPi / random.Between(2.5 * kSamples, std::max(3.0 * kSamples, r * 0.2));
        s.specklePhase = random.Uniform() * 2 * kPi;
        const double reach = std::max(s.length, s.width);
        s.left = s.cx - reach;
        s.right = s.cx + reach;
        s.top = s.cy - reach;
        s.bottom = s.cy + reach;
        covered += 4.0 / 3.0 * s.length * s.width * 0.85;
        Add(scene, s);
    }
    return scene;
}

// A separable Gaussian blur of sigma pixels of an RGB image, borders repeated.
std::vector<float> GaussianBlur(const std::vector<float>& image, int width, int height, double sigma)
{
    const int reach = std::max(1, int(std::ceil(3 * sigma)));
    std::vector<float> weights(size_t(2 * reach + 1));
    double total = 0;
    for (int k = -reach; k <= reach; ++k)
        total += weights[size_t(k + reach)] = float(std::exp(-0.5 * k * k / (sigma * sigma)));
    for (float& weight : weights)
        weight = float(weight / total);
    std::vector<float> pass(image.size()), out(image.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                float sum = 0;
                for (int k = -reach; k <= reach; ++k) {
                    const int xx = std::clamp(x + k, 0, width - 1);
                    sum += weights[size_t(k + reach)] * image[(size_t(y) * size_t(width) + size_t(xx)) * 3 + size_t(c)];
                }
                pass[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(c)] = sum;
            }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                float sum = 0;
                for (int k = -reach; k <= reach; ++k) {
                    const int yy = std::clamp(y + k, 0, height - 1);
                    sum += weights[size_t(k + reach)] * pass[(size_t(yy) * size_t(width) + size_t(x)) * 3 + size_t(c)];
                }
                out[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(c)] = sum;
            }
    return out;
}

// Linear light to the sRGB curve, 0..1.
double ToSrgb(double linear)
{
    linear = std::clamp(linear, 0.0, 1.0);
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

// The detailed scene in linear light, three values a pixel, sensor-integrated and lens-blurred.
std::vector<float> RenderDetailed(int width, int height, Random& random)
{
    const Scene scene = MakeScene(width, height, random);
    std::vector<float> linear(size_t(width) * size_t(height) * 3);
    const int side = kBlock * kSamples;
    std::vector<Colour> samples(size_t(side) * size_t(side));
    std::vector<uint8_t> done(samples.size());
    for (int by = 0; by < scene.blocksDown; ++by) {
        for (int bx = 0; bx < scene.blocksAcross; ++bx) {
            const int x0 = bx * side, y0 = by * side;
            std::fill(done.begin(), done.end(), 0);
            size_t left = samples.size();
            for (uint32_t index : scene.blocks[size_t(by) * size_t(scene.blocksAcross) + size_t(bx)]) {
                const Shape& s = scene.shapes[index];
                const int sx0 = std::max(0, int(std::floor(s.left)) - x0);
                const int sy0 = std::max(0, int(std::floor(s.top)) - y0);
                const int sx1 = std::min(side, int(std::ceil(s.right)) - x0 + 1);
                const int sy1 = std::min(side, int(std::ceil(s.bottom)) - y0 + 1);
                for (int sy = sy0; sy < sy1; ++sy) {
                    for (int sx = sx0; sx < sx1; ++sx) {
                        const size_t i = size_t(sy) * size_t(side) + size_t(sx);
                        if (done[i])
                            continue;
                        Colour c;
                        if (ShapeColour(s, x0 + sx + 0.5, y0 + sy + 0.5, c)) {
                            samples[i] = c;
                            done[i] = 1;
                            --left;
                        }
                    }
                }
                if (left == 0)
                    break;
            }
            for (size_t i = 0; i < samples.size(); ++i)
                if (!done[i])
                    samples[i] = scene.ground;
            // Each pixel the mean of its samples.
            for (int py = 0; py < kBlock; ++py) {
                const int y = by * kBlock + py;
                if (y >= height)
                    break;
                for (int px = 0; px < kBlock; ++px) {
                    const int x = bx * kBlock + px;
                    if (x >= width)
                        break;
                    Colour sum;
                    for (int j = 0; j < kSamples; ++j)
                        for (int i = 0; i < kSamples; ++i) {
                            const Colour& c = samples[size_t(py * kSamples + j) * size_t(side) + size_t(px * kSamples + i)];
                            sum.r += c.r;
                            sum.g += c.g;
                            sum.b += c.b;
                        }
                    float* out = &linear[(size_t(y) * size_t(width) + size_t(x)) * 3];
                    constexpr double kMean = 1.0 / (kSamples * kSamples);
                    out[0] = float(sum.r * kMean);
                    out[1] = float(sum.g * kMean);
                    out[2] = float(sum.b * kMean);
                }
            }
        }
    }
    // A lens: in focus along a band across the picture, softer away from it (depth of field),
    // and light falling off toward the corners.
    const std::vector<float> sharp = GaussianBlur(linear, width, height, kFocusedSigma);
    const std::vector<float> soft = GaussianBlur(linear, width, height, kSoftSigma);
    const std::vector<float> blurred = GaussianBlur(linear, width, height, kBlurredSigma);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double nx = (x - width * 0.5) / width, ny = (y - height * 0.5) / height;
            const float light = float(1.15 - 0.6 * (nx * nx + ny * ny));
            // Distance from the plane of focus, 0 (sharp) to 2 (most blurred).
            const double focus = std::min(2.0, std::fabs(0.55 * nx - ny + 0.1) * kFocusFalloff);
            const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 3;
            for (int c = 0; c < 3; ++c) {
                const size_t k = i + size_t(c);
                const double value = focus < 1 ? sharp[k] + (soft[k] - sharp[k]) * focus
                                               : soft[k] + (blurred[k] - soft[k]) * (focus - 1);
                linear[k] = float(value) * light;
            }
        }
    return linear;
}

// Soft shading and a few blurred shapes, in linear light.
std::vector<float> RenderSmooth(int width, int height, Random& random)
{
    std::vector<float> linear(size_t(width) * size_t(height) * 3);
    struct Blob {
        double x, y, radius, softness;
        Colour colour;
    };
    std::vector<Blob> blobs;
    for (int i = 0; i < 12; ++i)
        blobs.push_back({ random.Uniform() * width, random.Uniform() * height,
            random.Between(0.05, 0.25) * std::min(width, height), random.Between(0.02, 0.2) * std::min(width, height),
            FromHsv(random.Between(0, 360), random.Between(0.2, 0.7), random.Between(0.2, 0.9)) });
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double u = double(x) / width, v = double(y) / height;
            Colour c = { 0.25 + 0.2 * u, 0.3 + 0.15 * std::sin(3 * v), 0.45 - 0.2 * v };
            for (const Blob& b : blobs) {
                const double d = std::hypot(x - b.x, y - b.y);
                const double t = 1.0 / (1.0 + std::exp((d - b.radius) / b.softness));
                c.r += (b.colour.r - c.r) * t;
                c.g += (b.colour.g - c.g) * t;
                c.b += (b.colour.b - c.b) * t;
            }
            float* out = &linear[(size_t(y) * size_t(width) + size_t(x)) * 3];
            out[0] = float(c.r);
            out[1] = float(c.g);
            out[2] = float(c.b);
        }
    return linear;
}

bool WriteTiff(const std::string& path, int width, int height, int depth, const std::vector<float>& linear,
    double noise, Random& random)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif)
        return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(height));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(depth));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    const uint32_t rowsPerStrip = std::max<uint32_t>(1, uint32_t((1 << 20) / (size_t(width) * 3 * (depth / 8))));
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    const double full = depth == 8 ? 255.0 : 65535.0;
    std::vector<uint8_t> row(size_t(width) * 3 * size_t(depth / 8));
    bool ok = true;
    for (int y = 0; y < height && ok; ++y) {
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                const double value = linear[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(c)];
                // Shot noise grows with the light, read noise does not.
                const double sigma = noise * (0.35 + 0.65 * std::sqrt(std::max(0.0, value)));
                const double encoded = ToSrgb(value + sigma * random.Normal()) * full;
                const size_t i = size_t(x) * 3 + size_t(c);
                if (depth == 8) {
                    row[i] = uint8_t(std::clamp(std::lround(encoded), 0L, 255L));
                } else {
                    const auto sample = uint16_t(std::clamp(std::lround(encoded), 0L, 65535L));
                    std::memcpy(&row[i * 2], &sample, 2);
                }
            }
        ok = TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) == 1;
    }
    TIFFClose(tif);
    return ok;
}

[[noreturn]] void Usage()
{
    std::fprintf(stderr, "usage: tolvan-detailed-photo [--smooth] [--depth 8|16] [--seed N] WIDTH HEIGHT OUTPUT.tif\n");
    std::exit(2);
}

} // namespace

int main(int argc, char** argv)
{
    bool smooth = false;
    int depth = 8;
    uint64_t seed = 1;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--smooth") {
            smooth = true;
        } else if (argument == "--depth" && i + 1 < argc) {
            depth = std::atoi(argv[++i]);
        } else if (argument == "--seed" && i + 1 < argc) {
            seed = std::strtoull(argv[++i], nullptr, 10);
        } else {
            positional.push_back(argument);
        }
    }
    if (positional.size() != 3 || (depth != 8 && depth != 16))
        Usage();
    const int width = std::atoi(positional[0].c_str());
    const int height = std::atoi(positional[1].c_str());
    if (width < 1 || height < 1 || width > 30000 || height > 30000)
        Usage();
    Random random { seed * 0x2545F4914F6CDD1Dull + 7 };
    const std::vector<float> linear
        = smooth ? RenderSmooth(width, height, random) : RenderDetailed(width, height, random);
    if (!WriteTiff(positional[2], width, height, depth, linear, smooth ? 0.002 : 0.008, random)) {
        std::fprintf(stderr, "tolvan-detailed-photo: could not write %s\n", positional[2].c_str());
        return 1;
    }
    return 0;
}
