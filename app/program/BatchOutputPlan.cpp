// The windowless batch's output mapping and its checks.
#include "app/program/BatchOutputPlan.h"

#include "app/AtomicFile.h"
#include "app/ImageIO.h"
#include "app/RenderAndSaveToDiskDelegate.h"
#include "base/TranslationContext.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTemporaryFile>

#include <sys/stat.h>

namespace {

constexpr TranslationContext Translate("BatchOutputPlan");

// What names one file however the path is spelt: the device and inode of an existing file (so
// its hard links and the symbolic links to it name it too), else the canonical folder and the
// file name; empty when the folder does not exist either.
QString FileIdentity(const QString& path)
{
    struct stat file;
    if (::stat(QFile::encodeName(path).constData(), &file) == 0)
        return QStringLiteral("file %1:%2").arg(qulonglong(file.st_dev)).arg(qulonglong(file.st_ino));
    const QFileInfo info(path);
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + info.fileName();
}

bool HasSupportedSuffix(const QString& path, const QStringList& supportedSuffixes)
{
    return supportedSuffixes.contains(QFileInfo(path).suffix().toLower());
}

// Why nothing can be written into folder, in the system's words; empty when a file can be made
// there (tried with a temporary file that is removed at once).
QString FolderWriteProblem(const QString& folder)
{
    QTemporaryFile probe(folder + QStringLiteral("/.tolvan-write-check-XXXXXX"));
    if (probe.open())
        return QString();
    return probe.errorString();
}

BatchPlan Refuse(const QString& reason)
{
    BatchPlan plan;
    plan.error = reason;
    return plan;
}

} // namespace

BatchPlan PlanBatchOutputs(
    const QStringList& inputs, const QStringList& outputs, const QStringList& supportedSuffixes)
{
    if (inputs.isEmpty())
        return Refuse(Translate("There is no image to enlarge."));

    QStringList inputIdentities;
    for (const QString& input : inputs) {
        const QFileInfo info(input);
        if (input.isEmpty() || !info.exists())
            return Refuse(Translate("Cannot find the image '%1'.").arg(input));
        if (!info.isFile() || !HasSupportedSuffix(input, supportedSuffixes))
            return Refuse(Translate("Cannot use '%1': it is not a JPEG or TIFF file.").arg(input));
        inputIdentities.append(FileIdentity(input));
    }

    // A name that ends with a slash means a folder, whatever the count of images.
    for (const QString& output : outputs) {
        if (!output.endsWith(QLatin1Char('/')) || QFileInfo(output).isDir())
            continue;
        if (QFileInfo::exists(QDir::cleanPath(output)))
            return Refuse(Translate("Cannot write into '%1': it is not a folder.").arg(output));
        return Refuse(Translate("Cannot write into '%1': the folder does not exist.").arg(output));
    }

    // Each image with the output path the mapping gives it, before the outputs are checked.
    QList<BatchPlanEntry> wanted;
    const auto addEntry = [&wanted](int index, const QString& output) {
        BatchPlanEntry entry;
        entry.inputIndex = index;
        entry.output = output;
        wanted.append(entry);
    };
    const bool perImage = outputs.size() > 1 || (outputs.size() == 1 && inputs.size() == 1);
    if (outputs.isEmpty() || (outputs.size() == 1 && QFileInfo(outputs.first()).isDir())) {
        // "out/" names the folder "out": one slash before the file names.
        const QString folder
            = outputs.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(outputs.first()).absoluteFilePath());
        RenderAndSaveToDiskDelegate rule(nullptr, folder, outputs.isEmpty() ? kBatchOutputSuffix : "");
        // Named twice, however spelt, an image is taken once, under the first name.
        QSet<QString> named;
        for (int i = 0; i < inputs.size(); ++i) {
            if (named.contains(inputIdentities[i]))
                continue;
            named.insert(inputIdentities[i]);
            addEntry(i, rule.GetOutputPath(inputs[i]));
        }
    } else if (perImage && outputs.size() == inputs.size()) {
        for (int i = 0; i < inputs.size(); ++i)
            addEntry(i, QFileInfo(outputs[i]).absoluteFilePath());
    } else if (outputs.size() == 1) {
        // One file for what may be several images: fine when they are all the same file.
        if (QSet<QString>(inputIdentities.begin(), inputIdentities.end()).size() != 1)
            return Refuse(Translate("One output file '%1' was given for several images.").arg(outputs.first()));
        addEntry(0, QFileInfo(outputs.first()).absoluteFilePath());
    } else {
        return Refuse(Translate("%1 output files were given for %2 images.").arg(outputs.size()).arg(inputs.size()));
    }

    BatchPlan plan;
    QHash<QString, QString> outputOfInput;
    QHash<QString, int> inputOfOutput;
    const QSet<QString> allInputs(inputIdentities.begin(), inputIdentities.end());
    QSet<QString> checkedFolders;
    for (const BatchPlanEntry& entry : wanted) {
        const QString& input = inputs[entry.inputIndex];
        const QString& output = entry.output;
        // A link is followed: the file it names, existing or not, is what the save writes. The
        // save's own rule, the render tool's too, comes first: never a folder, device, FIFO,
        // socket or link loop, and a name that says JPEG or TIFF.
        const QFileInfo outputInfo(AtomicFile::WrittenPath(output));
        if (!HasSupportedSuffix(output, supportedSuffixes))
            return Refuse(Translate("Cannot write '%1': the output must be a .jpg, .jpeg, .tif or .tiff file.")
                              .arg(output));
        const QString refusal = ImageIO::SaveRefusal(output);
        if (!refusal.isEmpty())
            return Refuse(Translate("Cannot write '%1': %2.").arg(output, refusal));
        const QString outputIdentity = FileIdentity(outputInfo.absoluteFilePath());
        if (outputIdentity.isEmpty())
            return Refuse(Translate("Cannot write '%1': its folder does not exist.").arg(output));
        const QString folder = outputInfo.absolutePath();
        if (!checkedFolders.contains(folder)) {
            const QString problem = FolderWriteProblem(folder);
            if (!problem.isEmpty())
                return Refuse(Translate("Cannot write '%1': its folder cannot be written to (%2).").arg(output, problem));
            checkedFolders.insert(folder);
        }
        if (allInputs.contains(outputIdentity))
            return Refuse(Translate("Cannot write '%1': it is one of the images to enlarge.").arg(output));

        const QString& inputIdentity = inputIdentities[entry.inputIndex];
        const auto seen = outputOfInput.constFind(inputIdentity);
        if (seen != outputOfInput.constEnd()) {
            // The same image named again: taken once, and only towards the same output.
            if (*seen == outputIdentity)
                continue;
            return Refuse(Translate("'%1' is named twice with two different outputs.").arg(input));
        }
        if (inputOfOutput.contains(outputIdentity))
            return Refuse(Translate("Two images would be written to '%1'.").arg(output));
        outputOfInput.insert(inputIdentity, outputIdentity);
        inputOfOutput.insert(outputIdentity, entry.inputIndex);
        plan.entries.append(entry);
    }
    return plan;
}
