// The texts of one unit, looked up in that unit's translation context.
#pragma once

#include <QCoreApplication>
#include <QString>

// Translate("text") as QCoreApplication::translate(context, "text"): a unit names its context
// once, `constexpr TranslationContext Translate("AtomicFile");`, and asks with its texts.
class TranslationContext {
public:
    constexpr explicit TranslationContext(const char* contextName)
        : context(contextName)
    {
    }
    QString operator()(const char* text) const { return QCoreApplication::translate(context, text); }

private:
    const char* context;
};
