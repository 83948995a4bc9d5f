// Image file fixtures made and read with libjpeg and libtiff.
#include "testing/ImageFileFixtures.h"

#include "app/TagDirectory.h"

#include <QCryptographicHash>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <tiffio.h>

namespace ImageFileFixtures {

namespace {

    // Builds small TIFF, JPEG, EXIF, XMP and ICC test data and reads image files back into plain
    // structs for checking. Pixel values come from functions of position and sample index, so a
    // test can work out an expected pixel without keeping a copy. TIFF and JPEG pictures mostly go
    // through libtiff and libjpeg, while tag blocks, XMP packets and some JPEG segments are
    // assembled byte by byte. Metadata blocks are made first, then passed to a writer in its spec
    // or spliced into a finished JPEG. The libtiff message handlers switched off here are shared
    // by the whole process.
    void QuietTiff()
    {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    }

    // Overwrites width bytes from at on, lowest byte first, and does not grow the array, so the
    // range must already exist. The value 259 (0x0103) at width 2 becomes 03 01.
    void PutLittleEndian(QByteArray& bytes, int at, uint64_t v, int width)
    {
        for (int i = 0; i < width; ++i)
            bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    }

    // Output slot for jpeg_mem_dest. Starting with a null buffer and size 0 makes libjpeg allocate
    // the memory itself with malloc, and the caller must free it.
    struct JpegMemoryDestination {
        unsigned char* buffer = nullptr;
        unsigned long size = 0;
    };

} // namespace

// Gives 0..255 for non-negative arguments. At x = 1, y = 2, s = 1 the sum is 37 + 202 + 67 = 306,
// so the sample is 50.
uint32_t Pattern8(int x, int y, int s)
{
    return static_cast<uint32_t>((x * 37 + y * 101 + s * 67) % 256);
}

// Multiplying by 257 spreads 0..255 over 0..65535, and adding x makes the low byte differ from the
// high one. Where Pattern8 gives 50 at x = 1, the result is 50 * 257 + 1 = 12851. The clamp holds
// bright samples at 65535.
uint32_t Pattern16(int x, int y, int s)
{
    return std::min<uint32_t>(65535u, Pattern8(x, y, s) * 257u + static_cast<uint32_t>(x));
}

// Gives 0..250 with large jumps between neighbours: modulo 251, one step right adds 138 and one
// step down adds 62, so (1, 1, 0) gives 200.
uint32_t Detail8(int x, int y, int s)
{
    return static_cast<uint32_t>((x * 7919 + y * 104729 + s * 31) % 251);
}

// Sets the tags, writes the pixels as tiles or as scanlines, then adds the EXIF directory if one
// is wanted. Returns false when the file can't be opened or a checked write fails; once opened,
// the handle is closed on either path.
bool WriteTiff(const QString& path, const TiffSpec& spec)
{
    QuietTiff();
    // In a libtiff mode string 8 selects BigTIFF, and b or l the byte order of the file. Samples
    // are still handed over in the machine's own order and libtiff swaps them if needed.
    const QByteArray mode = QByteArray(spec.bigTiff ? "w8" : "w") + (spec.bigEndian ? "b" : "l");
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), mode.constData());
    if (!tif)
        return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(spec.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(spec.height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, spec.bitsPerSample);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spec.samplesPerPixel);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, spec.photometric);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, spec.sampleFormat);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, spec.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    // Must come before the predictor, a tag that libtiff knows only once a codec supporting it has
    // been chosen.
    TIFFSetField(tif, TIFFTAG_COMPRESSION, spec.compression);
    if (spec.predictor != 1)
        TIFFSetField(tif, TIFFTAG_PREDICTOR, spec.predictor);
    // RGB accounts for three samples and the rest must be declared as extra. The first takes the
    // kind from the spec and later ones stay unspecified: 5 samples give two entries.
    if (spec.photometric == PHOTOMETRIC_RGB && spec.samplesPerPixel > 3) {
        std::vector<uint16_t> extra(static_cast<size_t>(spec.samplesPerPixel - 3), EXTRASAMPLE_UNSPECIFIED);
        extra[0] = static_cast<uint16_t>(spec.extraSampleKind);
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, static_cast<uint16_t>(extra.size()), extra.data());
    }
    if (spec.photometric == PHOTOMETRIC_PALETTE) {
        // libtiff expects 2^bitsPerSample entries per colour, 256 for 8 bits. One all-zero table
        // serves red, green and blue, so every palette entry is black.
        std::vector<uint16_t> map(static_cast<size_t>(1) << spec.bitsPerSample, 0);
        TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
    }
    if (spec.orientation > 0)
        TIFFSetField(tif, TIFFTAG_ORIENTATION, spec.orientation);
    if (spec.resolution > 0) {
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, spec.resolution);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, spec.resolution);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    }
    if (!spec.icc.isEmpty())
        TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(spec.icc.size()), spec.icc.constData());
    if (!spec.make.isEmpty())
        TIFFSetField(tif, TIFFTAG_MAKE, spec.make.constData());
    if (!spec.xmpPacket.isEmpty())
        TIFFSetField(tif, TIFFTAG_XMLPACKET, static_cast<uint32_t>(spec.xmpPacket.size()), spec.xmpPacket.constData());
    for (const auto& [tag, text] : spec.textTags)
        TIFFSetField(tif, tag, text.constData());
    // A placeholder: the real offset is known only after the EXIF directory has been written,
    // which happens after the pixels.
    if (!spec.exifDateTimeOriginal.isEmpty())
        TIFFSetField(tif, TIFFTAG_EXIFIFD, uint64_t(0)); // pointed at the EXIF directory below

    // Depths below 8 bits would divide to 0, so they are sized at one byte per sample, which is
    // more than the packed data needs.
    const int bytes = spec.bitsPerSample / 8 > 0 ? spec.bitsPerSample / 8 : 1;
    // Separate planes are written as one pass per sample with one value per pixel. Interleaved
    // data is a single pass with all samples: planar RGB has planes = 3 and perPixel = 1,
    // interleaved RGB the reverse.
    const int planes = spec.planar ? spec.samplesPerPixel : 1;
    const int perPixel = spec.planar ? 1 : spec.samplesPerPixel;
    // Stores one sample at index, counted in samples and not bytes. memcpy is used because the
    // byte buffer need not be aligned for wider types.
    auto put = [&](std::vector<uint8_t>& out, size_t index, uint32_t v) {
        if (spec.bitsPerSample == 16) {
            const uint16_t s = static_cast<uint16_t>(v);
            std::memcpy(out.data() + index * 2, &s, 2);
        } else if (spec.bitsPerSample == 32) {
            if (spec.sampleFormat == SAMPLEFORMAT_IEEEFP) {
                // Float samples are scaled so that 255 becomes 1.0; 32-bit integers keep the value
                // as given.
                const float f = static_cast<float>(v) / 255.0f;
                std::memcpy(out.data() + index * 4, &f, 4);
            } else {
                std::memcpy(out.data() + index * 4, &v, 4);
            }
        } else {
            out[index] = static_cast<uint8_t>(v);
        }
    };
    bool ok = true;
    if (spec.tiled) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, spec.tileSize);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, spec.tileSize);
        std::vector<uint8_t> tile(static_cast<size_t>(spec.tileSize) * spec.tileSize * perPixel * bytes);
        for (int plane = 0; plane < planes && ok; ++plane)
            for (int ty = 0; ty < spec.height && ok; ty += spec.tileSize)
                for (int tx = 0; tx < spec.width && ok; tx += spec.tileSize) {
                    // Tiles at the right and bottom edges are written whole, so what lies outside
                    // the picture must be cleared of the previous tile. With width 100 and
                    // tileSize 64, the second tile keeps zeros in columns 100 to 127.
                    std::fill(tile.begin(), tile.end(), 0);
                    for (int y = 0; y < spec.tileSize; ++y)
                        for (int x = 0; x < spec.tileSize; ++x)
                            for (int s = 0; s < perPixel; ++s) {
                                const int px = tx + x;
                                const int py = ty + y;
                                if (px < spec.width && py < spec.height)
                                    put(tile, (static_cast<size_t>(y) * spec.tileSize + x) * perPixel + s,
                                        spec.sample(px, py, spec.planar ? plane : s));
                            }
                    ok = TIFFWriteTile(tif, tile.data(), static_cast<uint32_t>(tx), static_cast<uint32_t>(ty),
                             0, static_cast<uint16_t>(plane))
                        >= 0;
                }
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, spec.rowsPerStrip);
        std::vector<uint8_t> row(static_cast<size_t>(spec.width) * perPixel * bytes + 8);
        // The plane loop is outermost because each separate plane is stored as its own run of
        // strips. Once a write fails, ok ends both loops.
        for (int plane = 0; plane < planes && ok; ++plane)
            for (int y = 0; y < spec.height && ok; ++y) {
                // Samples below 8 bits would need packing, so these rows are written as zeros and
                // spec.sample is not called.
                if (spec.bitsPerSample < 8) {
                    std::fill(row.begin(), row.end(), 0);
                } else {
                    for (int x = 0; x < spec.width; ++x)
                        for (int s = 0; s < perPixel; ++s)
                            put(row, static_cast<size_t>(x) * perPixel + s,
                                spec.sample(x, y, spec.planar ? plane : s));
                }
                ok = TIFFWriteScanline(
                         tif, row.data(), static_cast<uint32_t>(y), static_cast<uint16_t>(plane))
                    >= 0;
            }
    }
    if (ok && !spec.exifDateTimeOriginal.isEmpty()) {
        // Finishes the main directory, which has to be on file before the handle can be switched
        // to an EXIF directory.
        ok = TIFFWriteDirectory(tif) != 0;
        uint64_t exifOffset = 0;
        if (ok) {
            TIFFCreateEXIFDirectory(tif);
            TIFFSetField(tif, EXIFTAG_DATETIMEORIGINAL, spec.exifDateTimeOriginal.constData());
            ok = TIFFWriteCustomDirectory(tif, &exifOffset) != 0;
        }
        if (ok) {
            // Goes back to the first directory to replace the placeholder with the real offset.
            // The change is only in memory here, and TIFFClose writes it out.
            TIFFSetDirectory(tif, 0);
            TIFFSetField(tif, TIFFTAG_EXIFIFD, exifOffset);
        }
    }
    TIFFClose(tif);
    return ok;
}

// Compresses a picture in memory and returns the whole JPEG stream. Errors go to libjpeg's
// standard handler, which ends the process on a fatal one, so there is no failure value to test
// for.
QByteArray MakeJpeg(const JpegSpec& spec)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    JpegMemoryDestination destination;
    jpeg_mem_dest(&cinfo, &destination.buffer, &destination.size);
    cinfo.image_width = static_cast<JDIMENSION>(spec.width);
    cinfo.image_height = static_cast<JDIMENSION>(spec.height);
    cinfo.input_components = spec.components;
    cinfo.in_color_space = spec.components == 1 ? JCS_GRAYSCALE : spec.components == 4 ? JCS_CMYK : JCS_RGB;
    // Needs in_color_space to be set already, and resets quality, scan script and density, so
    // those settings have to follow it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, spec.quality, TRUE);
    if (spec.progressive)
        jpeg_simple_progression(&cinfo);
    // Declared outside the block because cinfo.scan_info points into it until compression has
    // finished.
    std::vector<jpeg_scan_info> scans;
    if (spec.progressiveScans > 0 && spec.components == 3) {
        // DC of all three in five bits' steps, then each AC coefficient of each component alone.
        constexpr int kFirstBit = 5;
        // Each entry holds the component count, component indexes, first and last coefficient,
        // then the previous and current bit position. The first scan sends the values without
        // their low 5 bits (0, 5), and the next ones add one bit each: (5, 4), (4, 3) down to (1,
        // 0).
        for (int bit = kFirstBit; bit >= 0; --bit)
            scans.push_back({ 3, { 0, 1, 2, 0 }, 0, 0, bit == kFirstBit ? 0 : bit + 1, bit });
        // Progressive AC scans may carry only one component, hence the loop over each. The full
        // script has 6 DC scans and 3 * 63 * 6 = 1134 AC scans, 1140 in total.
        for (int component = 0; component < 3; ++component)
            for (int k = 1; k < 64; ++k)
                for (int bit = kFirstBit; bit >= 0; --bit)
                    scans.push_back({ 1, { component, 0, 0, 0 }, k, k, bit == kFirstBit ? 0 : bit + 1, bit });
        // Cutting the list leaves a coarser picture. A limit of 10 keeps the 6 DC scans and the
        // first 4 for coefficient 1 of component 0; the very first scan already covers all three
        // components.
        scans.resize(std::min(scans.size(), static_cast<size_t>(spec.progressiveScans)));
        cinfo.scan_info = scans.data();
        cinfo.num_scans = static_cast<int>(scans.size());
    }
    if (spec.resolution > 0) {
        // Unit 1 means dots per inch.
        cinfo.density_unit = 1;
        cinfo.X_density = static_cast<UINT16>(spec.resolution);
        cinfo.Y_density = static_cast<UINT16>(spec.resolution);
    }
    jpeg_start_compress(&cinfo, TRUE);
    // Extra markers can only be written between jpeg_start_compress and the first scanline. The
    // EXIF block follows a 6-byte identifier that ends in two zero bytes.
    if (!spec.exif.isEmpty()) {
        const QByteArray marker = QByteArray("Exif\0\0", 6) + spec.exif;
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(marker.constData()),
            static_cast<unsigned>(marker.size()));
    }
    if (!spec.xmpPacket.isEmpty()) {
        // The length 29 takes in the identifier's closing zero byte, which separates it from the
        // packet.
        const QByteArray marker = QByteArray("http://ns.adobe.com/xap/1.0/", 29) + spec.xmpPacket;
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(marker.constData()),
            static_cast<unsigned>(marker.size()));
    }
    // Splits the profile over several APP2 markers when it is too big for one.
    if (!spec.icc.isEmpty())
        jpeg_write_icc_profile(&cinfo, reinterpret_cast<const JOCTET*>(spec.icc.constData()),
            static_cast<unsigned>(spec.icc.size()));
    std::vector<uint8_t> row(static_cast<size_t>(spec.width) * spec.components);
    // jpeg_write_scanlines advances next_scanline, which is what moves this loop on.
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = static_cast<int>(cinfo.next_scanline);
        for (int x = 0; x < spec.width; ++x)
            for (int c = 0; c < spec.components; ++c)
                row[static_cast<size_t>(x) * spec.components + c]
                    = static_cast<uint8_t>(spec.sample(x, y, c));
        JSAMPROW rows[1] = { row.data() };
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // The buffer and size are final only after jpeg_finish_compress. QByteArray makes its own
    // copy, so libjpeg's memory can be freed straight after.
    QByteArray result(reinterpret_cast<const char*>(destination.buffer), static_cast<int>(destination.size));
    std::free(destination.buffer);
    return result;
}

// Lays out an uncompressed 8-bit RGB TIFF by hand as header, directory, then pixels in one strip,
// with Pattern8 as the picture. RowsPerStrip (278) is the full height, so a single offset and byte
// count describe all the data.
QByteArray MakeDirectoryFirstTiff(int width, int height)
{
    const uint32_t pixelBytes = static_cast<uint32_t>(width * height * 3);
    TagDirectory directory;
    directory.Set(TagEntry::Long(256, static_cast<uint32_t>(width)));
    directory.Set(TagEntry::Long(257, static_cast<uint32_t>(height)));
    TagEntry bits = TagEntry::Short(258, 8);
    // Three 16-bit values, one for each sample, take the place of the single value the entry was
    // made with.
    bits.count = 3;
    const uint16_t eight[3] = { 8, 8, 8 };
    bits.value = QByteArray(reinterpret_cast<const char*>(eight), sizeof eight);
    directory.Set(bits);
    directory.Set(TagEntry::Short(259, 1));
    directory.Set(TagEntry::Short(262, 2));
    directory.Set(TagEntry::Long(273, 0));
    directory.Set(TagEntry::Short(277, 3));
    directory.Set(TagEntry::Long(278, static_cast<uint32_t>(height)));
    directory.Set(TagEntry::Long(279, pixelBytes));
    // A trial layout with strip offset 0 gives the directory's size. The offset is one 32-bit
    // number whatever its value, so the size holds for the final layout too.
    const int layoutSize = directory.Layout(8, false, false).size();
    // Pixels start on an even offset: a layout of 146 bytes gives 154, and one of 147 gives 156
    // after a byte of padding.
    const uint32_t pixelOffset = static_cast<uint32_t>(8 + layoutSize + (layoutSize % 2));
    directory.Set(TagEntry::Long(273, pixelOffset));

    // The 8-byte header is the little-endian mark, the number 42 and the directory offset, which
    // is 8 because the directory follows at once.
    QByteArray file("II*\0", 4);
    file.append(QByteArray(4, '\0'));
    PutLittleEndian(file, 4, 8, 4);
    file.append(directory.Layout(8, false, false));
    file.append(QByteArray(static_cast<int>(pixelOffset) - file.size(), '\0'));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int s = 0; s < 3; ++s)
                file.append(static_cast<char>(Pattern8(x, y, s)));
    return file;
}

// Makes a TIFF-structured EXIF block with a primary directory, an EXIF child and a linked second
// directory. An orientation of 0 or less leaves that tag out.
QByteArray MakeExif(int orientation, const QByteArray& make, int pixelWidth, int pixelHeight)
{
    TagDirectory primary;
    primary.Set(TagEntry::Ascii(271, make));
    if (orientation > 0)
        primary.Set(TagEntry::Short(TagDirectory::kOrientation, static_cast<uint16_t>(orientation)));
    primary.Set(TagEntry::Rational(TagDirectory::kXResolution, 72));
    primary.Set(TagEntry::Rational(TagDirectory::kYResolution, 72));
    primary.Set(TagEntry::Short(TagDirectory::kResolutionUnit, 2));
    TagDirectory& exif = primary.children[TagDirectory::kExifPointer];
    // Built by hand because the value is the fraction 1/125: type 5 is a rational, stored as two
    // 32-bit words but counted as one.
    TagEntry exposure;
    exposure.tag = 33434;
    exposure.type = 5;
    exposure.count = 1;
    const uint32_t words[2] = { 1, 125 };
    exposure.value = QByteArray(reinterpret_cast<const char*>(words), sizeof words);
    exif.Set(exposure);
    exif.Set(TagEntry::Ascii(36867, "2020:01:02 03:04:05"));
    // Width is stored as a 16-bit value and height as a 32-bit one, so a reader has to take both
    // types. The width must fit in 65535 to keep its value.
    exif.Set(TagEntry::Short(TagDirectory::kPixelXDimension, static_cast<uint16_t>(pixelWidth)));
    exif.Set(TagEntry::Long(TagDirectory::kPixelYDimension, static_cast<uint32_t>(pixelHeight)));

    QByteArray block = primary.ToTiffStructure();
    // A one-entry second directory, as cameras link a thumbnail.
    const int count = static_cast<int>(primary.entries.size() + primary.children.size());
    // Position of the link to the next directory: 8 header bytes, a 2-byte entry count, then 12
    // bytes per entry, where each child adds a pointer entry. With orientation there are 5 entries
    // and 1 child, so the link is at 10 + 72 = 82.
    const int link = 8 + 2 + count * 12;
    // Directories must begin on an even offset, so the padding comes before the size is stored as
    // the link.
    if (block.size() % 2)
        block.append('\0');
    PutLittleEndian(block, link, static_cast<uint64_t>(block.size()), 4);
    // One complete directory: entry count 1, then tag 259 (compression) of type 3 with count 1 and
    // value 6 for JPEG. The last four bytes stay 0, which ends the chain.
    QByteArray thumbnail(2 + 12 + 4, '\0');
    PutLittleEndian(thumbnail, 0, 1, 2);
    PutLittleEndian(thumbnail, 2, 259, 2);
    PutLittleEndian(thumbnail, 4, 3, 2);
    PutLittleEndian(thumbnail, 6, 1, 4);
    PutLittleEndian(thumbnail, 10, 6, 2);
    block.append(thumbnail);
    return block;
}

// Writes the properties as attributes of one rdf:Description, in the map's sorted order. Names
// need a prefix declared in the packet, such as tiff: or xmp:, and values are inserted as given,
// so they must already be valid inside a quoted XML attribute.
QByteArray MakeXmpPacket(const std::map<QString, QString>& properties)
{
    QString attributes;
    for (const auto& property : properties)
        attributes += QStringLiteral(" %1=\"%2\"").arg(property.first, property.second);
    return QStringLiteral("<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
                          "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
                          "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                          "<rdf:Description rdf:about=\"\" xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\""
                          " xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"%1/>"
                          "</rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>")
        .arg(attributes)
        .toUtf8();
}

// Makes a dc:subject element whose bag of item0, item1 and so on sits inside depth - 1 outer bags.
// Depth 3 adds two wrappers, and depth 1 or less adds none. The surrounding packet has to declare
// the dc and rdf prefixes.
QByteArray MakeSubjectBag(int items, int depth)
{
    QByteArray bag = "<rdf:Bag>";
    for (int i = 0; i < items; ++i)
        bag += "<rdf:li>item" + QByteArray::number(i) + "</rdf:li>";
    bag += "</rdf:Bag>";
    QByteArray opening;
    QByteArray closing;
    for (int level = 1; level < depth; ++level) {
        opening += "<rdf:Bag><rdf:li>";
        closing += "</rdf:li></rdf:Bag>";
    }
    return "<dc:subject>" + opening + bag + closing + "</dc:subject>";
}

// Takes properties as child elements, such as the output of MakeSubjectBag, where MakeXmpPacket
// takes attributes. The dc, tiff, xmp and rdf prefixes are declared for them.
QByteArray MakeXmpPacketAround(const QByteArray& rdf)
{
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
           "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
           " xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">"
        + rdf + "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
}

// Adds a standard XMP packet and an extended one, cut into pieces, to an existing JPEG. A negative
// declaredLength states the true size; any other value is written as it is, so the stated length
// can differ from the data.
QByteArray WithExtendedXmp(const QByteArray& jpeg, const QByteArray& rdf, qint64 declaredLength)
{
    const QByteArray extension = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
                                 "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                                 "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
        + rdf + "</rdf:Description></rdf:RDF></x:xmpmeta>";
    // The MD5 of the extension as 32 upper-case hex digits. The standard packet names it and each
    // piece repeats it, which is how a reader joins the two.
    const QByteArray guid = QCryptographicHash::hash(extension, QCryptographicHash::Md5).toHex().toUpper();
    const QByteArray standard = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
                                "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
                                "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                                "<rdf:Description rdf:about=\"\" xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\""
                                " xmpNote:HasExtendedXMP=\""
        + guid + "\"/></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
    const auto segment = [](const QByteArray& payload) {
        // A JPEG segment's length field counts its own two bytes but not the marker: a payload of
        // 258 bytes gives 260, stored as 01 04.
        const int length = payload.size() + 2;
        return QByteArray("\xFF\xE1", 2) + char(length >> 8) + char(length & 0xFF) + payload;
    };
    const auto bigEndian32 = [](quint32 v) {
        return QByteArray(1, char(v >> 24)) + char((v >> 16) & 0xFF) + char((v >> 8) & 0xFF) + char(v & 0xFF);
    };
    QByteArray segments = segment(QByteArray("http://ns.adobe.com/xap/1.0/", 29) + standard);
    // Leaves room for the headers: 35 identifier bytes, 32 for the digest and 8 for the two
    // numbers make 65075 in all, within the 16-bit segment length.
    constexpr int kPiece = 65000;
    // An extension of 150000 bytes becomes three segments at offsets 0, 65000 and 130000, the last
    // holding 20000 bytes.
    for (int offset = 0; offset < extension.size(); offset += kPiece)
        segments += segment(QByteArray("http://ns.adobe.com/xmp/extension/", 35) + guid
            + bigEndian32(quint32(declaredLength < 0 ? extension.size() : declaredLength)) + bigEndian32(quint32(offset))
            + extension.mid(offset, kPiece));
    // The first two bytes are the start-of-image marker, which has to stay in front; the rest of
    // the stream follows the new segments unchanged.
    return jpeg.left(2) + segments + jpeg.mid(2);
}

// Only a repeatable byte sequence (3, 10, 17, ...) for checking that a profile is carried through
// intact; it has no ICC structure. The sequence repeats after 256 bytes.
QByteArray FakeIccProfile(int size)
{
    QByteArray profile(size, '\0');
    for (int i = 0; i < size; ++i)
        profile[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    return profile;
}

// Replaces existing content, and a short write counts as failure.
bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// An unreadable file and an empty one both give an empty array.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Collects tags, then samples, then EXIF data. ok stays false if the file can't be opened, has a
// depth other than 8 or 16 bits, or fails on a scanline; fields read before the failure remain
// filled in.
TiffInfo ReadTiff(const QString& path)
{
    QuietTiff();
    TiffInfo info;
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tif)
        return info;
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t bits = 0;
    uint16_t samples = 0;
    uint16_t compression = 0;
    uint16_t orientation = 0;
    uint16_t unit = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    // The Defaulted calls supply the TIFF default when a tag is absent. Orientation and resolution
    // unit are instead copied only if present, so a missing tag leaves the struct's initial value.
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientation))
        info.orientation = orientation;
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &info.xResolution);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &info.yResolution);
    if (TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit))
        info.resolutionUnit = unit;
    uint32_t iccLength = 0;
    void* icc = nullptr;
    // The profile and the make string belong to libtiff and last only while the file is open, so
    // they are copied.
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &iccLength, &icc))
        info.icc = QByteArray(static_cast<const char*>(icc), static_cast<int>(iccLength));
    char* make = nullptr;
    if (TIFFGetField(tif, TIFFTAG_MAKE, &make))
        info.make = make;
    info.width = static_cast<int>(width);
    info.height = static_cast<int>(height);
    info.bitsPerSample = bits;
    info.samplesPerPixel = samples;
    info.compression = compression;

    std::vector<uint8_t> line(static_cast<size_t>(TIFFScanlineSize(tif)));
    bool ok = bits == 8 || bits == 16;
    for (uint32_t y = 0; y < height && ok; ++y) {
        ok = TIFFReadScanline(tif, line.data(), y, 0) >= 0;
        for (uint32_t i = 0; ok && i < width * samples; ++i) {
            if (bits == 16) {
                // libtiff has already put 16-bit samples into the machine's byte order, so a plain
                // copy is enough.
                uint16_t v;
                std::memcpy(&v, line.data() + 2 * i, 2);
                info.samples.push_back(v);
            } else {
                info.samples.push_back(line[i]);
            }
        }
    }
    toff_t exifOffset = 0;
    if (ok && TIFFGetField(tif, TIFFTAG_EXIFIFD, &exifOffset) && exifOffset != 0) {
        // Makes the EXIF directory the handle's current one, so all reading from the main
        // directory has to be done before this. Failure here does not change ok.
        info.hasExifDirectory = TIFFReadEXIFDirectory(tif, exifOffset) != 0;
        char* when = nullptr;
        if (info.hasExifDirectory && TIFFGetField(tif, EXIFTAG_DATETIMEORIGINAL, &when))
            info.exifDateTimeOriginal = when;
    }
    TIFFClose(tif);
    info.ok = ok;
    return info;
}

// Decodes to 3 samples per pixel in RGB and gathers the metadata beside it. An empty or unreadable
// file returns with ok still false.
JpegInfo ReadJpeg(const QString& path)
{
    JpegInfo info;
    const QByteArray bytes = ReadFile(path);
    if (bytes.isEmpty())
        return info;
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    // libjpeg reads straight from this memory, so bytes has to outlive the decompressor.
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.constData()),
        static_cast<unsigned long>(bytes.size()));
    // libjpeg drops APP markers unless asked before the header is read. APP1 carries EXIF, and
    // APP2 the ICC pieces that jpeg_read_icc_profile joins.
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    JOCTET* icc = nullptr;
    unsigned int iccLength = 0;
    if (jpeg_read_icc_profile(&cinfo, &icc, &iccLength)) {
        info.icc = QByteArray(reinterpret_cast<const char*>(icc), static_cast<int>(iccLength));
        // The joined profile is malloc'd by libjpeg and owned by the caller.
        std::free(icc);
    }
    // XMP also uses APP1, so the identifier decides. With several EXIF markers the last one wins.
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 1 && m->data_length > 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0)
            info.exif = QByteArray(
                reinterpret_cast<const char*>(m->data) + 6, static_cast<int>(m->data_length - 6));
    if (cinfo.saw_JFIF_marker) {
        info.densityUnit = cinfo.density_unit;
        info.xDensity = cinfo.X_density;
        info.yDensity = cinfo.Y_density;
    }
    // The first entry of table 0 is the DC step, which gets larger as the quality setting goes
    // down.
    if (cinfo.quant_tbl_ptrs[0])
        info.lumaQuant0 = cinfo.quant_tbl_ptrs[0]->quantval[0];
    // Must fall between jpeg_read_header, which picks a default output space, and
    // jpeg_start_decompress, which fixes it.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    info.width = static_cast<int>(cinfo.output_width);
    info.height = static_cast<int>(cinfo.output_height);
    info.samples.resize(static_cast<size_t>(info.width) * info.height * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        // Rows are decoded directly into the result, which was sized beforehand. output_scanline
        // advances with each read and so selects the next row.
        JSAMPROW row = info.samples.data() + static_cast<size_t>(cinfo.output_scanline) * info.width * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    info.ok = true;
    return info;
}

// Fills a three-channel buffer with its origin at (0, 0). With bytesPerSample 2 the low 16 bits of
// each sample are kept, otherwise the low 8, so the sample function should match the depth.
std::shared_ptr<QVImageBuffer> MakeRgbBuffer(
    int width, int height, int bytesPerSample, const SampleFunction& sample)
{
    auto buffer = std::make_shared<QVImageBuffer>(IntRect(0, 0, width, height), 3, bytesPerSample);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int s = 0; s < 3; ++s) {
                uint8_t* pixel = buffer->PixelAddress(x, y);
                if (bytesPerSample == 2)
                    reinterpret_cast<uint16_t*>(pixel)[s] = static_cast<uint16_t>(sample(x, y, s));
                else
                    pixel[s] = static_cast<uint8_t>(sample(x, y, s));
            }
    return buffer;
}

// Reads a sample back at the buffer's own depth, so it can be compared directly with the function
// that filled it. The position and s must lie inside the buffer.
uint32_t SampleAt(const QVImageBuffer& buffer, int x, int y, int s)
{
    const uint8_t* pixel = buffer.PixelAddress(x, y);
    if (buffer.bytesPerSample == 2)
        return reinterpret_cast<const uint16_t*>(pixel)[s];
    return pixel[s];
}

} // namespace ImageFileFixtures
