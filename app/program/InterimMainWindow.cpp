// The interim main window: a picture of the current image, its name and size, OK and Cancel.
#include "app/program/InterimMainWindow.h"

#include "app/IHostAdapter.h"
#include "app/ProductIdentity.h"
#include "app/program/BaseGraphicsApplication.h"
#include "settings/GeneralFilter.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

namespace {

// The largest picture of the current image the window shows.
constexpr int kPictureWidth = 480;
constexpr int kPictureHeight = 360;

// Evaluated in the constructor's initialiser list, so the application object has to exist by then
// for its flags to apply; otherwise the window gets Qt's default flags.
Qt::WindowFlags MainWindowFlags()
{
    BaseGraphicsApplication* const application = BaseGraphicsApplication::Instance();
    return application ? application->GetMainWindowFlags() : Qt::WindowFlags();
}

// Looked up afresh by each caller and null while there is no filter object, so callers test the
// result. A non-null host also implies that gGeneralFilter is set.
IHostAdapter* Host()
{
    return gGeneralFilter ? gGeneralFilter->GetHost() : nullptr;
}

// The current image scaled to fit the picture area, corrected for the display; null without one.
QImage CurrentPicture(IHostAdapter& host)
{
    const IntRect layer = host.GetLayerRect();
    if (layer.IsEmpty())
        return QImage();
    // The 1.0 keeps small images at their own size. A 6000 x 4000 layer gives min(1, 0.08, 0.09) =
    // 0.08, hence a 480 x 320 picture.
    const double scale
        = std::min({ 1.0, double(kPictureWidth) / layer.Width(), double(kPictureHeight) / layer.Height() });
    // Adding 0.5 rounds to nearest, and the floor of 1 keeps very thin layers from vanishing:
    // 10000 x 10 scales by 0.048, and its height of 0.48 would otherwise become 0.
    const Vector2<int> size(
        std::max(1, int(layer.Width() * scale + 0.5)), std::max(1, int(layer.Height() * scale + 0.5)));
    auto pixels = Image<uint8_t>::Create(IntRect(0, 0, size.x, size.y), host.GetPixelFormat(nullptr));
    if (host.ReadPreviewInputPixels(*pixels, size, true) != 0)
        return QImage();
    QImage picture(size.x, size.y, QImage::Format_ARGB32);
    std::vector<unsigned char> argb(static_cast<size_t>(size.x) * size.y * 4);
    host.ColorCorrect(*pixels, Vector2<int>(0, 0), argb.data());
    // The corrected pixels are packed at 4 bytes each with no row padding; copying row by row
    // leaves the row layout to QImage.
    for (int y = 0; y < size.y; ++y)
        std::memcpy(
            picture.scanLine(y), argb.data() + static_cast<size_t>(y) * size.x * 4, size_t(size.x) * 4);
    return picture;
}

} // namespace

InterimMainWindow::InterimMainWindow(QWidget* parent)
    : QMainWindow(parent, MainWindowFlags())
{
    setObjectName(QStringLiteral("FilterWindow"));
    // Sees the platform's quit command, which arrives as a close event of the application.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

InterimMainWindow::~InterimMainWindow() = default;

void InterimMainWindow::Initialize()
{
    IHostAdapter* const host = Host();
    // A negative id means that no image is current. The selection has to come before
    // ShowCurrentImage below, which reads the host's current image.
    if (host && host->GetCurrentImageID() < 0 && host->GetImageCount() > 0)
        host->SetCurrentImage(host->GetImageIDs().first(), true);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    imageLabel = new QLabel(central);
    imageLabel->setAlignment(Qt::AlignCenter);
    imageLabel->setMinimumSize(kPictureWidth, kPictureHeight);
    imageLabel->setStyleSheet(QStringLiteral("QLabel { background: #3a3a3a; }"));
    layout->addWidget(imageLabel, 1);

    descriptionLabel = new QLabel(central);
    descriptionLabel->setAlignment(Qt::AlignCenter);
    descriptionLabel->setWordWrap(true);
    layout->addWidget(descriptionLabel);

    auto* buttons = new QHBoxLayout;
    cancelButton = new QPushButton(tr("Cancel"), central);
    cancelButton->setToolTip(tr("Closes the window without rendering"));
    okButton = new QPushButton(tr("OK"), central);
    okButton->setDefault(true);
    okButton->setToolTip(tr("Renders the images with the current settings"));
    buttons->addWidget(cancelButton);
    buttons->addStretch(1);
    buttons->addWidget(okButton);
    layout->addLayout(buttons);
    setCentralWidget(central);

    // These connections are matched by name at run time, so a renamed slot still compiles and the
    // button then does nothing.
    connect(okButton, SIGNAL(clicked()), this, SLOT(OnOk()));
    connect(cancelButton, SIGNAL(clicked()), this, SLOT(OnCancel()));
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, SIGNAL(activated()), this, SLOT(OnCancel()));
    // Qt honours a default button only inside a dialog, so this main window needs shortcuts of its
    // own. Return and the keypad's Enter are separate key codes.
    for (const int key : { Qt::Key_Return, Qt::Key_Enter }) {
        auto* accept = new QShortcut(QKeySequence(key), this);
        connect(accept, SIGNAL(activated()), this, SLOT(OnOk()));
    }

    ShowCurrentImage();
}

void InterimMainWindow::ShowCurrentImage()
{
    IHostAdapter* const host = Host();
    const QString name = host ? host->GetDocumentName() : QString();
    setWindowTitle(
        name.isEmpty() ? GetProductNameAndVersion() : tr("%1 - %2").arg(GetProductNameAndVersion(), name));

    const QImage picture = host ? CurrentPicture(*host) : QImage();
    if (picture.isNull()) {
        imageLabel->setText(tr("No image"));
        imageLabel->setPixmap(QPixmap());
    } else {
        imageLabel->setPixmap(QPixmap::fromImage(picture));
    }
    if (name.isEmpty()) {
        descriptionLabel->setText(tr("Open JPEG or TIFF files to enlarge them."));
    } else {
        // A non-empty name can only have come from a host, so the pointer needs no further test
        // here.
        const IntRect bounds = host->GetDocumentRect();
        descriptionLabel->setText(
            tr("%1, %2 \u00d7 %3 pixels").arg(name).arg(bounds.Width()).arg(bounds.Height()));
    }
}

void InterimMainWindow::OnOk()
{
    IHostAdapter* const host = Host();
    // The window shows no settings of its own per image, so every image gets the current ones.
    if (host)
        for (const int id : host->GetImageIDs())
            host->SetImageParameters(id, gGeneralFilter->CurrentParameters());
    // Set before close(), because closeEvent emits mainWindowClosed during that call and a
    // listener may read the flag at once.
    cancelled = 0;
    close();
}

void InterimMainWindow::OnCancel()
{
    // Going through the virtual reject() lets an override see the button, Escape and the quit
    // command alike.
    reject();
}

void InterimMainWindow::reject()
{
    cancelled = 1;
    close();
}

void InterimMainWindow::closeEvent(QCloseEvent* event)
{
    // Emitted while the window is still visible, so a receiver must not destroy it from here; the
    // application's handler retries by timer until it is hidden. A title bar close arrives here
    // without passing reject() and counts as cancelled because the flag starts at 1.
    emit mainWindowClosed();
    event->accept();
}

bool InterimMainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // A filter on the application object also sees events bound for other objects, so the receiver
    // is compared too; the window's own close events pass on to closeEvent.
    if (event->type() == QEvent::Close && watched == QCoreApplication::instance()) {
        // The cancel waits for the next turn of the event loop instead of closing the window
        // inside the delivery of this event. Returning true ends that delivery here.
        QTimer::singleShot(0, this, SLOT(OnCancel()));
        event->ignore();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}
