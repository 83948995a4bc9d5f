// The about box.
#include "ui/AboutBox.h"

#include "app/ProductIdentity.h"
#include "ui/AboutBoxLabel.h"

#include <QFile>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPixmap>
#include <QSysInfo>
#include <QVBoxLayout>

#ifndef TOLVAN_VERSION
#error "TOLVAN_VERSION (the build's version) is defined by the build"
#endif

namespace {

// Latin-1 up to the first zero byte.
QString Latin1UpToZero(const QByteArray& bytes)
{
    // indexOf gives -1 when there is no zero byte, and the whole array is taken. Otherwise the
    // index is also the length to keep: the bytes "ab", zero, "cd" give end = 2 and the text "ab",
    // and a zero at the very front gives an empty text.
    const int end = bytes.indexOf('\0');
    return QString::fromLatin1(bytes.constData(), end < 0 ? bytes.size() : end);
}

} // namespace

// A 64-bit x86 build of version 1.2.3 with NDEBUG defined yields "Product Version: <b>1.2.3 x64
// Release</b>". The bold tags are part of the text and rely on the label recognising rich text.
QString AboutBox::VersionLine()
{
    // This is the processor Qt was built for, not the one the program happens to run on. Only
    // x86_64 is renamed; another name, such as arm64, appears as Qt spells it, after a space.
    const QString architecture = QSysInfo::buildCpuArchitecture() == QLatin1String("x86_64")
        ? tr(" x64")
        : QLatin1Char(' ') + QSysInfo::buildCpuArchitecture();
#ifdef NDEBUG
    const QString kind = tr(" Release");
#else
    const QString kind = tr(" Debug");
#endif
    return tr("Product Version: <b>") + QStringLiteral(TOLVAN_VERSION) + architecture + kind
        + QStringLiteral("</b>");
}

QString AboutBox::CreditsText()
{
    // The order decides: the first path that opens wins, even if its file is empty, so a file
    // under the AppData search path replaces the compiled-in credits.
    for (const char* path : { "AppData:AboutBox/Credits.txt", ":/credits.txt" }) {
        QFile file(QString::fromLatin1(path));
        // Text mode turns each CR LF pair into a single line feed.
        if (file.open(QIODevice::ReadOnly | QIODevice::Text))
            return Latin1UpToZero(file.readAll());
    }
    return QString();
}

AboutBox::AboutBox(QWidget* parent)
    : QDialog(parent)
{
    setStyleSheet(
        QStringLiteral("QLabel { padding: 0 0 0 0; }") + QStringLiteral(" QWidget { font-size:11pt; }"));
    setObjectName(QStringLiteral("AboutBox"));

    // The labels are created without a parent; setLayout at the end hands them to the dialog,
    // which then deletes them.
    productLogo = new AboutBoxLabel;
    productLogo->setAlignment(Qt::AlignHCenter);
    productLogo->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    productLogo->setPixmap(QPixmap(QStringLiteral(":/product_logo.png")));

    auto* const layout = new QVBoxLayout;
    layout->setSpacing(2);
    layout->addWidget(productLogo, 0, Qt::AlignHCenter);
    layout->addSpacing(20);

    auto* const version = new AboutBoxLabel;
    version->setText(VersionLine());
    layout->addWidget(version);

    auto* const toolkit = new AboutBoxLabel;
    // qVersion() reports the Qt library loaded at run time, which can differ from the one compiled
    // against.
    toolkit->setText(tr("Qt Version: <b>%1</b>").arg(QString::fromLatin1(qVersion())));
    layout->addWidget(toolkit);

    auto* const credits = new AboutBoxLabel;
    credits->setAlignment(Qt::AlignHCenter);
    credits->setTextFormat(Qt::AutoText);
    credits->setText(CreditsText());
    layout->addWidget(credits);

    auto* const bottomRow = new QHBoxLayout;
    bottomRow->setSpacing(2);
    makerLogo = new AboutBoxLabel;
    makerLogo->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    makerLogo->setPixmap(QPixmap(QStringLiteral(":/company_logo.png")));
    bottomRow->addWidget(makerLogo);
    auto* const notice = new AboutBoxLabel;
    notice->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    notice->setText(GetCopyrightText());
    notice->setWordWrap(true);
    notice->setMargin(20);
    bottomRow->addWidget(notice);

    // A label handles its own mouse events and does not pass them on to the dialog, so each one
    // has to be connected here. A label left out of this list would be a spot where a click does
    // not close the box.
    for (AboutBoxLabel* const label : { productLogo, version, toolkit, credits, makerLogo, notice })
        connect(label, &AboutBoxLabel::clicked, this, &QDialog::accept);

    // The dialog is held at the size its contents ask for, so a size grip would have nothing to
    // do.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setSizeGripEnabled(false);
    layout->addLayout(bottomRow);
    setLayout(layout);
}

AboutBox::~AboutBox() = default;

// Reached by clicks on the dialog's own surface, such as the gaps between the labels.
void AboutBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        pressed = true;
}

void AboutBox::mouseReleaseEvent(QMouseEvent* event)
{
    // A release counts only after a left press seen here, so letting go of a button pressed
    // elsewhere does not close the box.
    if (event->button() == Qt::LeftButton && pressed) {
        accept();
        pressed = false;
    }
}
