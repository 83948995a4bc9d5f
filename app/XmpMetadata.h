// The XMP metadata of an image file, held in memory and read from or written into files.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstddef>

#include <optional>

struct _Xmp;

// One XMP packet. Copies are deep. All use of the XMP library goes through one process-wide
// lock and one process-wide initialisation, so objects may live and be used on any thread.
class XmpMetadata {
public:
    static constexpr const char* kTiffNamespace = "http://ns.adobe.com/tiff/1.0/";
    static constexpr const char* kXmpNamespace = "http://ns.adobe.com/xap/1.0/";
    static constexpr const char* kExifNamespace = "http://ns.adobe.com/exif/1.0/";
    static constexpr const char* kDublinCoreNamespace = "http://purl.org/dc/elements/1.1/";
    // Where a JPEG's packet names its extended part (HasExtendedXMP).
    static constexpr const char* kXmpNoteNamespace = "http://ns.adobe.com/xmp/note/";

    // An empty packet; IsValid() is false only when the XMP library cannot start.
    XmpMetadata();
    ~XmpMetadata();
    XmpMetadata(const XmpMetadata& other);
    XmpMetadata& operator=(const XmpMetadata& other);
    XmpMetadata(XmpMetadata&& other) noexcept;
    XmpMetadata& operator=(XmpMetadata&& other) noexcept;

    bool IsValid() const { return xmp != nullptr; }
    bool Has(const char* namespaceUri, const char* name) const;
    // A simple property as an integer; absent when missing or not an integer.
    std::optional<int> Int(const char* namespaceUri, const char* name) const;
    // A simple property as text (UTF-8 in the packet).
    std::optional<QString> Text(const char* namespaceUri, const char* name) const;
    bool SetText(const char* namespaceUri, const char* name, const QString& value);
    bool SetInt(const char* namespaceUri, const char* name, int value);
    // Removes a property; true when it was there.
    bool Remove(const char* namespaceUri, const char* name);
    // The default ("x-default") item of a language alternative, made when missing.
    bool SetDefaultText(const char* namespaceUri, const char* name, const QString& value);
    // Appends an item to an ordered array, made when missing.
    bool AppendOrderedItem(const char* namespaceUri, const char* name, const QString& value);
    // The packet as RDF/XML text; empty when it cannot be serialised.
    QByteArray Serialize() const;

    // The bounds a file's packet is read within. Cameras write a few kilobytes, editors up to a few
    // hundred with a few thousand properties, nested some 20 levels. The toolkit has read and
    // parsed a source's packet by the time it can be measured (opening the file does), so the
    // bounds do not spare that; they spare the output's update, whose time and memory grow with
    // the square of the nesting and of an array's length (a 20000-deep nest took 6 GB, a flat
    // array of 200000 items 12 minutes) and which ends within about a second at the bounds.
    // Properties are counted as the packet's elements and attributes.
    static constexpr qint64 kMaxPacketBytes = qint64(8) << 20;
    static constexpr int kMaxPacketDepth = 100;
    static constexpr qint64 kMaxPacketProperties = 20000;

    // The size of a packet's text: its bytes, the deepest nesting of its elements, and how many
    // elements and attributes it holds.
    struct PacketShape {
        qint64 bytes = 0;
        int depth = 0;
        qint64 properties = 0;
    };
    // Measures XML text without parsing it into a tree, in one pass over the bytes (markup
    // inside quotes, comments, processing instructions and CDATA sections is not counted). A pure
    // function over outside bytes: any bytes give a shape.
    static PacketShape MeasurePacket(const char* data, size_t size);
    // Which bound shape exceeds, as words that follow "the XMP metadata" ("is nested 20004
    // levels deep (at most 100 are read)"); empty when it is within them.
    static QString BeyondBounds(const PacketShape& shape);
    // Why the toolkit would read nothing of a packet's text, as words that follow "the XMP
    // metadata" ("has a DOCTYPE, which is not read", "is not well-formed XML (...)"): it takes
    // such a packet for an empty one without a word. Empty when the text is one it reads. A
    // pure function over outside bytes.
    static QString UnreadablePacket(const char* data, size_t size);

    // Reads the XMP of a file (with the file handler's view of the native tags), first through
    // the format's handler, then by scanning for a packet. False when neither opens the file;
    // out is left untouched then. holdsNativeTags (optional): whether a format's handler read
    // the file, so that the packet holds the counterparts of its native tags; false for a
    // packet found by scanning (a format the toolkit cannot read, such as BigTIFF) and when
    // the file was not read. A packet beyond the bounds (its text, with a JPEG's extended part,
    // measured as the toolkit read it) or one the toolkit cannot read (UnreadablePacket) is left
    // out: out becomes an empty packet, holdsNativeTags false, and beyondBounds (optional; else
    // cleared) says why, as words that follow "the XMP metadata".
    static bool ReadFile(const QString& path, XmpMetadata& out, bool* holdsNativeTags = nullptr,
        QString* beyondBounds = nullptr);
    // How UpdateFile changes the file. Safe: the file is rewritten beside itself and renamed
    // over, never left half-written. InPlace: changed where it lies, without a whole copy; only
    // for a file nobody else sees yet (a temporary that is discarded on failure). Both leave
    // the same bytes.
    enum class FileUpdate { Safe, InPlace };
    // Writes metadata into an existing file: through the format's smart handler (which also
    // updates the native tags it reconciles), else by packet scanning. False when nothing
    // could be written. writeFailure (optional): set to the system's reason when the file took
    // the metadata but writing it out failed (the disk full, a file-size limit), which may leave
    // an in-place update's file without its metadata; empty otherwise. The toolkit takes a write
    // that stops short as a failure without asking for the rest, so the system's reason is then
    // asked of the file's folder by reserving as much room as the rewrite needed.
    static bool UpdateFile(const QString& path, const XmpMetadata& metadata,
        FileUpdate update = FileUpdate::Safe, QString* writeFailure = nullptr);

private:
    explicit XmpMetadata(_Xmp* adopted);
    _Xmp* xmp = nullptr;
};
