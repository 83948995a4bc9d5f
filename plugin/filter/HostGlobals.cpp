// The process-wide host state of the filter plug-in.
#include "plugin/filter/HostGlobals.h"

// Holds the storage that the selector steps share: AcquireSuites fills the suite pointers,
// ReleaseSuites nulls them, and DoStart puts scripting and the progress share back to these
// initial values.
FilterRecord* gFilterRecord = nullptr;

const HostBasicSuite* s_SPBasic = nullptr;
const ChannelPortsSuite* s_SPChannelPorts = nullptr;
const DescriptorRegistrySuite1* s_SPRegistry = nullptr;
const ActionDescriptorSuite2* s_PSActionDescriptor = nullptr;
const HandleSuite2* s_PSHandleSuite = nullptr;
const ColorSpaceSuite1* s_PSColorSpace = nullptr;
const ZStringSuite1* s_ASZString = nullptr;

bool show_dialogs = false;
int32_t RemoteResult = 0;
bool scripting = false;
double ProgressStart = 0.0;
double ProgressEnd = 1.0;
