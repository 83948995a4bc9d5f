// A preference read through a replaceable function, so tests never touch the user's settings.
#pragma once

#include <functional>
#include <mutex>
#include <utility>

// Reads through the installed function, or through `fromSettings` when none is installed.
// Safe to read and replace from several threads.
template <class Value>
class PreferenceReader {
public:
    using Reader = std::function<Value()>;

    explicit PreferenceReader(Reader fromSettings)
        : fromSettings(std::move(fromSettings))
    {
    }

    Value Read() const
    {
        Reader reader;
        {
            std::lock_guard<std::mutex> lock(mutex);
            reader = installed;
        }
        return reader ? reader() : fromSettings();
    }

    // Installs `reader` (an empty one restores the settings store) and returns the previous one.
    Reader Replace(Reader reader)
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::swap(reader, installed);
        return reader;
    }

private:
    mutable std::mutex mutex;
    Reader installed;
    const Reader fromSettings;
};
