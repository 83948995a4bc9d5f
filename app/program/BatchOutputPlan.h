// Which file each image of a windowless batch is written to, decided before anything is rendered.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One image of the batch: its position in the input list and the absolute path of its output.
struct BatchPlanEntry {
    int inputIndex = 0;
    QString output;
};

// The batch's images in input order, or the reason it is refused (nothing may then be written).
struct BatchPlan {
    QList<BatchPlanEntry> entries;
    QString error;

    bool IsRefused() const { return !error.isEmpty(); }
};

// The suffix the outputs of a batch without "-s:" get after their base name.
inline constexpr const char* kBatchOutputSuffix = "_tolvan";

// Maps the inputs (paths as given) to their outputs ("-s:" paths as given):
// - no output: beside each source, the base name (up to the first dot) followed by "_tolvan";
// - one existing folder: in that folder under the source's file name;
// - one other path: that path, when there is one input;
// - N paths for N inputs: the i-th input to the i-th output.
// An input named twice (the same file, however it is spelt or linked, hard links included) is taken
// once; with N outputs it may be named twice only with the same output. Refused: no input; an output
// that ends with a slash and is no existing folder (the folder is named as missing, whatever the
// count of images); an input
// that is not an existing file with one of the supported suffixes (lower case, compared
// case-insensitively); a count of outputs that fits none of the rows; an output whose suffix is not
// one of the supported ones, that the save's own rule refuses (ImageIO::SaveRefusal, as the render
// tool: its folder missing, a folder, FIFO, socket or device however a link names it, a link loop,
// a link to a name without such a suffix), whose folder cannot be written to, that is one of the
// inputs (compared by device and inode), or that is another image's output. Reads the file system
// and changes nothing (a folder is tried for writing with a temporary file that goes at once).
BatchPlan PlanBatchOutputs(
    const QStringList& inputs, const QStringList& outputs, const QStringList& supportedSuffixes);
