// Developer tool: writes a PNG of the upload dialog ready to send, after a finished run and after a
// run where a photo was left out of the pool, against
// the fake photo-sharing service on 127.0.0.1, into the folder given. Run under a virtual X server
// by scripts/screenshots.sh; not a product feature and not part of the tests.
#include "TourSupport.h"
#include "app/InstallationSettings.h"
#include "app/StandaloneHostAdapter.h"
#include "base/TolvanParameterKeys.h"
#include "settings/GeneralFilter.h"
#include "testing/share/FakeFlickrAccount.h"
#include "testing/share/FakePhotoService.h"
#include "testing/share/InMemorySecretStore.h"
#include "testing/share/TestCredentials.h"
#include "ui/ToFlickrDialog.h"
#include "ui/UploadDialogHooks.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkProxy>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <functional>

using tour::Shoot;
using tour::WaitFor;

namespace {

// Searches all descendants of the dialog, not just direct children, and takes the first button
// whose text matches exactly. A label with an added mnemonic or ellipsis gives nullptr.
QPushButton* Button(QWidget& dialog, const QString& text)
{
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
        if (button->text() == text)
            return button;
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QString out;
    // A nonzero status ends the program with that same exit code; zero means carry on with the
    // folder in out.
    if (const int status = tour::ReadOutputFolder(argc, argv, out))
        return status;
    tour::Home home;
    if (!home.Valid())
        return 1;
    qputenv("TOLVAN_SHARE_DIR", QFile::encodeName(home.FilePath(QStringLiteral("share"))));
    // Requests to the fake service on the loopback address must go direct, even on a machine with
    // a proxy configured.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);

    // The fake service with an account that owns two photosets and belongs to the group.
    FakePhotoService service(TestApiKey(), TestSharedSecret());
    if (!service.Start())
        return 1;
    FakeFlickrAccount account(service);
    const QString groupId = QStringLiteral("1234567@N01");
    // The number of entries matters: the wait before each upload looks for exactly two photosets
    // in the dialog. The title "Seed heads" is also the one stored below as the chosen photoset.
    account.photosets = { { QStringLiteral("72157-a"), QStringLiteral("Large prints") },
        { QStringLiteral("72157-b"), QStringLiteral("Seed heads") } };
    account.memberOf = QStringList { groupId };
    QDir().mkpath(home.FilePath(QStringLiteral("share")));
    {
        // The inner scope matters: QSettings writes its pending values when destroyed, so the file
        // is complete before any dialog is created.
        QSettings file(InstallationSettingsPath(), QSettings::IniFormat);
        file.beginGroup(QStringLiteral("PhotoSharing"));
        file.setValue(QStringLiteral("ApiKey"), TestApiKey());
        file.setValue(QStringLiteral("SharedSecret"), TestSharedSecret());
        file.setValue(QStringLiteral("GroupId"), groupId);
        // All three endpoints lead to the one fake service, so its handler sees every kind of
        // call.
        for (const char* key : { "RestEndpoint", "AuthorizationEndpoint", "UploadEndpoint" })
            file.setValue(QString::fromLatin1(key), service.Endpoint().toString());
        // The .invalid ending is reserved and never resolves, so these names cannot reach a real
        // host.
        file.setValue(QStringLiteral("UploadHost"), QStringLiteral("upload.test.invalid"));
        file.setValue(QStringLiteral("WebSite"), QStringLiteral("https://photos.example.invalid"));
    }
    {
        QSettings settings;
        settings.setValue(QStringLiteral("Flickr/username"), account.userName);
        settings.setValue(QStringLiteral("Flickr/Photoset"), QStringLiteral("Seed heads"));
        settings.setValue(QStringLiteral("Flickr/tags"), QStringLiteral("enlargement, macro"));
    }
    auto secrets = std::make_shared<InMemorySecretStore>();
    secrets->Set(QStringLiteral("Flickr"), QStringLiteral("token"), TestToken());
    UploadDialogHooks hooks;
    hooks.openUrl = [](const QUrl&) { return true; };
    // No box may hold the tour up.
    hooks.messageBox = [](QWidget*, QMessageBox::Icon, const QString&, const QString&, QMessageBox::StandardButtons) {
        return QMessageBox::Ok;
    };
    hooks.secretStore = secrets;
    // Hooks go in before the first dialog is built and stay until both runs are over.
    SetUploadDialogHooks(hooks);

    // The sample photograph, twice, at the product's defaults.
    StandaloneHostAdapter host;
    IGeneralFilter* const generalFilter = CreateGeneralFilter(&host, 0);
    if (!generalFilter)
        return 1;
    const QString sample = QStringLiteral(TOLVAN_SAMPLES_DIR "/seeding.jpg");
    // Adding the same file twice gives each run two uploads, which the photo id in the run table
    // depends on.
    host.AddImageFiles({ sample, sample });
    for (const int id : host.GetImageIDs()) {
        FilterParameters parameters = gGeneralFilter->CurrentParameters();
        SetParameter(parameters, TolvanParameterKeys::kWidth, 0.0);
        SetParameter(parameters, TolvanParameterKeys::kHeight, 0.0);
        host.SetImageParameters(id, parameters);
    }

    // One run where everything goes through, then one where the pool refuses the second photo
    // (the fake's photo ids go on from run to run).
    bool ok = true;
    // A null refusedPoolPhoto marks the run without a refusal. Two images per run use ids 1001 and
    // 1002 first, then 1003 and 1004, so "1004" is the second photo of the second run. Changing
    // the number of images or the order of runs shifts that id.
    const struct {
        const char* finishedShot;
        const char* refusedPoolPhoto;
    } runs[] = { { "upload-finished.png", nullptr }, { "upload-shortfall.png", "1004" } };
    for (const auto& run : runs) {
        // Only the pool call for the chosen photo is answered here; returning false leaves any
        // other request to the account. The null test comes first, so the first run never
        // intercepts anything.
        account.intercept = [&run](const FakeHttpRequest& request, FakeHttpReply& reply) {
            if (!run.refusedPoolPhoto || request.Call() != QLatin1String("flickr.groups.pools.add")
                || request.Item(QStringLiteral("photo_id")) != QLatin1String(run.refusedPoolPhoto))
                return false;
            reply = FakeFlickrAccount::FailReply(5, "Pool limit reached");
            return true;
        };
        ToFlickrDialog dialog(&host, gGeneralFilter->GetFilter(), nullptr, host.GetImageIDs());
        dialog.show();
        QComboBox* sizes = nullptr;
        for (QComboBox* box : dialog.findChildren<QComboBox*>())
            if (!box->isEditable())
                sizes = box;
        QCheckBox* groupBox = nullptr;
        for (QCheckBox* box : dialog.findChildren<QCheckBox*>())
            if (box->text().startsWith(QStringLiteral("Add to")))
                groupBox = box;
        QComboBox* photosets = dialog.findChild<QComboBox*>();
        // The dialog fills in from service replies, so the conditions are polled until they hold.
        // WaitFor stands left of && so that it still runs after an earlier failure.
        ok = WaitFor([&] {
            return Button(dialog, QStringLiteral("Upload"))->isEnabled() && groupBox && !groupBox->isHidden()
                && photosets && photosets->count() == 2;
        }) && ok;
        if (sizes)
            sizes->setCurrentIndex(3);
        // Taken before the click, while the dialog is still waiting to send, and in the first run
        // only.
        if (!run.refusedPoolPhoto)
            ok = Shoot(dialog, QDir(out).filePath(QStringLiteral("upload-ready.png"))) && ok;

        Button(dialog, QStringLiteral("Upload"))->click();
        QProgressBar* bar = dialog.findChild<QProgressBar*>();
        // The bar's text is the signal that a run has ended, and the run with a refused photo must
        // reach "Done" too.
        ok = WaitFor([&] { return bar->format() == QLatin1String("Done"); }) && ok;
        ok = Shoot(dialog, QDir(out).filePath(QLatin1String(run.finishedShot))) && ok;
        dialog.hide();
    }
    // The handler refers to an entry of the local run table, so it is dropped before that table
    // goes away.
    account.intercept = nullptr;
    DestroyGeneralFilter(generalFilter);
    ResetUploadDialogHooks();
    return ok ? 0 : 1;
}
