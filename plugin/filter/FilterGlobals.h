// The object of one filter run: the link to the render server, the run's mask and flags, the
// shared pixel buffers, the messages that describe the host's image, and the answers to the
// server's requests.
#pragma once

#include "base/IntRect.h"
#include "base/PixelOrganization.h"
#include "base/QVImageBuffer.h"
#include "ipc/IPCMemoryBuffer.h"
#include "ipc/MessageRecords.h"
#include "plugin/filter/DeliveredRows.h"
#include "plugin/filter/PluginParameters.h"
#include "plugin/filter/ServerProxy.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Everything that reads the host works on gFilterRecord (HostGlobals.h), the record of the host
// call being served. One object per run; the selector handling creates it and deletes it when
// the run ends.
//
// Requests of the server are outside input: each is checked before it touches shared or host
// memory (ServerRequestChecks.h), and taken only where it means something: OK and Cancel only
// while the dialog's placeholder window is up, the end of a render only while the render is
// awaited (serving) and only for the image sent (kImageId); elsewhere they are logged and
// dropped. A render's end that reports success counts only once every row of the result
// (renderArea) has reached the host; before that it fails the run (-1, with the reason on the
// console), so that the host puts its layer back. A refused request is logged and
// answered as a failure: 16 with -1, 18 with -1 and nothing copied, 20 with -1 (which stops the
// server's render); the loop goes on with the next request. Whatever a handler asked of the host,
// it has cleared its requests and advanced the host's state again before it answers, so the host
// holds no buffer between requests.
class FilterGlobals : public ServerProxy {
public:
    // Registers the request handlers. Colour correction goes through the host when the host's
    // identity property is "com.adobe.Photoshop" (any letter case) or contains
    // "com.adobe.PhotoshopElements" (any letter case), and its version property is at least
    // 0xC0000; outside a host call it does not.
    explicit FilterGlobals(const ConnectionSettings& settings = ConnectionSettings());
    ~FilterGlobals() override;

    // Does nothing.
    void Init(int);
    void serveCallbacksUntilDone() override;
    // 0: the host's window is not known.
    virtual long GetHostWindowID();

    // ---- Messages to the server
    // msgSendEnvironment: not a stand-in host, output on a new layer when available, the mask's
    // origin, whether scripting supplied the parameters, black on white.
    void SendEnvironment();
    // The id of the one image a run describes to the server.
    static constexpr std::int32_t kImageId = 1;

    // msgSendOneImage of image kImageId: depth, mask and selection, the document's name (UTF-8, empty
    // when it does not fit), the three areas and the input's organisation.
    void SendImage(const IntRect& layerArea, const IntRect& documentArea);
    void ShowUI();
    // Asks for the final render of renderArea; no tile delivered before counts for it.
    void TriggerRendering();

    // The server's parameters: an empty map when it reports a size ≤ 0, a size above 1 MiB
    // (logged), or a non-zero status. The shared buffer lives only for the call.
    PluginParameters GetParameters();
    std::int32_t GetParametersSize();
    // Gives the server a map through a shared buffer of exactly the blob's size; an empty map
    // sends nothing and makes no buffer. A non-zero status of the answer (the server could not
    // read the map, and renders nothing until it gets one) throws a runtime error that says so.
    void SetParameters(const PluginParameters& parameters);
    // The server's answers for output on a new layer. The names end at their first NUL or at the
    // field's end; layerName receives 130 bytes, 65 UTF-16 units of which the last is always 0.
    void GetNewLayerParams(
        bool& first, bool& second, std::string& firstName, std::string& secondName, char* layerName);

    // The parameter blob (base/ParameterBlobRecords.h). The writer writes every entry in key
    // order, a 64-bit integer as the int32 of its low 32 bits. The reader starts from an empty
    // map and walks the records as the application's reader does; a later record of a key
    // replaces an earlier one.
    static std::vector<std::uint8_t> FlattenParameters(const PluginParameters& parameters);
    static PluginParameters UnflattenParameters(const std::vector<std::uint8_t>& blob);
    static PluginParameters UnflattenParameters(const std::uint8_t* data, std::size_t size);

    // The host's document name as UTF-8 with a terminating NUL in size bytes, or all zeros when
    // the host has none, it is not valid UTF-16, or its UTF-8 form needs more than size - 1
    // bytes (or its UTF-16 form more than 511). Nothing is written when size ≤ 0.
    static void GetDocumentName(char* destination, int size);
    static WireRect RectToRect(const IntRect& rect);
    // The host image mode of a colour model: RGB and HSB 3, CMYK 4, Lab 9, Gray 1, duotone 8,
    // anything else 3.
    static int PixelOrgSpaceToImageMode(ColorSpace space);

    // ---- Request handlers (registered by the constructor)
    void ProcessOnOK(msgBase* request);
    void ProcessOnCancel(msgBase* request);
    void ProcessFinishedRenderingImage(msgBase* request);
    void ProcessReadScaledInputPixels(msgBase* request);
    void ProcessReadScaledMaskPixels(msgBase* request);
    void ReadMaskPixels(msgBase* request);
    void ProcessWriteOutputPixels(msgBase* request);
    void ProcessProgressAbort(msgBase* request);
    // The host's colour picker (the placeholder hidden meanwhile); a colour picked in HSB, Lab,
    // HSL or XYZ is converted to RGB by the host. Cancel or a host failure: status 1.
    void ProcessPickColor(msgBase* request);
    // QVPhotoshopUtil::Convert_Color; always status 0.
    void ProcessConvertColor(msgBase* request);
    // Through the host when colorCorrectThroughHost, else status 0 and no buffer touched.
    void ProcessColorCorrect(msgBase* request);
    // The host draws the tile into the display bitmap (premultiplied ARGB, bottom row first),
    // which is written back: in place as RGB into each source row, else as BGRA rows into the
    // result buffer. Only one byte per sample, a tile within the source buffer, rows of at least
    // 3 × w bytes in place or a result buffer of at least 4 × w × h bytes; otherwise nothing is
    // written and the status is 1. A host refusal writes nothing and answers 0.
    void ProcessColorCorrectCocoa(msgBase* request);

    // ---- The run's state
    std::unique_ptr<QVImageBuffer> maskBuffer; // the whole-image mask, or none
    bool maskIsUniform = false;
    bool maskFromTransparency = false;
    bool detached = false;
    bool automation = false;
    bool dialogAccepted = true;
    bool skipFinalRendering = false;
    // Why the final render is not to be started (its output does not fit the host's layer), if so.
    std::optional<std::string> outputRefusal;
    // The area of the layer the final render's result covers, when its size is known.
    std::optional<IntRect> renderArea;
    // The tiles of the final render the host took.
    DeliveredRows delivered;
    // The server's shared buffers, opened by name; this object never creates them.
    IPCMemoryBuffer inputBuffer { true };
    IPCMemoryBuffer outputBuffer { true };
    IPCMemoryBuffer maskPixelBuffer { true };
    IPCMemoryBuffer colorCorrectSourceBuffer { true };
    IPCMemoryBuffer colorCorrectResultBuffer { true };
    bool colorCorrectThroughHost = false;
    // The display bitmap, kept between colour-correction requests of one tile size.
    std::shared_ptr<std::vector<std::uint8_t>> colorCorrectPixels;
    IntRect colorCorrectBounds;
    int colorCorrectContextsMade = 0;

private:
    void RegisterHandlers();
};
