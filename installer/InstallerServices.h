// What the installer's controllers need of the outside world, injected so that tests replace it.
#pragma once

#include "imaging/AlertPresenter.h"
#include "installer/HostModel.h"

#include <QUrl>

#include <functional>
#include <memory>

struct InstallerServices {
    // Modal alerts; answers the index of the chosen button.
    std::shared_ptr<AlertPresenter> alerts;
    // Opens an address with the platform's default handler.
    std::function<void(const QUrl&)> openUrl;
    // The pause between attempts to read a host's "Paths" file.
    Sleeper sleeper;
};
