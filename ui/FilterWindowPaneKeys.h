// The preference keys of the filter window's panes, in the group "FilterDialog".
#pragma once

#include <QString>

namespace FilterWindowPaneKeys {

inline const QString kLeftPaneVisible = QStringLiteral("LeftPane Visible");
inline const QString kRightPaneVisible = QStringLiteral("RightPane Visible");
inline const QString kBatchWidgetVisible = QStringLiteral("BatchWidget Visible");

} // namespace FilterWindowPaneKeys
