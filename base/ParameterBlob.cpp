// Writer and reader of the parameter blob.
#include "base/ParameterBlob.h"

#include "base/ParameterBlobRecords.h"

#include <QByteArray>

// Turns a parameter map into blob records and back, leaving the byte layout to the shared record
// functions. Encoding picks the record type from the exact type a QVariant holds; decoding starts
// from the default image parameters and lets a visitor overwrite them record by record. The walk
// does the checking, so the visitor inserts what it receives without tests of its own.
ParameterBlob EncodeParameterMap(const FilterParameters& parameters)
{
    ParameterBlob blob;
    // Only a starting capacity that spares early reallocations; a larger map still grows the
    // vector.
    blob.reserve(4096);
    for (auto it = parameters.constBegin(); it != parameters.constEnd(); ++it) {
        const QVariant& value = it.value();
        switch (value.userType()) {
        case QMetaType::QString: {
            // Kept in a local because the string view below points into its bytes until they are
            // copied into the blob.
            const QByteArray text = value.toString().toUtf8();
            // A text too long for the record's int32 length is left out.
            AppendParameterBlobString(
                blob, it.key(), std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
            break;
        }
        case QMetaType::Double:
            AppendParameterBlobDouble(blob, it.key(), value.toDouble());
            break;
        case QMetaType::Int:
            AppendParameterBlobInteger(blob, it.key(), value.toInt());
            break;
        case QMetaType::Bool:
            AppendParameterBlobBoolean(blob, it.key(), value.toBool());
            break;
        default:
            break; // nested maps, lists, 64-bit integers, floats...: not part of the format
        }
    }
    return blob;
}

FilterParameters DecodeParameterMap(const ParameterBlob& blob)
{
    return DecodeParameterMap(blob.data(), blob.size());
}

FilterParameters DecodeParameterMap(const std::uint8_t* data, std::size_t size)
{
    FilterParameters parameters = MakeDefaultImageParameters();
    WalkParameterBlob(data, size, [&parameters](const ParameterBlobRecord& record) {
        switch (record.type) {
        case ParameterBlobType::String:
            // fromUtf8 makes its own copy, which is needed because record.text is valid only
            // during this visit.
            parameters.insert(
                record.key, QString::fromUtf8(record.text.data(), static_cast<int>(record.text.size())));
            break;
        case ParameterBlobType::Double:
            parameters.insert(record.key, record.number);
            break;
        case ParameterBlobType::Integer:
            parameters.insert(record.key, static_cast<int>(record.integer));
            break;
        case ParameterBlobType::Boolean:
            parameters.insert(record.key, record.flag);
            break;
        }
    });
    return parameters;
}
