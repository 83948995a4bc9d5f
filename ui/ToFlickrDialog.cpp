// The upload dialog: the account session, the options and their settings, and the render side
// of the render-and-upload run.
#include "ui/ToFlickrDialog.h"

#include "app/IHostAdapter.h"
#include "app/InstallationSettings.h"
#include "app/ProductIdentity.h"
#include "app/Renderer.h"
#include "app/UploadFileNames.h"
#include "base/PreferenceWrite.h"
#include "base/QVResult.h"
#include "filter/Filter.h"
#include "share/PhotoServiceSettings.h"
#include "share/PhotoAccountSession.h"
#include "share/PhotoUploadRun.h"
#include "share/QtFlickr.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>

// Outside any namespace, as the resource initialiser requires.
static void InitializeUploadResources()
{
    // Resources in a static library are not registered by themselves; without this call the header
    // picture could be missing.
    Q_INIT_RESOURCE(UploadResources);
}

namespace {

const char* const kGroup = "Flickr";

// The size choices: item text and the longest side the loop brings the image to (-1: as it is).
struct SizeChoice {
    // Kept untranslated here, since a constant table is built before a translator is installed;
    // BuildWindow passes it through tr().
    const char* text;
    int maximumDimension;
};
// The settings store the position in this table, so reordering or inserting entries changes the
// meaning of a size the user has already saved.
constexpr SizeChoice kSizeChoices[] = {
    { QT_TRANSLATE_NOOP("ToFlickrDialog", "Original"), -1 },
    { QT_TRANSLATE_NOOP("ToFlickrDialog", "Large (1600 pixels long)"), 1600 },
    { QT_TRANSLATE_NOOP("ToFlickrDialog", "Medium (640 pixels long)"), 640 },
    { QT_TRANSLATE_NOOP("ToFlickrDialog", "Small (320 pixels long)"), 320 },
};
// Medium, 640 pixels; it also replaces a stored index that is unusable.
constexpr int kDefaultSizeIndex = 2;

QLabel* RightAligned(const QString& text)
{
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// A rich-text link to path on the web site; plain text when the site is not known.
QString Link(const QUrl& webSite, const QString& path, const QString& text)
{
    if (webSite.isEmpty())
        return text.toHtmlEscaped();
    QUrl address = webSite;
    // Replaces the path alone; scheme and host stay those of the web site.
    address.setPath(path);
    return QStringLiteral("<a href=\"%1\">%2</a>")
        .arg(address.toString(QUrl::FullyEncoded).toHtmlEscaped(), text.toHtmlEscaped());
}

QString ErrorFromFlickrText(const QString& lead, int blanks, const QString& message)
{
    // The free function borrows the dialog's tr() so that the text is looked up in the dialog's
    // translation context.
    return lead + QString(blanks, QLatin1Char(' '))
        + ToFlickrDialog::tr("Error from Flickr : %1.\n Please try again and contact support if the problem persists.\n")
              .arg(message);
}

} // namespace

// Sets up the session, the window and the saved choices, then starts the sign-in. The steps that
// continue or close the dialog are posted to the event loop, because the caller has not yet had a
// chance to run the dialog.
ToFlickrDialog::ToFlickrDialog(IHostAdapter* hostAdapter, std::shared_ptr<const Filter> renderFilter,
    QWidget* parent, QList<int> imageIds_)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
              | Qt::WindowCloseButtonHint)
    , RenderAndSaveToDiskDelegate(nullptr, QString(), QString())
    , host(hostAdapter)
    , filter(std::move(renderFilter))
    , hooks(CurrentUploadDialogHooks())
    , imageIds(std::move(imageIds_))
{
    InitializeUploadResources();
    setWindowTitle(GetProductName() + tr(": Upload to Flickr"));

    const QString apiKey = GetPhotoSharingApiKey();
    const QString sharedSecret = GetPhotoSharingSharedSecret();
    const PhotoServiceSettings service = ReadPhotoServiceSettings(InstallationSettingsPath());
    webSite = service.webSite;
    groupId = GetPhotoSharingGroupId();
    configured = !apiKey.isEmpty() && !sharedSecret.isEmpty() && service.endpoints.IsComplete();

    session = new PhotoAccountSession(apiKey, sharedSecret, service.endpoints, hooks.secretStore, this);
    connect(session->client(), &QtFlickr::uploadProgress, this, &ToFlickrDialog::uploadUpdateSlot);

    // The links are built from webSite and groupId, so both must be set by now; ReadSettings in
    // turn needs the widgets made here.
    BuildWindow();
    ReadSettings();

    if (!configured) {
        // Nothing is sent without the installation's key, secret and service addresses.
        Ask(parent, QMessageBox::Warning, GetProductName(),
            tr("Uploads to Flickr are not set up in this installation."), QMessageBox::Ok);
        // A direct reject() would come before the caller runs the dialog and would not close it.
        QTimer::singleShot(0, this, &ToFlickrDialog::reject);
        return;
    }

    // A stored token is tried without asking; otherwise the user has to agree before a browser is
    // opened.
    if (!session->LoadStoredToken().isEmpty()) {
        QTimer::singleShot(0, this, &ToFlickrDialog::Authenticate);
    } else {
        const QMessageBox::StandardButton answer = Ask(parent, QMessageBox::Question,
            tr("Authorize for Flickr Access"),
            tr("You need to authorize this product on Flickr so it can upload your photos.\nPress OK to "
               "launch the authorization or Cancel to go back."),
            QMessageBox::Ok | QMessageBox::Cancel);
        if (answer == QMessageBox::Ok)
            QTimer::singleShot(0, this, &ToFlickrDialog::Authenticate);
        else
            QTimer::singleShot(0, this, &ToFlickrDialog::reject);
    }
}

ToFlickrDialog::~ToFlickrDialog()
{
    // Errors were shown when the dialog closed; no box opens from here.
    WriteSettings();
    // Requests still pending are abandoned with the session; the run's folder goes with its files.
    delete run;
    run = nullptr;
    // The session goes after the run, which works on the session's request object. Both have this
    // dialog as their QObject parent, but leaving them to it would delete them only after the
    // dialog's own members are gone.
    delete session;
    session = nullptr;
    runFolder.reset();
}

// accept() and reject() both end here, so a run is stopped whichever way the dialog closes.
void ToFlickrDialog::done(int result)
{
    StopRun();
    QDialog::done(result);
    // A finished or cancelled run is kept until the next run or the destructor, which is why its
    // errors can still be read.
    const QString errors = run ? run->Errors() : QString();
    // errorsShown limits the box to one per run, should done() be called again; ProcessAndUpload
    // clears it.
    if (!errors.isEmpty() && !errorsShown) {
        errorsShown = true;
        Ask(parentWidget(), QMessageBox::Information, GetProductName() + tr(": Upload Errors"), errors,
            QMessageBox::Ok);
    }
}

void ToFlickrDialog::BuildWindow()
{
    const QString productName = GetProductName();
    auto* grid = new QGridLayout;
    grid->setVerticalSpacing(20);

    // Row 0: the account.
    userLabel = new QLabel(tr("Hello") + QString(6, QLatin1Char(' ')));
    changeButton = new QPushButton(tr("Change"));
    // Push buttons in a dialog are auto-default, so without this Enter could press Change and drop
    // the account.
    changeButton->setAutoDefault(false);
    changeButton->setDefault(false);
    connect(changeButton, &QPushButton::clicked, this, &ToFlickrDialog::ChangeUser);
    auto* userRow = new QHBoxLayout;
    userRow->addWidget(userLabel, 1);
    userRow->addWidget(changeButton);
    grid->addWidget(RightAligned(tr("Welcome:")), 0, 0);
    grid->addLayout(userRow, 0, 1);

    // Row 2: the photoset (row 1 stays empty).
    photosetBox = new QComboBox;
    photosetBox->setEditable(true);
    // Typed titles do not enter the list, so a match found by ProcessAndUpload means a photoset
    // that came from the account.
    photosetBox->setInsertPolicy(QComboBox::NoInsert);
    grid->addWidget(RightAligned(tr("Photoset:")), 2, 0);
    grid->addWidget(photosetBox, 2, 1);

    // Row 3: privacy, group pool and the invitation to join the group.
    publicBox = new QCheckBox(tr("Public"));
    friendsBox = new QCheckBox(tr("Friends"));
    familyBox = new QCheckBox(tr("Family"));
    auto* privacyRow = new QHBoxLayout;
    privacyRow->addWidget(publicBox);
    privacyRow->addSpacing(20);
    privacyRow->addWidget(friendsBox);
    privacyRow->addSpacing(20);
    privacyRow->addWidget(familyBox);
    privacyRow->addStretch();
    groupBox = new QCheckBox(tr("Add to %1 group pool").arg(productName));
    groupBox->setToolTip(tr("Add your photos to the %1 group pool").arg(productName));
    // The group box and the invitation stay hidden until getGroupListDone knows whether the user
    // is a member.
    groupBox->hide();
    joinLabel = new QLabel(
        tr("Share your pictures! ") + Link(webSite, QStringLiteral("/groups/%1/").arg(groupId), tr("Join our Group!")));
    joinLabel->setTextFormat(Qt::RichText);
    joinLabel->hide();
    connect(joinLabel, &QLabel::linkActivated, this, &ToFlickrDialog::launchGroupPage);
    auto* permissionColumn = new QVBoxLayout;
    permissionColumn->addLayout(privacyRow);
    permissionColumn->addWidget(groupBox);
    permissionColumn->addWidget(joinLabel);
    auto* permissionLabel = new QLabel(tr("Permission:"));
    permissionLabel->setAlignment(Qt::AlignRight | Qt::AlignTop);
    grid->addWidget(permissionLabel, 3, 0, Qt::AlignRight | Qt::AlignTop);
    grid->addLayout(permissionColumn, 3, 1);

    // Row 4: the size.
    sizeBox = new QComboBox;
    // The longest side travels as item data, from where GetMaximumDimension reads it.
    for (const SizeChoice& choice : kSizeChoices)
        sizeBox->addItem(tr(choice.text), choice.maximumDimension);
    sizeBox->setSizePolicy(QSizePolicy::Maximum, sizeBox->sizePolicy().verticalPolicy());
    grid->addWidget(RightAligned(tr("Size:")), 4, 0);
    grid->addWidget(sizeBox, 4, 1);

    // Row 5: the tags.
    tagEdit = new QLineEdit;
    tagBox = new QCheckBox(tr("Auto"));
    tagBox->setToolTip(tr("Tag your pictures with ") + QLatin1Char('"') + productName + QLatin1Char('"'));
    auto* tagRow = new QHBoxLayout;
    tagRow->addWidget(tagEdit);
    tagRow->addWidget(tagBox);
    grid->addWidget(RightAligned(tr("Tag:")), 5, 0);
    grid->addLayout(tagRow, 5, 1);

    // Row 6: the buttons.
    cancelButton = new QPushButton(tr("Cancel"));
    uploadButton = new QPushButton(tr("Upload"));
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(cancelButton);
    buttonRow->addStretch();
    buttonRow->addWidget(uploadButton);
    grid->addLayout(buttonRow, 6, 1);

    // Rows 7 to 10: shown during and after the run.
    waitLabel = RightAligned(tr("While you\n  wait..."));
    waitLabel->hide();
    poolLabel = new QLabel(
        Link(webSite, QStringLiteral("/groups/%1/pool/").arg(groupId), tr("See what others are doing!")));
    poolLabel->setTextFormat(Qt::RichText);
    poolLabel->hide();
    connect(poolLabel, &QLabel::linkActivated, this, &ToFlickrDialog::OpenInBrowser);
    grid->addWidget(waitLabel, 7, 0);
    grid->addWidget(poolLabel, 7, 1);

    doneLabel = RightAligned(tr("All done!"));
    doneLabel->hide();
    picturesLabel
        = new QLabel(Link(webSite, QStringLiteral("/"), tr("Click here to see your pictures in Flickr!")));
    picturesLabel->setTextFormat(Qt::RichText);
    picturesLabel->hide();
    connect(picturesLabel, &QLabel::linkActivated, this, &ToFlickrDialog::linkClicked);
    grid->addWidget(doneLabel, 8, 0);
    grid->addWidget(picturesLabel, 8, 1);

    progressLabel = RightAligned(tr("Progress:"));
    progressLabel->hide();
    progressBar = new QProgressBar;
    // A resting range; BeginBatch and the organizing stage each set their own.
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    progressBar->hide();
    grid->addWidget(progressLabel, 9, 0);
    grid->addWidget(progressBar, 9, 1);
    shortfallLabel = new QLabel;
    // Plain text, so that characters in a photoset title are not taken for markup.
    shortfallLabel->setTextFormat(Qt::PlainText);
    shortfallLabel->setWordWrap(true);
    shortfallLabel->hide();
    grid->addWidget(shortfallLabel, 10, 1);

    cancelButton->setDefault(true);
    connect(cancelButton, &QPushButton::clicked, this, &ToFlickrDialog::cancelUpload);
    // Stays disabled until TokenCheckDone has confirmed that the account may upload.
    uploadButton->setEnabled(false);
    connect(uploadButton, &QPushButton::clicked, this, &ToFlickrDialog::ProcessAndUpload);

    auto* header = new QLabel;
    header->setPixmap(QPixmap(QStringLiteral(":/Flickr-header.png")));
    header->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->addWidget(header);
    layout->addLayout(grid);
    // The dialog follows its contents, growing and shrinking as the progress and link rows are
    // shown or hidden, and the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void ToFlickrDialog::ReadSettings()
{
    QSettings settings;
    settings.beginGroup(QLatin1String(kGroup));
    // Kept in a member as well, because filling the list later disturbs the edit text and
    // getPhotoSetListDone has to put it back.
    savedPhotoset = settings.value(QStringLiteral("Photoset")).toString();
    photosetBox->setEditText(savedPhotoset);
    publicBox->setChecked(settings.value(QStringLiteral("Public"), true).toBool());
    friendsBox->setChecked(settings.value(QStringLiteral("Friends"), false).toBool());
    familyBox->setChecked(settings.value(QStringLiteral("Family"), false).toBool());
    groupBox->setChecked(settings.value(QStringLiteral("AddToOurGroup"), true).toBool());
    bool valid = false;
    const int sizeIndex = settings.value(QStringLiteral("resizeIndex"), kDefaultSizeIndex).toInt(&valid);
    // Text that is not a number, or an index such as -1 or 4 for the four sizes, falls back to the
    // default instead of leaving the box empty.
    sizeBox->setCurrentIndex(valid && sizeIndex >= 0 && sizeIndex < sizeBox->count() ? sizeIndex : kDefaultSizeIndex);
    tagEdit->setText(settings.value(QStringLiteral("tags")).toString());
    tagBox->setChecked(settings.value(QStringLiteral("AddOurTag"), true).toBool());
}

// Uses the same keys as ReadSettings. Being called from the destructor, it also keeps the choices
// of a dialog that was cancelled.
void ToFlickrDialog::WriteSettings()
{
    WritePreferences([this](QSettings& settings) {
        settings.beginGroup(QLatin1String(kGroup));
        settings.setValue(QStringLiteral("Family"), familyBox->isChecked());
        settings.setValue(QStringLiteral("Friends"), friendsBox->isChecked());
        settings.setValue(QStringLiteral("Public"), publicBox->isChecked());
        settings.setValue(QStringLiteral("AddOurTag"), tagBox->isChecked());
        settings.setValue(QStringLiteral("AddToOurGroup"), groupBox->isChecked());
        settings.setValue(QStringLiteral("resizeIndex"), sizeBox->currentIndex());
        settings.setValue(QStringLiteral("Photoset"), photosetBox->currentText());
        settings.setValue(QStringLiteral("tags"), tagEdit->text());
    });
}

QMessageBox::StandardButton ToFlickrDialog::Ask(QWidget* parent, QMessageBox::Icon icon, const QString& title,
    const QString& text, QMessageBox::StandardButtons buttons)
{
    // The dialog's own boxes pass through this hook, so replacing it changes how they are shown
    // and answered.
    return hooks.messageBox(parent, icon, title, text, buttons);
}

void ToFlickrDialog::OpenInBrowser(const QString& link)
{
    hooks.openUrl(QUrl(link));
}

// --- Authorization

void ToFlickrDialog::Authenticate()
{
    // The sign-in runs as a chain of replies. With a token, it is checked and TokenCheckDone opens
    // the dialog for uploading. Without one, a frob is requested, the user approves it in the
    // browser, it is exchanged for a token, and TokenReceived comes back here to have that token
    // checked.
    if (!session->Token().isEmpty()) {
        connect(session->CheckToken(), &PhotoServiceReply::finished, this, &ToFlickrDialog::TokenCheckDone);
    } else {
        connect(session->RequestFrob(), &PhotoServiceReply::finished, this, &ToFlickrDialog::FrobReceived);
    }
}

void ToFlickrDialog::ChangeUser()
{
    // The old account has to go first, or Authenticate would check its token again instead of
    // asking for a new frob.
    session->ForgetAccount();
    Authenticate();
}

void ToFlickrDialog::FrobReceived(const QtfResponse& data, const QtfError& err)
{
    if (err.code != QtfError::NoError) {
        Ask(this, QMessageBox::Critical, tr("Error in Flickr Upload"),
            ErrorFromFlickrText(tr("There has been an error connecting to the Flickr servers."), 66, err.message),
            QMessageBox::Ok);
        reject();
        return;
    }
    const QString frob = PhotoAccountSession::FrobOf(data);
    // The approval in the browser belongs to this frob, so the same one must be used for the token
    // request below.
    hooks.openUrl(session->AuthorizationAddress(frob));
    // The box holds the exchange back until the user has finished in the browser; a frob that is
    // not yet approved yields no token.
    const QMessageBox::StandardButton answer = Ask(this, QMessageBox::Information, GetProductName(),
        tr("Press Ok button when you have completed authorization through web browser"), QMessageBox::Ok);
    // Any other answer leaves the dialog open without an account; Change starts the sign-in again.
    if (answer != QMessageBox::Ok)
        return;
    connect(session->RequestToken(frob), &PhotoServiceReply::finished, this, &ToFlickrDialog::TokenReceived);
}

void ToFlickrDialog::TokenReceived(const QtfResponse& data, const QtfError& err)
{
    if (err.code != QtfError::NoError) {
        Ask(this, QMessageBox::Critical, tr("Error in Flickr Upload"),
            ErrorFromFlickrText(tr("There has been an error authenticating to the Flickr servers."), 67, err.message),
            QMessageBox::Ok);
        reject();
        return;
    }
    userLabel->setText(session->AcceptToken(data));
    // A new token goes through the same check as a stored one before Upload is enabled.
    QTimer::singleShot(0, this, &ToFlickrDialog::Authenticate);
}

void ToFlickrDialog::TokenCheckDone(const QtfResponse& data, const QtfError& err)
{
    QString failure;
    if (err.code != QtfError::NoError)
        failure = err.message;
    else if (!PhotoAccountSession::AllowsUploads(data))
        failure = tr("Not authorized to write.");
    if (!failure.isNull()) {
        const QMessageBox::StandardButton answer = Ask(this, QMessageBox::Information, GetApplicationIdentifier(),
            tr("Failed to authenticate with Flickr.\n\n Message From Flickr: %1\nDo you want to try again?")
                .arg(failure),
            QMessageBox::Yes | QMessageBox::No);
        // Yes starts over with a fresh sign-in, since the present token was refused. Both ways are
        // posted, so this reply handler returns first.
        if (answer == QMessageBox::Yes)
            QTimer::singleShot(0, this, &ToFlickrDialog::ChangeUser);
        else
            QTimer::singleShot(0, this, &ToFlickrDialog::reject);
        return;
    }

    userLabel->setText(session->UserName());
    // The account is confirmed, so Enter now means Upload instead of Cancel.
    uploadButton->setEnabled(true);
    cancelButton->setDefault(false);
    uploadButton->setDefault(true);
    // The lambda takes copies because getPhotoSetListDone wants non-const references, and it swaps
    // the two arguments.
    connect(session->RequestPhotosets(), &PhotoServiceReply::finished, this,
        [this](QtfResponse data, QtfError err) { getPhotoSetListDone(err, data); });
    RequestGroupList();
}

// --- Lists

void ToFlickrDialog::getPhotoSetListDone(QtfError& err, QtfResponse& data)
{
    // Without the list the title typed or restored still stands; it just has no id to go with it.
    if (err.code != QtfError::NoError)
        return;
    // Title as item text, id as item data; ProcessAndUpload looks the id up by title.
    for (const auto& photoset : PhotoAccountSession::PhotosetsOf(data))
        photosetBox->addItem(photoset.first, photoset.second);
    // Adding to an empty box selects the first item and overwrites the edit text. The index is
    // cleared, set to the saved title if it is listed, and the text is written last: for a title
    // not in the list the index is -1, which leaves the field empty.
    photosetBox->setCurrentIndex(-1);
    photosetBox->setCurrentIndex(photosetBox->findText(savedPhotoset, Qt::MatchExactly | Qt::MatchCaseSensitive));
    photosetBox->setEditText(savedPhotoset);
}

void ToFlickrDialog::RequestGroupList()
{
    // Without the product's group there is nothing to join or add to.
    if (groupId.isEmpty() || groupListAwaited)
        return;
    // Both the sign-in and the poll timer ask for the list; this flag keeps a second request from
    // starting while one is open.
    groupListAwaited = true;
    connect(session->RequestGroups(), &PhotoServiceReply::finished, this, [this](QtfResponse data, QtfError err) {
        // Cleared before the answer is handled, so that the next poll can ask again.
        groupListAwaited = false;
        getGroupListDone(err, data);
    });
}

void ToFlickrDialog::getGroupListDone(QtfError& err, QtfResponse& data)
{
    if (err.code != QtfError::NoError) {
        // An error ends the polling; another click on the invitation starts it again.
        joinPending = false;
        return;
    }
    const bool member = PhotoAccountSession::IsMemberOf(data, groupId);
    if (member)
        joinPending = false;
    // Members get the check box and the others the invitation, so one of the two is visible.
    groupBox->setVisible(member);
    joinLabel->setVisible(!member);
    // After a click on the invitation the list is asked for again at intervals, until the user
    // turns up as a member or a request fails.
    if (joinPending)
        QTimer::singleShot(hooks.groupPollMilliseconds, this, &ToFlickrDialog::RequestGroupList);
}

void ToFlickrDialog::launchGroupPage(QString link)
{
    OpenInBrowser(link);
    // A second click opens the page again but does not start a second chain of timers.
    const bool polling = joinPending;
    joinPending = true;
    if (!polling)
        QTimer::singleShot(hooks.groupPollMilliseconds, this, &ToFlickrDialog::RequestGroupList);
}

void ToFlickrDialog::linkClicked(QString link)
{
    OpenInBrowser(link);
    // Following this link also closes the dialog, as a success.
    accept();
}

// --- The run

QString ToFlickrDialog::RunFolder() const
{
    return runFolder ? runFolder->path() : QString();
}

// Creates the private folder and the run, then lets the render loop call back into this dialog as
// its delegate. The loop saves files and SaveImage hands them to the run, which may still be
// uploading when the loop has returned; its finished signal leads to ShowFinished.
void ToFlickrDialog::ProcessAndUpload()
{
    // The flags of an earlier run would otherwise stop this one at once or hide its errors.
    cancelled = false;
    errorsShown = false;
    // The old run is deleted before its folder is replaced below, because its uploads use the
    // files in it.
    delete run;
    run = nullptr;

    // A private folder (mode 0700) per run: nothing of the user's can be overwritten or deleted,
    // and two images of one run never share a file.
    runFolder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tolvan-upload-XXXXXX"));
    // Nothing has been changed in the window yet, so the user can press Upload again.
    if (!runFolder->isValid()) {
        runFolder.reset();
        Ask(this, QMessageBox::Warning, GetProductName(),
            tr("Unable to create a temporary folder for the upload."), QMessageBox::Ok);
        return;
    }
    outputFolder = runFolder->path();

    waitLabel->show();
    poolLabel->show();
    // Trimmed first, so that a title with stray blanks still matches its photoset.
    photosetBox->setEditText(photosetBox->currentText().trimmed());
    PhotoUploadRun::Options options;
    // Title and group choice are passed as functions and read when the run asks for them, not now.
    options.photosetTitle = [this] { return photosetBox->currentText(); };
    // A ticked but hidden box does not count: the user is then not known to be a member.
    options.addToGroup = [this] { return !groupBox->isHidden() && groupBox->isChecked(); };
    options.groupId = groupId;
    // The match is exact, so "holiday" does not find "Holiday"; without a match no photosetId is
    // set.
    const int existing
        = photosetBox->findText(photosetBox->currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (existing >= 0)
        options.photosetId = photosetBox->itemData(existing).toString();
    run = new PhotoUploadRun(session->requests(), std::move(options), this);
    // A limit of zero or less leaves the run's own limit in force.
    if (hooks.uploadTimeLimitMilliseconds > 0)
        run->SetRequestTimeLimit(hooks.uploadTimeLimitMilliseconds);
    // With fraction 0 the bar is redrawn from the run's counts alone.
    connect(run, &PhotoUploadRun::countsChanged, this, [this] { SetProgress(0); });
    // From here the bar counts organizing steps instead of rendered and uploaded images.
    connect(run, &PhotoUploadRun::organizingStarted, this, [this](int steps) {
        progressBar->setFormat(tr("Organizing %p%"));
        progressBar->setMaximum(steps);
        progressBar->setMinimum(0);
        progressBar->setValue(0);
    });
    connect(run, &PhotoUploadRun::organizingStep, this, [this] { progressBar->setValue(progressBar->value() + 1); });
    connect(run, &PhotoUploadRun::finished, this, &ToFlickrDialog::ShowFinished);

    // Disabled before the loop starts, so that a second click cannot delete the run it is working
    // for.
    uploadButton->setEnabled(false);
    uploadButton->setDefault(false);
    cancelButton->setDefault(true);

    // Without a filter the loop has no product to render with, so it does not start.
    Renderer renderer(filter ? host : nullptr, filter ? filter->GetProductIndex() : 0);
    renderer.RenderFilesToDisk(this, imageIds);
    if (run && !run->Started() && !cancelled) {
        // The loop could not start (no host or no filter): say so instead of waiting for ever.
        run->AddError(tr("The images could not be rendered for the upload.") + QLatin1Char('\n'));
        ShowFinished();
    }
}

bool ToFlickrDialog::ShouldAbort()
{
    // The loop learns of a cancel by asking here; StopRun sets the flag.
    return cancelled;
}

void ToFlickrDialog::SetProgress(double fraction)
{
    // NaN passes through clamp unchanged, and converting it to int is undefined, so it is replaced
    // first.
    if (!std::isfinite(fraction))
        fraction = 0;
    fraction = std::clamp(fraction, 0.0, 1.0);
    const int answered = run ? run->RenderedCount() + run->UploadedCount() : 0;
    // Rendering and uploading are worth 100 each. With three images, two rendered, one uploaded
    // and the next step half done, the value is 50 + 300 = 350 of 600, shown as 58%.
    progressBar->setValue(static_cast<int>(fraction * 100 + 100.0 * answered));
}

bool ToFlickrDialog::BeginBatch(const QList<QString>& paths)
{
    progressLabel->show();
    progressBar->show();
    progressBar->reset();
    progressBar->setMinimum(0);
    // 100 for rendering and 100 for uploading each image, the scale SetProgress counts in.
    progressBar->setMaximum(200 * paths.size());
    progressBar->setFormat(tr("Uploading : %p%"));
    const bool begun = RenderAndSaveToDiskDelegate::BeginBatch(paths);
    // The count is read after the base class has taken the paths. It tells the run how many images
    // to expect.
    if (run)
        run->Begin(ImageCount());
    return begun;
}

void ToFlickrDialog::BeginImage(int index, const QString& path, const FilterParameters& parameters)
{
    RenderAndSaveToDiskDelegate::BeginImage(index, path, parameters);
    // The quotes keep a product name with blanks together as one tag; the service splits tags at
    // blanks.
    productTag = QLatin1Char('"') + GetProductName() + QLatin1Char('"');
}

std::shared_ptr<QVImageBuffer> ToFlickrDialog::LoadImage(QString& log, PixelOrganization& format,
    IntRect& layerRect, IntRect& documentRect, IntRect& selectionRect)
{
    std::shared_ptr<QVImageBuffer> image;
    // Stand-alone, the base class loads the image from its file. Inside a host application the
    // pixels come from the host.
    if (!host || host->IsStandaloneHost()) {
        image = RenderAndSaveToDiskDelegate::LoadImage(log, format, layerRect, documentRect, selectionRect);
    } else {
        // The host's current image, as the host gives it.
        try {
            format = host->GetPixelFormat(nullptr);
            layerRect = host->GetLayerRect();
            documentRect = host->GetDocumentRect();
            selectionRect = host->GetSelectionRect();
            const int bytesPerChannel = host->GetBytesPerChannel();
            // Samples of 1 or 2 bytes are handled. Throwing sends an unusable image down the same
            // path as other failures.
            if (layerRect.IsEmpty() || (bytesPerChannel != 1 && bytesPerChannel != 2) || format.channels < 1)
                throw std::invalid_argument("unusable image");
            image = std::make_shared<QVImageBuffer>(layerRect, format.channels, bytesPerChannel);
            // A nonzero result is a failure; dropping the image leads to the message below.
            if (host->ReadInputPixels(*image) != 0)
                image.reset();
        } catch (const std::bad_alloc&) {
            image.reset();
            log += tr("Unable to load '%1': Ran out of memory.").arg(CurrentSourcePath()) + QLatin1Char('\n');
            // Setting the result here also keeps the general message below from being logged on
            // top of this one.
            loadSaveResult = QVResult::kOutOfMemory;
        } catch (...) {
            image.reset();
        }
        // Still kSuccess without an image means that no reason has been recorded so far.
        if (!image && loadSaveResult == QVResult::kSuccess) {
            log += tr("Unable to load '%1'.").arg(CurrentSourcePath()) + QLatin1Char('\n');
            loadSaveResult = QVResult::kFailed;
        }
    }
    // The loop goes on to the next image without saving this one.
    if (!image)
        CountImageWithoutUpload();
    return image;
}

int ToFlickrDialog::GetMaximumDimension()
{
    // -1 for the original size.
    return sizeBox->currentData().toInt();
}

void ToFlickrDialog::SaveImage(std::shared_ptr<QVImageBuffer> result, int resultCode, QString& log)
{
    RenderAndSaveToDiskDelegate::SaveImage(std::move(result), resultCode, log);
    // The render, the save and the file on disk must all be there before anything is sent.
    const bool saved = resultCode == QVResult::kSuccess && GetLoadSaveResult() == QVResult::kSuccess
        && QFileInfo::exists(CurrentOutputPath());
    // An image finished after a cancel is counted but not sent.
    if (!saved || cancelled) {
        // Nothing to send: what went wrong is in the loop's log.
        CountImageWithoutUpload();
        return;
    }

    QtfUpload upload;
    upload.file = CurrentOutputPath();
    // Tags and privacy are read for each image, so a change made during the run applies to the
    // images saved after it.
    QString tags = tagEdit->text();
    // With "sea" typed, the result is sea followed by the quoted product name.
    if (tagBox->isChecked())
        tags += QLatin1Char(' ') + productTag;
    // The service takes its privacy flags as the strings 1 and 0.
    const auto flag = [](const QCheckBox* box) { return box->isChecked() ? QStringLiteral("1") : QStringLiteral("0"); };
    upload.args.insert(QStringLiteral("tags"), tags);
    upload.args.insert(QStringLiteral("is_public"), flag(publicBox));
    upload.args.insert(QStringLiteral("is_family"), flag(familyBox));
    upload.args.insert(QStringLiteral("is_friend"), flag(friendsBox));
    if (run)
        run->Upload(upload);
}

void ToFlickrDialog::SkipImage(int index, const QString& path)
{
    RenderAndSaveToDiskDelegate::SkipImage(index, path);
    CountImageWithoutUpload();
}

void ToFlickrDialog::ShowErrors(QString& log)
{
    RenderAndSaveToDiskDelegate::ShowErrors(log);
}

QString ToFlickrDialog::GetOutputPath(const QString& sourcePath)
{
    // No host counts as stand-alone, the same rule as in LoadImage.
    const bool standalone = !host || host->IsStandaloneHost();
    return UploadFileName(RunFolder(), sourcePath, standalone);
}

void ToFlickrDialog::CountImageWithoutUpload()
{
    // Begin announced the number of images, so one that is skipped, fails to load or is not saved
    // must be reported here, or the run's count would fall short.
    if (run)
        run->CountWithoutUpload();
}

void ToFlickrDialog::ShowFinished()
{
    // The Cancel button becomes Close: it must now accept, since cancelUpload would hide the
    // progress and reject a completed upload. UniqueConnection prevents a double connection if
    // this is called again.
    disconnect(cancelButton, &QPushButton::clicked, this, &ToFlickrDialog::cancelUpload);
    connect(cancelButton, &QPushButton::clicked, this, &ToFlickrDialog::accept, Qt::UniqueConnection);
    progressBar->setFormat(tr("Done"));
    // What fell short, under the bar: too long for the bar itself, and a title there could hold
    // the bar's own placeholders.
    const QString shortfall = run ? run->Shortfall() : QString();
    shortfallLabel->setText(shortfall);
    shortfallLabel->setVisible(!shortfall.isEmpty());
    cancelButton->setText(tr("Close"));
    doneLabel->show();
    picturesLabel->show();
    // Brings the dialog forward if another window, such as the browser, covers it.
    activateWindow();
    raise();
}

void ToFlickrDialog::uploadUpdateSlot(int percent)
{
    // The percentage of the current upload is added to what is already counted: 45 becomes 0.45,
    // or 45 units of that image's 200.
    SetProgress(percent / 100.0);
}

void ToFlickrDialog::StopRun()
{
    // Stops both sides: the flag ends the render loop through ShouldAbort, and Cancel ends the
    // uploads. Closing by Cancel comes here three times, from cancelUpload, reject and done, so it
    // has to bear repetition.
    cancelled = true;
    if (run)
        run->Cancel();
}

void ToFlickrDialog::cancelUpload()
{
    progressLabel->hide();
    progressBar->hide();
    StopRun();
    reject();
}

void ToFlickrDialog::reject()
{
    // Escape arrives here without passing cancelUpload, so the run is stopped here too.
    StopRun();
    QDialog::reject();
}

void ToFlickrDialog::closeEvent(QCloseEvent* event)
{
    // The title bar's close button acts like Cancel. reject() has already hidden the dialog, so
    // the event is ignored to keep Qt from closing it a second time.
    cancelUpload();
    event->ignore();
}
