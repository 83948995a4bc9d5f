// The abstract face of the process-wide filter object, as other layers and plug-ins reach it.
#pragma once

#include "base/FilterParameters.h"

#include <QObject>
#include <QString>

// Each operation is the GeneralFilter operation of the same name. The object is destroyed only
// through DestroyGeneralFilter, never through this interface.
class IGeneralFilter {
public:
    virtual int LoadSettingAndNotify(const FilterParameters& request) = 0;
    virtual void GetSaveableParameters(FilterParameters& out) = 0;
    virtual int ReadSettingFromString(const QString& text, FilterParameters& out) = 0;
    virtual QString ProductName() = 0;
    virtual QString FullName() = 0;
    virtual QString DisplayName() = 0;
    virtual QString FactorySettingsFolder() = 0;
    virtual QString UserSettingsFolder() = 0;
    virtual bool CapabilityFlag2() = 0;
    virtual bool CapabilityFlag5() = 0;
    virtual bool CapabilityFlag6() = 0;
    virtual bool CapabilityFlag7() = 0;
    virtual bool CapabilityFlag15() = 0;
    virtual bool CapabilityFlag4() = 0;
    virtual bool CapabilityFlag3() = 0;
    virtual int NewLayerMode() = 0;

protected:
    ~IGeneralFilter() = default;
};

Q_DECLARE_INTERFACE(IGeneralFilter, "IGeneralFilter")
