// The process-wide registry of parameter keys: type, default and display name of each key,
// and the attribute codes that decide which keys are saved.
#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

struct ParameterDefinition {
    int type = 0; // QVariant type number: 1 bool, 2 int, 6 double, 8 map, 10 string
    QVariant defaultValue;
    QString name; // display name, written beside the value in settings files
};

// One static registry for the whole process. Definitions are never removed; defining a key
// again overwrites type, default and name and keeps its attributes. Filters fill it while they
// are created; all operations are safe to call from any thread.
class ParameterRegistry {
public:
    ParameterRegistry() = delete;

    // Inserts the definition, or overwrites the existing one of the key.
    static void DefineParameter(int key, int type, const QVariant& defaultValue, const QString& name);
    // Appends an attribute code to the key (duplicates are kept; only membership matters).
    static void AddAttribute(int key, int code);

    // The defined type number; 0 when the key has no definition.
    static int TypeOf(int key);
    // The display name; empty when the key has no definition.
    static QString NameOf(int key);
    // False when the key carries the attribute `mode` or the never-saved code 'DNSe'.
    static bool IsSavedInMode(int key, int mode);

    // A snapshot of every definition, in ascending key order.
    static QMap<int, ParameterDefinition> Definitions();
    // The attribute codes of a key, one entry per time each was added.
    static QList<int> AttributesOf(int key);
};
