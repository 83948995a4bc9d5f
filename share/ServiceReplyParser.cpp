// Reading the photo-sharing service's XML reply.
#include "share/ServiceReplyParser.h"

#include <QStringList>
#include <QXmlStreamReader>

namespace {

const QString kNotAnRspFile = QStringLiteral("The file is not an RSP file.");

// The reader stands at a requested element's start tag. Takes the requested attributes and then
// exactly one more token: its text when that token is character data. A child's start tag taken
// here is consumed, so it is never examined as a requested element itself.
void StoreElement(QXmlStreamReader& reader, const QString& attributeList, QtfResponse& response)
{
    QtfElement element;
    const QXmlStreamAttributes attributes = reader.attributes();
    // Empty parts are kept: "a,,b" asks for "a", "" and "b".
    for (const QString& name : attributeList.split(QLatin1Char(','))) {
        element.attrs.insert(name, attributes.value(name).toString());
    }
    const QString name = reader.name().toString();
    if (reader.readNext() == QXmlStreamReader::Characters)
        element.text = reader.text().toString();
    // QMultiMap puts the newest value of a key first, so later occurrences come first.
    response.insert(name, element);
}

void ReadSuccessfulReply(QXmlStreamReader& reader, const QtfElementRequest& request, QtfResponse& response)
{
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto requested = request.constFind(reader.name().toString());
        if (requested != request.cend())
            StoreElement(reader, requested.value(), response);
    }
}

void ReadFailedReply(QXmlStreamReader& reader, QtfError& error)
{
    while (reader.readNextStartElement()) {
        if (reader.name() == QLatin1String("err")) {
            const QXmlStreamAttributes attributes = reader.attributes();
            bool isNumber = false;
            const int code = attributes.value(QLatin1String("code")).toInt(&isNumber, 10);
            error.code = isNumber ? code : 0;
            error.message = attributes.value(QLatin1String("msg")).toString();
        }
        reader.skipCurrentElement();
    }
}

} // namespace

void ParseServiceReply(
    const QByteArray& body, const QtfElementRequest& request, QtfResponse& response, QtfError& error)
{
    response.clear();
    error = QtfError { QtfError::NoError, QStringLiteral("No Errors") };
    QXmlStreamReader reader(body);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (reader.name() != QLatin1String("rsp")) {
            reader.raiseError(kNotAnRspFile);
            break;
        }
        if (reader.attributes().value(QLatin1String("stat")) == QLatin1String("ok"))
            ReadSuccessfulReply(reader, request, response);
        else
            ReadFailedReply(reader, error);
    }
    if (reader.hasError()) {
        error.code = QtfError::MalformedReply;
        error.message = reader.errorString();
    }
}
