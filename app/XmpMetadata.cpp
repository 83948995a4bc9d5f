// XMP packets and XMP in files through exempi.
//
// exempi is initialised once for the life of the process and never terminated, so no packet
// can outlive the library; every call into it holds one lock.
#include "app/XmpMetadata.h"

#include "base/TranslationContext.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QXmlStreamReader>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <type_traits>

#include <exempi/xmp.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::mutex& Lock()
{
    static std::mutex mutex;
    return mutex;
}

// Called with the lock held.
bool EnsureInitialised()
{
    static const bool initialised = xmp_init();
    return initialised;
}

struct StringHolder {
    XmpStringPtr s = xmp_string_new();
    ~StringHolder() { xmp_string_free(s); }
};

struct FileHolder {
    XmpFilePtr file = nullptr;
    bool open = false;
    ~FileHolder()
    {
        if (file) {
            if (open)
                xmp_files_close(file, XMP_CLOSE_NOOPTION);
            xmp_files_free(file);
        }
    }
    bool Open(const QByteArray& path, int options)
    {
        if (file) {
            xmp_files_free(file);
            file = nullptr;
        }
        file = xmp_files_new();
        open = file && xmp_files_open(file, path.constData(), static_cast<XmpOpenFileOptions>(options));
        return open;
    }
};

// The toolkit splits the path it opens into folder names, looking for formats that live in
// folder trees; its split steps back from the last character with an unsigned index and, on a
// one-character string that is not "/" or ".", runs below zero and on through memory before the
// string. A relative path whose first folder has a one-letter name ("d/photo.jpg") or a bare
// one-letter file name ends there in an out-of-range erase (the open fails) or a crash. An
// absolute, clean path never leaves it such a string: every folder part it splits off keeps
// its leading slash.
QByteArray ToolkitPath(const QString& path)
{
    if (path.isEmpty())
        return QByteArray();
    return QFile::encodeName(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
}

constexpr TranslationContext Translate("XmpMetadata");

// Where needle first starts in data from `from` on; size when nowhere.
size_t Find(const char* data, size_t size, size_t from, const char* needle)
{
    const size_t length = std::strlen(needle);
    if (from >= size || size - from < length)
        return size;
    const char* found = std::search(data + from, data + size, needle, needle + length);
    return static_cast<size_t>(found - data);
}

bool StartsWith(const char* data, size_t size, size_t at, const char* prefix)
{
    const size_t length = std::strlen(prefix);
    return size - at >= length && std::memcmp(data + at, prefix, length) == 0;
}

quint32 BigEndian32(const char* bytes)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    return (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]);
}

// The extended part of a JPEG file's XMP: the data of its APP1 segments of the extension's name
// (after the name, a 32-digit GUID, the whole part's length and the piece's offset), joined in the
// order of their offsets. Only the segments before the first scan are read. declaredBytes: the
// largest whole length a piece declares, or what was collected when that is more; reading stops
// once it passes XmpMetadata::kMaxPacketBytes. Empty for a file that is not a JPEG.
QByteArray JpegExtendedXmp(const QString& path, qint64& declaredBytes)
{
    static constexpr char kName[] = "http://ns.adobe.com/xmp/extension/";
    constexpr size_t kHeader = sizeof kName + 32 + 4 + 4; // the name's NUL included
    declaredBytes = 0;
    QFile file(path);
    char marker[4];
    if (!file.open(QIODevice::ReadOnly) || file.read(marker, 2) != 2 || quint8(marker[0]) != 0xFF
        || quint8(marker[1]) != 0xD8)
        return QByteArray();
    std::map<quint32, QByteArray> pieces;
    qint64 collected = 0;
    for (;;) {
        char byte = 0;
        // Fill bytes before a marker are skipped.
        do {
            if (!file.getChar(&byte))
                return QByteArray();
        } while (quint8(byte) != 0xFF);
        do {
            if (!file.getChar(&byte))
                return QByteArray();
        } while (quint8(byte) == 0xFF);
        const quint8 code = quint8(byte);
        if (code == 0xD9 || code == 0xDA)
            break;
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD7))
            continue;
        if (file.read(marker, 2) != 2)
            break;
        const int length = (quint8(marker[0]) << 8) | quint8(marker[1]);
        if (length < 2)
            break;
        const qint64 payload = length - 2;
        if (code != 0xE1 || payload < qint64(kHeader)) {
            if (!file.seek(file.pos() + payload))
                break;
            continue;
        }
        const QByteArray segment = file.read(payload);
        if (segment.size() != payload)
            break;
        if (std::memcmp(segment.constData(), kName, sizeof kName) != 0)
            continue;
        const char* numbers = segment.constData() + sizeof kName + 32;
        declaredBytes = std::max<qint64>(declaredBytes, BigEndian32(numbers));
        collected += payload - qint64(kHeader);
        if (declaredBytes > XmpMetadata::kMaxPacketBytes || collected > XmpMetadata::kMaxPacketBytes) {
            declaredBytes = std::max(declaredBytes, collected);
            return QByteArray();
        }
        pieces[BigEndian32(numbers + 4)] += segment.mid(int(kHeader));
    }
    QByteArray joined;
    for (const auto& piece : pieces)
        joined += piece.second;
    return joined;
}

// Why a file of bytes cannot be written into folder now, in the system's words ("File too
// large", "No space left on device"); empty when it can or the system does not say. A file-size
// limit is read, never met (that would raise SIGXFSZ); room is reserved in a file with no name,
// which goes with its descriptor, whatever ends the process.
QString RoomShortfall(const QString& folder, qint64 bytes)
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
        && static_cast<rlim_t>(bytes) > limit.rlim_cur)
        return QString::fromLocal8Bit(std::strerror(EFBIG));
    const int descriptor = ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return QString();
    const int code = ::fallocate(descriptor, 0, 0, static_cast<off_t>(bytes)) == 0 ? 0 : errno;
    ::close(descriptor);
    if (code == ENOSPC || code == EDQUOT || code == EIO)
        return QString::fromLocal8Bit(std::strerror(code));
    return QString();
}

} // namespace

XmpMetadata::PacketShape XmpMetadata::MeasurePacket(const char* data, size_t size)
{
    PacketShape shape;
    shape.bytes = static_cast<qint64>(size);
    if (!data)
        return shape;
    int depth = 0;
    size_t at = 0;
    while (at < size) {
        if (data[at] != '<') {
            ++at;
            continue;
        }
        // Markup that holds no element: skipped to its end.
        const char* end = nullptr;
        size_t skip = 0;
        if (StartsWith(data, size, at, "<?")) {
            end = "?>";
            skip = 2;
        } else if (StartsWith(data, size, at, "<!--")) {
            end = "-->";
            skip = 4;
        } else if (StartsWith(data, size, at, "<![CDATA[")) {
            end = "]]>";
            skip = 9;
        } else if (StartsWith(data, size, at, "<!") || StartsWith(data, size, at, "</")) {
            end = ">";
            skip = 2;
            if (data[at + 1] == '/' && depth > 0)
                --depth;
        }
        if (end) {
            const size_t found = Find(data, size, at + skip, end);
            at = found == size ? size : found + std::strlen(end);
            continue;
        }
        // A start tag: one element, one property per attribute ('=' outside quotes), and one
        // level deeper unless it closes itself.
        ++shape.properties;
        ++at;
        char quote = 0;
        char last = 0;
        bool closed = false;
        for (; at < size; ++at) {
            const char c = data[at];
            if (quote) {
                if (c == quote)
                    quote = 0;
                continue;
            }
            if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '=') {
                ++shape.properties;
            } else if (c == '>') {
                closed = last == '/';
                ++at;
                break;
            }
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                last = c;
        }
        if (!closed) {
            ++depth;
            shape.depth = std::max(shape.depth, depth);
        }
    }
    return shape;
}

QString XmpMetadata::UnreadablePacket(const char* data, size_t size)
{
    // No packet at all is no packet the toolkit refused.
    if (!data || std::memchr(data, '<', size) == nullptr)
        return QString();
    QXmlStreamReader reader(QByteArray::fromRawData(data, int(std::min<size_t>(size, size_t(kMaxPacketBytes)))));
    while (!reader.atEnd()) {
        // The toolkit refuses any document type declaration, and with it every entity.
        if (reader.readNext() == QXmlStreamReader::DTD)
            return Translate("has a DOCTYPE, which is not read");
    }
    if (reader.hasError()) {
        QString reason = reader.errorString().trimmed();
        while (reason.endsWith(QLatin1Char('.')))
            reason.chop(1);
        if (reason.size() >= 2 && reason[0].isUpper() && reason[1].isLower())
            reason[0] = reason[0].toLower();
        return Translate("is not well-formed XML (%1, line %2)").arg(reason).arg(reader.lineNumber());
    }
    return QString();
}

QString XmpMetadata::BeyondBounds(const PacketShape& shape)
{
    if (shape.bytes > kMaxPacketBytes)
        return Translate("is %1 MB (at most %2 MB are read)")
            .arg(double(shape.bytes) / double(1 << 20), 0, 'f', 1)
            .arg(kMaxPacketBytes >> 20);
    if (shape.depth > kMaxPacketDepth)
        return Translate("is nested %1 levels deep (at most %2 are read)").arg(shape.depth).arg(kMaxPacketDepth);
    if (shape.properties > kMaxPacketProperties)
        return Translate("holds %1 properties (at most %2 are read)").arg(shape.properties).arg(kMaxPacketProperties);
    return QString();
}

XmpMetadata::XmpMetadata()
{
    std::lock_guard<std::mutex> lock(Lock());
    if (EnsureInitialised())
        xmp = xmp_new_empty();
}

XmpMetadata::XmpMetadata(_Xmp* adopted)
    : xmp(adopted)
{
}

XmpMetadata::~XmpMetadata()
{
    if (xmp) {
        std::lock_guard<std::mutex> lock(Lock());
        xmp_free(xmp);
    }
}

XmpMetadata::XmpMetadata(const XmpMetadata& other)
{
    std::lock_guard<std::mutex> lock(Lock());
    if (other.xmp)
        xmp = xmp_copy(other.xmp);
}

XmpMetadata& XmpMetadata::operator=(const XmpMetadata& other)
{
    if (this != &other) {
        XmpMetadata copy(other);
        std::swap(xmp, copy.xmp);
    }
    return *this;
}

XmpMetadata::XmpMetadata(XmpMetadata&& other) noexcept
    : xmp(other.xmp)
{
    other.xmp = nullptr;
}

XmpMetadata& XmpMetadata::operator=(XmpMetadata&& other) noexcept
{
    std::swap(xmp, other.xmp);
    return *this;
}

bool XmpMetadata::Has(const char* namespaceUri, const char* name) const
{
    std::lock_guard<std::mutex> lock(Lock());
    return xmp && xmp_has_property(xmp, namespaceUri, name);
}

std::optional<int> XmpMetadata::Int(const char* namespaceUri, const char* name) const
{
    std::lock_guard<std::mutex> lock(Lock());
    int32_t value = 0;
    uint32_t options = 0;
    if (!xmp || !xmp_get_property_int32(xmp, namespaceUri, name, &value, &options))
        return std::nullopt;
    return value;
}

std::optional<QString> XmpMetadata::Text(const char* namespaceUri, const char* name) const
{
    std::lock_guard<std::mutex> lock(Lock());
    StringHolder value;
    uint32_t options = 0;
    if (!xmp || !xmp_get_property(xmp, namespaceUri, name, value.s, &options))
        return std::nullopt;
    return QString::fromUtf8(xmp_string_cstr(value.s), static_cast<int>(xmp_string_len(value.s)));
}

bool XmpMetadata::SetText(const char* namespaceUri, const char* name, const QString& value)
{
    std::lock_guard<std::mutex> lock(Lock());
    return xmp && xmp_set_property(xmp, namespaceUri, name, value.toUtf8().constData(), 0);
}

bool XmpMetadata::Remove(const char* namespaceUri, const char* name)
{
    std::lock_guard<std::mutex> lock(Lock());
    return xmp && xmp_delete_property(xmp, namespaceUri, name);
}

bool XmpMetadata::SetInt(const char* namespaceUri, const char* name, int value)
{
    std::lock_guard<std::mutex> lock(Lock());
    return xmp && xmp_set_property_int32(xmp, namespaceUri, name, value, 0);
}

bool XmpMetadata::SetDefaultText(const char* namespaceUri, const char* name, const QString& value)
{
    std::lock_guard<std::mutex> lock(Lock());
    return xmp
        && xmp_set_localized_text(xmp, namespaceUri, name, "", "x-default", value.toUtf8().constData(), 0);
}

bool XmpMetadata::AppendOrderedItem(const char* namespaceUri, const char* name, const QString& value)
{
    std::lock_guard<std::mutex> lock(Lock());
    return xmp
        && xmp_append_array_item(
            xmp, namespaceUri, name, XMP_PROP_ARRAY_IS_ORDERED, value.toUtf8().constData(), 0);
}

QByteArray XmpMetadata::Serialize() const
{
    std::lock_guard<std::mutex> lock(Lock());
    StringHolder text;
    if (!xmp || !xmp_serialize(xmp, text.s, XMP_SERIAL_OMITPACKETWRAPPER, 0))
        return QByteArray();
    return QByteArray(xmp_string_cstr(text.s), static_cast<int>(xmp_string_len(text.s)));
}

bool XmpMetadata::ReadFile(const QString& path, XmpMetadata& out, bool* holdsNativeTags, QString* beyondBounds)
{
    if (holdsNativeTags)
        *holdsNativeTags = false;
    if (beyondBounds)
        beyondBounds->clear();
    const QByteArray nativePath = ToolkitPath(path);
    // A JPEG's extended part, which the toolkit merges into the packet as it parses it.
    qint64 declaredExtension = 0;
    const QByteArray extension = JpegExtendedXmp(path, declaredExtension);
    PacketShape extensionShape = MeasurePacket(extension.constData(), size_t(extension.size()));
    extensionShape.bytes = std::max<qint64>(extensionShape.bytes, declaredExtension);
    _Xmp* packet = nullptr;
    bool nativeTags = false;
    QString beyond;
    {
        std::lock_guard<std::mutex> lock(Lock());
        if (!EnsureInitialised())
            return false;
        FileHolder file;
        // Reading never opens the source for update, so read-only files keep their metadata.
        if (!file.Open(nativePath, XMP_OPEN_READ)
            && !file.Open(nativePath, XMP_OPEN_READ | XMP_OPEN_USEPACKETSCANNING))
            return false;
        // The packet's text as the file holds it (the toolkit has parsed it already, on opening).
        StringHolder text;
        PacketShape shape;
        const bool hasText = xmp_files_get_xmp_xmpstring(file.file, text.s, nullptr);
        if (hasText)
            shape = MeasurePacket(xmp_string_cstr(text.s), xmp_string_len(text.s));
        shape.bytes += extensionShape.bytes;
        shape.properties += extensionShape.properties;
        shape.depth = std::max(shape.depth, extensionShape.depth);
        beyond = BeyondBounds(shape);
        if (beyond.isEmpty() && hasText)
            beyond = UnreadablePacket(xmp_string_cstr(text.s), xmp_string_len(text.s));
        packet = beyond.isEmpty() ? xmp_files_get_new_xmp(file.file) : xmp_new_empty();
        if (!packet)
            packet = xmp_new_empty();
        // Only a handler that reconciles brings the native tags into the packet; the packet
        // scanner, which takes over where no handler reads the file, sees nothing but a packet.
        // The library fills the options as a set of bits that no single enumerator names, so
        // they are read as the integer they are, never as the enumeration.
        XmpFileFormatOptions handler = XmpFileFormatOptions(0);
        if (beyond.isEmpty() && xmp_files_get_file_info(file.file, nullptr, nullptr, nullptr, &handler)) {
            std::underlying_type_t<XmpFileFormatOptions> bits = 0;
            static_assert(sizeof bits == sizeof handler);
            std::memcpy(&bits, &handler, sizeof bits);
            nativeTags = (bits & XMP_FMT_CAN_RECONCILE) != 0;
        }
    }
    if (holdsNativeTags)
        *holdsNativeTags = nativeTags;
    if (beyondBounds)
        *beyondBounds = beyond;
    // Outside the lock: the packet out held goes with its own lock.
    out = XmpMetadata(packet);
    return packet != nullptr;
}

bool XmpMetadata::UpdateFile(
    const QString& path, const XmpMetadata& metadata, FileUpdate update, QString* writeFailure)
{
    if (writeFailure)
        writeFailure->clear();
    const QByteArray nativePath = ToolkitPath(path);
    std::lock_guard<std::mutex> lock(Lock());
    if (!metadata.xmp || !EnsureInitialised())
        return false;
    FileHolder file;
    if (!file.Open(nativePath, XMP_OPEN_FORUPDATE | XMP_OPEN_USESMARTHANDLER)
        && !file.Open(nativePath, XMP_OPEN_FORUPDATE | XMP_OPEN_USEPACKETSCANNING))
        return false;
    if (!xmp_files_can_put_xmp(file.file, metadata.xmp) || !xmp_files_put_xmp(file.file, metadata.xmp))
        return false;
    file.open = false;
    // A safe update copies the whole file first, which for a large image costs more than the
    // encode did.
    errno = 0;
    if (xmp_files_close(file.file, update == FileUpdate::Safe ? XMP_CLOSE_SAFEUPDATE : XMP_CLOSE_NOOPTION))
        return true;
    // The toolkit's write failed. Its clean-up may have changed errno since; only a reason a
    // write gives is taken as the write's.
    const int reason = errno;
    if (!writeFailure)
        return false;
    if (reason == EFBIG || reason == ENOSPC || reason == EDQUOT || reason == EIO) {
        *writeFailure = QString::fromLocal8Bit(std::strerror(reason));
        return false;
    }
    // A write that stopped short (the disk full within the file's last kilobytes, a file-size
    // limit) left errno as it was. The rewrite needed the file, the packet and the toolkit's
    // padding at once: the folder is asked for that much room.
    StringHolder text;
    qint64 packetBytes = 0;
    if (xmp_serialize(metadata.xmp, text.s, XMP_SERIAL_OMITPACKETWRAPPER, 0))
        packetBytes = qint64(xmp_string_len(text.s));
    constexpr qint64 kToolkitPadding = 2048;
    const QFileInfo written(QFile::decodeName(nativePath));
    const QString shortfall = RoomShortfall(written.absolutePath(), written.size() + packetBytes + kToolkitPadding);
    *writeFailure = shortfall.isEmpty() ? QStringLiteral("the metadata could not be written") : shortfall;
    return false;
}
