// Host discovery and the host step's texts.
#include "installer/HostsModel.h"

#include "base/ConsoleWriter.h"
#include "installer/BundleUserDefaults.h"
#include "installer/InstallerConfiguration.h"
#include "installer/InstallerStrings.h"
#include "installer/LightRoomHostModel.h"
#include "installer/PhotoshopHostModel.h"

#include <QDir>

#include <algorithm>

using InstallerStrings::Localized;

namespace {

// Full paths of the entries of folder whose names hold both "Paths" and "Adobe".
QStringList PathsFilesIn(const QString& folder)
{
    QStringList paths;
    // Hidden entries count too, and sorting by name makes the order of discovery repeatable. A
    // folder that does not exist gives an empty list.
    const QStringList names = QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        // The match is case-sensitive and ignores word order: "Adobe Photoshop Paths" passes,
        // "adobe paths" does not.
        if (name.contains(QStringLiteral("Paths")) && name.contains(QStringLiteral("Adobe")))
            paths << QDir::cleanPath(folder + QLatin1Char('/') + name);
    }
    return paths;
}

} // namespace

HostsModel::HostsModel(const Sleeper& sleeper, QObject* parent)
    : StepModel(parent)
    , mainLabel(Localized(QStringLiteral("select_host")))
    , stepIndicatorLabel(Localized(QStringLiteral("host_selection")))
    , informative(Localized(QStringLiteral("select_host_instructions"))
                      .arg(InstallerStrings::ProductName(), InstallerStrings::ProductName()))
    , browseButtonText(Localized(QStringLiteral("custom_install_browse_button")))
    , pathLabelText(Localized(QStringLiteral("custom_install_label_path")))
    , customButtonText(Localized(QStringLiteral("custom_install_button")))
    , checkBoxText(Localized(QStringLiteral("custom_install_panels_checkbox")))
    , hostsExplanationText(Localized(QStringLiteral("custom_install_host_label")))
{
    // Discovery runs once, during construction, so a path file that appears later goes unnoticed;
    // after this the list grows only through addHostAtRuntime().
    discoverHosts(sleeper);
}

void HostsModel::discoverHosts(const Sleeper& sleeper)
{
    const InstallerConfiguration& configuration = InstallerConfiguration::current();
    // Read as the older installers did; nothing depends on it.
    BundleUserDefaults(QString::fromLatin1(InstallerStrings::kIdentifier))
        .stringForKey(QStringLiteral("customPath64"));

    // Matches from the support folder come first, and foundHosts() keeps that order among hosts of
    // equal rank.
    const QStringList files = PathsFilesIn(configuration.userSupportFolder + QStringLiteral("/Adobe"))
        + PathsFilesIn(configuration.userPreferencesFolder);
    for (const QString& file : files) {
        QV_WriteToConsole(QStringLiteral("Found path file %1").arg(file));
        std::shared_ptr<PhotoshopHostModel> host = PhotoshopHostModel::initWithPathsFilePath(file, sleeper);
        // The lowest version depends on the edition: version 8 is dropped for Elements but kept
        // for the full program, whose limit is 6.
        const bool retained = host->isElements() ? host->version() >= 9 : host->version() >= 6;
        if (retained)
            hosts.push_back(host);
    }
    // Added whether or not it is installed; foundHosts() leaves it out when it is not.
    hosts.push_back(std::make_shared<LightRoomHostModel>(QStringLiteral("Adobe Lightroom")));
}

HostList HostsModel::foundHosts() const
{
    HostList found;
    // The filter runs on each call and copies only the shared pointers, so a tick set on a
    // returned host reaches the host held here.
    std::copy_if(hosts.begin(), hosts.end(), std::back_inserter(found),
        [](const std::shared_ptr<HostModel>& host) { return host->hostIsInstalled(); });
    // The sort must be stable to keep ties in order of discovery: ranks 4000, 1000, 4000 come out
    // as 1000, then the two 4000s as they were found.
    std::stable_sort(found.begin(), found.end(),
        [](const std::shared_ptr<HostModel>& a, const std::shared_ptr<HostModel>& b) {
            return a->displaySortOrder() < b->displaySortOrder();
        });
    return found;
}

HostList HostsModel::scriptsOrPanelsHosts() const
{
    // The controller's method of the same name therefore answers an empty list whether its box is
    // on or off.
    return {};
}

void HostsModel::addHostAtRuntime(const std::shared_ptr<HostModel>& host)
{
    // Nothing checks for duplicates, so a host added twice is listed twice, and it must report
    // itself installed to show up in foundHosts().
    hosts.push_back(host);
}
