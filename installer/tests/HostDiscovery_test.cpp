// Host models from "Paths" files, their versions, order and folders, and the discovery of the hosts step.
#include "installer/ApertureHostModel.h"
#include "installer/FireworksHostModel.h"
#include "installer/HostsModel.h"
#include "installer/LightRoomHostModel.h"
#include "installer/PathsFile.h"
#include "installer/PhotoshopHostModel.h"
#include "installer/UnknownHostModel.h"
#include "installer/tests/support/InstallerSandbox.h"
#include "installer/tests/support/QtPrinters.h"

#include <QDir>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Tests write "Paths" files into the sandbox and then build a HostsModel, which does its discovery
// while it is constructed. The model is given only a sleeper, so the sandbox must exist first for
// its folders to be the ones searched. Anything that changes on disk afterwards is checked with a
// newly built model.
class HostDiscovery : public testing::Test {
protected:
    InstallerSandbox sandbox;
    std::vector<int> sleeps;
    // Records the length of each pause instead of waiting, so retries take no time and can be
    // counted. It captures the fixture, so a model using it must not outlive the test.
    Sleeper sleeper = [this](int milliseconds) { sleeps.push_back(milliseconds); };

    QString Preferences() const { return sandbox.configuration().userPreferencesFolder; }
    QString AdobeSupport() const { return sandbox.configuration().userSupportFolder + "/Adobe"; }
    QString SharedFolder() const { return sandbox.onTarget("/usr/local/share/Adobe/Plug-Ins/CC"); }

    // An installed host: its application folder holds "<name>.app".
    QString AppFolder(const QString& hostName, bool withApplication = true)
    {
        // Without the application the folder still exists, which separates "folder missing" from
        // "folder without an .app".
        const QString folder = sandbox.path("Applications/" + hostName);
        QDir().mkpath(withApplication ? folder + "/" + hostName + ".app" : folder);
        return folder;
    }

    std::shared_ptr<PhotoshopHostModel> Found(const HostsModel& model, const QString& name) const
    {
        // Searches all retained hosts, installed or not. The result is null both when the name is
        // absent and when the host is not a Photoshop model.
        for (const auto& host : model.hostsArray()) {
            if (host->hostName() == name)
                return std::dynamic_pointer_cast<PhotoshopHostModel>(host);
        }
        return nullptr;
    }

    QStringList FoundNames(const HostsModel& model) const
    {
        // Unlike Found, this sees only installed hosts, in the order the user would see them.
        QStringList names;
        for (const auto& host : model.foundHosts())
            names << host->hostName();
        return names;
    }
};

TEST_F(HostDiscovery, PathsFilesGiveVersionsOrderAndFolders)
{
    // A retained host stays in the model's array; one that is not retained is dropped altogether,
    // though its file is valid. FromFile means the plug-in folder named in the "Paths" file is
    // used, Shared that it is overridden by the common folder.
    struct Case {
        QString name;
        bool retained;
        quint32 version;
        quint32 minor;
        int sortOrder;
        bool scripts;
        bool panels;
        enum { FromFile, Shared } plugIns;
    };
    // The expected orders equal 1000 minus the version for Photoshop and 3000 minus it for
    // Elements: CS6 gives 994, CC 2018 gives -1018 and Elements 11 gives 2989, so a smaller number
    // means a newer host. CC without a year counts as 7. The minor version does not enter, so 2015
    // and 2015.5 tie at -1015, but it does decide the plug-in folder: 2015 keeps its own, 2015.5
    // takes the shared one.
    const Case cases[] = {
        { "Adobe Photoshop CS6", true, 6, 0, 994, true, true, Case::FromFile },
        { "Adobe Photoshop CS5", false, 5, 0, 995, true, true, Case::FromFile },
        { "Adobe Photoshop CC", true, 7, 0, 993, true, true, Case::FromFile },
        { "Adobe Photoshop CC 2015", true, 2015, 0, -1015, true, true, Case::FromFile },
        { "Adobe Photoshop CC 2015.5", true, 2015, 5, -1015, true, true, Case::Shared },
        { "Adobe Photoshop CC 2018", true, 2018, 0, -1018, true, true, Case::Shared },
        { "Adobe Photoshop Elements 11", true, 11, 0, 2989, false, true, Case::FromFile },
        { "Adobe Photoshop Elements 8", false, 8, 0, 2992, false, true, Case::FromFile },
    };
    // Every host gets a plug-in folder of its own in its file, even those expected to use the
    // shared one, so the check below can tell which of the two was taken.
    for (const Case& host : cases)
        InstallerSandbox::WritePathsFile(
            Preferences(), host.name, AppFolder(host.name), sandbox.path("PlugIns/" + host.name));
    // Not an "Adobe" file name: ignored.
    InstallerSandbox::WritePathsFile(
        Preferences(), "Photoshop", AppFolder("Photoshop"), sandbox.path("PlugIns/x"));

    // All files must be written before this line, as the folders are read here.
    const HostsModel model(sleeper);
    for (const Case& expected : cases) {
        SCOPED_TRACE(expected.name.toStdString());
        const auto host = Found(model, expected.name);
        // For a dropped host, null is the right result, and the remaining checks are skipped.
        ASSERT_EQ(host != nullptr, expected.retained);
        if (!host)
            continue;
        EXPECT_EQ(host->version(), expected.version);
        EXPECT_EQ(host->minorVersion(), expected.minor);
        EXPECT_EQ(host->displaySortOrder(), expected.sortOrder);
        EXPECT_EQ(host->shouldInstallScripts(), expected.scripts);
        EXPECT_EQ(host->shouldInstallPanels(), expected.panels);
        EXPECT_TRUE(host->hostIsInstalled());
        EXPECT_TRUE(host->hostIsSelected());
        EXPECT_EQ(host->appPath(), sandbox.path("Applications/" + expected.name));
        EXPECT_EQ(host->plugInPath(),
            expected.plugIns == Case::Shared ? SharedFolder() : sandbox.path("PlugIns/" + expected.name));
        EXPECT_EQ(host->scriptsPath(), host->appPath() + "/Presets/Scripts");
        EXPECT_EQ(host->panelsPath(), host->plugInPath() + "/Panels");
    }
    EXPECT_FALSE(Found(model, "Photoshop"));
    // Newest first, Elements after Photoshop, Lightroom (not installed here) never listed.
    EXPECT_EQ(FoundNames(model),
        (QStringList { "Adobe Photoshop CC 2018", "Adobe Photoshop CC 2015", "Adobe Photoshop CC 2015.5",
            "Adobe Photoshop CC", "Adobe Photoshop CS6", "Adobe Photoshop Elements 11" }));
    // Pauses come only after a failed read, and each of these files could be read at the first
    // attempt.
    EXPECT_TRUE(sleeps.empty());
}

TEST_F(HostDiscovery, FileContentsDecideTheFoldersAndWhetherTheHostIsInstalled)
{
    // Without a NUL the whole file is the application folder; the plug-ins go into its "Plug-Ins".
    const QString cs6 = AppFolder("Adobe Photoshop CS6");
    InstallerSandbox::WriteFile(Preferences() + "/Adobe Photoshop CS6 Paths", cs6.toUtf8());
    // Without a NUL, a year-numbered host still takes the shared folder.
    const QString cc2018 = AppFolder("Adobe Photoshop CC 2018");
    InstallerSandbox::WriteFile(Preferences() + "/Adobe Photoshop CC 2018 Paths", cc2018.toUtf8());
    // No ".app" in the application folder: not installed, not listed.
    InstallerSandbox::WritePathsFile(
        Preferences(), "Adobe Photoshop CC", AppFolder("Adobe Photoshop CC", false));
    // Folders that are relative or climb out are not used.
    InstallerSandbox::WritePathsFile(
        Preferences(), "Adobe Photoshop CC 2014", "Applications/Adobe Photoshop CC 2014");
    // The application folder is good here, but the plug-in folder climbs two levels from PlugIns:
    // the first ".." reaches the sandbox root and the second leaves it. That alone makes the host
    // count as not installed.
    InstallerSandbox::WritePathsFile(Preferences(), "Adobe Photoshop CC 2015",
        AppFolder("Adobe Photoshop CC 2015"), sandbox.root() + "/PlugIns/../../elsewhere");
    // Shorter than 8 bytes.
    InstallerSandbox::WriteFile(Preferences() + "/Adobe Photoshop CC 2017 Paths", QByteArray("/a\0/b", 5));

    // The messages are written while the model is built, so the capture surrounds only the
    // constructor.
    testing::internal::CaptureStderr();
    const HostsModel model(sleeper);
    const std::string log = testing::internal::GetCapturedStderr();

    EXPECT_EQ(Found(model, "Adobe Photoshop CS6")->plugInPath(), cs6 + "/Plug-Ins");
    EXPECT_EQ(Found(model, "Adobe Photoshop CC 2018")->plugInPath(), SharedFolder());
    // A rejected file still leaves a host in the array, named after the file. It is only marked as
    // not installed, which keeps it out of foundHosts.
    for (const char* name : { "Adobe Photoshop CC", "Adobe Photoshop CC 2014", "Adobe Photoshop CC 2015",
             "Adobe Photoshop CC 2017" }) {
        ASSERT_TRUE(Found(model, name)) << name;
        EXPECT_FALSE(Found(model, name)->hostIsInstalled()) << name;
    }
    EXPECT_EQ(FoundNames(model), (QStringList { "Adobe Photoshop CC 2018", "Adobe Photoshop CS6" }));
    // The array above is built with an explicit length of 5 because it contains a NUL, which would
    // otherwise end the string. It holds two absolute folders, but 5 bytes are below the minimum
    // of 8.
    EXPECT_NE(log.find("Could not parse paths file: too short: "), std::string::npos);
    EXPECT_NE(log.find("Found path file " + Preferences().toStdString() + "/Adobe Photoshop CS6 Paths"),
        std::string::npos);
}

TEST_F(HostDiscovery, AnUnreadableFileIsTriedFourTimes)
{
    // A folder where the file should be cannot be read, whoever runs the test.
    QDir().mkpath(Preferences() + "/Adobe Photoshop CS6 Paths");
    testing::internal::CaptureStderr();
    const HostsModel unreadable(sleeper);
    const QString log = QString::fromStdString(testing::internal::GetCapturedStderr());
    EXPECT_EQ(log.count("Could not open paths file: "), 4);
    // Four attempts have three pauses between them; there is none after the last.
    EXPECT_EQ(sleeps, (std::vector<int> { 500, 500, 500 }));
    // Giving up on the file does not remove the host, just as with a file that cannot be parsed.
    ASSERT_TRUE(Found(unreadable, "Adobe Photoshop CS6"));
    EXPECT_FALSE(Found(unreadable, "Adobe Photoshop CS6")->hostIsInstalled());

    // A file that becomes readable during the pauses is read on the next attempt.
    sleeps.clear();
    const QString appFolder = AppFolder("Adobe Photoshop CS6");
    // Changes the disk during the second pause. Attempts one and two fail, the folder is then
    // replaced by a real file, and attempt three succeeds, which makes two pauses in all. The
    // count relies on sleeps having been cleared, since the first half left three entries. The
    // folder has to go first because it occupies the file's name.
    Sleeper fixing = [&](int milliseconds) {
        sleeps.push_back(milliseconds);
        if (sleeps.size() == 2) {
            QDir(Preferences() + "/Adobe Photoshop CS6 Paths").removeRecursively();
            InstallerSandbox::WritePathsFile(Preferences(), "Adobe Photoshop CS6", appFolder);
        }
    };
    testing::internal::CaptureStderr();
    const HostsModel recovered(fixing);
    // The text is thrown away; the capture only keeps the expected error messages out of the test
    // output.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(sleeps.size(), 2u);
    EXPECT_TRUE(Found(recovered, "Adobe Photoshop CS6")->hostIsInstalled());
}

TEST_F(HostDiscovery, BothFoldersAreListedSupportFirstAndLightroomNeedsItsPresetFolder)
{
    // Both files name the same host and application folder and differ only in the plug-in folder,
    // which therefore shows which file each entry came from. The two entries are not merged.
    const QString folder = AppFolder("Adobe Photoshop CS6");
    InstallerSandbox::WritePathsFile(
        AdobeSupport(), "Adobe Photoshop CS6", folder, sandbox.path("PlugIns/support"));
    InstallerSandbox::WritePathsFile(
        Preferences(), "Adobe Photoshop CS6", folder, sandbox.path("PlugIns/preferences"));

    const HostsModel withoutPresets(sleeper);
    const HostList found = withoutPresets.foundHosts();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0]->plugInPath(), sandbox.path("PlugIns/support"));
    EXPECT_EQ(found[1]->plugInPath(), sandbox.path("PlugIns/preferences"));
    // Lightroom is always in the list, and shown only when installed.
    EXPECT_EQ(withoutPresets.hostsArray().back()->hostName(), "Adobe Lightroom");

    // This folder alone makes Lightroom count as installed; no "Paths" file or application is
    // involved. The second model is needed to see it.
    QDir().mkpath(sandbox.path("home/.local/share/Adobe/Lightroom/External Editor Presets"));
    const HostsModel withPresets(sleeper);
    EXPECT_EQ(FoundNames(withPresets).last(), "Adobe Lightroom");
    // 5000 lies above all Photoshop and Elements orders, so Lightroom follows them.
    EXPECT_EQ(withPresets.foundHosts().back()->displaySortOrder(), 5000);
}

TEST_F(HostDiscovery, NothingFoundGivesAnEmptyListAndCustomHostsSortLast)
{
    HostsModel model(sleeper);
    // The list of found hosts is empty although the array is not: it holds the Lightroom entry,
    // which is not installed here.
    EXPECT_TRUE(model.foundHosts().empty());
    EXPECT_TRUE(model.scriptsOrPanelsHosts().empty());
    auto custom = std::make_shared<UnknownHostModel>("/somewhere");
    model.addHostAtRuntime(custom);
    ASSERT_EQ(model.foundHosts().size(), 1u);
    // Compares pointers, so the model must hand back the very object it was given and not a copy.
    // Callers can go on changing the host through their own pointer.
    EXPECT_EQ(model.foundHosts()[0], custom);
    EXPECT_EQ(custom->hostName(), "Custom Folder");
    // Above Lightroom's 5000, which puts custom folders at the end of the list.
    EXPECT_EQ(custom->displaySortOrder(), 6000);
    EXPECT_TRUE(custom->shouldInstallPlugIns());
    EXPECT_FALSE(custom->shouldInstallScripts());
    // A custom host starts out unselected, so adding it to the model is not enough to have it
    // installed to.
    EXPECT_FALSE(custom->hostIsSelected());
}

TEST(HostVersion, DisplayNames)
{
    // Expected version and minor version for each name. A fraction counts only after a year, so
    // CS5.1 gives 5 and 0. "CC 201" has too few digits for a year and falls back to 7, the version
    // of plain CC. A dot with nothing after it gives minor 0, and a name without a usable CS, CC
    // or Elements number gives version 0.
    const std::tuple<const char*, quint32, quint32> cases[] = {
        { "Adobe Photoshop CS5.1", 5, 0 },
        { "Adobe Photoshop CS", 0, 0 },
        { "Adobe Photoshop CC 201", 7, 0 },
        { "Adobe Photoshop CC 2015.5", 2015, 5 },
        { "Adobe Photoshop CC 2015.", 2015, 0 },
        { "Adobe Photoshop Elements 11", 11, 0 },
        { "Adobe Photoshop Elements", 0, 0 },
        { "Adobe Photoshop 7", 0, 0 },
    };
    for (const auto& [name, version, minor] : cases) {
        EXPECT_EQ(HostVersionFromDisplayName(name), version) << name;
        EXPECT_EQ(HostMinorVersionFromDisplayName(name), minor) << name;
    }
}

TEST(HostModels, FireworksTakesThePlugInsFolderOfItsApplicationFolder)
{
    // Never passed on, but it must be alive: the models look below its target root for their fixed
    // folders.
    InstallerSandbox sandbox;
    const FireworksHostModel missing("Adobe Fireworks CS6");
    EXPECT_FALSE(missing.hostIsInstalled());
    // Creates the application folder and its "Plug-Ins" in one go. The first model was built
    // before this, so the pair shows both outcomes for the same name.
    QDir().mkpath(sandbox.onTarget("/usr/local/lib/Adobe Fireworks CS6/Plug-Ins"));
    const FireworksHostModel fireworks("Adobe Fireworks CS6");
    EXPECT_TRUE(fireworks.hostIsInstalled());
    EXPECT_EQ(fireworks.plugInPath(), sandbox.onTarget("/usr/local/lib/Adobe Fireworks CS6/Plug-Ins"));
    EXPECT_FALSE(fireworks.shouldInstallScripts());
    EXPECT_FALSE(fireworks.shouldInstallPanels());
    EXPECT_TRUE(fireworks.hostIsSelected());
}

TEST(HostModels, ApertureHasAFixedApplicationFolderAndNoPlugInFolder)
{
    InstallerSandbox sandbox;
    EXPECT_FALSE(ApertureHostModel().hostIsInstalled());
    QDir().mkpath(sandbox.onTarget("/usr/local/lib/Aperture"));
    const ApertureHostModel aperture;
    EXPECT_TRUE(aperture.hostIsInstalled());
    EXPECT_EQ(aperture.appPath(), sandbox.onTarget("/usr/local/lib/Aperture"));
    // An installed host can thus have an empty plug-in path, and code that copies plug-ins has to
    // allow for it.
    EXPECT_TRUE(aperture.plugInPath().isEmpty());
    EXPECT_EQ(aperture.displaySortOrder(), 5000);
}

TEST(HostModels, LightroomPresetTextIsALuaTable)
{
    InstallerSandbox sandbox;
    const QString first = LightRoomHostModel::templateFileTextWithAppName("TolvanApp.app");
    const QString second = LightRoomHostModel::templateFileTextWithAppName("Tolvan \"3\".app");
    // Matches an upper-case UUID without braces: 32 hexadecimal digits and 4 dashes make 36
    // characters.
    const QRegularExpression id(QStringLiteral("\\tid = \"([0-9A-F-]{36})\",\\n"));
    ASSERT_TRUE(id.match(first).hasMatch()) << first.toStdString();
    // Each generated preset carries its own id, so two texts must differ here even where the rest
    // is the same.
    EXPECT_NE(id.match(first).captured(1), id.match(second).captured(1));
    EXPECT_TRUE(first.startsWith("s = {\n"));
    EXPECT_TRUE(first.endsWith("}\n"));
    // The tabs are part of the check: one for entries of the outer table, two for those of the
    // table nested in it.
    for (const char* line : { "\tinternalName = \"Tolvan 3\",\n", "\ttitle = \"Tolvan 3\",\n",
             "\ttype = \"ExternalEditor\",\n", "\t\teditorFormat = \"TIFF_None_16_ProPhotoRGB\",\n",
             "\t\teditorResolution = 240,\n", "\tversion = 0,\n" })
        EXPECT_TRUE(first.contains(line)) << line;
    EXPECT_TRUE(first.contains(
        "\t\teditorApplication = \"" + sandbox.onTarget("/usr/local/lib/TolvanApp.app") + "\",\n"));
    // Quotes in the application name must be escaped, or they would end the Lua string early. In
    // the file the name reads Tolvan \"3\".app.
    EXPECT_TRUE(second.contains("Tolvan \\\"3\\\".app\",\n"));
}

} // namespace
