// The upload dialog: shows the account session (PhotoAccountSession), takes the upload options
// and renders the chosen images for the upload run (PhotoUploadRun).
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
class Filter;
class IHostAdapter;
class PhotoAccountSession;
class PhotoUploadRun;

// Modal; the caller runs it with exec() and destroys it right after. The constructor returns
// before the service answers: "Upload" is enabled once the account's token has been checked.
//
// The run renders each image with its own settings through the batch loop (the dialog is the
// loop's delegate) and saves it into a private temporary folder of the run; the upload run
// uploads it, deletes it once the upload is answered, then fills the chosen photoset and, when
// wanted, the product's group pool. Rendering and uploading overlap: replies are handled while
// the loop turns the event loop. The folder goes, with anything left in it, when the dialog is
// destroyed. Closing the dialog in any way stops the run's requests; the run's errors are shown
// once the dialog has closed, never from the destructor.
//
// The token lives in the hooks' secret store (group "Flickr", key "token"); every other option
// in the preference store's group "Flickr". GUI thread only.
class ToFlickrDialog : public QDialog, public RenderAndSaveToDiskDelegate {
    Q_OBJECT

public:
    // host: where the images come from (not owned; it outlives the dialog); filter: the product
    // they are rendered with. Without either, a run ends at once with a message.
    ToFlickrDialog(
        IHostAdapter* host, std::shared_ptr<const Filter> filter, QWidget* parent, QList<int> imageIds);
    // Writes the options.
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
    void getGroupListDone(QtfError& err, QtfResponse& data);
    void getPhotoSetListDone(QtfError& err, QtfResponse& data);
    void RequestGroupList();
    void Authenticate();
    void ChangeUser();
    void ProcessAndUpload();
    void cancelUpload();
    void uploadUpdateSlot(int percent);
    void launchGroupPage(QString link);
    void linkClicked(QString link);

    // Every way of closing without "Close" ends a run: the loop stops at its next abort poll and
    // nothing more is sent.
    void reject() override;
    // Stops the run and, once the window is gone, shows the run's errors if there are any.
    void done(int result) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildWindow();
    void ReadSettings();
    void WriteSettings();
    QMessageBox::StandardButton Ask(QWidget* parent, QMessageBox::Icon icon, const QString& title,
        const QString& text, QMessageBox::StandardButtons buttons);
    void OpenInBrowser(const QString& link);

    void FrobReceived(const QtfResponse& data, const QtfError& err);
    void TokenReceived(const QtfResponse& data, const QtfError& err);
    void TokenCheckDone(const QtfResponse& data, const QtfError& err);

    void CountImageWithoutUpload();
    void ShowFinished();
    void StopRun();

    IHostAdapter* const host;
    const std::shared_ptr<const Filter> filter;
    UploadDialogHooks hooks;
    PhotoAccountSession* session = nullptr;
    // The current run's upload side; null before the first run.
    PhotoUploadRun* run = nullptr;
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
    // Under the bar once a run has ended: how far it got, when anything fell short.
    QLabel* shortfallLabel = nullptr;
    QComboBox* sizeBox = nullptr;
    QLabel* joinLabel = nullptr;
    QLabel* poolLabel = nullptr;
    QLabel* picturesLabel = nullptr;

    bool cancelled = false;
    bool errorsShown = false;
    bool groupListAwaited = false;
    QString groupId;
    bool joinPending = false;
    QString productTag;
    QList<int> imageIds;

    // The saved photoset name, which the photoset list selects.
    QString savedPhotoset;
    QUrl webSite;
    bool configured = false;
    std::unique_ptr<QTemporaryDir> runFolder;
};
