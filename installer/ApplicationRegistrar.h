// Registration of installed applications with the system. Linux desktops have no counterpart of
// the registration, the quarantine mark or the registry refresh, so the real registrar only logs.
#pragma once

#include <QString>

class ApplicationRegistrar {
public:
    virtual ~ApplicationRegistrar();
    // Answers 0 on success, else a status to log.
    virtual int registerApplication(const QString& path) = 0;
    virtual void removeQuarantine(const QString& path) = 0;
    virtual void refreshRegistry() = 0;
};

class LoggingApplicationRegistrar : public ApplicationRegistrar {
public:
    int registerApplication(const QString& path) override;
    void removeQuarantine(const QString& path) override;
    void refreshRegistry() override;
};
