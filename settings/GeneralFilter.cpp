// The process-wide filter object.
#include "settings/GeneralFilter.h"

#include "app/IHostAdapter.h"
#include "app/ProductIdentity.h"
#include "base/ParameterKeys.h"
#include "filter/ParameterRegistry.h"
#include "filter/Tolvan.h"
#include "settings/SaveableParameters.h"
#include "settings/SettingFileNames.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsFolders.h"
#include "settings/TripletText.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QStringList>

#include <stdexcept>

using namespace ParameterKeys;

// Ties one product filter and one current parameter map to the rest of the process. Construction
// fills the map with the filter's defaults, then publishes the object through a global pointer, a
// colour hook, a parameter source and a link given to the host. Loading a setting merges file or
// request values into that map, and the name, capability and size queries are passed on to the
// filter or its helpers. The destructor withdraws the pointer and puts the earlier parameter
// source back, while the host link guards itself against the object being gone.
GeneralFilter* gGeneralFilter = nullptr;

namespace {

// The size test is part of the rule: a request with these three keys and two others has five
// entries, so its values are applied directly and no file is read. The fourth entry may have any
// key.
bool IsSettingReference(const FilterParameters& request)
{
    return request.size() == 4 && request.contains(kSettingCategory) && request.contains(kIsUserSetting)
        && request.contains(kSettingName);
}

} // namespace

GeneralFilter::GeneralFilter(IHostAdapter* hostAdapter, int productIndex)
    : currentParameters(MakeDefaultImageParameters())
    , host(hostAdapter)
{
    filter = CreateFilter(productIndex);
    Install();
}

GeneralFilter::GeneralFilter(IHostAdapter* hostAdapter, std::shared_ptr<Filter> servedFilter)
    : filter(std::move(servedFilter))
    , currentParameters(MakeDefaultImageParameters())
    , host(hostAdapter)
{
    // Has to come before Install, which dereferences the filter at once.
    if (!filter)
        throw std::invalid_argument("GeneralFilter needs a filter");
    Install();
}

void GeneralFilter::Install()
{
    filter->GetDefaultParameters(currentParameters);

    // Installed last, so that a construction that throws leaves nothing pointing at it.
    gGeneralFilter = this;
    gColorConversionHook = ConvertColorThroughHost;
    // The lambda holds a plain this, so it is valid only until the destructor replaces it. It
    // returns a copy of the map, and the source it displaces is kept so that the destructor can
    // restore it.
    previousParametersSource = Filter::SetCurrentParametersSource([this] { return currentParameters; });
    // The host may outlive this object: once it is gone the host reads the default image map and
    // learns nothing of a filter.
    if (host) {
        // Each lambda below keeps its own copy of this guarded pointer, which Qt clears when the
        // QObject is destroyed.
        const QPointer<GeneralFilter> self(this);
        FilterObjectLink link;
        link.currentParameters
            = [self] { return self ? self->currentParameters : MakeDefaultImageParameters(); };
        link.writeDefaults = [self](FilterParameters& map) {
            if (self)
                self->filter->GetDefaultParameters(map);
        };
        // A false answer leaves the caller's names untouched.
        link.names = [self](FilterObjectNames& names) {
            if (!self)
                return false;
            names.productName = self->ProductName();
            names.fullName = self->FullName();
            names.displayName = self->DisplayName();
            names.newLayerMode = self->NewLayerMode();
            return true;
        };
        host->SetFilterObjectLink(std::move(link));
    }
}

GeneralFilter::~GeneralFilter()
{
    // Clears the pointer only if it still refers to this object, so that another object installed
    // later keeps its place.
    if (gGeneralFilter == this)
        gGeneralFilter = nullptr;
    // The colour hook stays; without the object it hands colours back unchanged.
    Filter::SetCurrentParametersSource(std::move(previousParametersSource));
}

// Works on a copy of the request and touches the current map only in the final loop, so a file
// that cannot be read returns -1 with the map as it was. The loop merges: keys absent from the
// working map keep their current values.
int GeneralFilter::LoadSetting(const FilterParameters& request)
{
    FilterParameters working = request;
    if (IsSettingReference(request)) {
        const bool userSetting = GetBoolParameter(request, kIsUserSetting);
        const QString folder = userSetting ? UserSettingsFolder() : FactorySettingsFolder();
        const QString path = SettingFilePath(GetStringParameter(request, kSettingCategory),
            GetStringParameter(request, kSettingName), folder, filter->ShortName());
        if (!SettingsFile::Read(path, working))
            return -1;
        // The file is read over the request and may carry its own value for this key, so the
        // folder choice taken from the request is put back.
        SetParameter(working, kIsUserSetting, userSetting);
    }

    for (auto it = working.constBegin(); it != working.constEnd(); ++it) {
        // Only text under a key registered as a map is decoded. A value that already is a map, or
        // text under a key of another type, is stored as it stands.
        if (it.value().userType() == QMetaType::QString
            && ParameterRegistry::TypeOf(it.key()) == QMetaType::QVariantMap)
            SetParameter(currentParameters, it.key(), DecodeTripletText(it.value().toString()));
        else
            SetParameter(currentParameters, it.key(), it.value());
    }
    return 0;
}

int GeneralFilter::LoadSettingAndNotify(const FilterParameters& request)
{
    const int result = LoadSetting(request);
    // Emitted after the merge, so directly connected slots already see the new values in the
    // current map.
    if (result == 0)
        emit newSettingLoaded();
    return result;
}

void GeneralFilter::GetSaveableParameters(FilterParameters& out)
{
    out = SaveableParameters(currentParameters);
}

int GeneralFilter::ReadSettingFromString(const QString& text, FilterParameters& out)
{
    // The answer is 0 in every case, so a caller has to look at out to learn what the text gave.
    SettingsFile::ReadString(text, out);
    return 0;
}

QString GeneralFilter::ProductName()
{
    // Index 0 passes false, and any other index, such as 2, passes true.
    return GetTranslatedProductName(filter->GetProductIndex() != 0);
}

QString GeneralFilter::FullName()
{
    return QString::fromLatin1(filter->FullName());
}

QString GeneralFilter::SettingsSubfolder()
{
    return ProductSettingsSubfolder();
}

QString GeneralFilter::FactorySettingsFolder()
{
    return FactorySettingsRoot();
}

QString GeneralFilter::UserSettingsFolder()
{
    return UserSettingsRoot();
}

QString GeneralFilter::DisplayName()
{
    // No map is passed, because the filter reads the current one through the source set in
    // Install.
    return filter->DisplayName();
}

bool GeneralFilter::CapabilityFlag2()
{
    return filter->CapabilityFlag2();
}
bool GeneralFilter::CapabilityFlag5()
{
    return filter->CapabilityFlag5();
}
bool GeneralFilter::CapabilityFlag6()
{
    return filter->CapabilityFlag6();
}
bool GeneralFilter::CapabilityFlag7()
{
    return filter->CapabilityFlag7();
}
bool GeneralFilter::CapabilityFlag15()
{
    return filter->CapabilityFlag15();
}
bool GeneralFilter::CapabilityFlag4()
{
    return filter->CapabilityFlag4();
}
bool GeneralFilter::CapabilityFlag3()
{
    return filter->CapabilityFlag3();
}
int GeneralFilter::NewLayerMode()
{
    return filter->NewLayerMode();
}

Vector2<int> GeneralFilter::OutputSizeOfCurrentImage()
{
    // The context carries a pointer to the live map, not a copy, so the size follows the latest
    // edits.
    return Context().OutputSizeOfCurrentImage();
}

IGeneralFilter* CreateGeneralFilter(IHostAdapter* host, int productIndex)
{
    // No exception crosses this function: a failed allocation or a throwing constructor becomes
    // null, and new releases the storage itself.
    try {
        return new GeneralFilter(host, productIndex);
    } catch (...) {
        return nullptr;
    }
}

void DestroyGeneralFilter(IGeneralFilter* generalFilter)
{
    // The interface's destructor is protected, so deletion has to go through the full type. The
    // cast also adjusts the address, since the interface is the second base, and keeps null as
    // null.
    delete static_cast<GeneralFilter*>(generalFilter);
}

void ConvertColorThroughHost(ColorSpace from, const int16_t source[4], ColorSpace to, int16_t result[4])
{
    unsigned short in[4];
    unsigned short out[4];
    for (int i = 0; i < 4; ++i) {
        // The cast keeps the bit pattern: -1 travels as 65535 and becomes -1 again below. Copying
        // the input into out first is what returns the colour unchanged when there is no host.
        in[i] = static_cast<unsigned short>(source[i]);
        out[i] = in[i];
    }
    IHostAdapter* const adapter = gGeneralFilter ? gGeneralFilter->GetHost() : nullptr;
    if (adapter)
        adapter->ConvertColor(static_cast<int>(from), in, static_cast<int>(to), out);
    // Written only after the source has been read in full, so source and result may be the same
    // array.
    for (int i = 0; i < 4; ++i)
        result[i] = static_cast<int16_t>(out[i]);
}
