// The colour history.
#include "ui/ColorHistory.h"

#include "app/ColorPreference.h"
#include "base/PreferenceWrite.h"

#include <QSettings>
#include <QString>

#include <algorithm>

namespace {

const char* const kHistoryGroup = "ColorHistory";

} // namespace

ColorHistory::ColorHistory()
{
    Load();
}

ColorHistory::~ColorHistory()
{
    // Stored when the last control lets it go, as its window is destroyed: no box from here.
    SaveReportingOnConsole();
}

void ColorHistory::Add(const QVColor& colour)
{
    // Copying from the back keeps an entry from being overwritten before it has moved: A B C D E F
    // becomes A A B C D E, and the new colour then replaces the first A.
    std::move_backward(entries.begin(), entries.end() - 1, entries.end());
    entries.front() = colour;
}

QVColor ColorHistory::Entry(int i) const
{
    if (i < 0 || i >= kEntryCount)
        return QVColor();
    return entries[static_cast<size_t>(i)];
}

void ColorHistory::Load()
{
    QSettings settings;
    settings.beginGroup(QLatin1String(kHistoryGroup));
    for (int i = 0; i < kEntryCount; ++i) {
        QVColor entry;
        // The entry is made anew in each pass, so text that does not parse cannot take over the
        // colour of the entry before it.
        ParseColorText(settings.value(QString::number(i), QString()).toString(), entry);
        entries[static_cast<size_t>(i)] = entry;
    }
}

void ColorHistory::Save() const
{
    WritePreferences([this](QSettings& settings) { Store(settings); });
}

void ColorHistory::SaveReportingOnConsole() const
{
    WritePreferencesReportingOnConsole([this](QSettings& settings) { Store(settings); });
}

void ColorHistory::Store(QSettings& settings) const
{
    // Group and index keys must stay the same as in Load(), or the saved colours are not found at
    // the next start.
    settings.beginGroup(QLatin1String(kHistoryGroup));
    for (int i = 0; i < kEntryCount; ++i)
        settings.setValue(QString::number(i), entries[static_cast<size_t>(i)].ToString());
}
