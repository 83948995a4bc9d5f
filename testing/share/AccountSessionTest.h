// Test fixture: an account session against the loopback fake service, with preferences in a
// folder of the test's own and secrets in memory.
#pragma once

#include "share/PhotoAccountSession.h"
#include "testing/share/EventWaiting.h"
#include "testing/share/FakeFlickrAccount.h"
#include "testing/share/FakePhotoService.h"
#include "testing/share/InMemorySecretStore.h"
#include "testing/share/TestCredentials.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// Points the application's settings at a temporary folder, starts the fake service and builds one
// session against it, leaving the secret store reachable for checks. Each test gets its own set of
// these objects.
class AccountSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(preferences.isValid());
        // Affects only QSettings objects created afterwards, so it comes before the clear() and
        // the session.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, preferences.path());
        QSettings().clear();
        ASSERT_TRUE(service.Start());
        // Built after Start(), because the endpoints carry the port chosen there.
        session = std::make_unique<PhotoAccountSession>(
            TestApiKey(), TestSharedSecret(), service.Endpoints(), secrets);
    }
    void TearDown() override
    {
        // The session goes first, while the service still runs to take whatever the loop delivers.
        session.reset();
        SpinEventLoop();
    }

    QTemporaryDir preferences;
    FakePhotoService service { TestApiKey(), TestSharedSecret() };
    FakeFlickrAccount account { service };
    std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
    std::unique_ptr<PhotoAccountSession> session;
};
