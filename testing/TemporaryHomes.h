// Points the XDG homes and the product data folder of a whole test program at one temporary
// folder, so that preferences, user folders and installed files never touch the real ones.
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Register once per program, before any test runs (QSettings fixes its folders on first use):
//   const auto* homes = TemporaryHomes::Install();
// Sets XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME, XDG_RUNTIME_DIR (0700) and TOLVAN_SHARE_DIR, and the
// application identity (organisation "Quorvane", application "tolvan3") under which preferences are stored.
class TemporaryHomes : public testing::Environment {
public:
    static TemporaryHomes* Install();

    void SetUp() override;

    QString Root() const { return root.path(); }
    QString ConfigHome() const { return root.filePath(QStringLiteral("config")); }
    QString DataHome() const { return root.filePath(QStringLiteral("data")); }
    // The product data folder ("AppData"), created empty.
    QString ProductDataFolder() const { return root.filePath(QStringLiteral("share/Quorvane/Tolvan 3")); }
    // The preference file the application's QSettings write.
    QString PreferenceFile() const { return ConfigHome() + QStringLiteral("/Quorvane/tolvan3.conf"); }

private:
    QTemporaryDir root;
};

// The environment of a program a test starts, with its XDG homes, runtime folder and product
// folder ("share") inside root and the offscreen platform, without any display.
QProcessEnvironment ChildProgramEnvironment(const QString& root);
