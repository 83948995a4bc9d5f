// Value types of the photo-sharing client: calls, uploads, element requests, replies and errors.
#pragma once

#include <QMap>
#include <QMetaType>
#include <QMultiMap>
#include <QString>

// Argument map of a call or upload: argument name to value.
using QtfArguments = QMap<QString, QString>;

// One REST method call: the method name (such as "flickr.photosets.getList") and its arguments.
struct QtfCall {
    QString method;
    QtfArguments args;
};

// Which reply elements the caller wants back: element name to a comma-separated list of
// attribute names. An empty list asks for the element's text only.
using QtfElementRequest = QMap<QString, QString>;

// A photo to upload. An empty photoId uploads a new photo; otherwise it replaces that photo.
struct QtfUpload {
    QString file;
    QString photoId;
    QtfArguments args;
};

// One requested element of a reply: its text and the requested attributes (absent ones empty).
struct QtfElement {
    QString text;
    QMap<QString, QString> attrs;
};

// Every occurrence of a requested element, keyed by element name; for one name the
// occurrence met last in the document comes first.
using QtfResponse = QMultiMap<QString, QtfElement>;

// The outcome of a request: 0 "No Errors", 1001 a network or HTTP failure, 1002 a malformed
// reply, any other value the service's own error code with its message.
struct QtfError {
    enum : int { NoError = 0, NetworkError = 1001, MalformedReply = 1002 };

    int code = NoError;
    QString message;
};

Q_DECLARE_METATYPE(QtfResponse)
Q_DECLARE_METATYPE(QtfError)
