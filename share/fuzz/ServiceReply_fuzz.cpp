// Fuzz target of the service reply reader: any bytes give a response and an error, and a body the
// reader refuses always says so with the malformed-reply code.
#include "share/ServiceReplyParser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), int(size));
    QtfElementRequest request;
    request.insert(QStringLiteral("photoset"), QStringLiteral("id,,title"));
    request.insert(QStringLiteral("photoid"), QString());
    request.insert(QStringLiteral("rsp"), QStringLiteral("stat"));
    QtfResponse response;
    QtfError error;
    ParseServiceReply(body, request, response, error);
    if (error.code == QtfError::MalformedReply && error.message.isEmpty())
        std::abort();
    for (auto it = response.cbegin(); it != response.cend(); ++it) {
        if (!request.contains(it.key()))
            std::abort();
    }
    return 0;
}
