// The process-wide filter object: the product filter, the current settings and the host adapter.
#pragma once

#include "app/FilterContext.h"
#include "base/ColorConversionHook.h"
#include "base/FilterParameters.h"
#include "base/Vector2.h"
#include "filter/Filter.h"
#include "settings/IGeneralFilter.h"

#include <QObject>
#include <QString>

#include <memory>

class IHostAdapter;

// Exactly one lives from the application's start to its end, made by CreateGeneralFilter. While it
// lives, gGeneralFilter points to it, Filter::DisplayName reads its current map and every colour
// conversion goes to its host; its host asks it what it needs through the link it hands over
// (FilterObjectLink). GUI thread only, except ConvertColorThroughHost.
class GeneralFilter : public QObject, public IGeneralFilter {
    Q_OBJECT
    Q_INTERFACES(IGeneralFilter)

public:
    // Builds the product filter for productIndex (0: this product) and starts the current map
    // from its defaults. host is not owned and may be null. Throws what building the filter
    // throws, with nothing installed.
    GeneralFilter(IHostAdapter* host, int productIndex);
    // The same over a filter made elsewhere (tests serve their own filters this way); a null
    // filter throws std::invalid_argument.
    GeneralFilter(IHostAdapter* host, std::shared_ptr<Filter> filter);
    ~GeneralFilter() override;

    // Loads a request into the current map and answers 0, or -1 with nothing changed. A request
    // of exactly four entries, three of them 'SEca', 'SEus' and 'SEna', refers to a stored
    // setting: the file of that category and name in the user folder ('SEus' true) or the factory
    // folder, below the filter's short name, is read over the request and 'SEus' kept. Every entry
    // then replaces its key in the current map; a text under a name-map key is decoded from its
    // " -=- " triplets (inner key, type name, value).
    virtual int LoadSetting(const FilterParameters& request);
    // LoadSetting, then newSettingLoaded when it answered 0.
    int LoadSettingAndNotify(const FilterParameters& request) override;
    // The current map without the keys that are never saved; when it holds the int 'FiMO', without
    // the keys not saved in that mode instead.
    void GetSaveableParameters(FilterParameters& out) override;
    // SettingsFile::ReadString into out; 0 whatever it reports.
    int ReadSettingFromString(const QString& text, FilterParameters& out) override;
    // The translated product name, or "Unknown" for another product.
    QString ProductName() override;
    // The filter's full name.
    QString FullName() override;
    // The factory settings root: the product data folder (the TOLVAN_SHARE_DIR environment
    // variable, else the installed one) when it exists as a folder; empty otherwise. Never created.
    QString FactorySettingsFolder() override;
    // The user settings root: "Quorvane/Tolvan 3" in the XDG data home, created with its parents
    // on first use; empty when there is no data home or it cannot be created.
    QString UserSettingsFolder() override;
    QString DisplayName() override;
    bool CapabilityFlag2() override;
    bool CapabilityFlag5() override;
    bool CapabilityFlag6() override;
    bool CapabilityFlag7() override;
    bool CapabilityFlag15() override;
    bool CapabilityFlag4() override;
    bool CapabilityFlag3() override;
    int NewLayerMode() override;
    // The filter's full-resolution preview size for the host's layer and the current map.
    virtual Vector2<int> OutputSizeOfCurrentImage();

    // "Quorvane/Tolvan 3": the product's folder below a data folder.
    static QString SettingsSubfolder();

    // The host, the filter and the current map, for the objects this one serves.
    FilterContext Context() const { return FilterContext { host, filter, &currentParameters }; }

    std::shared_ptr<Filter> GetFilter() const { return filter; }
    // The settings the user is editing and renders copy.
    FilterParameters& CurrentParameters() { return currentParameters; }
    const FilterParameters& CurrentParameters() const { return currentParameters; }
    IHostAdapter* GetHost() const { return host; }

signals:
    void newSettingLoaded();

private:
    void Install();

    std::shared_ptr<Filter> filter;
    FilterParameters currentParameters;
    IHostAdapter* host = nullptr;
    Filter::CurrentParametersSource previousParametersSource;
};

// The one process-wide filter object; null before CreateGeneralFilter and after DestroyGeneralFilter.
extern GeneralFilter* gGeneralFilter;

// A new GeneralFilter's interface, or null (and nothing installed) when building it throws.
IGeneralFilter* CreateGeneralFilter(IHostAdapter* host, int productIndex);
// Deletes the object behind the interface; null does nothing.
void DestroyGeneralFilter(IGeneralFilter* generalFilter);

// The colour hook the filter object installs: converts through gGeneralFilter's host. With no
// object or no host the colour comes back unchanged.
void ConvertColorThroughHost(ColorSpace from, const int16_t source[4], ColorSpace to, int16_t result[4]);
