// Reading the stand-in's command line.
#include "testing/ipc/StandInScript.h"

#include <sstream>
#include <stdexcept>

namespace ipcstandin {

namespace {

    // Turns the command line into a StandInScript, starting from the struct's defaults and
    // changing only the fields that options name. Each argument is cut at its first equals sign,
    // matched against the known names and converted by small helpers: Split cuts lists, ToInt and
    // Ints read whole numbers, and AddParameter builds one typed host parameter. The helpers
    // report bad text by throwing, and ParseStandInScript turns that into one error naming the
    // whole option. The rule linking launch and peer mode is checked after the loop, so options
    // may come in any order.
    std::vector<std::string> Split(const std::string& text, char separator)
    {
        std::vector<std::string> parts;
        std::string part;
        std::istringstream stream(text);
        // An empty part between separators is kept but nothing follows a final separator, so "3::"
        // gives "3" and "", while "3:" gives just "3". Empty text gives no parts.
        while (std::getline(stream, part, separator))
            parts.push_back(part);
        return parts;
    }

    // Accepts text only if it is a number to its last character. Text without a leading number and
    // values outside int already make std::stoi throw.
    int ToInt(const std::string& text)
    {
        std::size_t used = 0;
        const int value = std::stoi(text, &used);
        // std::stoi stops quietly at the first character it cannot use: for "12x" it returns 12
        // with used at 2, and the size of 3 exposes the rest.
        if (used != text.size())
            throw std::invalid_argument(text);
        return value;
    }

    // Reads a list of exactly count numbers, so callers can index the result without checking.
    // "640x480" with 'x' and 2 gives 640 and 480; "640" alone throws.
    std::vector<int> Ints(const std::string& text, char separator, std::size_t count)
    {
        std::vector<int> values;
        for (const std::string& part : Split(text, separator))
            values.push_back(ToInt(part));
        if (values.size() != count)
            throw std::invalid_argument(text);
        return values;
    }

    // Adds one CODE:TYPE:VALUE parameter, where the type letter selects which kind of value is
    // inserted. The code must be exactly four bytes long.
    void AddParameter(FilterParameters& parameters, const std::string& text)
    {
        const std::vector<std::string> parts = Split(text, ':');
        if (parts.size() < 2 || parts[0].size() != 4)
            throw std::invalid_argument(text);
        // The value is cut from the original text rather than taken from parts[2], so colons
        // inside it survive: "abcd:s:a:b" skips 4 + 1 + 2 characters and yields "a:b". With no
        // value the string is empty, which gives false for b and an empty string for s, but makes
        // the number conversions throw.
        const std::string value = parts.size() > 2 ? text.substr(parts[0].size() + parts[1].size() + 2) : "";
        // The fifth byte stays zero, because copy writes four characters and adds no terminator.
        char code[5] = {};
        parts[0].copy(code, 4);
        const ParameterKey key = FourCharCode(code);
        if (parts[1] == "i")
            parameters.insert(key, ToInt(value));
        else if (parts[1] == "d")
            parameters.insert(key, std::stod(value));
        else if (parts[1] == "b")
            parameters.insert(key, value == "1" || value == "true");
        else if (parts[1] == "s")
            parameters.insert(key, QString::fromStdString(value));
        else
            throw std::invalid_argument(text);
    }

} // namespace

// Later single-valued options overwrite earlier ones, while --server-arg and --raw append in the
// order given.
StandInScript ParseStandInScript(const std::vector<std::string>& arguments)
{
    StandInScript script;
    for (const std::string& argument : arguments) {
        const std::size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        // Cutting at the first equals sign leaves later ones in the value, as in
        // "--server-arg=-a=b", which passes on "-a=b". An argument without one gets an empty
        // value, which the plain switches never look at.
        const std::string value = equals == std::string::npos ? "" : argument.substr(equals + 1);
        try {
            if (name == "--launch")
                script.launchProgram = value;
            else if (name == "--server-arg")
                script.launchArguments.push_back(value);
            else if (name == "--peer")
                script.peerPid = ToInt(value);
            else if (name == "--server")
                script.serverName = value;
            else if (name == "--size") {
                const std::vector<int> size = Ints(value, 'x', 2);
                script.host.width = size[0];
                script.host.height = size[1];
            } else if (name == "--depth")
                script.host.bytesPerChannel = ToInt(value) == 16 ? 2 : 1;
            else if (name == "--channels")
                script.host.channels = ToInt(value);
            else if (name == "--mask")
                script.host.hasMask = true;
            else if (name == "--selection") {
                const std::vector<int> edges = Ints(value, ',', 4);
                script.host.selection = IntRect(edges[0], edges[1], edges[2], edges[3]);
            } else if (name == "--document-name")
                script.host.documentName = value;
            else if (name == "--no-display-correction")
                script.host.displayCorrection = false;
            else if (name == "--param")
                AddParameter(script.parameters, value);
            else if (name == "--new-layer-available")
                script.outputOnNewLayerAvailable = value != "0";
            else if (name == "--mask-from-transparency")
                script.maskFromTransparency = true;
            else if (name == "--scripted")
                script.scripted = true;
            else if (name == "--serve")
                script.serveOnly = true;
            else if (name == "--no-dialog")
                script.dialog = false;
            else if (name == "--new-layer")
                script.newLayer = true;
            else if (name == "--no-render")
                script.render = false;
            else if (name == "--attach-again")
                script.attachAgain = true;
            else if (name == "--pick") {
                // The word has to be tested before the text is read as four numbers, since
                // "cancel" would fail in Ints.
                if (value == "cancel") {
                    script.pickCancels = true;
                } else {
                    const std::vector<int> components = Ints(value, ',', 4);
                    script.pickedColor = std::array<uint16_t, 4> { static_cast<uint16_t>(components[0]),
                        static_cast<uint16_t>(components[1]), static_cast<uint16_t>(components[2]),
                        static_cast<uint16_t>(components[3]) };
                }
            } else if (name == "--abort-after")
                script.abortAfter = ToInt(value);
            else if (name == "--input-fault") {
                const std::vector<int> fault = Ints(value, ':', 2);
                script.inputFaultBlock = fault[0];
                script.inputFaultCode = fault[1];
            } else if (name == "--no-mask-pixels")
                script.noMaskPixels = true;
            else if (name == "--ack-fault") {
                const std::vector<int> fault = Ints(value, ':', 2);
                script.ackFaultTile = fault[0];
                script.ackFaultCode = fault[1];
            } else if (name == "--ack-missing")
                script.ackMissingTile = ToInt(value);
            else if (name == "--silent-on")
                script.silentOn = ToInt(value);
            else if (name == "--exit-on")
                script.exitOn = ToInt(value);
            else if (name == "--kill-on")
                script.killOn = ToInt(value);
            else if (name == "--wrong-response-on")
                script.wrongResponseOn = ToInt(value);
            else if (name == "--silent-at")
                script.silentAt = value;
            else if (name == "--exit-at")
                script.exitAt = value;
            else if (name == "--kill-at")
                script.killAt = value;
            else if (name == "--raw")
                script.raw.push_back(value);
            else if (name == "--response-wait")
                script.settings.responseWaitMs = ToInt(value);
            else if (name == "--post-wait")
                script.settings.messagePostMs = script.settings.requestPostMs = script.settings.responsePostMs
                    = ToInt(value);
            else if (name == "--lock-timeout")
                script.settings.lockTimeoutMs = ToInt(value);
            else if (name == "--receive")
                script.settings.pluginReceiveMs = ToInt(value);
            else if (name == "--liveness")
                script.settings.pluginLivenessMs = ToInt(value);
            else
                throw std::invalid_argument(argument);
        } catch (const std::logic_error&) {
            throw std::invalid_argument("cannot read option " + argument);
        }
    }
    // The two tests are equal when both options are missing (true and true) or both are given
    // (false and false), and either case is refused. A peer pid of 0 counts as not given.
    if (script.launchProgram.empty() == (script.peerPid == 0))
        throw std::invalid_argument("give exactly one of --launch and --peer");
    return script;
}

} // namespace ipcstandin
