// The application's preference keys, their defaults and ranges, and reads that hold a stored value
// to its key's type and range.
#pragma once

class QSettings;
class QString;

// Every key string is defined here once; code that reads or writes a preference uses these.
// "FilterDialog" and "RSSFeed" are groups. Colours are stored in QVColor's text form.
namespace PreferenceKeys {

constexpr const char* kFilterDialogGroup = "FilterDialog";
constexpr const char* kRssFeedGroup = "RSSFeed";

// Top level, int 0..100 (default 50): memory against speed; the render tiles are sized from it.
constexpr const char* kFavorSpeedFactor = "Favor Speed Factor";
// "RSSFeed", bool (default true): the program may use an internet connection.
constexpr const char* kAllowNetworkConnection = "Allow Network Connection";
// "FilterDialog"/<filter short name>, bool (default true): the preview refines in two passes.
constexpr const char* kUseProgressivePreview = "Use Progressive Preview";
// "FilterDialog", bool (default true): the host renders the result onto a new layer.
constexpr const char* kOutputOnNewLayer = "Output On New Layer";
// "FilterDialog", int 0..4 (default 0): how the preview draws transparency (PreviewMatte).
constexpr const char* kPreviewMatte = "Preview Matte";
// "FilterDialog", colour text (defaults below): the two checkerboard colours.
constexpr const char* kPreviewCheckerboardColor1 = "Preview Checkerboard Color 1";
constexpr const char* kPreviewCheckerboardColor2 = "Preview Checkerboard Color 2";
// "FilterDialog", int 2..30 (default 8): side of a checkerboard square in pixels.
constexpr const char* kPreviewCheckerboardSize = "Preview Checkerboard Size";
// "FilterDialog", colour text: the colour of the custom matte.
constexpr const char* kCustomMatteColor = "Custom Matte Color";
// "FilterDialog", bool (default false): the previous version's user settings were imported.
constexpr const char* kUserSettingsImported = "User Settings Imported";
// "FilterDialog"/<filter short name>, folder path (default empty: the documents folder).
constexpr const char* kExportFolder = "Export Folder";
// "FilterDialog", bool (default false): duplicate the layer before resizing (host only).
constexpr const char* kDuplicate = "Duplicate";
// "FilterDialog", int 0..1 (default 0): 0 smart crop, 1 centre crop (render/CropModePreference.h).
constexpr const char* kCropMode = "Crop Mode";
// "FilterDialog", bool (default false), %1 the disclosure key in decimal: a preset group's
// controls are disclosed (ui/DisclosureLayout).
constexpr const char* kDisclosureControl = "Disclosure Control (%1)";
// Reserved names that nothing reads or writes.
constexpr const char* kLastMessageViewTime = "Last Message View Time";
constexpr const char* kForceSRGBDefaultColorSpace = "Force sRGB Default Color Space";

constexpr int kDefaultFavorSpeedFactor = 50;
constexpr int kMinimumFavorSpeedFactor = 0;
constexpr int kMaximumFavorSpeedFactor = 100;

// The values of kPreviewMatte.
enum PreviewMatte {
    kCheckerboardMatte = 0,
    kBlackMatte = 1,
    kGrayMatte = 2,
    kWhiteMatte = 3,
    kCustomMatte = 4
};

constexpr int kDefaultCheckerboardSize = 8;
constexpr int kMinimumCheckerboardSize = 2;
constexpr int kMaximumCheckerboardSize = 30;

constexpr const char* kDefaultCheckerboardColor1 = "RGB: 204 204 204 ";
constexpr const char* kDefaultCheckerboardColor2 = "RGB: 255 255 255 ";
constexpr const char* kDefaultCustomMatteColor = "RGB: 0 255 255 ";

} // namespace PreferenceKeys

// Reads of the settings store's current group. A missing value, or one that is not of the key's
// type, gives the default: a bool is "true", "false", "1" or "0" (any case), an int is a decimal
// integer.
bool ReadBoolPreference(const QSettings& settings, const QString& key, bool defaultValue);
// An int held to minimum..maximum.
int ReadClampedIntPreference(
    const QSettings& settings, const QString& key, int defaultValue, int minimum, int maximum);
// An int that names one of the choices minimum..maximum; any other number gives the default.
int ReadChoicePreference(
    const QSettings& settings, const QString& key, int defaultValue, int minimum, int maximum);
