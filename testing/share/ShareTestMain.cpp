// Entry point of the photo-sharing tests: an event loop's application object, the output watch
// across every test, and a final check that nothing forbidden was ever printed.
#include "testing/share/OutputWatch.h"
#include "testing/share/TestCredentials.h"

#include <QCoreApplication>
#include <QNetworkProxy>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

class NoLeakedSecrets : public ::testing::Environment {
public:
    void TearDown() override
    {
        const QStringList leaks = OutputWatch::Leaks();
        EXPECT_TRUE(leaks.isEmpty()) << leaks.join(QLatin1Char('\n')).toStdString();
    }
};

} // namespace

int main(int argc, char** argv)
{
    OutputWatch::Install();
    OutputWatch::Forbid(TestSharedSecret());
    OutputWatch::Forbid(TestToken());
    OutputWatch::Forbid(QStringLiteral("auth_token="));
    OutputWatch::Forbid(QStringLiteral("api_sig="));
    QCoreApplication application(argc, argv);
    // Whatever the environment says, the tests talk to 127.0.0.1 directly.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    ::testing::InitGoogleMock(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new NoLeakedSecrets);
    return RUN_ALL_TESTS();
}
