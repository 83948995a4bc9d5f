// Names of the temporary files that a render-and-upload run writes before each upload.
#pragma once

#include <QString>

// The first of "<folder>/<base><ext>", "<folder>/<base>2<ext>", "<folder>/<base>3<ext>", ... at
// which nothing exists. base is the source's file name up to its first dot ("image" when that is
// empty); ext is ".jpg", or with keepExtension the rest of the source's file name from that dot
// (empty when it has none). Only the source's file name is used, so the result always lies in
// folder. Empty when folder is empty.
QString UploadFileName(const QString& folder, const QString& sourcePath, bool keepExtension);
