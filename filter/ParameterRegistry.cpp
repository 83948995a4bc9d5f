// The process-wide parameter registry.
#include "filter/ParameterRegistry.h"

#include "base/ParameterKeys.h"

#include <QMultiMap>

#include <mutex>

namespace {

// Keeps parameter definitions and attribute codes in two maps that share one mutex. Each static
// method fetches the single state and holds the lock until it returns, and the getters hand out
// copies, never references into the maps. The maps are independent: an attribute may be added to a
// key that has no definition.
struct RegistryState {
    std::mutex mutex;
    QMap<int, ParameterDefinition> definitions;
    QMultiMap<int, int> attributes;
};

// Built on first use, so filters created during static initialisation find it ready.
RegistryState& State()
{
    // Initialisation of a local static is thread-safe, so threads racing on the first call still
    // share one state.
    static RegistryState state;
    return state;
}

} // namespace

void ParameterRegistry::DefineParameter(int key, int type, const QVariant& defaultValue, const QString& name)
{
    RegistryState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    ParameterDefinition& definition = state.definitions[key];
    definition.type = type;
    definition.defaultValue = defaultValue;
    definition.name = name;
}

void ParameterRegistry::AddAttribute(int key, int code)
{
    RegistryState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.attributes.insert(key, code);
}

int ParameterRegistry::TypeOf(int key)
{
    RegistryState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    // Looks up with constFind because operator[] would insert an empty definition for an unknown
    // key.
    const auto it = state.definitions.constFind(key);
    return it == state.definitions.constEnd() ? 0 : it->type;
}

QString ParameterRegistry::NameOf(int key)
{
    RegistryState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    const auto it = state.definitions.constFind(key);
    return it == state.definitions.constEnd() ? QString() : it->name;
}

bool ParameterRegistry::IsSavedInMode(int key, int mode)
{
    RegistryState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    // A key without attributes is therefore saved in every mode, and so is an undefined key.
    return !state.attributes.contains(key, mode) && !state.attributes.contains(key, ParameterKeys::kDoNotSave);
}

QMap<int, ParameterDefinition> ParameterRegistry::Definitions()
{
    RegistryState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.definitions;
}

QList<int> ParameterRegistry::AttributesOf(int key)
{
    RegistryState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.attributes.values(key);
}
