// Request signatures of the photo-sharing service ("api_sig").
#pragma once

#include "share/QtfTypes.h"

#include <QByteArray>
#include <QString>

// The MD5 digest, as 32 lower-case hexadecimal digits, of the shared secret followed by every
// argument's name and value in ascending name order (UTF-16 code units, case-sensitive), with
// no separators and no encoding. The text is hashed as Latin-1 bytes: a UTF-16 code unit outside
// Latin-1 becomes "?". The service recomputes exactly these bytes.
QByteArray SignArguments(const QString& sharedSecret, const QtfArguments& arguments);

// The fully percent-encoded query text of the arguments in ascending name order, followed by
// "api_sig" as the last item: "a=1&b=2&api_sig=...". Names and values are UTF-8 with every byte
// outside the unreserved set (letters, digits, "-", ".", "_", "~") percent-encoded.
QByteArray SignedQuery(const QtfArguments& arguments, const QByteArray& signature);
