// TolvanApp: the render and dialog server of the filter plug-in, the stand-alone editor of the
// files it is given, and with "-no-ui" a console batch.
#include "app/FileSizeLimitSignal.h"
#include "app/program/ProgramMain.h"

int main(int argc, char** argv)
{
    IgnoreFileSizeLimitSignal();
    return RunTolvanApp(argc, argv);
}
