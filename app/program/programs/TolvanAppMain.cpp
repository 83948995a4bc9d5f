// TolvanApp: the render and dialog server of the filter plug-in, the stand-alone editor of the
// files it is given, and with "-no-ui" a console batch.
#include "base/posix/ProcessSignals.h"
#include "app/program/ProgramMain.h"

int main(int argc, char** argv)
{
    IgnoreWriteFailureSignals();
    return RunTolvanApp(argc, argv);
}
