// Request signatures of the photo-sharing service.
#include "share/ServiceSignature.h"

#include <QCryptographicHash>
#include <QUrl>

QByteArray SignArguments(const QString& sharedSecret, const QtfArguments& arguments)
{
    // QMap keeps its keys in QString order, which compares UTF-16 code units.
    QString text = sharedSecret;
    for (auto it = arguments.cbegin(); it != arguments.cend(); ++it) {
        text += it.key();
        text += it.value();
    }
    // toLatin1 maps every code unit above U+00FF to '?', which is what the service hashes.
    return QCryptographicHash::hash(text.toLatin1(), QCryptographicHash::Md5).toHex();
}

QByteArray SignedQuery(const QtfArguments& arguments, const QByteArray& signature)
{
    QByteArray query;
    for (auto it = arguments.cbegin(); it != arguments.cend(); ++it) {
        query += QUrl::toPercentEncoding(it.key());
        query += '=';
        query += QUrl::toPercentEncoding(it.value());
        query += '&';
    }
    query += "api_sig=";
    query += signature;
    return query;
}
