// The product editor's session policy on a session without a window: new, reloaded and loaded
// images at their own size, the merge of a target size into a selected image, the name of an image
// made current, and the mark OK sets.
#include "product/widgets/TolvanSessionPolicy.h"

#include "base/ParameterKeys.h"
#include "base/PreferenceKeys.h"
#include "base/TolvanParameterKeys.h"
#include "product/CropPlacementWindow.h"
#include "product/TolvanCropPlacement.h"
#include "settings/GeneralFilter.h"
#include "testing/FakeHostAdapter.h"
#include "testing/TemporaryHomes.h"
#include "ui/FilterSession.h"

#include <QCoreApplication>
#include <QSettings>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

using namespace TolvanParameterKeys;
using namespace ParameterKeys;

// Initialised before main runs, so Install() has done its work by the time SetUp first opens and
// clears QSettings.
const TemporaryHomes* const gHomes = TemporaryHomes::Install();

// QCoreApplication takes argc by reference and expects argv to stay valid for its whole life, so
// these sit at namespace scope and not inside the fixture.
int argc = 1;
char programName[] = "test";
char* argv[] = { programName, nullptr };

// Images 0, 1 and 2 of the stand-alone host (or the host's own image), each with its own map.
class ImagesHost : public FakeHostAdapter {
public:
    QList<int> ids { 0, 1, 2 };
    int current = 0;
    bool standalone = true;
    // Starts empty; an entry appears once the session or policy stores parameters for an id, or a
    // test writes to it through operator[].
    std::map<int, FilterParameters> maps;

    QList<int> GetImageIDs() override { return ids; }
    int GetCurrentImageID() override { return current; }
    bool IsStandaloneHost() override { return standalone; }
    void SetImageParameters(int id, const FilterParameters& p) override { maps[id] = p; }
    FilterParameters GetImageParameters(int id) override
    {
        // Looks up with find, since operator[] would add an entry on a mere read and the check
        // that image 7 has no map could then fail. An unknown id reads as an empty map.
        const auto it = maps.find(id);
        return it == maps.end() ? FilterParameters() : it->second;
    }
};

// No pixels to be had: the crop sits in the middle.
class NoPixelsWindow : public CropPlacementWindow {
public:
    bool HasAnyImageState() override { return false; }
    void GetImageState(int, IntRect&, PixelOrganization&) override { }
    bool FetchImageAsEightBit(int, std::shared_ptr<Image<unsigned char>>&) override { return false; }
    void OnUIParameterChanged(int, const QVariant&) override { }
    void ShowCropRectangle(const QRectF&) override { }
    Vector2<int> OutputSizeOfCurrentImage() override { return Vector2<int>(0, 0); }
    QRectF SceneRect() override { return QRectF(); }
    void SetSceneRect(const QRectF&) override { }
    void MarkBackgroundStale() override { }
    void ZoomFit() override { }
    double Zoom() override { return 1.0; }
    void SetZoomLevel(double) override { }
    QSize ViewportSize() override { return QSize(); }
    QPointF MapToScene(const QPoint& point) override { return QPointF(point); }
    void CenterOn(const QPointF&) override { }
};

class TolvanSessionPolicyTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Preferences outlive a fixture, and one test sets FilterDialog/Duplicate, so each test
        // begins with an empty store.
        QSettings().clear();
        general.reset(static_cast<GeneralFilter*>(CreateGeneralFilter(&host, 0)));
        // A fatal failure here skips the test body, and TearDown still runs; resetting the null
        // pointers is harmless.
        ASSERT_NE(general, nullptr);
        session = std::make_unique<FilterSession>(general.get());
        // Keeps a timed redraw from cutting in, as the tests drive the session by direct calls
        // alone.
        session->RedrawTimer().stop();
        crop = std::make_unique<TolvanCropPlacement>(window, &host);
        auto owned = std::make_unique<TolvanSessionPolicy>(
            *crop, [] { return QStringLiteral("10 x 15 cm"); }, [] { return nullptr; });
        // The session takes ownership of the policy on the next line. This plain pointer is kept
        // for direct calls and is good only as long as the session holds that policy.
        policy = owned.get();
        session->SetPolicy(std::move(owned));
    }

    void TearDown() override
    {
        // The session goes first because it was built on the general filter, and its policy on the
        // crop placement. Left to member order, crop and window would be destroyed before the
        // session.
        session.reset();
        general.reset();
    }

    // Declared first, so it is built before every other member and destroyed after them; the host
    // likewise outlives the filter created on it.
    QCoreApplication application { argc, argv };
    ImagesHost host;
    struct Destroy {
        void operator()(GeneralFilter* object) const { DestroyGeneralFilter(object); }
    };
    std::unique_ptr<GeneralFilter, Destroy> general;
    std::unique_ptr<FilterSession> session;
    NoPixelsWindow window;
    std::unique_ptr<TolvanCropPlacement> crop;
    TolvanSessionPolicy* policy = nullptr;
};

TEST_F(TolvanSessionPolicyTest, NewAndReloadedImagesStartAtTheirOwnSizeAndLoadedOnesLearnIt)
{
    // A reference to the session's live map, so later checks see what the calls below do to it.
    // The map called fresh is a copy taken after AddImage.
    FilterParameters& current = session->Parameters();
    SetParameter(current, kWidth, 1800.0);
    SetParameter(current, kHeight, 1200.0);
    SetParameter(current, kOriginalWidth, 900);
    // The current map holds a target of 1800 x 1200 and an original width of 900; none of these
    // may carry over to the new image, which gets -1 instead.
    session->AddImage(1);
    const FilterParameters fresh = host.GetImageParameters(1);
    EXPECT_EQ(GetDoubleParameter(fresh, kWidth), -1.0);
    EXPECT_EQ(GetDoubleParameter(fresh, kHeight), -1.0);
    EXPECT_EQ(GetIntParameter(fresh, kOriginalWidth), -1);
    EXPECT_EQ(GetIntParameter(current, kOriginalWidth), 900); // the current map keeps its own

    BatchImageState state;
    // With the rectangle starting at 0, 0, its last two numbers come back as the original width
    // 300 and height 400.
    state.layerRect = IntRect(0, 0, 300, 400);
    session->SetImageState(1, state);
    EXPECT_EQ(GetIntParameter(host.GetImageParameters(1), kOriginalWidth), 300);
    EXPECT_EQ(GetIntParameter(host.GetImageParameters(1), kOriginalHeight), 400);
    // A state never loaded knows no size; an image the host does not have is left alone.
    session->SetImageState(1, BatchImageState());
    EXPECT_EQ(GetIntParameter(host.GetImageParameters(1), kOriginalWidth), 300);
    // The state is the same one that gave image 1 its size, so only the id, absent from the host's
    // list, can stop the store.
    session->SetImageState(7, state);
    EXPECT_EQ(host.maps.count(7), 0u);

    // The 300 learned above belongs to the earlier load, so a reload puts the original width back
    // to -1 until a new state arrives.
    session->ImageLoadedAnew(1);
    EXPECT_EQ(GetIntParameter(host.GetImageParameters(1), kOriginalWidth), -1);
    // The host's own image keeps what it has.
    host.standalone = false;
    SetParameter(host.maps[2], kOriginalWidth, 50);
    session->ImageLoadedAnew(2);
    EXPECT_EQ(GetIntParameter(host.GetImageParameters(2), kOriginalWidth), 50);
}

TEST_F(TolvanSessionPolicyTest, AMergeSizesTheImageFromItsOwnOriginalAndNamesItsOwnSize)
{
    FilterParameters image;
    SetParameter(image, kOriginalWidth, 300);
    SetParameter(image, kOriginalHeight, 400);
    FilterParameters source = session->Parameters();
    SetParameter(source, kSettingName, QStringLiteral("Mine"));
    // A target of -1 asks for the image's own size, which the merge turns into real numbers: 300 x
    // 400 from the originals set above.
    SetParameter(source, kWidth, -1.0);
    SetParameter(source, kHeight, -1.0);

    FilterParameters merged = image;
    // The third map is both input and result: its originals are read and the merged values written
    // back into it.
    policy->MergeParametersIntoImage(*session, source, merged, 1);
    EXPECT_EQ(GetDoubleParameter(merged, kWidth), 300.0);
    EXPECT_EQ(GetDoubleParameter(merged, kHeight), 400.0);
    EXPECT_EQ(GetIntParameter(merged, kOriginalWidth), 300);
    // The source's name "Mine" does not come along, because the merged size is the image's own.
    EXPECT_EQ(GetStringParameter(merged, kSettingName), QStringLiteral("Original Size"));
    EXPECT_EQ(GetDoubleParameter(merged, kCropLeft), 0.0);
    // Crop edges are fractions of the image: 0 to 1 covers all of it, whatever its pixel height.
    EXPECT_EQ(GetDoubleParameter(merged, kCropBottom), 1.0);

    // Without a target size in the source the image keeps its map.
    FilterParameters sizeless = source;
    // Height -1 and the name "Mine" stay in the source, so a missing width alone is enough to make
    // the merge leave the image untouched.
    sizeless.remove(kWidth);
    merged = image;
    policy->MergeParametersIntoImage(*session, sizeless, merged, 1);
    EXPECT_FALSE(merged.contains(kSettingName));
    EXPECT_FALSE(merged.contains(kWidth));
}

TEST_F(TolvanSessionPolicyTest, AnImageMadeCurrentIsNamedAndStoredBeforeItIsShown)
{
    // A switch to an image without a name of its own: "Original Size", unmodified.
    TolvanSessionPolicy::ShownImageName shown = policy->NameShownImage(*session, 0, 1);
    EXPECT_TRUE(shown.switched);
    EXPECT_FALSE(shown.modified);
    EXPECT_EQ(shown.name, QStringLiteral("Original Size"));
    // The name is written to the host's map as well as returned, so a later read of image 1 finds
    // it.
    EXPECT_EQ(GetStringParameter(host.GetImageParameters(1), kSettingName), QStringLiteral("Original Size"));

    // A named, modified image keeps both.
    SetParameter(host.maps[2], kSettingName, QStringLiteral("A4"));
    SetParameter(host.maps[2], kSettingModified, true);
    shown = policy->NameShownImage(*session, 1, 2);
    EXPECT_TRUE(shown.modified);
    EXPECT_EQ(shown.name, QStringLiteral("A4"));

    // The same image again is shown at its own size.
    shown = policy->NameShownImage(*session, 2, 2);
    // Equal ids, 2 and 2, count as no switch. The stored "A4" is then replaced, both in the result
    // and in the host's map.
    EXPECT_FALSE(shown.switched);
    EXPECT_EQ(shown.name, QStringLiteral("Original Size"));
    EXPECT_EQ(GetStringParameter(host.GetImageParameters(2), kSettingName), QStringLiteral("Original Size"));
}

TEST_F(TolvanSessionPolicyTest, OkMarksTheDuplicatePreferenceAndTheLoadsShowTheImageAtItsOwnSize)
{
    QSettings().setValue(QStringLiteral("FilterDialog/Duplicate"), true);
    session->Accept();
    EXPECT_TRUE(GetBoolParameter(session->Parameters(), kDuplicateImage));
    // Accept also stores the mark with the host's current image, which is 0 here.
    EXPECT_TRUE(GetBoolParameter(host.GetImageParameters(0), kDuplicateImage));

    FilterParameters& current = session->Parameters();
    SetParameter(current, kWidth, 1800.0);
    SetParameter(current, kResizedResolution, 240.0);
    // The two calls bracket a load; the target width of 1800 set above must be back at -1 once it
    // ends.
    session->BeginNeutralLoad();
    session->EndNeutralLoad();
    EXPECT_EQ(GetDoubleParameter(current, kWidth), -1.0);
    // The session counts as modified even though the setting is named "Original Size", unlike the
    // unnamed image in the switching test, which is reported unmodified.
    EXPECT_TRUE(session->IsModified());
    EXPECT_EQ(GetStringParameter(current, kSettingName), QStringLiteral("Original Size"));
    EXPECT_FALSE(policy->ParameterNeedsRedraw(kCropLeft));
    EXPECT_TRUE(policy->ParameterNeedsRedraw(kSharpenAmount));
}

} // namespace
