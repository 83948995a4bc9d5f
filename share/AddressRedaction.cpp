// Keeping request addresses out of error texts.
#include "share/AddressRedaction.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace {

QString CutToPath(const QUrl& url)
{
    return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)
        .toString(QUrl::FullyEncoded);
}

} // namespace

QString CutAddressesToPath(const QString& text, const QUrl& requestUrl)
{
    QString result = text;
    if (!requestUrl.isEmpty()) {
        QStringList forms = { requestUrl.toString(), requestUrl.toString(QUrl::FullyEncoded),
            requestUrl.toDisplayString(), QString::fromLatin1(requestUrl.toEncoded()) };
        // Longest first, so that a form which is the start of another cannot leave a tail behind.
        std::sort(forms.begin(), forms.end(),
            [](const QString& a, const QString& b) { return a.size() > b.size(); });
        const QString cut = CutToPath(requestUrl);
        for (const QString& form : forms) {
            if (!form.isEmpty())
                result.replace(form, cut);
        }
    }
    static const QRegularExpression address(QStringLiteral("[A-Za-z][A-Za-z0-9+.-]*://\\S+"));
    QString cutText;
    int copied = 0;
    QRegularExpressionMatchIterator matches = address.globalMatch(result);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        cutText += result.midRef(copied, match.capturedStart() - copied);
        const QUrl found(match.captured(), QUrl::TolerantMode);
        // A run that does not parse cannot be cut reliably, so all of it is replaced.
        cutText += found.isValid() ? CutToPath(found) : QStringLiteral("<address>");
        copied = match.capturedEnd();
    }
    cutText += result.midRef(copied);
    return cutText;
}
