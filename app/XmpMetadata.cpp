// XMP packets and XMP in files through exempi.
//
// exempi is initialised once for the life of the process and never terminated, so no packet
// can outlive the library; every call into it holds one lock.
#include "app/XmpMetadata.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <type_traits>

#include <exempi/xmp.h>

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

} // namespace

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

bool XmpMetadata::ReadFile(const QString& path, XmpMetadata& out, bool* holdsNativeTags)
{
    if (holdsNativeTags)
        *holdsNativeTags = false;
    const QByteArray nativePath = ToolkitPath(path);
    _Xmp* packet = nullptr;
    bool nativeTags = false;
    {
        std::lock_guard<std::mutex> lock(Lock());
        if (!EnsureInitialised())
            return false;
        FileHolder file;
        // Reading never opens the source for update, so read-only files keep their metadata.
        if (!file.Open(nativePath, XMP_OPEN_READ)
            && !file.Open(nativePath, XMP_OPEN_READ | XMP_OPEN_USEPACKETSCANNING))
            return false;
        packet = xmp_files_get_new_xmp(file.file);
        if (!packet)
            packet = xmp_new_empty();
        // Only a handler that reconciles brings the native tags into the packet; the packet
        // scanner, which takes over where no handler reads the file, sees nothing but a packet.
        // The library fills the options as a set of bits that no single enumerator names, so
        // they are read as the integer they are, never as the enumeration.
        XmpFileFormatOptions handler = XmpFileFormatOptions(0);
        if (xmp_files_get_file_info(file.file, nullptr, nullptr, nullptr, &handler)) {
            std::underlying_type_t<XmpFileFormatOptions> bits = 0;
            static_assert(sizeof bits == sizeof handler);
            std::memcpy(&bits, &handler, sizeof bits);
            nativeTags = (bits & XMP_FMT_CAN_RECONCILE) != 0;
        }
    }
    if (holdsNativeTags)
        *holdsNativeTags = nativeTags;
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
    const bool writeReason = reason == EFBIG || reason == ENOSPC || reason == EDQUOT || reason == EIO;
    if (writeFailure)
        *writeFailure = writeReason ? QString::fromLocal8Bit(std::strerror(reason))
                                    : QStringLiteral("the metadata could not be written");
    return false;
}
