// The filter plug-in stand-in: drives a filter run against the application from a script and
// answers the application's requests with a synthetic host.
#pragma once

#include "base/FilterParameters.h"
#include "ipc/IPCMemoryBuffer.h"
#include "testing/ipc/StandInHost.h"
#include "testing/ipc/StandInScript.h"
#include "testing/ipc/StandInServerProxy.h"

#include <memory>
#include <string>

namespace ipcstandin {

// Writes one line per event to standard output (one write per line, so the lines of the
// application it started, which shares the output, never mix inside a line):
//   ready PID | launched PID          own pid in peer mode; the started application's pid
//   connected SERVER PID              after the ping, the peer's channel open
//   send SEL [VALUE]                  a one-way message
//   call SEL | answer SEL VALUE       a request and its response (VALUE: status, size or result)
//   recv SEL [FIELDS]                 a request or message from the application
//   reply SEL VALUE                   an answer to it
//   window open | window closed | window hidden | window shown
//   progress N | abort-test N stop|continue | bad-name SEL | ack-missing K
//   silent SEL|STEP | kill SEL|STEP | exit SEL|STEP
//   finished RAW MAPPED               the final render's result and the filter result it becomes
//   parameters K=V;...                the map read back after the dialog
//   newlayer NLdu=..;NLde=..;NLfn=..;NLfi=..;NLln=..
//   checksum HEX|none | result CODE | error TEXT | end
class StandInPlugin {
public:
    explicit StandInPlugin(const StandInScript& script);
    ~StandInPlugin();

    // The whole run; the process's exit code: 0 done, 1 failed, 3 left on a scripted exit.
    int Run();

    // The filter result of a final render's result: 0, 1, -108 and -1 stay; -12100 becomes -108,
    // -128 becomes 1, any other value -1.
    static int MapFinishedResult(int result);

private:
    struct ExitRequested { };

    void RegisterHandlers();
    void Handle(int selector, const std::function<void(msgBase*)>& handler);
    void BeforeHandling(int selector);
    void Step(const std::string& name);
    void WaitForGo();
    void SendRawRecords();
    void FilterRun(bool newServer);

    void SetParameters(const FilterParameters& parameters);
    FilterParameters GetParameters();
    void GetNewLayerParameters();

    // The view of the named buffer, re-opened when asked to, when the name differs from the open
    // one or nothing is open. Null for a bad name or a buffer that cannot be opened.
    uint8_t* OpenView(
        IPCMemoryBuffer& view, std::string& openName, const char (&field)[32], bool reopen, int selector);

    void OnOK();
    void OnCancel();
    void OnReadInput(msgBase* record);
    void OnReadMask(msgBase* record);
    void OnWriteOutput(msgBase* record);
    void OnFinished(msgBase* record);
    void OnPickColor(msgBase* record);
    void OnConvertColor(msgBase* record);
    void OnColorCorrect(msgBase* record);
    void OnProgressAndAbort(msgBase* record);

    StandInScript script;
    StandInHost host;
    StandInServerProxy proxy;

    IPCMemoryBuffer inputView { false };
    IPCMemoryBuffer maskView { false };
    IPCMemoryBuffer outputView { false };
    IPCMemoryBuffer correctSourceView { false };
    IPCMemoryBuffer correctResultView { false };
    std::string inputName;
    std::string maskName;
    std::string outputName;
    std::string correctSourceName;
    std::string correctResultName;

    bool windowOpen = false;
    bool stopServing = false;
    bool accepted = false;
    bool cancelled = false;
    bool finished = false;
    bool quitSent = false;
    bool detached = false;
    int filterResult = 0;
    int inputBlock = 0;
    int tileCount = 0;
    int abortTests = 0;
    FilterParameters hostParameters;
};

// Writes text and a line break to standard output in one write.
void LogLine(const std::string& text);

} // namespace ipcstandin
