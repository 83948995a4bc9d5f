// An argument vector for an application object made in a test: "TolvanApp" followed by the given
// arguments, kept alive for as long as the application that reads it.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

class ProgramArguments {
public:
    explicit ProgramArguments(const QStringList& arguments)
    {
        texts.push_back("TolvanApp");
        for (const QString& argument : arguments)
            texts.push_back(argument.toLocal8Bit());
        for (QByteArray& text : texts)
            pointers.push_back(text.data());
        pointers.push_back(nullptr);
        count = static_cast<int>(texts.size());
    }
    int& argc() { return count; }
    char** argv() { return pointers.data(); }

private:
    std::vector<QByteArray> texts;
    std::vector<char*> pointers;
    int count = 0;
};
