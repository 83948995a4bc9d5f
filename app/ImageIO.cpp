// Loading and saving image files with their properties, XMP metadata and orientation.
#include "app/ImageIO.h"

#include "app/AtomicFile.h"
#include "app/ImageIOException.h"
#include "app/JpegCodec.h"
#include "app/ProductIdentity.h"
#include "app/SourceRows.h"
#include "app/TagDirectory.h"
#include "app/TiffCodec.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace {

// "Resized Resolution": pixels per inch of the result.
constexpr ParameterKey kResizedResolution = FourCharCode("SSrr");

enum class FileFormat { Jpeg, Tiff, Other };

FileFormat FormatForSuffix(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return FileFormat::Jpeg;
    if (suffix == QLatin1String("tif") || suffix == QLatin1String("tiff"))
        return FileFormat::Tiff;
    return FileFormat::Other;
}

FileFormat FormatForContent(const uint8_t* data, size_t size)
{
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        return FileFormat::Jpeg;
    if (size >= 4
        && ((data[0] == 'I' && data[1] == 'I' && (data[2] == 42 || data[2] == 43) && data[3] == 0)
            || (data[0] == 'M' && data[1] == 'M' && data[2] == 0 && (data[3] == 42 || data[3] == 43))))
        return FileFormat::Tiff;
    return FileFormat::Other;
}

// The file's first image. With rows (a caller that reads the pixels as its render needs them)
// a strip-coded TIFF keeps its mapping open and its pixels unread, and *rows is set to read them
// (OpenTiff); every other file is decoded whole and *rows left null. A JPEG is decoded whole
// either way, and so held whole for its render: libjpeg gives each row once, in order, and a row
// given back could only be had again by decoding the picture from its top, while the render's
// strips side by side, and each band's margins, ask for the same rows again once others have
// held them (a progressive file's decoder holds every coefficient of the picture besides); the
// JPEG repair's block-grid analysis reads the whole picture before the first band as well.
DecodedImage DecodeFile(const QString& path, std::shared_ptr<SourceRows>* rows = nullptr)
{
    if (rows)
        rows->reset();
    if (QFileInfo(path).isDir())
        throw ImageIOException::CannotOpen(QString::fromLocal8Bit(std::strerror(EISDIR)));
    auto file = std::make_shared<QFile>(path);
    if (!file->open(QIODevice::ReadOnly))
        throw ImageIOException::CannotOpen(file->errorString());
    const qint64 size = file->size();
    if (size <= 0)
        throw ImageIOException::EmptyFile();

    // Mapped where possible: the bytes are read once, by the decoder, without a copy.
    const uint8_t* bytes = file->map(0, size);
    std::vector<uint8_t> copy;
    const bool mapped = bytes != nullptr;
    if (!bytes) {
        copy.resize(static_cast<size_t>(size));
        if (file->read(reinterpret_cast<char*>(copy.data()), size) != size)
            throw ImageIOException::CannotOpen(file->errorString());
        bytes = copy.data();
    }
    switch (FormatForContent(bytes, static_cast<size_t>(size))) {
    case FileFormat::Jpeg:
        return DecodeJpeg(bytes, static_cast<size_t>(size));
    case FileFormat::Tiff: {
        if (!rows || !mapped)
            return DecodeTiff(bytes, static_cast<size_t>(size));
        std::unique_ptr<TiffRowReader> reader;
        DecodedImage decoded = OpenTiff(bytes, static_cast<size_t>(size), reader);
        if (reader) {
            // The mapped pages a read touched count as the process's own until they are let go:
            // once a band's rows are read, the file's pages go back to the page cache.
            std::shared_ptr<TiffRowReader> shared(std::move(reader));
            const auto mapping = reinterpret_cast<uintptr_t>(bytes);
            const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
            const uintptr_t begin = mapping / page * page;
            const uintptr_t end = mapping + static_cast<uintptr_t>(size);
            // The rows are read from the mapping for as long as the render runs: a file another
            // program shortened meanwhile would fault the read of a page past its new end, so its
            // size is looked at before every read and a shorter file fails the render as a damaged
            // one. (A file cut in the moment between the look and the read is not caught.)
            const int descriptor = file->handle();
            *rows = std::make_shared<SourceRows>(
                decoded.pixels,
                [shared, begin, end, descriptor, size](QVImageBuffer& pixels, int top, int bottom) {
                    struct stat status { };
                    if (::fstat(descriptor, &status) != 0 || status.st_size < size)
                        throw ImageIOException::CannotDecode(
                            QCoreApplication::translate("ImageIO", "it was shortened while it was read"));
                    shared->ReadRows(pixels, top, bottom);
                    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
                },
                file);
        }
        return decoded;
    }
    default:
        throw ImageIOException::NotAnImage(QFileInfo(path).fileName());
    }
}

std::optional<double> ResizedResolution(const FilterParameters& params)
{
    if (!params.contains(kResizedResolution))
        return std::nullopt;
    const double ppi = GetDoubleParameter(params, kResizedResolution);
    // Held to what a TIFF rational in 1/10000 steps can say.
    if (!(ppi > 0) || !std::isfinite(ppi) || ppi * 10000 > 4294967295.0)
        return std::nullopt;
    return ppi;
}

// Reads the file's XMP into metadata and the orientation it gives; false when the file's
// metadata cannot be opened (both are left alone then). holdsNativeTags, beyondBounds: see
// XmpMetadata::ReadFile.
bool ReadMetadata(const QString& path, XmpMetadata& metadata, int& orientation, bool* holdsNativeTags = nullptr,
    QString* beyondBounds = nullptr)
{
    XmpMetadata read;
    if (!XmpMetadata::ReadFile(path, read, holdsNativeTags, beyondBounds))
        return false;
    if (const std::optional<int> value = read.Int(XmpMetadata::kTiffNamespace, "Orientation"))
        orientation = *value;
    read.SetText(
        XmpMetadata::kXmpNamespace, "CreatorTool", GetCompanyName() + QLatin1Char(' ') + GetProductName());
    metadata = std::move(read);
    return true;
}

// Writes into metadata, where it lacks them, the properties that the toolkit keeps in step with
// the descriptive tags of an EXIF block, as its handler would have read them from the file. On
// write the toolkit removes such a tag when the packet lacks its property, so a packet that did
// not come with the source's native tags would strip them from the saved file.
void AddDescriptiveTagProperties(XmpMetadata& metadata, const QByteArray& exif)
{
    TagDirectory tags;
    if (exif.isEmpty()
        || !TagDirectory::Parse(
            reinterpret_cast<const uint8_t*>(exif.constData()), size_t(exif.size()), tags))
        return;
    enum class Form { DefaultText, OrderedItem, Date };
    const struct {
        uint16_t tag;
        const char* namespaceUri;
        const char* name;
        Form form;
    } counterparts[] = {
        { 270, XmpMetadata::kDublinCoreNamespace, "description", Form::DefaultText }, // ImageDescription
        { 306, XmpMetadata::kXmpNamespace, "ModifyDate", Form::Date }, // DateTime
        { 315, XmpMetadata::kDublinCoreNamespace, "creator", Form::OrderedItem }, // Artist
        { 33432, XmpMetadata::kDublinCoreNamespace, "rights", Form::DefaultText }, // Copyright
    };
    for (const auto& counterpart : counterparts) {
        const TagEntry* entry = tags.Find(counterpart.tag);
        if (!entry || entry->type != 2 || metadata.Has(counterpart.namespaceUri, counterpart.name))
            continue;
        // The text up to the first NUL, as the TIFF writer takes it.
        const int end = entry->value.indexOf('\0');
        const QByteArray text = end < 0 ? entry->value : entry->value.left(end);
        if (text.isEmpty())
            continue;
        switch (counterpart.form) {
        case Form::DefaultText:
            metadata.SetDefaultText(counterpart.namespaceUri, counterpart.name, QString::fromUtf8(text));
            break;
        case Form::OrderedItem:
            metadata.AppendOrderedItem(counterpart.namespaceUri, counterpart.name, QString::fromUtf8(text));
            break;
        case Form::Date: {
            // "YYYY:MM:DD HH:MM:SS" becomes "YYYY-MM-DDTHH:MM:SS"; anything else is no date.
            static const QRegularExpression exifDate(
                QStringLiteral("^(\\d{4}):(\\d{2}):(\\d{2}) (\\d{2}:\\d{2}:\\d{2})$"));
            const QRegularExpressionMatch match = exifDate.match(QString::fromLatin1(text));
            if (match.hasMatch())
                metadata.SetText(counterpart.namespaceUri, counterpart.name,
                    match.captured(1) + QLatin1Char('-') + match.captured(2) + QLatin1Char('-')
                        + match.captured(3) + QLatin1Char('T') + match.captured(4));
            break;
        }
        }
    }
}

template <typename T> std::shared_ptr<QVImageBuffer> Rotated(const QVImageBuffer& source, int orientation)
{
    const int width = source.bounds.Width();
    const int height = source.bounds.Height();
    const bool quarterTurn = orientation == 6 || orientation == 8;
    const int newWidth = quarterTurn ? height : width;
    const int newHeight = quarterTurn ? width : height;
    auto result = std::make_shared<QVImageBuffer>(
        IntRect(0, 0, newWidth, newHeight), source.channels, source.bytesPerSample);
    const ptrdiff_t channels = source.channels;
    const ptrdiff_t sourceRow = source.rowBytes / static_cast<ptrdiff_t>(sizeof(T));
    const T* in = reinterpret_cast<const T*>(source.data);
    auto offset = [&](ptrdiff_t x, ptrdiff_t y) { return y * sourceRow + x * channels; };
    for (int y = 0; y < newHeight; ++y) {
        // Where the source pixel of new (0, y) is, and the step to that of new (x + 1, y).
        ptrdiff_t from = 0;
        ptrdiff_t step = 0;
        switch (orientation) {
        case 3: // new(x, y) = old(W - 1 - x, H - 1 - y)
            from = offset(width - 1, height - 1 - y);
            step = -channels;
            break;
        case 6: // new(x, y) = old(y, H - 1 - x)
            from = offset(y, height - 1);
            step = -sourceRow;
            break;
        default: // 8: new(x, y) = old(W - 1 - y, x)
            from = offset(width - 1 - y, 0);
            step = sourceRow;
            break;
        }
        T* out = reinterpret_cast<T*>(result->data + static_cast<ptrdiff_t>(y) * result->rowBytes);
        for (int x = 0; x < newWidth; ++x, from += step, out += channels)
            std::copy(in + from, in + from + channels, out);
    }
    return result;
}

} // namespace

ImageIO::ImageIO() = default;

ImageIO::~ImageIO() = default;

int ImageIO::JpegQuality(float quality)
{
    if (!std::isfinite(quality))
        return 90;
    return static_cast<int>(std::clamp(std::lround(static_cast<double>(quality) * 100.0), 1L, 100L));
}

void ImageIO::Load(const QString& path, SourceRead read)
{
    if (FormatForSuffix(path) == FileFormat::Other)
        throw ImageIOException(ImageIOException::kUnsupportedFormat, QString());

    std::shared_ptr<SourceRows> rows;
    DecodedImage decoded = DecodeFile(path, read == SourceRead::AsRendered ? &rows : nullptr);
    XmpMetadata loadedMetadata;
    int loadedOrientation = decoded.properties.orientation;
    bool loadedWithNativeTags = false;
    QString beyondBounds;
    ReadMetadata(path, loadedMetadata, loadedOrientation, &loadedWithNativeTags, &beyondBounds);
    if (loadedOrientation < 1 || loadedOrientation > 8)
        loadedOrientation = 1;
    // A picture that is turned upright is read whole first.
    if (rows && (loadedOrientation == 3 || loadedOrientation == 6 || loadedOrientation == 8)) {
        rows->ReadAll();
        rows.reset();
    }
    RotateImage(decoded.pixels, loadedOrientation);

    input = std::move(decoded.pixels);
    inputRows = std::move(rows);
    properties = std::move(decoded.properties);
    metadata = std::move(loadedMetadata);
    metadataHoldsNativeTags = loadedWithNativeTags;
    orientation = loadedOrientation;
    fileName = QFileInfo(path).fileName();
    metadataNotice = beyondBounds.isEmpty()
        ? QString()
        : QCoreApplication::translate("ImageIO", "the XMP metadata %1; the result is saved without it").arg(beyondBounds);
}

QString ImageIO::SaveRefusal(const QString& path)
{
    const auto translate = [](const char* text) { return QCoreApplication::translate("ImageIO", text); };
    if (FormatForSuffix(path) == FileFormat::Other)
        return translate("the output must be a .jpg, .jpeg, .tif or .tiff file");
    const QString refusal = AtomicFile::ReplaceRefusal(path);
    if (!refusal.isEmpty())
        return refusal;
    const QString written = AtomicFile::WrittenPath(path);
    if (!QFileInfo(written).absoluteDir().exists())
        return translate("the output's folder does not exist");
    // The file written decides the format, so its name must say one.
    if (FormatForSuffix(written) == FileFormat::Other)
        return translate("the output is a link to '%1', whose name does not end in .jpg, .jpeg, .tif or .tiff")
            .arg(written);
    return QString();
}

QString ImageIO::ResultSizeRefusal(const QString& path, const Vector2<int>& size)
{
    if (FormatForSuffix(AtomicFile::WrittenPath(path)) == FileFormat::Jpeg)
        return JpegSizeRefusal(size.x, size.y);
    return QString();
}

ImageProperties ImageIO::PropertiesForSave(const FilterParameters& params, const QVImageBuffer& image) const
{
    ImageProperties result = properties;
    result.orientation = orientation;
    if (const std::optional<double> ppi = ResizedResolution(params)) {
        result.xResolution = *ppi;
        result.yResolution = *ppi;
        result.resolutionUnit = 2;
    }
    if (!result.exif.isEmpty()) {
        // The EXIF block keeps its layout (maker notes hold offsets into it); only values that
        // would now be wrong are replaced, and the source's thumbnail is unlinked.
        TagDirectory changes;
        changes.Set(TagEntry::Short(TagDirectory::kOrientation, static_cast<uint16_t>(orientation)));
        if (result.xResolution > 0 && result.yResolution > 0) {
            changes.Set(TagEntry::Rational(TagDirectory::kXResolution, result.xResolution));
            changes.Set(TagEntry::Rational(TagDirectory::kYResolution, result.yResolution));
            changes.Set(
                TagEntry::Short(TagDirectory::kResolutionUnit, static_cast<uint16_t>(result.resolutionUnit)));
        }
        TagDirectory& exifChanges = changes.children[TagDirectory::kExifPointer];
        exifChanges.Set(
            TagEntry::Long(TagDirectory::kPixelXDimension, static_cast<uint32_t>(image.bounds.Width())));
        exifChanges.Set(
            TagEntry::Long(TagDirectory::kPixelYDimension, static_cast<uint32_t>(image.bounds.Height())));
        TagDirectory::PatchInPlace(result.exif, changes, true);
    }
    return result;
}

void ImageIO::Save(const QString& path, const FilterParameters& params, std::shared_ptr<QVImageBuffer>& image,
    float quality, const RowWait& waitForRows, PixelFileTarget* pixelTarget)
{
    // A target is answered whichever way the save goes, through this one guard; only the TIFF
    // encoder may open it.
    PixelFileTargetAnswer targetAnswer(pixelTarget);
    const std::shared_ptr<QVImageBuffer> buffer = image ? image : output;
    // A link named ".jpg" that leads to "photo.tif" writes TIFF: the file's own name tells what it
    // holds.
    const FileFormat format = FormatForSuffix(AtomicFile::WrittenPath(path));
    if (format == FileFormat::Other || FormatForSuffix(path) == FileFormat::Other)
        throw ImageIOException(ImageIOException::kUnsupportedFormat, QString());
    if (!buffer)
        throw ImageIOException(ImageIOException::kWriteFailed, QStringLiteral("no image to save"));
    if (!std::isfinite(quality))
        throw ImageIOException(ImageIOException::kWriteFailed, QStringLiteral("quality is not a number"));

    const ImageProperties saved = PropertiesForSave(params, *buffer);
    AtomicFile file(path);
    // A refusal of the file is said as the check before the save says it.
    const auto failure = [&file] {
        return file.TargetRefused() ? ImageIOException::Refused(file.ErrorString())
                                    : ImageIOException(ImageIOException::kWriteFailed, file.ErrorString());
    };
    if (!file.Open())
        throw failure();
    RowWait encoderWait;
    if (waitForRows) {
        // What is written goes to the disk beside the encoder, a few megabytes at a time, so
        // that the flush at the end has little left to wait for: a sync starts whenever the
        // encoder waits for the render, and every so many rows when it need not wait.
        const int rowsPerWriteback = static_cast<int>(
            std::clamp<int64_t>(AtomicFile::kSyncStepBytes / std::max<int64_t>(1, buffer->rowBytes), 1,
                std::numeric_limits<int>::max()));
        encoderWait = [&file, &waitForRows, rowsPerWriteback](int rows) {
            file.SyncWritten();
            return std::min(waitForRows(rows), rows - 1 + rowsPerWriteback);
        };
    }
    if (format == FileFormat::Jpeg) {
        targetAnswer.Decline();
        EncodeJpeg(*buffer, saved, JpegQuality(quality), file.Device(), encoderWait);
    } else {
        // Without rows to wait for, the image is whole already: nothing for a render to write.
        if (!waitForRows)
            targetAnswer.Decline();
        EncodeTiff(*buffer, saved, file.Device(), encoderWait, targetAnswer.Offered());
    }
    if (!file.Finish())
        throw ImageIOException(ImageIOException::kWriteFailed, file.ErrorString());
    // The metadata goes into the temporary file, so the target only ever sees the finished one.
    // Pixel dimensions read from the source would be carried back into the native tags.
    XmpMetadata written = metadata;
    // A source's note of its extended part names a part of the source's file: the toolkit writes
    // the output's own part, and its note, where the output needs one.
    written.Remove(XmpMetadata::kXmpNoteNamespace, "HasExtendedXMP");
    for (const auto& dimension : { std::make_pair("PixelXDimension", buffer->bounds.Width()),
             std::make_pair("PixelYDimension", buffer->bounds.Height()) })
        if (written.Has(XmpMetadata::kExifNamespace, dimension.first))
            written.SetInt(XmpMetadata::kExifNamespace, dimension.first, dimension.second);
    if (!metadataHoldsNativeTags)
        AddDescriptiveTagProperties(written, saved.exif);
    // Nobody else sees the temporary file, and a failure discards it: no safe copy is needed. A
    // write that fails there may have left the file without its metadata (the native tags
    // included), so the save fails with it.
    QString metadataFailure;
    WriteMetadata(file.TemporaryPath(), written, params, XmpMetadata::FileUpdate::InPlace, &metadataFailure);
    if (!metadataFailure.isEmpty())
        throw ImageIOException(ImageIOException::kWriteFailed, metadataFailure);
    if (!file.Commit())
        throw failure();
    image.reset();
}

bool ImageIO::ReadXMP(const QString& path, XmpMetadata& target)
{
    int value = 1;
    orientation = 1;
    if (!ReadMetadata(path, target, value))
        return false;
    orientation = value;
    return true;
}

bool ImageIO::WriteXMP(const QString& path, const XmpMetadata& source, const FilterParameters& params)
{
    return WriteMetadata(path, source, params, XmpMetadata::FileUpdate::Safe);
}

bool ImageIO::WriteMetadata(const QString& path, const XmpMetadata& source, const FilterParameters& params,
    XmpMetadata::FileUpdate update, QString* writeFailure)
{
    XmpMetadata written = source.IsValid() ? source : XmpMetadata();
    if (!written.IsValid())
        return false;
    written.SetText(XmpMetadata::kXmpNamespace, "CreatorTool",
        GetCompanyName() + QLatin1Char(' ') + GetProductNameAndVersion());
    written.SetInt(XmpMetadata::kTiffNamespace, "Orientation", orientation);
    if (const std::optional<double> ppi = ResizedResolution(params)) {
        const QString text = QStringLiteral("%1/10000").arg(std::llround(*ppi * 10000.0));
        written.SetText(XmpMetadata::kTiffNamespace, "XResolution", text);
        written.SetText(XmpMetadata::kTiffNamespace, "YResolution", text);
        written.SetInt(XmpMetadata::kTiffNamespace, "ResolutionUnit", 2);
    }
    return XmpMetadata::UpdateFile(path, written, update, writeFailure);
}

void ImageIO::RotateImage(std::shared_ptr<QVImageBuffer>& image, int& orientation)
{
    if (!image || (orientation != 3 && orientation != 6 && orientation != 8))
        return;
    if (image->bytesPerSample == 2)
        image = Rotated<uint16_t>(*image, orientation);
    else if (image->bytesPerSample == 1)
        image = Rotated<uint8_t>(*image, orientation);
    else
        return;
    orientation = 1;
}
