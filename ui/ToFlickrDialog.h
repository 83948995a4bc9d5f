// The upload dialog: authorizes the product on the user's photo-sharing account, takes the
// upload options and runs the render-and-upload of the chosen images.
#pragma once

#include "app/RenderAndSaveToDiskDelegate.h"
#include "share/QtfTypes.h"
#include "ui/UploadDialogHooks.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTemporaryDir;
class QtFlickr;

// Modal; the caller runs it with exec() and destroys it right after. The constructor returns
// before the service answers: "Upload" is enabled once the account's token has been checked.
//
// The run renders each image with its own settings through the batch loop (the dialog is the
// loop's delegate), saves it into a private temporary folder of the run, uploads it and deletes
// it once the upload is answered; then the new photos go into the chosen photoset and, when
// wanted, into the product's group pool. Rendering and uploading overlap: replies are handled
// while the loop turns the event loop. The folder goes, with anything left in it, when the
// dialog is destroyed. Every image counts once as rendered and once as answered, whether it
// was uploaded or failed earlier, so the run always reaches its end.
//
// The token lives in the hooks' secret store (group "Flickr", key "token"); every other option
// in the preference store's group "Flickr". GUI thread only.
class ToFlickrDialog : public QDialog, public RenderAndSaveToDiskDelegate {
    Q_OBJECT

public:
    ToFlickrDialog(QWidget* parent, QList<int> imageIds);
    // Writes the options and shows the run's upload errors, if any.
    ~ToFlickrDialog() override;

    // RenderDelegate, driven by the batch loop during a run.
    bool ShouldAbort() override;
    void SetProgress(double fraction) override;
    bool BeginBatch(const QList<QString>& paths) override;
    void BeginImage(int index, const QString& path, const FilterParameters& parameters) override;
    std::shared_ptr<QVImageBuffer> LoadImage(QString& errorLog, PixelOrganization& format, IntRect& layerRect,
        IntRect& documentRect, IntRect& selectionRect) override;
    int GetMaximumDimension() override;
    void SaveImage(std::shared_ptr<QVImageBuffer> result, int resultCode, QString& errorLog) override;
    void ShowErrors(QString& errorLog) override;
    QString GetOutputPath(const QString& sourcePath) override;
    void SkipImage(int index, const QString& path) override;

    // The private folder of the current run; empty before the first run.
    QString RunFolder() const;

public slots:
    void requestFinished(int reqId, QtfResponse data, QtfError err, void* userData);
    void addToGroupDone();
    void getGroupListDone(QtfError& err, QtfResponse& data);
    void getPhotoSetListDone(QtfError& err, QtfResponse& data);
    void RequestGroupList();
    void Authenticate();
    void ChangeUser();
    void ProcessAndUpload();
    void cancelUpload();
    void uploadUpdateSlot(int percent);
    void launchGroupPage(QString link);
    void AddToOurGroup();
    void linkClicked(QString link);

    // Every way of closing without "Close" ends a run: the loop stops at its next abort poll and
    // nothing more is sent.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildWindow();
    void ReadSettings();
    void WriteSettings();
    QString StoredToken();
    void StoreToken(const QString& token);
    void ForgetAccount();
    QMessageBox::StandardButton Ask(QWidget* parent, QMessageBox::Icon icon, const QString& title,
        const QString& text, QMessageBox::StandardButtons buttons);
    void OpenInBrowser(const QString& link);

    void FrobReceived(const QtfResponse& data, const QtfError& err);
    void TokenReceived(const QtfResponse& data, const QtfError& err);
    void TokenCheckDone(const QtfResponse& data, const QtfError& err);

    void CountImageWithoutUpload();
    void StartNextUpload();
    void UploadFinished(const QtfResponse& data, const QtfError& err);
    void FinishFirstPhaseWhenDone();
    void AddToPhotoset(const QString& photoId);
    void PhotosetCreated(const QtfResponse& data, const QtfError& err);
    void PhotoAddedToSet();
    void GroupPoolAdded();
    bool OrganizingDone() const;
    void ShowFinished();
    void StopRun();

    UploadDialogHooks hooks;
    QtFlickr* client = nullptr;
    QLabel* userLabel = nullptr;
    QPushButton* changeButton = nullptr;
    QComboBox* photosetBox = nullptr;
    QLineEdit* tagEdit = nullptr;
    QCheckBox* tagBox = nullptr;
    QCheckBox* publicBox = nullptr;
    QCheckBox* friendsBox = nullptr;
    QCheckBox* familyBox = nullptr;
    QCheckBox* groupBox = nullptr;
    QPushButton* uploadButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QLabel* waitLabel = nullptr;
    QLabel* doneLabel = nullptr;
    QLabel* progressLabel = nullptr;
    QProgressBar* progressBar = nullptr;
    QComboBox* sizeBox = nullptr;
    QLabel* joinLabel = nullptr;
    QLabel* poolLabel = nullptr;
    QLabel* picturesLabel = nullptr;

    int renderedCount = 0;
    int uploadedCount = 0;
    int checkTokenId = 0;
    int frobId = 0;
    int tokenId = 0;
    int uploadId = 0;
    int createSetId = 0;
    int groupAddId = 0;
    int addToSetId = 0;
    int setListId = 0;
    int groupListId = 0;
    QString photosetId;
    QList<QtfUpload> pendingUploads;
    QString uploadPath;
    QStringList setQueue;
    QStringList groupQueue;
    bool cancelled = false;
    QString errorLog;
    QString groupId;
    bool joinPending = false;
    QString productTag;
    QList<int> imageIds;

    // The account's token as last stored or received; the store may refuse to keep it.
    QString token;
    // The saved photoset name, which the photoset list selects.
    QString savedPhotoset;
    QUrl webSite;
    bool configured = false;
    bool organizing = false;
    bool createAwaited = false;
    bool batchStarted = false;
    std::unique_ptr<QTemporaryDir> runFolder;
};
