// Test fake of the photo-sharing service: a small HTTP/1.1 server on the loopback address.
#include "testing/share/FakePhotoService.h"

#include "testing/share/OutputWatch.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>

namespace {

// Accepts loopback connections, gathers each one's bytes until a whole HTTP request is there,
// decodes its arguments and answers it. Accept() gives every socket a buffer, Read() fills it and
// parses the request, and Answer() checks key and signature before it looks up the handler for the
// call. The request is then recorded and announced, and the reply is sent at once, later or not at
// all. Everything is driven by socket signals, so the event loop must run for anything to be
// answered.
QString DecodeFormText(QByteArray text)
{
    // As a web server reads a query or form: '+' is a blank, then percent-decoding, then UTF-8.
    text.replace('+', ' ');
    // Percent-decoding comes after the blanks so that an encoded plus survives: "a%2Bb+c" becomes
    // "a+b c".
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text));
}

// Splits before decoding, so an encoded "&" or "=" stays inside its value. Only the first "="
// separates: "k=x=y" gives k with "x=y", and a bare "k" gives k with an empty value.
QList<QPair<QString, QString>> DecodeItems(const QByteArray& text)
{
    QList<QPair<QString, QString>> items;
    if (text.isEmpty())
        return items;
    for (const QByteArray& item : text.split('&')) {
        const int equals = item.indexOf('=');
        if (equals < 0)
            items.append({ DecodeFormText(item), QString() });
        else
            items.append({ DecodeFormText(item.left(equals)), DecodeFormText(item.mid(equals + 1)) });
    }
    return items;
}

// Takes everything after "boundary=" to the end of the header, so the boundary has to be the last
// parameter and written without quotes to match the body.
QByteArray Boundary(const QByteArray& contentType)
{
    const int at = contentType.indexOf("boundary=");
    return at < 0 ? QByteArray() : contentType.mid(at + 9).trimmed();
}

// Walks from delimiter to delimiter and cuts out the part between. A body that doesn't open with
// the boundary yields no parts, and a last part without a closing delimiter is left out.
QList<FakeHttpRequest::Part> DecodeMultipart(const QByteArray& body, const QByteArray& boundary)
{
    QList<FakeHttpRequest::Part> parts;
    const QByteArray first = "--" + boundary + "\r\n";
    if (boundary.isEmpty() || !body.startsWith(first))
        return parts;
    // The line break before the dashes belongs to the delimiter, so it doesn't end up in the
    // part's data.
    const QByteArray delimiter = "\r\n--" + boundary;
    // The leading "; " keeps this pattern from matching inside "filename=".
    static const QRegularExpression name(QStringLiteral("; name=\"([^\"]*)\""));
    static const QRegularExpression fileName(QStringLiteral("; filename=\"([^\"]*)\""));
    int at = first.size();
    while (true) {
        const int end = body.indexOf(delimiter, at);
        if (end < 0)
            break;
        const QByteArray part = body.mid(at, end - at);
        const int headerEnd = part.indexOf("\r\n\r\n");
        FakeHttpRequest::Part decoded;
        const QString headers = QString::fromUtf8(part.left(headerEnd < 0 ? part.size() : headerEnd));
        decoded.name = name.match(headers).captured(1);
        const QRegularExpressionMatch file = fileName.match(headers);
        decoded.hasFileName = file.hasMatch();
        decoded.fileName = file.captured(1);
        for (const QString& line : headers.split(QStringLiteral("\r\n"))) {
            if (line.startsWith(QLatin1String("Content-Type:"), Qt::CaseInsensitive))
                decoded.contentType = line.mid(13).trimmed().toLatin1();
        }
        decoded.data = headerEnd < 0 ? QByteArray() : part.mid(headerEnd + 4);
        parts.append(decoded);
        at = end + delimiter.size();
        // Another part follows only after a line break; the closing delimiter is followed by "--"
        // and ends the loop.
        if (body.mid(at, 2) != "\r\n")
            break;
        at += 2;
    }
    return parts;
}

QByteArray StatusText(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

QByteArray ErrorReply(int code, const char* message)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"fail\">\n\t<err code=\""
        + QByteArray::number(code) + "\" msg=\"" + message + "\" />\n</rsp>\n";
}

} // namespace

QByteArray FakeHttpRequest::Header(const QByteArray& name) const
{
    for (const auto& header : headers) {
        if (header.first.toLower() == name.toLower())
            return header.second;
    }
    return QByteArray();
}

QString FakeHttpRequest::Item(const QString& name) const
{
    for (const auto& item : items) {
        if (item.first == name)
            return item.second;
    }
    return QString();
}

bool FakeHttpRequest::HasItem(const QString& name) const
{
    for (const auto& item : items) {
        if (item.first == name)
            return true;
    }
    return false;
}

QStringList FakeHttpRequest::ItemNames() const
{
    QStringList names;
    for (const auto& item : items)
        names << item.first;
    return names;
}

// Gives the key under which handlers are stored. Uploads carry no "method" item, so they are told
// apart by path.
QString FakeHttpRequest::Call() const
{
    if (path == "/services/upload/")
        return QStringLiteral("upload");
    if (path == "/services/replace/")
        return QStringLiteral("replace");
    return Item(QStringLiteral("method"));
}

FakePhotoService::FakePhotoService(const QString& apiKey, const QString& sharedSecret, QObject* parent)
    : QObject(parent)
    , apiKey(apiKey)
    , sharedSecret(sharedSecret)
{
    connect(&server, &QTcpServer::newConnection, this, &FakePhotoService::Accept);
}

FakePhotoService::~FakePhotoService()
{
    server.close();
    // keys() returns a copy. The sockets are disconnected from this object first, because abort()
    // emits disconnected and its handler would change buffers and schedule a second deletion.
    for (QTcpSocket* socket : buffers.keys()) {
        socket->disconnect(this);
        socket->abort();
        delete socket;
    }
}

bool FakePhotoService::Start()
{
    return server.listen(QHostAddress::LocalHost, 0);
}

// Zero until Start() has succeeded, so endpoints must be taken after it.
quint16 FakePhotoService::Port() const
{
    return server.serverPort();
}

QUrl FakePhotoService::Endpoint() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(Port()));
}

PhotoServiceEndpoints FakePhotoService::Endpoints(const QString& uploadHost) const
{
    PhotoServiceEndpoints endpoints;
    endpoints.rest = Endpoint();
    endpoints.authorization = Endpoint();
    endpoints.upload = Endpoint();
    endpoints.uploadHost = uploadHost;
    return endpoints;
}

// Replaces any handler set earlier for the same call, and keeps its own copy of the reply.
void FakePhotoService::SetReply(const QString& call, const FakeHttpReply& reply)
{
    handlers.insert(call, [reply](const FakeHttpRequest&) { return reply; });
}

void FakePhotoService::SetHandler(const QString& call, Handler handler)
{
    handlers.insert(call, std::move(handler));
}

QStringList FakePhotoService::Signatures() const
{
    QStringList signatures;
    for (const FakeHttpRequest& request : received)
        signatures << request.apiSig;
    return signatures;
}

// Lets the system pick a free port, then releases it; returns 0 if listening fails.
quint16 FakePhotoService::ClosedLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

void FakePhotoService::Accept()
{
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket* socket = server.nextPendingConnection()) {
        // Owned here rather than by the server, so that the destructor can close held requests.
        socket->setParent(nullptr);
        buffers.insert(socket, QByteArray());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Read(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            buffers.remove(socket);
            // Deleted later because the socket is still emitting this signal.
            socket->deleteLater();
        });
    }
}

// Runs on each arrival of data and returns early until the request is complete, so a request split
// over several packets is parsed once, from the gathered buffer.
void FakePhotoService::Read(QTcpSocket* socket)
{
    QByteArray& buffer = buffers[socket];
    buffer += socket->readAll();
    const int headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    FakeHttpRequest request;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    const QByteArray target = requestLine.value(1);
    const int question = target.indexOf('?');
    request.path = question < 0 ? target : target.left(question);
    request.rawQuery = question < 0 ? QByteArray() : target.mid(question + 1);
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const int colon = line.indexOf(':');
        if (colon > 0)
            request.headers.append({ line.left(colon).trimmed(), line.mid(colon + 1).trimmed() });
    }
    // A missing length reads as 0, so a GET is complete at the blank line. With the header ending
    // at offset 100 and a length of 20, 124 bytes are needed.
    const int length = request.Header("Content-Length").toInt();
    if (buffer.size() < headerEnd + 4 + length)
        return;
    request.body = buffer.mid(headerEnd + 4, length);
    // One request per connection: bytes beyond the body are dropped, and the reply closes the
    // connection.
    buffer.clear();

    const QByteArray contentType = request.Header("Content-Type");
    if (contentType.startsWith("multipart/form-data")) {
        request.parts = DecodeMultipart(request.body, Boundary(contentType));
        for (const FakeHttpRequest::Part& part : request.parts) {
            // File parts stay out of the items and so out of the signature check.
            if (!part.hasFileName)
                request.items.append({ part.name, QString::fromUtf8(part.data) });
        }
    } else if (request.method == "POST") {
        request.items = DecodeItems(request.body);
    } else {
        request.items = DecodeItems(request.rawQuery);
    }

    // Answer() also fills in the signature fields, so it has to run before the request is copied
    // into the record.
    const FakeHttpReply reply = Answer(request);
    received.append(request);
    // Emitted before the reply is written: a listener finds the request recorded while the client
    // is still waiting.
    emit requestReceived();
    if (reply.held)
        return;
    QByteArray response
        = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + StatusText(reply.status) + "\r\n";
    response += "Content-Type: text/xml; charset=utf-8\r\n";
    response += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    response += "Connection: close\r\n\r\n";
    response += reply.body;
    // Holds copies of the socket pointer and response, since it may run after Read() has returned.
    // disconnectFromHost() sends the pending bytes before closing.
    const auto send = [socket, response] {
        socket->write(response);
        socket->disconnectFromHost();
    };
    if (reply.delayMilliseconds > 0)
        // Bound to the socket: a connection closed meanwhile gets nothing.
        QTimer::singleShot(reply.delayMilliseconds, socket, send);
    else
        send();
}

FakeHttpReply FakePhotoService::Answer(FakeHttpRequest& request)
{
    // The service's own check: the secret, then every other item by name, hashed as Latin-1.
    QMap<QString, QString> signedItems;
    // The map sorts by name: with secret "S", items b=2 and a=1 give the text "Sa1b2". If a name
    // is repeated, its last value counts.
    for (const auto& item : request.items) {
        if (item.first == QLatin1String("api_sig"))
            request.apiSig = item.second;
        else
            signedItems.insert(item.first, item.second);
    }
    QString text = sharedSecret;
    for (auto it = signedItems.cbegin(); it != signedItems.cend(); ++it)
        text += it.key() + it.value();
    const QByteArray expected = QCryptographicHash::hash(text.toLatin1(), QCryptographicHash::Md5).toHex();
    // The comparison is against lower-case hex digits; a missing signature is an empty string and
    // never matches.
    request.signatureValid = request.apiSig.toLatin1() == expected;
    // A signature must never show up in any output of the program.
    OutputWatch::Forbid(request.apiSig);

    FakeHttpReply reply;
    // The key is checked first, so a request with both wrong gets error 100. Both errors still go
    // out with HTTP status 200, and only the XML tells of the failure.
    if (request.Item(QStringLiteral("api_key")) != apiKey) {
        reply.body = ErrorReply(100, "Invalid API Key (Key not found)");
        return reply;
    }
    if (!request.signatureValid) {
        reply.body = ErrorReply(96, "Invalid signature");
        return reply;
    }
    const auto handler = handlers.constFind(request.Call());
    return handler != handlers.cend() ? (*handler)(request) : reply;
}
