// Test fixtures for image files: JPEG and TIFF files made on the fly with libjpeg and libtiff,
// EXIF blocks, and readers that look at written files without going through ImageIO.
#pragma once

#include "base/QVImageBuffer.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace ImageFileFixtures {

// Sample s of pixel (x, y) on the file's scale (0..255 or 0..65535).
using SampleFunction = std::function<uint32_t(int x, int y, int s)>;

// A pattern whose every sample differs from its neighbours', so swapped or turned pixels and
// mixed-up planes show: 8-bit (x * 37 + y * 101 + s * 67) % 256, 16-bit the same times 257
// plus x.
uint32_t Pattern8(int x, int y, int s);
uint32_t Pattern16(int x, int y, int s);
// Detail in every pixel, at 8 bits, with no period a codec can find: a photograph whose JPEG stays
// large at any size, for tests that need a save to pass a file-size limit early.
uint32_t Detail8(int x, int y, int s);

struct TiffSpec {
    int width = 8;
    int height = 6;
    int bitsPerSample = 8;
    int samplesPerPixel = 3;
    int photometric = 2; // RGB
    int sampleFormat = 1; // unsigned integer
    int extraSampleKind = 2; // for a fourth sample: 1 associated alpha, 2 unassociated
    bool planar = false;
    int compression = 1;
    int predictor = 1;
    bool tiled = false;
    int tileSize = 16;
    int rowsPerStrip = 2;
    bool bigEndian = false;
    bool bigTiff = false; // the 64-bit layout
    int orientation = 0; // 0: no tag
    double resolution = 0; // pixels per inch; 0: no tag
    QByteArray icc;
    QByteArray make; // TIFFTAG_MAKE when not empty
    QByteArray xmpPacket; // TIFFTAG_XMLPACKET when not empty
    // Further ASCII tags of the first directory (tag, text), written as given.
    std::vector<std::pair<uint16_t, QByteArray>> textTags;
    // EXIF directory entries (written with libtiff's EXIF support): DateTimeOriginal text.
    QByteArray exifDateTimeOriginal;
    SampleFunction sample = Pattern8;
};

// Writes a TIFF file; false when libtiff refuses.
bool WriteTiff(const QString& path, const TiffSpec& spec);

struct JpegSpec {
    int width = 16;
    int height = 16;
    int components = 3; // 1 grey, 3 RGB, 4 CMYK
    int quality = 95;
    bool progressive = false;
    // > 0: progressive in this many scans, the first ones of a script that sends every coefficient
    // of every RGB component in a scan of its own and refines it bit by bit (1140 scans in all).
    int progressiveScans = 0;
    QByteArray exif; // TIFF structure, written after "Exif\0\0"
    QByteArray icc;
    QByteArray xmpPacket; // written as an XMP APP1 segment
    double resolution = 0; // JFIF density in pixels per inch; 0: none
    SampleFunction sample = Pattern8;
};

QByteArray MakeJpeg(const JpegSpec& spec);

// A small uncompressed 8-bit RGB TIFF with its directory before the pixels (as some writers
// lay files out), so that cutting its tail loses pixels, not the directory.
QByteArray MakeDirectoryFirstTiff(int width, int height);

// An EXIF block: orientation (0: none), Make, and an EXIF directory with DateTimeOriginal,
// ExposureTime 1/125 and PixelXDimension / PixelYDimension, plus a thumbnail directory link.
QByteArray MakeExif(
    int orientation, const QByteArray& make = "TestCam", int pixelWidth = 16, int pixelHeight = 16);

// An XMP packet with the given properties of the tiff: and xmp: namespaces
// ("tiff:Orientation" -> "6", "xmp:Rating" -> "3").
QByteArray MakeXmpPacket(const std::map<QString, QString>& properties);

// The RDF of an XMP packet's dc:subject: a bag nested depth levels deep (each level an rdf:Bag
// inside an rdf:li; 1 is a plain bag) whose innermost bag holds items items "item<i>". Without the
// packet's wrapper (see MakeXmpPacketAround); MakeXmpPacketAround(MakeSubjectBag(...)) is a packet.
QByteArray MakeSubjectBag(int items, int depth);
// An XMP packet whose description holds rdf (namespaces dc, tiff and xmp declared).
QByteArray MakeXmpPacketAround(const QByteArray& rdf);
// The JPEG file jpeg (which must hold no XMP of its own) with an XMP packet whose extended part, as
// the XMP specification stores it in APP1 segments of up to 64 KB, holds rdf: the standard packet
// names the part by the MD5 of its text. declaredLength: the whole part's length each piece states
// (-1: the true one).
QByteArray WithExtendedXmp(const QByteArray& jpeg, const QByteArray& rdf, qint64 declaredLength = -1);

// A stand-in ICC profile: a fixed byte pattern of the given size, not a valid profile.
QByteArray FakeIccProfile(int size = 600);

bool WriteFile(const QString& path, const QByteArray& bytes);
QByteArray ReadFile(const QString& path);

// What a TIFF file says, read with libtiff.
struct TiffInfo {
    bool ok = false;
    int width = 0;
    int height = 0;
    int bitsPerSample = 0;
    int samplesPerPixel = 0;
    int compression = 0;
    int orientation = 0; // 0: no tag
    float xResolution = 0;
    float yResolution = 0;
    int resolutionUnit = 0;
    QByteArray icc;
    QByteArray make;
    bool hasExifDirectory = false;
    QByteArray exifDateTimeOriginal;
    std::vector<uint32_t> samples; // contiguous, row by row, file scale
};

TiffInfo ReadTiff(const QString& path);

// What a JPEG file says, read with libjpeg.
struct JpegInfo {
    bool ok = false;
    int width = 0;
    int height = 0;
    int densityUnit = 0;
    int xDensity = 0;
    int yDensity = 0;
    QByteArray exif; // without "Exif\0\0"
    QByteArray icc;
    int lumaQuant0 = 0; // first entry of the luminance quantisation table
    std::vector<uint8_t> samples; // RGB, row by row
};

JpegInfo ReadJpeg(const QString& path);

// An owning RGB buffer filled from sample (system scale: 0..255 or 0..32768).
std::shared_ptr<QVImageBuffer> MakeRgbBuffer(
    int width, int height, int bytesPerSample, const SampleFunction& sample);

// Sample s of pixel (x, y) of an RGB buffer.
uint32_t SampleAt(const QVImageBuffer& buffer, int x, int y, int s);

} // namespace ImageFileFixtures
