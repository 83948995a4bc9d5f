// Test fake: a secret store that keeps its values in memory.
#pragma once

#include "share/SecretStore.h"

#include <QMap>
#include <QPair>

// Keeps secrets in a map keyed by group and key together, so they vanish with the object.
class InMemorySecretStore : public SecretStore {
public:
    // An absent entry gives a null string; Contains() tells it from a stored empty one.
    QString Get(const QString& group, const QString& key) const override
    {
        return values.value({ group, key });
    }
    bool Set(const QString& group, const QString& key, const QString& value) override
    {
        values.insert({ group, key }, value);
        return true;
    }
    // Reports success even if there was nothing to remove.
    bool Remove(const QString& group, const QString& key) override
    {
        values.remove({ group, key });
        return true;
    }
    bool Contains(const QString& group, const QString& key) const { return values.contains({ group, key }); }

private:
    QMap<QPair<QString, QString>, QString> values;
};
