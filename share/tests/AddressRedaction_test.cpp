// Addresses in error texts are cut to scheme, host and path.
#include "share/AddressRedaction.h"
#include "testing/share/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

TEST(AddressRedaction, CutsEveryFormOfAnAddress)
{
    const QUrl request(QStringLiteral("https://api.service.test/services/rest/?text=a%20b%26c&api_sig=abc"));
    const struct {
        const char* text;
        const char* cut;
    } cases[] = {
        // Qt's own text shows the request in its decoded form, blanks included.
        { "Error transferring https://api.service.test/services/rest/?text=a b%26c&api_sig=abc - server "
          "replied: Gone",
            "Error transferring https://api.service.test/services/rest/ - server replied: Gone" },
        { "at https://api.service.test/services/rest/?text=a%20b%26c&api_sig=abc.",
            "at https://api.service.test/services/rest/." },
        { "see https://user:pw@other.test:81/p?q=1#f now", "see https://other.test:81/p now" },
        { "two http://a.test/x?y=1 and http://b.test/?z", "two http://a.test/x and http://b.test/" },
        { "Connection refused", "Connection refused" },
    };
    for (const auto& test : cases)
        EXPECT_EQ(CutAddressesToPath(QString::fromUtf8(test.text), request), QString::fromUtf8(test.cut))
            << test.text;
}

} // namespace
