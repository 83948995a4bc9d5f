// Made-up credentials of the photo-sharing tests; the fake service is started with the same ones.
#pragma once

#include <QString>

inline QString TestApiKey()
{
    return QStringLiteral("00112233445566778899aabbccddeeff");
}
inline QString TestSharedSecret()
{
    return QStringLiteral("0123456789abcdef");
}
inline QString TestToken()
{
    return QStringLiteral("72157-test-token");
}
