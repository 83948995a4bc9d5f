// Where credentials live: a store of secret values by group and key, apart from the preferences.
#pragma once

#include <QString>

// Values put here are never written to the preference store, logged or shown. Implementations
// are used from one thread.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    // The value stored under group and key; empty when there is none or it cannot be read.
    virtual QString Get(const QString& group, const QString& key) const = 0;
    // Stores the value; false when it could not be stored safely.
    virtual bool Set(const QString& group, const QString& key, const QString& value) = 0;
    // Removes the value; true when none is left under group and key.
    virtual bool Remove(const QString& group, const QString& key) = 0;
};
