// The six most recent colour picks, newest first, kept in the settings store between runs.
#pragma once

#include "imaging/QVColor.h"

#include <array>

class QSettings;

// Stored in the group "ColorHistory" under the keys "0" to "5", each the entry's text form. The
// process-wide history lives while a ColorControl exists (ColorControl::SharedHistory).
class ColorHistory {
public:
    static constexpr int kEntryCount = 6;

    // Loads the entries; a missing or unreadable one is grey (192, 192, 192).
    ColorHistory();
    // Saves the entries; a failure is a line on stderr (a destructor shows no box).
    ~ColorHistory();
    ColorHistory(const ColorHistory&) = delete;
    ColorHistory& operator=(const ColorHistory&) = delete;

    // Puts colour first; the others move down one place and the last is dropped. Equal colours
    // are not merged.
    void Add(const QVColor& colour);
    // Entry i, 0..5; grey outside that.
    QVColor Entry(int i) const;

    void Load();
    // Saves the entries; a failure is reported as every preference write's is.
    void Save() const;
    void SaveReportingOnConsole() const;

private:
    void Store(QSettings& settings) const;

    std::array<QVColor, kEntryCount> entries;
};
