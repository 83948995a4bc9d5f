// Keeping request addresses out of error texts: a GET address carries the token and the signature.
#pragma once

#include <QString>
#include <QUrl>

// The text with every address in it cut to scheme, host, port and path: no user information,
// query or fragment. The request's own address is recognised in each of Qt's text forms (the
// decoded form may hold blanks); any other "scheme://..." run up to the next blank is cut too.
QString CutAddressesToPath(const QString& text, const QUrl& requestUrl);
