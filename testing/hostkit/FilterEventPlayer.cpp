// The stand-in host's play of a filter event on a layer, a mask or a channel.
#include "testing/hostkit/FilterEventPlayer.h"

#include "testing/hostkit/FakeHost.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

// Whether two documents of the same size hold the same samples in their first planeCount planes.
bool SamePlanes(const FakeDocument& a, int aFirst, const FakeDocument& b, int bFirst, int planeCount)
{
    // Compares raw bytes, with the plane size taken from a alone, so b needs planes at least as
    // large. PlayFilter checks width, height and plane count before it gets here.
    for (int p = 0; p < planeCount; ++p) {
        if (std::memcmp(a.PlaneData(aFirst + p), b.PlaneData(bFirst + p), a.PlaneBytes()) != 0)
            return false;
    }
    return true;
}

// The byte count comes from the source, so the destination's planes must hold at least that much.
// Planes are copied as a consecutive run, counted on each side from its own first index.
void CopyPlanes(const FakeDocument& from, int fromFirst, FakeDocument& to, int toFirst, int planeCount)
{
    for (int p = 0; p < planeCount; ++p)
        std::memcpy(to.PlaneData(toFirst + p), from.PlaneData(fromFirst + p), from.PlaneBytes());
}

FakeDocument OnePlane(const FakeDocument& from, int plane)
{
    // A gray document of the same size and depth gives the filter a mask or an extra channel as a
    // plain image whose only copied plane is plane 0.
    FakeDocument one(from.Width(), from.Height(), from.Depth(), kImageModeGrayScale);
    CopyPlanes(from, plane, one, 0, 1);
    return one;
}

} // namespace

FilterEventPlayer::FilterEventPlayer(FakeAutomationHost& host, std::string eventName, FilterFunction filter)
    : host(host)
    , eventName(std::move(eventName))
    , filter(std::move(filter))
{
    // The handler captures this, so the player has to stay at its address while installed.
    // Assigning it replaces any handler the host held before.
    host.otherEvents = [this](const AutomationPlay& play, DescriptorContent& answer) {
        return PlayFilter(play, answer);
    };
}

FilterEventPlayer::~FilterEventPlayer()
{
    // Without this the host would keep a handler whose captured player is gone.
    host.otherEvents = nullptr;
}

SuiteError FilterEventPlayer::PlayFilter(const AutomationPlay& play, DescriptorContent& answer)
{
    if (play.event != host.TypeID(eventName)) {
        refusals.push_back("an event the host does not know: " + host.IdText(play.event));
        return kHostErrGeneral;
    }
    FakeLayeredDocument& document = host.Document();
    FilterPlay run;
    run.descriptor = play.descriptor;
    run.playInfo = play.option;
    run.parameters = &parameters;
    // Two records of each value: progress keeps it as reported, bar never falls. Reports of 0.5,
    // 1.0 and 0.25 leave progress as 0.5, 1.0, 0.25 and bar as 0.5, 1.0, 1.0.
    run.progress = [this](double value) {
        progress.push_back(value);
        bar.push_back(bar.empty() ? value : std::max(bar.back(), value));
    };

    FakeLayeredDocument::Layer* layer = nullptr;
    // A mask or an extra channel is one plane; only the layer case below raises this. The same
    // count later bounds the comparison and the copy back.
    int planeCount = 1;
    switch (document.channelTarget) {
    case FakeLayeredDocument::ChannelTarget::Composite:
    case FakeLayeredDocument::ChannelTarget::LayerMask: {
        if (!document.IsLayerIndex(document.target)) {
            refusals.push_back("no target layer");
            return kHostErrGeneral;
        }
        layer = &document.LayerAt(document.target);
        if (layer->kind == FakeLayeredDocument::LayerKind::GroupStart
            || layer->kind == FakeLayeredDocument::LayerKind::GroupEnd) {
            refusals.push_back("a group marker holds no pixels: " + layer->name);
            return kHostErrGeneral;
        }
        if (!layer->visible) {
            refusals.push_back("the target layer is hidden: " + layer->name);
            return kHostErrGeneral;
        }
        // Any one of the three locks refuses the play, for the mask as well as for the layer's own
        // samples, since both targets share this case.
        if (layer->protectAll || layer->protectComposite || layer->protectTransparency) {
            refusals.push_back("the target layer is locked: " + layer->name);
            return kHostErrGeneral;
        }
        run.index = document.target;
        if (document.channelTarget == FakeLayeredDocument::ChannelTarget::LayerMask) {
            if (!layer->pixels.HasUserMask()) {
                refusals.push_back("the target layer has no mask: " + layer->name);
                return kHostErrGeneral;
            }
            run.target = FilterPlay::Target::LayerMask;
            run.planes = OnePlane(layer->pixels, layer->pixels.UserMaskPlane());
        } else {
            run.target = FilterPlay::Target::Layer;
            const FakeDocument& pixels = layer->pixels;
            // An RGB layer with transparency gives 3 + 1 = 4, the background 3. Copying them as
            // one run from plane 0 relies on the transparency plane following the colour planes
            // directly.
            planeCount = pixels.ColourPlanes() + (pixels.TransparencyPlane() >= 0 ? 1 : 0);
            // The layer with its transparency; the mask is a target of its own.
            run.planes = FakeDocument(pixels.Width(), pixels.Height(), pixels.Depth(), pixels.ImageMode(),
                pixels.LayerKind());
            CopyPlanes(pixels, 0, run.planes, 0, planeCount);
        }
        break;
    }
    case FakeLayeredDocument::ChannelTarget::Channel: {
        // Channel numbers are 1-based with the colour channels first. In RGB, channel 4 gives 4 -
        // 3 - 1 = 0, the first extra channel, while channel 3 gives -1 and is refused.
        const int extra = document.targetChannel - document.ColourChannels() - 1;
        if (extra < 0 || extra >= static_cast<int>(document.Channels().size())) {
            refusals.push_back("a colour channel alone is not a filter target");
            return kHostErrGeneral;
        }
        run.target = FilterPlay::Target::Channel;
        run.index = document.targetChannel;
        run.planes = OnePlane(document.Channels()[static_cast<size_t>(extra)].pixels, 0);
        break;
    }
    }
    run.planes.resolution = document.resolution;
    // The filter works directly on run.planes, so this copy is what tells afterwards whether it
    // changed the size or any sample.
    const FakeDocument before = run.planes;
    // progress runs on over all plays, so this mark cuts out the part of the current one: with 5
    // values before and 3 new ones, reported gets entries 5 to 7.
    const size_t progressBefore = progress.size();
    int32_t result = filter(run);
    run.reported.assign(progress.begin() + static_cast<std::ptrdiff_t>(progressBefore), progress.end());
    // Answer and play record are stored before the result is looked at, so a cancelled or failed
    // run still leaves both. Its samples are not written back, because the returns below come
    // first.
    answer = run.answer;
    plays.push_back(run);
    if (result == 1)
        return kHostErrUserCanceled;
    if (result != 0)
        return static_cast<SuiteError>(result);

    // The copy back needs the dimensions the target had. A filter that resized its document is
    // refused here, before any plane of the target is touched.
    if (run.planes.Width() != before.Width() || run.planes.Height() != before.Height()
        || run.planes.PlaneCount() != before.PlaneCount()) {
        refusals.push_back("the filter changed the size of its target");
        return kHostErrGeneral;
    }
    if (SamePlanes(run.planes, 0, before, 0, planeCount))
        return kHostNoError; // nothing written: no history entry
    // The filter's planes start at 0 for every target; each case puts them back at the place they
    // were taken from.
    switch (run.target) {
    case FilterPlay::Target::Layer:
        CopyPlanes(run.planes, 0, layer->pixels, 0, planeCount);
        break;
    case FilterPlay::Target::LayerMask:
        CopyPlanes(run.planes, 0, layer->pixels, layer->pixels.UserMaskPlane(), 1);
        break;
    case FilterPlay::Target::Channel:
        CopyPlanes(run.planes, 0,
            document.Channels()[static_cast<size_t>(document.targetChannel - document.ColourChannels() - 1)].pixels,
            0, 1);
        break;
    }
    // Reached only after the changed samples are back in the document, so the edit is recorded
    // with its result in place.
    host.RecordEdit(eventName);
    return kHostNoError;
}

PackagedFilter::PackagedFilter(std::string packagePath)
    : packagePath(std::move(packagePath))
{
}

// Defined here because destroying the unique_ptr needs the complete FakeHost type, which the
// header only declares.
PackagedFilter::~PackagedFilter() = default;

int32_t PackagedFilter::operator()(FilterPlay& play)
{
    // The filter host is made from a play's planes, so this waits for the first play. Later plays
    // only swap the document and do not load the package again.
    if (!host) {
        host = std::make_unique<FakeHost>(play.planes);
        host->LoadPackage(packagePath);
    } else {
        host->SwitchDocument(play.planes);
    }
    const size_t progressBefore = host->Progress().size();
    const FakeHost::RunMode mode = play.playInfo == kPlayInfoDisplayDialogs
        ? FakeHost::RunMode::PlayedWithDialogs
        : FakeHost::RunMode::Played;
    const FakeHost::RunOutcome outcome = host->Run(mode, play.descriptor);
    for (size_t k = progressBefore; k < host->Progress().size(); ++k) {
        const FakeHost::ProgressCall& call = host->Progress()[k];
        // A total of 0 has no fraction and is skipped. 3 done of 4 is passed on as 0.75.
        if (call.total > 0)
            play.progress(static_cast<double>(call.done) / call.total);
    }
    if (outcome.buffersLeft != 0)
        problems.push_back("the filter left buffers behind");
    // The host's list grows over all plays, and violationsSeen keeps each entry from being copied
    // twice: with 2 seen and 5 present, entries 2 to 4 are added.
    for (size_t k = violationsSeen; k < host->Violations().size(); ++k)
        problems.push_back(host->Violations()[k]);
    violationsSeen = host->Violations().size();
    // Problems are gathered before this return, so a failed run still reports them, while its
    // planes and answer stay as they were.
    if (outcome.result != 0)
        return outcome.result;
    play.planes = host->Document();
    if (const DescriptorContent* recorded = host->RecordedDescriptor())
        play.answer = *recorded;
    return 0;
}
