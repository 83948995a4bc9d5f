// The size model over the real process-wide filter object and a fake host: the aspect rule and
// its signals, swap and reset, resolution changes, loading a parameter map, and the bookkeeping
// of the remembered target size.
#include "product/TolvanSizeModel.h"

#include "base/TolvanParameterKeys.h"
#include "render/RenderLimits.h"
#include "settings/GeneralFilter.h"
#include "testing/FakeHostAdapter.h"

#include <QSignalSpy>

#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace DimensionUnits;
using namespace ResolutionUnits;
using namespace TolvanParameterKeys;
using ValueUpdateTrigger::source_type;

// The non-finite values are fed to the setters and to the loaded map; both have to survive them
// without a NaN or an infinity reaching a side.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Both signals in the order they arrived: 'W' or 'H', the side's pixels and the reason.
struct SignalLog {
    // The expected lists write the reason as a bare number. 0 equals kUserEdit and comes from Swap
    // and ResetToOriginal, 3 comes from a resolution change, and 4 from a side that follows the
    // other or is fitted to it.
    struct Entry {
        char side;
        double pixels;
        source_type reason;
        // Pixels are compared exactly, without a tolerance, so an expected value has to be written
        // as the same double arithmetic the model does: 4 / 1.5 rather than 2.667.
        bool operator==(const Entry& o) const
        {
            return std::tie(side, pixels, reason) == std::tie(o.side, o.pixels, o.reason);
        }
    };
    std::vector<Entry> entries;

    // The lambdas hold this, and the connections end with the model rather than with the log. A
    // log therefore has to stay at one address, and the model must not emit once the log is gone.
    // Attach it after the set-up calls, or their signals end up in the list too.
    explicit SignalLog(TolvanSizeModel& model)
    {
        QObject::connect(
            &model, &TolvanSizeModel::WidthChanged, [this](const ImageSize& size, source_type reason) {
                entries.push_back({ 'W', size.Pixels(), reason });
            });
        QObject::connect(
            &model, &TolvanSizeModel::HeightChanged, [this](const ImageSize& size, source_type reason) {
                entries.push_back({ 'H', size.Pixels(), reason });
            });
    }
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace that
// holds SignalLog. Without it a failed comparison would print an entry as raw bytes.
void PrintTo(const SignalLog::Entry& e, std::ostream* os)
{
    *os << e.side << "(" << e.pixels << ", " << e.reason << ")";
}

// Everything the model shows, for "nothing changed" checks.
auto Snapshot(const TolvanSizeModel& m)
{
    // The tuple holds copies, so a snapshot taken before a call does not move with the model. Both
    // resolutions are read per inch to be comparable whatever the resolution unit. The side
    // touched last, the remembered target and the edited flag are not in here; tests that care
    // about them check them separately.
    return std::make_tuple(m.WidthPixels(), m.HeightPixels(), m.Width().Original(), m.Height().Original(),
        m.Width().ResolutionIn(kPixelsPerInch), m.Height().ResolutionIn(kPixelsPerInch), m.DimensionUnit(),
        m.ResolutionUnit(), m.Mode());
}

// Each test gets its own filter object and a fake host with a 3:2 document, so in resize mode
// height = width / 1.5 and width = height * 1.5. Most expected numbers below come from that ratio.
class TolvanSizeModelTest : public testing::Test {
protected:
    // The fatal assertion keeps the test body from running when no filter was created, since Map()
    // goes straight through the global pointer.
    void SetUp() override
    {
        host.documentRect = IntRect(0, 0, 3000, 2000);
        generalFilter = CreateGeneralFilter(&host, 0);
        ASSERT_NE(generalFilter, nullptr);
    }

    void TearDown() override { DestroyGeneralFilter(generalFilter); }

    // This is the live map and not a copy: an entry stored in one loop case is still there in the
    // next. Loops that depend on an entry therefore store it again for each case.
    FilterParameters& Map() { return gGeneralFilter->CurrentParameters(); }

    // A model over the 3000 x 2000 document, left in the given mode without adjusting.
    std::unique_ptr<TolvanSizeModel> Model(ImageResizeModes::mode_type mode = kResize)
    {
        // The model gets the map's address. The constructor reads the original resolution from it,
        // and the load and remember calls read it again later, so a test may change entries after
        // this point.
        auto model = std::make_unique<TolvanSizeModel>(&host, &Map());
        // True silences the signals but does not stop the fitting, as SetModeFitsThePairToTheBox
        // shows. Nothing moves here because a fresh 3000 x 2000 pair already has the original's
        // aspect.
        model->SetMode(mode, true);
        return model;
    }

    // The filter and each model hold this object's address, so it has to outlive them. It does: a
    // test's locals go first, then TearDown destroys the filter, and the fixture's members go
    // last.
    FakeHostAdapter host;
    IGeneralFilter* generalFilter = nullptr;
};

TEST_F(TolvanSizeModelTest, StartsFromTheDocumentAtTheOriginalResolution)
{
    // Stored before the model is built, because the constructor is what reads it.
    SetParameter(Map(), kOriginalResolution, 72.0);
    const TolvanSizeModel model(&host, &Map());
    EXPECT_EQ(model.WidthPixels(), 3000.0);
    EXPECT_EQ(model.HeightPixels(), 2000.0);
    EXPECT_EQ(model.OriginalWidth(), 3000);
    EXPECT_EQ(model.OriginalHeight(), 2000);
    EXPECT_EQ(model.ResolutionPerInch(), 72.0);
    EXPECT_EQ(model.DimensionUnit(), kPixels);
    EXPECT_EQ(model.ResolutionUnit(), kPixelsPerInch);
    EXPECT_EQ(model.Mode(), kResize);
    // -1 stands for no remembered side, and 0 for no remembered resolution. ForgetTargetSize
    // brings back the -1 pair but not the 0.
    EXPECT_EQ(model.RememberedHeight(), -1.0);
    EXPECT_EQ(model.RememberedWidth(), -1.0);
    EXPECT_EQ(model.RememberedResolution(), 0.0);
    EXPECT_FALSE(model.EditedByHand());

    // A map without the original resolution reads as 0; lengths in inches must stay finite.
    Map().remove(kOriginalResolution);
    TolvanSizeModel unknown(&host, &Map());
    // The 0 is raised to 1 pixel per inch, so the width below is 3000 / 1 = 3000 inches and not
    // the result of a division by zero.
    EXPECT_EQ(unknown.ResolutionPerInch(), 1.0);
    unknown.SetUnit(kInches);
    EXPECT_EQ(unknown.WidthValueInUnit(), 3000.0);
}

// Each case makes one call on a fresh model and checks the pair, the return value and the signals.
// Only the side that follows is reported; the side the caller set is not, since the caller already
// knows it.
TEST_F(TolvanSizeModelTest, TheOtherSideFollowsInResizeMode)
{
    struct Case {
        const char* name;
        ImageResizeModes::mode_type mode;
        bool independent;
        // Does any unit change first and then makes the one call under test, whose result it
        // returns; each case expects true because a side really changed.
        std::function<bool(TolvanSizeModel&)> set;
        double width, height;
        std::vector<SignalLog::Entry> emitted;
    };
    // The two small cases show where the minimum applies. SetWidthPixels takes 3 as it stands and
    // the height follows as 3 / 1.5 = 2. SetWidthInUnits raises 1 to 4, but the height that
    // follows, 4 / 1.5 = 2.67, is not raised in turn. The stretch and crop cases show that the
    // other side follows in kResize only.
    const Case cases[] = {
        { "width in pixels", kResize, false, [](TolvanSizeModel& m) { return m.SetWidthPixels(false, 1500); },
            1500, 1000, { { 'H', 1000, 4 } } },
        { "width, independent", kResize, true,
            [](TolvanSizeModel& m) { return m.SetWidthPixels(true, 1500); }, 1500, 2000, {} },
        { "height in pixels", kResize, false,
            [](TolvanSizeModel& m) { return m.SetHeightPixels(false, 1000); }, 1500, 1000,
            { { 'W', 1500, 4 } } },
        { "width in percent", kResize, false,
            [](TolvanSizeModel& m) {
                m.SetUnit(kPercent);
                // 50 percent of the original 3000 is 1500 pixels, and the height follows as 1500 /
                // 1.5 = 1000.
                return m.SetWidthInUnits(false, 50);
            },
            1500, 1000, { { 'H', 1000, 4 } } },
        { "height in inches", kResize, false,
            [](TolvanSizeModel& m) {
                m.SetUnit(kInches);
                // 2 inches at the 300 pixels per inch stored by the loop are 600 pixels, and the
                // width follows as 600 * 1.5 = 900.
                return m.SetHeightInUnits(false, 2);
            },
            900, 600, { { 'W', 900, 4 } } },
        { "unclamped pixels follow", kResize, false,
            [](TolvanSizeModel& m) { return m.SetWidthPixels(false, 3); }, 3, 2, { { 'H', 2, 4 } } },
        { "units clamp", kResize, false, [](TolvanSizeModel& m) { return m.SetWidthInUnits(false, 1); }, 4,
            4 / 1.5, { { 'H', 4 / 1.5, 4 } } },
        { "stretch", kStretch, false, [](TolvanSizeModel& m) { return m.SetWidthPixels(false, 1500); }, 1500,
            2000, {} },
        { "crop and resize", kCropAndResize, false,
            [](TolvanSizeModel& m) { return m.SetHeightInUnits(false, 500); }, 3000, 500, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Has to come before Model(), which takes the resolution over; the case in inches depends
        // on it.
        SetParameter(Map(), kOriginalResolution, 300.0);
        auto model = Model(c.mode);
        SignalLog log(*model);
        EXPECT_TRUE(c.set(*model));
        EXPECT_DOUBLE_EQ(model->WidthPixels(), c.width);
        EXPECT_DOUBLE_EQ(model->HeightPixels(), c.height);
        EXPECT_EQ(log.entries, c.emitted);
    }
}

// A side set to what it already holds must not trigger the aspect rule, or merely confirming a
// field would overwrite an independent other side.
TEST_F(TolvanSizeModelTest, AnUnchangedSideMovesNothing)
{
    auto model = Model();
    SignalLog log(*model);
    // Leaves 3000 x 500, which is off the 3:2 aspect on purpose. If one of the next two calls
    // counted as a change, the height would jump to 3000 / 1.5 = 2000.
    model->SetHeightPixels(true, 500);
    // A difference of 0.005 pixels is below what the model counts as a change.
    EXPECT_FALSE(model->SetWidthPixels(false, 3000.005));
    EXPECT_FALSE(model->SetWidthInUnits(false, 3000));
    EXPECT_EQ(model->HeightPixels(), 500.0);
    EXPECT_TRUE(log.entries.empty());
}

// The originals are whole numbers, so 0.5 is stored as 0. With either original at 0 or below there
// is no usable ratio, and the model falls back to 1 instead of dividing by zero or giving a
// negative side.
TEST_F(TolvanSizeModelTest, AnUnknownOriginalGivesAnAspectOfOne)
{
    for (const auto& [name, setOriginal] :
        std::vector<std::pair<const char*, std::function<void(TolvanSizeModel&)>>> {
            { "height truncates to 0", [](TolvanSizeModel& m) { m.SetOriginalHeight(0.5); } },
            { "width is 0", [](TolvanSizeModel& m) { m.SetOriginalWidth(0); } },
            { "width is negative", [](TolvanSizeModel& m) { m.SetOriginalWidth(-1); } },
        }) {
        SCOPED_TRACE(name);
        auto model = Model();
        setOriginal(*model);
        // With the aspect of 1 the height becomes 1200; the document's 1.5 would have given 800.
        // In the same way 700 gives a width of 700 and not 1050.
        EXPECT_TRUE(model->SetWidthPixels(false, 1200));
        EXPECT_EQ(model->HeightPixels(), 1200.0);
        EXPECT_TRUE(model->SetHeightPixels(false, 700));
        EXPECT_EQ(model->WidthPixels(), 700.0);
    }
}

// Entering kResize with a pair off the original's aspect keeps the side touched first and
// recomputes the one touched last. The return value tells whether a side moved, not whether the
// mode changed.
TEST_F(TolvanSizeModelTest, SetModeFitsThePairToTheBox)
{
    // A 3000 x 1000 box over the 3:2 original, reached in stretch mode.
    const auto box = [this](bool widthLast) {
        auto model = Model(kStretch);
        if (widthLast) {
            model->SetHeightPixels(true, 1000);
            // The width is already 3000, so this call changes no pixels, yet it still marks the
            // width as touched last. The two orders of calls differ in nothing else.
            model->SetWidthPixels(true, 3000);
        } else {
            model->SetWidthPixels(true, 3000);
            model->SetHeightPixels(true, 1000);
        }
        return model;
    };

    auto widthLast = box(true);
    SignalLog widthLog(*widthLast);
    // The width gives way to the height: 1000 * 1.5 = 1500.
    EXPECT_TRUE(widthLast->SetMode(kResize, false));
    EXPECT_EQ(widthLast->WidthPixels(), 1500.0);
    EXPECT_EQ(widthLast->HeightPixels(), 1000.0);
    EXPECT_EQ(widthLog.entries, (std::vector<SignalLog::Entry> { { 'W', 1500, 4 } }));

    auto heightLast = box(false);
    SignalLog heightLog(*heightLast);
    // Here the height gives way to the width: 3000 / 1.5 = 2000. The result is larger than the
    // box, so the fit is not a shrink to the inside.
    EXPECT_TRUE(heightLast->SetMode(kResize, false));
    EXPECT_EQ(heightLast->WidthPixels(), 3000.0);
    EXPECT_EQ(heightLast->HeightPixels(), 2000.0);
    EXPECT_EQ(heightLog.entries, (std::vector<SignalLog::Entry> { { 'H', 2000, 4 } }));

    auto quiet = box(true);
    SignalLog quietLog(*quiet);
    // True as the second argument fits the pair just the same and still returns true; only the
    // signal is left out.
    EXPECT_TRUE(quiet->SetMode(kResize, true));
    EXPECT_EQ(quiet->WidthPixels(), 1500.0);
    EXPECT_TRUE(quietLog.entries.empty());

    auto proportional = Model(kStretch);
    proportional->SetWidthPixels(true, 1500);
    proportional->SetHeightPixels(true, 1000);
    SignalLog proportionalLog(*proportional);
    // 1500 x 1000 already has the aspect 1.5, so nothing moves, nothing is reported and the result
    // is false.
    EXPECT_FALSE(proportional->SetMode(kResize, false));
    EXPECT_EQ(proportional->WidthPixels(), 1500.0);
    EXPECT_EQ(proportional->HeightPixels(), 1000.0);
    EXPECT_TRUE(proportionalLog.entries.empty());

    // The other modes only store the code.
    auto other = box(true);
    SignalLog otherLog(*other);
    EXPECT_FALSE(other->SetMode(kCropAndResize, false));
    EXPECT_EQ(other->Mode(), kCropAndResize);
    EXPECT_EQ(other->WidthPixels(), 3000.0);
    EXPECT_TRUE(otherLog.entries.empty());
}

// Swap exchanges the pixels only. It is not held to the aspect rule either: the mode is kResize,
// and 2000 x 3000 stays as it is over a 3:2 original.
TEST_F(TolvanSizeModelTest, SwapExchangesPixelsAndKeepsOriginals)
{
    auto model = Model();
    model->SetUnit(kPercent);
    // The spies keep the signal's arguments as they were sent, so the size's unit can be checked;
    // SignalLog stores only pixels and reason.
    QSignalSpy widthSpy(model.get(), &TolvanSizeModel::WidthChanged);
    QSignalSpy heightSpy(model.get(), &TolvanSizeModel::HeightChanged);
    SignalLog log(*model);

    model->Swap();
    // Percentages are taken against the unchanged originals: 2000 / 3000 = 66.67 percent wide and
    // 3000 / 2000 = 150 percent high.
    EXPECT_NEAR(model->WidthValueInUnit(), 66.67, 0.005);
    EXPECT_EQ(model->HeightValueInUnit(), 150.0);
    EXPECT_EQ(model->OriginalWidth(), 3000);
    EXPECT_EQ(model->OriginalHeight(), 2000);
    // The height is reported before the width, and the exact comparison of the list holds the
    // model to that order.
    EXPECT_EQ(log.entries, (std::vector<SignalLog::Entry> { { 'H', 3000, 0 }, { 'W', 2000, 0 } }));
    // Fatal, because at(0) below needs an entry to read.
    ASSERT_EQ(widthSpy.count(), 1);
    ASSERT_EQ(heightSpy.count(), 1);
    EXPECT_EQ(widthSpy.at(0).at(0).value<ImageSize>().Unit(), kPercent);
    EXPECT_EQ(widthSpy.at(0).at(1).toInt(), ValueUpdateTrigger::kUserEdit);
    EXPECT_EQ(heightSpy.at(0).at(1).toInt(), ValueUpdateTrigger::kUserEdit);

    // Reset brings back the originals, and reports both sides even when nothing moved.
    model->ResetToOriginal();
    EXPECT_EQ(model->WidthPixels(), 3000.0);
    EXPECT_EQ(model->HeightPixels(), 2000.0);
    model->ResetToOriginal();
    EXPECT_EQ(log.entries,
        (std::vector<SignalLog::Entry> { { 'H', 3000, 0 }, { 'W', 2000, 0 }, { 'H', 2000, 0 },
            { 'W', 3000, 0 }, { 'H', 2000, 0 }, { 'W', 3000, 0 } }));
}

// SetOrientedSize takes the height first and the width second, and exchanges them when the pair
// would lie the other way round than the original. Its result says whether they were exchanged,
// not whether the model's size changed, and no signal goes out.
TEST_F(TolvanSizeModelTest, OrientedSizeFollowsTheOriginal)
{
    struct Case {
        int originalWidth, originalHeight;
        double a, b; // a meant for the height, b for the width
        double width, height;
        bool swapped;
    };
    // In the first case a = 3000 and b = 2000 would make a portrait of 2000 x 3000 over a
    // landscape original, so they are exchanged. A square original has no orientation to follow,
    // so the last case keeps 1500 x 1000 as passed.
    const Case cases[] = {
        { 3000, 2000, 3000, 2000, 3000, 2000, true },
        { 3000, 2000, 2000, 3000, 3000, 2000, false },
        { 2000, 3000, 2000, 3000, 2000, 3000, true },
        { 2000, 3000, 3000, 2000, 2000, 3000, false },
        { 2000, 2000, 1000, 1500, 1500, 1000, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(
            testing::Message() << c.originalWidth << "x" << c.originalHeight << " " << c.a << "," << c.b);
        auto model = Model();
        model->SetOriginalWidth(c.originalWidth);
        model->SetOriginalHeight(c.originalHeight);
        SignalLog log(*model);
        EXPECT_EQ(model->SetOrientedSize(c.a, c.b), c.swapped);
        EXPECT_EQ(model->WidthPixels(), c.width);
        EXPECT_EQ(model->HeightPixels(), c.height);
        EXPECT_TRUE(log.entries.empty());
    }
}

// A length in inches or points stays fixed while the resolution changes, so its pixels have to
// move; pixels and percentages do not depend on the resolution.
TEST_F(TolvanSizeModelTest, ResolutionChangesAreSignalledOnlyForPhysicalUnits)
{
    struct Case {
        int unit;
        double width, height;
        std::vector<SignalLog::Entry> emitted;
    };
    // 3000 pixels at 300 per inch are 10 inches, which at 150 per inch make 1500 pixels; the
    // height goes from 2000 to 1000 in the same way. The width is reported first here, unlike in
    // Swap.
    const Case cases[] = {
        { kPixels, 3000, 2000, {} },
        { kPercent, 3000, 2000, {} },
        { kInches, 1500, 1000, { { 'W', 1500, 3 }, { 'H', 1000, 3 } } },
        { kPoints, 1500, 1000, { { 'W', 1500, 3 }, { 'H', 1000, 3 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        SetParameter(Map(), kOriginalResolution, 300.0);
        auto model = Model();
        model->SetUnit(c.unit);
        SignalLog log(*model);
        // True comes back for pixels and percent as well, where no side moves, so the result
        // cannot be read as a sign of a changed size.
        EXPECT_TRUE(model->SetResolution(true, 150));
        EXPECT_EQ(model->ResolutionPerInch(), 150.0);
        EXPECT_DOUBLE_EQ(model->WidthPixels(), c.width);
        EXPECT_DOUBLE_EQ(model->HeightPixels(), c.height);
        EXPECT_EQ(log.entries, c.emitted);
    }

    // Not applied: the resolution is taken, the pixels stay and nothing is reported.
    auto model = Model();
    model->SetUnit(kInches);
    SignalLog log(*model);
    EXPECT_FALSE(model->SetResolution(false, 150));
    EXPECT_EQ(model->ResolutionPerInch(), 150.0);
    EXPECT_EQ(model->WidthPixels(), 3000.0);
    EXPECT_TRUE(log.entries.empty());
}

// SetResolutionPerInch takes its value per inch whatever the resolution unit is, and converts for
// display only. SetResolution takes its value in the current resolution unit.
TEST_F(TolvanSizeModelTest, ResolutionPerInchKeepsTheResolutionUnit)
{
    auto model = Model();
    model->SetUnit(kCentimetres);
    model->SetResolutionUnit(kPixelsPerCentimetre);
    SignalLog log(*model);
    // 254 per inch is shown as 254 / 2.54 = 100 per centimetre. The width is a physical length, so
    // it is rescaled from 300 to 254 per inch: 3000 / 300 * 254 = 2540 pixels.
    EXPECT_TRUE(model->SetResolutionPerInch(true, 254));
    EXPECT_EQ(model->ResolutionUnit(), kPixelsPerCentimetre);
    EXPECT_EQ(model->Width().ResolutionUnit(), kPixelsPerCentimetre);
    EXPECT_EQ(model->ResolutionPerInch(), 254.0);
    EXPECT_DOUBLE_EQ(model->DisplayedResolution(), 100.0);
    EXPECT_DOUBLE_EQ(model->WidthPixels(), 3000.0 / 300.0 * 254.0);
    EXPECT_EQ(log.entries.size(), 2u);

    // In pixels per centimetre, SetResolution takes the value in that unit.
    EXPECT_FALSE(model->SetResolution(false, 50));
    EXPECT_EQ(model->ResolutionPerInch(), 127.0);
}

// One pixel limit is expressed in three units: 10000 percent of the original 3000 and 1000 inches
// at 300 per inch both come to 300000 pixels.
TEST_F(TolvanSizeModelTest, MaximumWidthInTheWidthsUnit)
{
    SetParameter(Map(), kOriginalResolution, 300.0);
    auto model = Model();
    EXPECT_EQ(model->MaximumWidthInUnit(), kMaxRenderSide);
    model->SetUnit(kPercent);
    EXPECT_EQ(model->MaximumWidthInUnit(), 10000.0);
    model->SetUnit(kInches);
    EXPECT_EQ(model->MaximumWidthInUnit(), 1000.0);
    // Asking for the limit must not change the model's own width.
    EXPECT_EQ(model->WidthPixels(), 3000.0);
}

// A refusal has to be complete: no field, no signal and no note of which side was touched last.
TEST_F(TolvanSizeModelTest, EverySetterRefusesNonFiniteNumbers)
{
    // SetOrientedSize appears twice so that a bad value in either place refuses the whole pair.
    // The resolution setters pass true, with which a usable value would return true, so the false
    // expected below really comes from the refusal.
    const std::pair<const char*, std::function<bool(TolvanSizeModel&, double)>> setters[] = {
        { "SetWidthInUnits", [](TolvanSizeModel& m, double v) { return m.SetWidthInUnits(false, v); } },
        { "SetHeightInUnits", [](TolvanSizeModel& m, double v) { return m.SetHeightInUnits(false, v); } },
        { "SetWidthPixels", [](TolvanSizeModel& m, double v) { return m.SetWidthPixels(false, v); } },
        { "SetHeightPixels", [](TolvanSizeModel& m, double v) { return m.SetHeightPixels(false, v); } },
        { "SetOriginalWidth", [](TolvanSizeModel& m, double v) { return m.SetOriginalWidth(v); } },
        { "SetOriginalHeight", [](TolvanSizeModel& m, double v) { return m.SetOriginalHeight(v); } },
        { "SetOrientedSize height", [](TolvanSizeModel& m, double v) { return m.SetOrientedSize(v, 1000); } },
        { "SetOrientedSize width", [](TolvanSizeModel& m, double v) { return m.SetOrientedSize(1000, v); } },
        { "SetResolution", [](TolvanSizeModel& m, double v) { return m.SetResolution(true, v); } },
        { "SetResolutionPerInch",
            [](TolvanSizeModel& m, double v) { return m.SetResolutionPerInch(true, v); } },
    };
    for (const auto& [name, set] : setters) {
        for (const double value : { kNaN, kInfinity, -kInfinity }) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(value));
            // A 3000 x 1000 box in inches at 118 pixels/cm, width touched last.
            auto model = Model(kStretch);
            model->SetUnit(kInches);
            model->SetResolutionUnit(kPixelsPerCentimetre);
            // The order matters: the width is set second, so it is the one to give way in the
            // check at the end. A refused height that still counted as touched would make the
            // height give way instead and leave the width at 3000.
            model->SetHeightPixels(true, 1000);
            model->SetWidthPixels(true, 3000);
            const auto before = Snapshot(*model);
            SignalLog log(*model);

            EXPECT_FALSE(set(*model, value));
            EXPECT_EQ(Snapshot(*model), before);
            EXPECT_TRUE(log.entries.empty());
            // Still the width counts as touched last: it is the width that gives way.
            model->SetMode(kResize, true);
            EXPECT_EQ(model->WidthPixels(), 1500.0);
        }
    }
}

// A QObject cannot be copied by the compiler, so the model's copy constructor names its fields
// itself, and a new field has to be added there and here. The values differ from the defaults so
// that a forgotten one shows.
TEST_F(TolvanSizeModelTest, ACopyCarriesEveryField)
{
    SetParameter(Map(), kHeight, 800.0);
    SetParameter(Map(), kWidth, 1200.0);
    SetParameter(Map(), kResizedResolution, 240.0);
    auto model = Model(kStretch);
    model->SetUnit(kMillimetres);
    model->SetResolutionUnit(kPixelsPerCentimetre);
    model->SetHeightPixels(true, 1000);
    model->SetWidthPixels(true, 3000);
    // Remembering takes the map's 800, 1200 and 240, not the model's own 3000 x 1000. It also
    // clears the edited flag, so SetEditedByHand has to come after it.
    model->RememberTargetSize();
    model->SetEditedByHand();

    TolvanSizeModel copy(*model);
    EXPECT_EQ(Snapshot(copy), Snapshot(*model));
    EXPECT_EQ(copy.RememberedHeight(), 800.0);
    EXPECT_EQ(copy.RememberedWidth(), 1200.0);
    EXPECT_EQ(copy.RememberedResolution(), 240.0);
    EXPECT_TRUE(copy.EditedByHand());
    copy.SetMode(kResize, true);
    EXPECT_EQ(copy.WidthPixels(), 1500.0); // the width was touched last in the original too
    EXPECT_EQ(model->WidthPixels(), 3000.0);
}

// The remembered target comes from the map and is independent of the model's current pixels.
// Forgetting and remembering treat the resolution and the edited flag differently.
TEST_F(TolvanSizeModelTest, RememberAndForgetTheTargetSize)
{
    SetParameter(Map(), kHeight, 2000.0);
    SetParameter(Map(), kWidth, 3000.0);
    SetParameter(Map(), kResizedResolution, 300.0);
    auto model = Model();
    // Sets the model's resolution apart from the map's 300, so the checks can tell which of the
    // two was taken.
    model->SetResolutionPerInch(false, 240);
    model->SetEditedByHand();
    EXPECT_TRUE(model->EditedByHand());

    // The sides go back to -1, but the resolution takes the model's current 240, and the edited
    // flag stays set.
    model->ForgetTargetSize();
    EXPECT_EQ(model->RememberedHeight(), -1.0);
    EXPECT_EQ(model->RememberedWidth(), -1.0);
    EXPECT_EQ(model->RememberedResolution(), 240.0);
    EXPECT_TRUE(model->EditedByHand());

    // Now the map's 300 replaces the 240, and the edited flag is cleared.
    model->RememberTargetSize();
    EXPECT_EQ(model->RememberedHeight(), 2000.0);
    EXPECT_EQ(model->RememberedWidth(), 3000.0);
    EXPECT_EQ(model->RememberedResolution(), 300.0);
    EXPECT_FALSE(model->EditedByHand());
}

// The load resolves what the map stores into a usable size: it fills in missing values, turns the
// pair, rescales it and holds it to the limits. Each case states the map, the model before the
// load and everything the load leaves behind.
TEST_F(TolvanSizeModelTest, LoadFromParameters)
{
    struct Case {
        const char* name;
        FilterParameters map; // entries over the filter's defaults
        // True takes the mode from the map's kRetargetMethod, false keeps the one the model is in.
        bool modeFromMap;
        // True keeps the model's resolution and rescales physical lengths to it; false takes the
        // map's kResizedResolution.
        bool keepResolution;
        std::function<void(TolvanSizeModel&)> prepare;
        // Tells whether the result differs from what the map stores, not from the model before. In
        // "the model's own mode" the height goes from 2000 to 1000 and this is still false,
        // because the map holds 1000 too.
        bool changed;
        // Set when a side would be below 4 pixels, as with 3 and 3.99. The load then leaves the
        // model as it was, and changed is false.
        bool tooSmall;
        double width, height;
        int originalWidth, originalHeight;
        double resolution;
        std::vector<SignalLog::Entry> emitted;
    };
    const auto none = [](TolvanSizeModel&) {};
    // Leaves the model at a size no load case produces, so "untouched" is visible.
    const auto distinct = [](TolvanSizeModel& m) {
        m.SetMode(kStretch, true);
        m.SetWidthPixels(true, 1234);
        m.SetOriginalHeight(999);
    };
    const auto at240 = [](TolvanSizeModel& m) { m.SetResolutionPerInch(false, 240); };
    const auto stretch = [](TolvanSizeModel& m) { m.SetMode(kStretch, true); };
    const FilterParameters stored3000x2000 { { kWidth, 3000.0 }, { kHeight, 2000.0 },
        { kOriginalWidth, 3000 }, { kOriginalHeight, 2000 } };
    const auto with = [&stored3000x2000](FilterParameters extra) {
        // Works on a copy, and insert replaces an existing key, so an extra entry overrides the
        // stored pair without touching the base map the other cases share.
        FilterParameters map = stored3000x2000;
        for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
            map.insert(it.key(), it.value());
        return map;
    };

    // Worked numbers: 3000 pixels at 300 per inch are 10 inches, or 2400 pixels at the kept 240.
    // In percent, 40 of the original 3000 gives a width of 1200 and the stored 2400 is passed
    // over. Fitting 3000 x 1000 to the aspect 1.5 gives 1500 x 1000. A resolution that is not a
    // number becomes 1.
    const Case cases[] = {
        { "defaults: -1 sizes take the document", {}, true, false, none, true, false, 3000, 2000, 3000, 2000,
            300, {} },
        { "a stored pair in pixels", stored3000x2000, true, false, none, false, false, 3000, 2000, 3000, 2000,
            300, {} },
        { "width 3 is too small", with({ { kWidth, 3.0 } }), true, false, distinct, false, true, 1234, 2000,
            3000, 999, 300, {} },
        { "height 3.99 is too small", with({ { kHeight, 3.99 } }), true, false, distinct, false, true, 1234,
            2000, 3000, 999, 300, {} },
        { "auto rotate turns a portrait pair", with({ { kWidth, 2000.0 }, { kHeight, 3000.0 } }), true, false,
            none, true, false, 3000, 2000, 3000, 2000, 300, {} },
        { "without auto rotate the pair stays",
            with({ { kWidth, 2000.0 }, { kHeight, 3000.0 }, { kAutoRotate, false } }), true, false, none,
            false, false, 2000, 3000, 3000, 2000, 300, {} },
        { "inches keep the model's resolution",
            with({ { kResizeUnit, kInches }, { kResizedResolution, 300.0 } }), true, true, at240, true, false,
            2400, 1600, 3000, 2000, 240, {} },
        { "pixels keep the model's resolution too", with({ { kResizedResolution, 300.0 } }), true, true,
            at240, false, false, 3000, 2000, 3000, 2000, 240, {} },
        { "inches take the stored resolution",
            with({ { kResizeUnit, kInches }, { kResizedResolution, 300.0 } }), true, false, at240, false,
            false, 3000, 2000, 3000, 2000, 300, {} },
        { "percent keys in percent",
            with({ { kResizeUnit, kPercent }, { kWidth, 2400.0 }, { kWidthPercentage, 40.0 },
                { kHeightPercentage, 10.0 } }),
            true, false, none, true, false, 1200, 2000, 3000, 2000, 300, {} },
        { "percent keys ignored in pixels",
            with({ { kWidth, 2400.0 }, { kWidthPercentage, 40.0 }, { kHeightPercentage, 10.0 } }), true,
            false, none, false, false, 2400, 2000, 3000, 2000, 300, {} },
        { "a width beyond the limit is held", with({ { kWidth, 1e9 } }), true, false, none, true, false,
            kMaxRenderSide, 2000, 3000, 2000, 300, {} },
        { "a width at the limit is kept", with({ { kWidth, double(kMaxRenderSide) } }), true, false, none,
            false, false, kMaxRenderSide, 2000, 3000, 2000, 300, {} },
        { "a width one past the limit is held", with({ { kWidth, kMaxRenderSide + 1.0 } }), true, false, none,
            true, false, kMaxRenderSide, 2000, 3000, 2000, 300, {} },
        { "non-finite sizes take the document",
            with({ { kWidth, kNaN }, { kHeight, kInfinity }, { kResizedResolution, kNaN } }), true, false,
            none, true, false, 3000, 2000, 3000, 2000, 1, {} },
        { "one original of -1 resets both", with({ { kOriginalWidth, 5000 }, { kOriginalHeight, -1 } }), true,
            false, none, true, false, 3000, 2000, 3000, 2000, 300, {} },
        { "an original of 0 resets both", with({ { kOriginalWidth, 0 }, { kOriginalHeight, 1000 } }), true,
            false, none, true, false, 3000, 2000, 3000, 2000, 300, {} },
        { "stored originals are taken", with({ { kOriginalWidth, 6000 }, { kOriginalHeight, 4000 } }), true,
            false, none, false, false, 3000, 2000, 6000, 4000, 300, {} },
        { "resize mode from the map fits the pair",
            with({ { kHeight, 1000.0 }, { kRetargetMethod, kResize } }), true, false, none, true, false, 1500,
            1000, 3000, 2000, 300, { { 'W', 1500, 4 } } },
        { "the model's own mode", with({ { kHeight, 1000.0 }, { kRetargetMethod, kResize } }), false, false,
            stretch, false, false, 3000, 1000, 3000, 2000, 300, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The map is rebuilt for each case, with the filter's defaults laid over the image
        // defaults; otherwise entries such as kAutoRotate would leak into the cases that follow.
        Map() = MakeDefaultImageParameters();
        gGeneralFilter->GetFilter()->GetDefaultParameters(Map());
        // Built while the map holds only defaults; the case's entries go in afterwards. What the
        // checks find must then come from the load and not from the constructor.
        auto model = Model(kCropAndResize);
        c.prepare(*model);
        for (auto it = c.map.constBegin(); it != c.map.constEnd(); ++it)
            SetParameter(Map(), it.key(), it.value());
        SignalLog log(*model);

        // Starts as the opposite of the expected value, so the load has to write it in both
        // outcomes.
        bool tooSmall = !c.tooSmall;
        EXPECT_EQ(model->LoadFromParameters(c.modeFromMap, c.keepResolution, tooSmall), c.changed);
        EXPECT_EQ(tooSmall, c.tooSmall);
        EXPECT_DOUBLE_EQ(model->WidthPixels(), c.width);
        EXPECT_DOUBLE_EQ(model->HeightPixels(), c.height);
        EXPECT_EQ(model->OriginalWidth(), c.originalWidth);
        EXPECT_EQ(model->OriginalHeight(), c.originalHeight);
        EXPECT_DOUBLE_EQ(model->ResolutionPerInch(), c.resolution);
        EXPECT_EQ(log.entries, c.emitted);
    }
}

// A document without area leaves no usable size, and a load that fails this way must not change
// the model halfway.
TEST_F(TolvanSizeModelTest, LoadingOverAnEmptyDocumentIsTooSmall)
{
    auto model = Model();
    // Makes the pair 1234 x 2000, which is neither the document's size nor an aspect fit, so an
    // untouched model can be told from a reset one.
    model->SetWidthPixels(true, 1234);
    // Emptied only after the model was built, so that the load is the first to meet the empty
    // document.
    host.documentRect = IntRect();
    SignalLog log(*model);
    bool tooSmall = false;
    EXPECT_FALSE(model->LoadFromParameters(true, false, tooSmall));
    EXPECT_TRUE(tooSmall);
    EXPECT_EQ(model->WidthPixels(), 1234.0);
    EXPECT_EQ(model->HeightPixels(), 2000.0);
    // The load was asked to take the mode from the map, but a refused load leaves the mode alone
    // as well.
    EXPECT_EQ(model->Mode(), kResize);
    EXPECT_TRUE(log.entries.empty());
}

} // namespace
