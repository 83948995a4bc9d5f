// The stand-in host playing a filter's scripting event on the current target of a layered
// document: the layer with its transparency, its user mask, or an extra channel.
#pragma once

#include "testing/hostkit/FakeAutomationHost.h"
#include "testing/hostkit/FakeDocument.h"
#include "testing/hostkit/HostDescriptors.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// One play as the filter sees it.
struct FilterPlay {
    enum class Target { Layer, LayerMask, Channel };
    // What the play sent, and the record's play information (kPlayInfoDisplayDialogs shows the
    // dialog).
    DescriptorContent descriptor;
    int32_t playInfo = 0;
    Target target = Target::Layer;
    // The layer (index as the document counts it) or the channel (1-based, colour channels first).
    int index = 0;
    // The target's samples: a layer's colour planes and, unless it is the background, its
    // transparency; one plane for a mask or a channel. What the filter leaves here goes back.
    FakeDocument planes { 0, 0 };
    // What the filter leaves becomes the play's answer.
    DescriptorContent answer;
    // The filter's parameter block, kept across plays.
    std::vector<uint8_t>* parameters = nullptr;
    // While an action plays, the filter cannot put its output on a new layer.
    bool newLayerAvailable = false;
    // The host's progress bar, 0 to 1.
    std::function<void(double)> progress;
    // What this play reported through progress, in order.
    std::vector<double> reported;
};

// A filter as a function: 0, 1 for a run the user cancelled, or another code.
using FilterFunction = std::function<int32_t(FilterPlay& play)>;

// Installs itself as the host's player of the event named eventName (the host's ID of that
// long name) and removes itself when it goes. A hidden or locked target is refused with -1 and
// the filter is not run. A filter result of 1 answers the host's cancel code; other non-zero
// results pass. A play that changes no sample adds no history entry; one that does adds one
// named eventName.
class FilterEventPlayer {
public:
    FilterEventPlayer(FakeAutomationHost& host, std::string eventName, FilterFunction filter);
    ~FilterEventPlayer();
    FilterEventPlayer(const FilterEventPlayer&) = delete;
    FilterEventPlayer& operator=(const FilterEventPlayer&) = delete;

    // Every play that reached the filter, in order, as the filter left it.
    const std::vector<FilterPlay>& Plays() const { return plays; }
    // Every progress value the filters reported.
    const std::vector<double>& Progress() const { return progress; }
    // What the host's bar showed after each reported value. The bar holds the highest value of
    // the plays since the player was made or since ClearBar: several plays can share one part
    // of the bar (a layer and its mask), and a play that starts that part again does not move
    // the bar back.
    const std::vector<double>& Bar() const { return bar; }
    // A new bar, for the next command that plays the filter.
    void ClearBar() { bar.clear(); }
    // Plays refused before the filter ran, with the reason.
    const std::vector<std::string>& Refusals() const { return refusals; }

private:
    SuiteError PlayFilter(const AutomationPlay& play, DescriptorContent& answer);

    FakeAutomationHost& host;
    std::string eventName;
    FilterFunction filter;
    std::vector<uint8_t> parameters;
    std::vector<FilterPlay> plays;
    std::vector<double> progress;
    std::vector<double> bar;
    std::vector<std::string> refusals;
};

// A filter plug-in package run by the filter host protocol: each play copies its target into the
// filter host's document, runs the selectors (the record's play information from the play's
// option, the play's descriptor as the played descriptor) and takes the result and the recorded
// descriptor back. One filter host serves every play, so the filter's parameter block carries
// over from play to play; its progress calls reach the play's progress as done / total.
class PackagedFilter {
public:
    explicit PackagedFilter(std::string packagePath);
    ~PackagedFilter();
    PackagedFilter(const PackagedFilter&) = delete;
    PackagedFilter& operator=(const PackagedFilter&) = delete;

    int32_t operator()(FilterPlay& play);
    // What the filter host found wrong, over every play.
    const std::vector<std::string>& Problems() const { return problems; }

private:
    std::string packagePath;
    std::unique_ptr<class FakeHost> host;
    std::vector<std::string> problems;
    size_t violationsSeen = 0;
};
