// The one reader and writer of image files: JPEG and TIFF in RGB at 8 or 16 bits per sample,
// turned upright at load, saved with the source's properties and XMP metadata.
#pragma once

#include "app/ImageProperties.h"
#include "app/PixelFileTarget.h"
#include "app/RowWait.h"
#include "app/XmpMetadata.h"
#include "base/FilterParameters.h"
#include "base/QVImageBuffer.h"
#include "base/Vector2.h"

#include <QObject>
#include <QString>

#include <memory>

class SourceRows;

// Loads one file, then either serves its pixels or saves a result with that file's
// properties and metadata. Used from one thread at a time. Failures throw ImageIOException
// (std::bad_alloc passes through).
class ImageIO : public QObject {
    Q_OBJECT

public:
    ImageIO();
    ~ImageIO() override;

    // Reads a ".jpg", ".jpeg", ".tif" or ".tiff" file (any letter case; the content decides
    // between JPEG and TIFF) into Input(), turned upright by its orientation, with its
    // properties, XMP metadata and file name. A suffix outside those four fails with code 0
    // before the file is touched. On failure the object keeps what it held before.
    // With AsRendered, a strip-coded TIFF that needs no turn is not decoded here: Input() is
    // then its buffer with no rows read, and InputRows() reads them as a render asks for them
    // (FinalRenderJob::SetSourceRows). Every other file is decoded whole and InputRows() is null.
    enum class SourceRead { Whole, AsRendered };
    void Load(const QString& path, SourceRead read = SourceRead::Whole);

    // Writes image (or Output() when image is empty) to path as JPEG or TIFF by the suffix of the
    // file written (where a symbolic link at path leads, see AtomicFile::WrittenPath; code 0 when
    // that name or path's own has none of the four), with the loaded file's properties and the
    // metadata written as WriteXMP says.
    // quality (0..1) applies to JPEG: libjpeg quality = quality × 100, rounded and held to
    // 1..100, so 0.9 gives 90. 16-bit images are written as 16-bit TIFF or converted to 8 bits
    // for JPEG; image itself is never modified. The file is replaced atomically: on any failure
    // the old file is untouched and no temporary file is left. Drops the reference to image
    // after a successful save. With waitForRows the save may start while image is still being
    // rendered: each row is read only once waitForRows lets it (see RowWait), and rows that
    // never become final fail the save. pixelTarget (with waitForRows; may be null) is opened
    // when the file can take the render's rows itself (an uncompressed TIFF, EncodeTiff), and
    // declined otherwise.
    void Save(const QString& path, const FilterParameters& params, std::shared_ptr<QVImageBuffer>& image,
        float quality, const RowWait& waitForRows = RowWait(), PixelFileTarget* pixelTarget = nullptr);
    // Why a save to path would be refused, checked before anything is rendered, as words that
    // follow the path's name ("the output ..."); empty when it may go ahead. The rule both the
    // render tool and the windowless batch keep: path ends in .jpg, .jpeg, .tif or .tiff, and so
    // does the name of the file it writes (a link named ".jpg" that leads to "photo.tif" writes
    // TIFF; one that leads to "notes.txt" is refused); that file's folder exists; and the file is
    // missing or regular (AtomicFile::ReplaceRefusal: never a device, FIFO, socket, folder or loop).
    // Why a result of size cannot be saved to path in the format its name says, as a sentence
    // (a JPEG side beyond kMaxJpegSide: JpegSizeRefusal); empty when it can. Judged before a
    // render, so that a result the format cannot hold is never rendered.
    static QString ResultSizeRefusal(const QString& path, const Vector2<int>& size);
    static QString SaveRefusal(const QString& path);
    // What the loaded file's metadata lost at load, in one line ("its XMP metadata (31 MB) is
    // beyond what the program reads: the result is saved without it"); empty for every file whose
    // packet is within XmpMetadata's bounds.
    const QString& MetadataNotice() const { return metadataNotice; }

    // Reads the file's XMP into metadata (the native orientation, resolution and other tags
    // appear as tiff: and exif: properties), takes tiff:Orientation as the orientation and
    // sets xmp:CreatorTool to "<company> <product>". False when the file's metadata cannot be
    // opened; metadata is then left as it was.
    bool ReadXMP(const QString& path, XmpMetadata& metadata);
    // Writes a copy of metadata into the file at path with xmp:CreatorTool "<company>
    // <product and version>", tiff:Orientation = Orientation() and, when params holds the
    // resized resolution, tiff:XResolution and tiff:YResolution ("<ppi × 10000>/10000") and
    // tiff:ResolutionUnit 2. False when nothing could be written.
    bool WriteXMP(const QString& path, const XmpMetadata& metadata, const FilterParameters& params);
    // Turns a buffer upright for orientations 3 (half turn), 6 (needs a quarter turn clockwise)
    // and 8 (counter-clockwise), replacing input by a new owning buffer and setting orientation
    // to 1; any other value (mirrored ones among them) changes nothing.
    static void RotateImage(std::shared_ptr<QVImageBuffer>& input, int& orientation);

    // libjpeg quality for a save quality; see Save.
    static int JpegQuality(float quality);

    const std::shared_ptr<QVImageBuffer>& Input() const { return input; }
    // What reads Input()'s rows when it was loaded AsRendered; null when it was decoded whole.
    const std::shared_ptr<SourceRows>& InputRows() const { return inputRows; }
    const std::shared_ptr<QVImageBuffer>& Output() const { return output; }
    void SetOutput(std::shared_ptr<QVImageBuffer> buffer) { output = std::move(buffer); }
    // The loaded file's name without its folder.
    const QString& FileName() const { return fileName; }
    // The loaded file's orientation; 1 once the pixels were turned upright.
    int Orientation() const { return orientation; }
    const XmpMetadata& Metadata() const { return metadata; }
    const ImageProperties& Properties() const { return properties; }

private:
    // WriteXMP's metadata, written as the given update says (writeFailure: see UpdateFile).
    bool WriteMetadata(const QString& path, const XmpMetadata& metadata, const FilterParameters& params,
        XmpMetadata::FileUpdate update, QString* writeFailure = nullptr);
    // What the saved file says of itself: the source's properties with this object's
    // orientation and, when params has one, the resized resolution.
    ImageProperties PropertiesForSave(const FilterParameters& params, const QVImageBuffer& image) const;

    std::shared_ptr<QVImageBuffer> input;
    std::shared_ptr<SourceRows> inputRows;
    std::shared_ptr<QVImageBuffer> output;
    QString fileName;
    int orientation = 1;
    XmpMetadata metadata;
    // Whether metadata came with the source's native tags (see XmpMetadata::ReadFile); when not,
    // a save adds the properties that keep its descriptive tags.
    bool metadataHoldsNativeTags = true;
    // The source's properties; its ICC profile stands for the colour space (sRGB when empty).
    ImageProperties properties;
    QString metadataNotice;
};
