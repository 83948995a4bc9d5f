// The process-wide host state of the filter plug-in: the current filter record and the host suites.
#pragma once

#include "plugin/hostabi/HostInterface.h"

// The record the host passed with the selector being handled; null outside a call.
extern FilterRecord* gFilterRecord;

// The host suites, acquired through the record's basic suite for the length of one selector call
// and released before it returns. A suite the host refused stays null; every user tests its
// pointer first.
extern const HostBasicSuite* s_SPBasic;
extern const ChannelPortsSuite* s_SPChannelPorts;
extern const DescriptorRegistrySuite1* s_SPRegistry;
extern const ActionDescriptorSuite2* s_PSActionDescriptor;
extern const HandleSuite2* s_PSHandleSuite;
extern const ColorSpaceSuite1* s_PSColorSpace;
extern const ZStringSuite1* s_ASZString;

// The state of the current filter run that outlives a host call.
// The run shows the server's dialog (set at start).
extern bool show_dialogs;
// The result the server last reported through the request handlers: 0 accepted or rendered,
// 1 cancelled, -1 failure, -108 out of memory.
extern int32_t RemoteResult;
// The run's parameters came from a scripting descriptor; kept across runs.
extern bool scripting;
// The share of the host's progress bar this run fills, 0.0 to 1.0 at load; kept across runs.
extern double ProgressStart;
extern double ProgressEnd;
