/*
 * Turns a one-line gamepad description into a simulated HID system with that gamepad on it. The
 * text is split at commas, the first item picks the family, and each later item is checked against
 * a rule table before its value is stored in a settings struct. A second stage builds the flash or
 * packet model from those settings, registers it under a path and then applies transport faults,
 * access denial and late arrival. Text errors are caught in the first stage, so building reports
 * none. The functions share no mutable state.
 */
#include "sim/SimulatedGamepad.h"

#include <set>
#include <vector>

namespace brivon::sim {
namespace {

// Upper bounds of the time settings: far beyond any sensible demo, and small enough that adding
// them to a clock reading can never wrap.
constexpr uint64_t kMaxLatencyUs = 60'000'000;      // one minute per answer
// AddSimulatedGamepad multiplies this by 1000, giving at most 3,600,000,000, which needs the
// 64-bit type.
constexpr uint64_t kMaxPresentAfterMs = 3'600'000;  // one hour
// Also low enough that Apply can cast a count to int64_t without changing it.
constexpr uint64_t kMaxCount = 1'000'000'000'000;   // request and report counts
constexpr uint64_t kMaxEraseMs = 60'000;            // one minute per erase

// Keeps empty pieces, so "flash,,silent" gives three items and "flash," gives two, which lets the
// parser refuse stray commas. Empty text still gives one empty item, so the result is never empty.
std::vector<std::string> SplitItems(const std::string& text) {
    std::vector<std::string> items;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        items.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) return items;
        start = comma + 1;
    }
}

bool IsDecimalDigit(char c) {
    return c >= '0' && c <= '9';
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decimal digits, or 0x / 0X and hexadecimal digits; nothing else (no sign, no blanks, no suffix).
// false when the text is not such a number or its value exceeds `max`.
bool ParseNumber(const std::string& text, uint64_t max, uint64_t& value) {
    // A bare "0x" is too short to count as hexadecimal; it is read as decimal and refused at the
    // 'x'.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const size_t first = hex ? 2 : 0;
    if (text.size() <= first) return false;
    uint64_t result = 0;
    const uint64_t base = hex ? 16 : 10;
    for (size_t i = first; i < text.size(); ++i) {
        int digit = -1;
        if (hex) {
            digit = HexDigitValue(text[i]);
        } else if (IsDecimalDigit(text[i])) {
            digit = text[i] - '0';
        }
        // The comparison with max keeps the subtraction in the next check from wrapping below
        // zero.
        if (digit < 0 || static_cast<uint64_t>(digit) > max) return false;
        // Tests before multiplying, so result never exceeds max. With max 255 and result 25, digit
        // 5 passes because 250 / 10 is 25, while digit 6 fails because 249 / 10 is 24.
        if (result > (max - static_cast<uint64_t>(digit)) / base) return false;  // past max (or 64 bits)
        result = result * base + static_cast<uint64_t>(digit);
    }
    value = result;
    return true;
}

// One row per key. Both bounds are inclusive; for a flag they are not consulted.
struct KeyRule {
    const char* key;
    bool flash;   // allowed for flash-command pads
    bool packet;  // allowed for packet pads
    bool flag;    // a bare word without a value
    uint64_t min;
    uint64_t max;
};

// Each max must fit the field that Apply casts to, such as 0xFFFF for the 16-bit family, or the
// cast would silently cut the value. A new key needs a row here and a line in Apply; with the row
// alone it would be accepted and do nothing. The minimum of 1 for fail-after keeps out 0, which
// means "never" in the settings.
constexpr KeyRule kRules[] = {
    {"chip", true, false, false, 0, 0xFFFFFFFF},
    {"version", true, true, false, 0, 0xFFFFFFFF},
    {"family", false, true, false, 0, 0xFFFF},
    {"variant", false, true, false, 0, 0xFF},
    {"type", false, true, false, 0, 0xFF},
    {"fail-after", false, true, false, 1, 0xFFFFFFFF},
    {"silent", true, true, true, 0, 0},
    {"denied", true, true, true, 0, 0},
    {"silent-after", true, true, false, 0, kMaxCount},
    {"unplug-after", true, true, false, 1, kMaxCount},
    {"latency-us", true, true, false, 0, kMaxLatencyUs},
    {"present-after-ms", true, true, false, 0, kMaxPresentAfterMs},
    {"erase-ms", true, false, false, 0, kMaxEraseMs},
    {"chip-id-silent", true, false, true, 0, 0},
    {"late-answer", true, false, false, 1, kMaxCount},
    {"drop-write", true, false, false, 1, kMaxCount},
    {"read-protected", true, false, true, 0, 0},
};

// Matching is exact and case-sensitive. The pointer refers to the static table, so it stays valid.
const KeyRule* FindRule(const std::string& key) {
    for (const KeyRule& rule : kRules) {
        if (key == rule.key) return &rule;
    }
    return nullptr;
}

std::string RangeText(const KeyRule& rule) {
    return std::to_string(rule.min) + " to " + std::to_string(rule.max);
}

// Relies on the caller having checked key and range: the casts don't check, and an unknown key is
// ignored. Flags disregard value.
void Apply(const std::string& key, uint64_t value, GamepadSettings& pad) {
    if (key == "chip") pad.chipId = static_cast<uint32_t>(value);
    if (key == "version") pad.version = static_cast<uint32_t>(value);
    if (key == "family") pad.packetFamily = static_cast<uint16_t>(value);
    if (key == "variant") pad.variant = static_cast<uint8_t>(value);
    if (key == "type") pad.firmwareType = static_cast<uint8_t>(value);
    if (key == "fail-after") pad.failAfter = static_cast<uint32_t>(value);
    if (key == "silent") pad.faults.silent = true;
    if (key == "denied") pad.denied = true;
    if (key == "silent-after") pad.faults.silentAfter = static_cast<int64_t>(value);
    if (key == "unplug-after") pad.faults.unplugAfter = static_cast<int64_t>(value);
    if (key == "latency-us") pad.faults.latencyUs = value;
    if (key == "erase-ms") pad.eraseMs = static_cast<uint32_t>(value);
    if (key == "chip-id-silent") pad.flashFaults.chipIdSilent = true;
    if (key == "late-answer") pad.flashFaults.lateAnswerWrite = static_cast<int64_t>(value);
    if (key == "drop-write") pad.flashFaults.dropWrite = static_cast<int64_t>(value);
    if (key == "read-protected") pad.flashFaults.readProtected = true;
    // Sets the flag even for 0, so present-after-ms=0 still takes the late-arrival path instead of
    // being present from the start.
    if (key == "present-after-ms") {
        pad.presentLater = true;
        pad.presentAfterMs = value;
    }
}

}  // namespace

// Fills a local copy and assigns it only at the end, so settings is untouched on failure. Stops at
// the first error; on success error keeps its old content.
bool ParseGamepadDescription(const std::string& text, GamepadSettings& settings, std::string& error) {
    const std::vector<std::string> items = SplitItems(text);
    GamepadSettings parsed;
    const std::string& familyName = items.front();
    if (familyName == "flash") {
        parsed.family = GamepadFamily::Flash;
    } else if (familyName == "packet") {
        parsed.family = GamepadFamily::Packet;
    } else {
        error = familyName.empty() ? "the description must begin with a family: flash or packet"
                                   : "unknown family '" + familyName + "': flash or packet";
        return false;
    }
    std::set<std::string> seen;
    for (size_t i = 1; i < items.size(); ++i) {
        const std::string& item = items[i];
        if (item.empty()) {
            error = "empty setting (two commas in a row, or a comma at the end)";
            return false;
        }
        const size_t eq = item.find('=');
        // Without '=', eq is npos and the whole item becomes the key, which is how bare flags are
        // found.
        const std::string key = item.substr(0, eq);
        const KeyRule* rule = FindRule(key);
        if (rule == nullptr) {
            error = "unknown setting '" + key + "'";
            return false;
        }
        const bool isFlash = parsed.family == GamepadFamily::Flash;
        if ((isFlash && !rule->flash) || (!isFlash && !rule->packet)) {
            error = "'" + key + "' is not a setting of a " + familyName + " gamepad";
            return false;
        }
        // Compares keys only, so "version=1,version=1" is refused although the values agree.
        if (!seen.insert(key).second) {
            error = "'" + key + "' is given twice";
            return false;
        }
        if (rule->flag) {
            // Refuses "silent=" as well as "silent=1".
            if (eq != std::string::npos) {
                error = "'" + key + "' takes no value";
                return false;
            }
            Apply(key, 1, parsed);
            continue;
        }
        if (eq == std::string::npos) {
            error = "'" + key + "' needs a value: " + key + "=N";
            return false;
        }
        // Everything after the first '=' counts as the number: "version=" gives empty text and
        // "version=1=2" gives "1=2", and ParseNumber refuses both.
        const std::string number = item.substr(eq + 1);
        uint64_t value = 0;
        // ParseNumber enforces the upper bound and the second test the lower one, so
        // "fail-after=0" parses but is still refused.
        if (!ParseNumber(number, rule->max, value) || value < rule->min) {
            error = "'" + key + "=" + number + "': expected a decimal or 0x-hexadecimal number from " +
                    RangeText(*rule);
            return false;
        }
        Apply(key, value, parsed);
    }
    settings = parsed;
    return true;
}

// Depends on the family alone, so two gamepads of one family on the same system need paths chosen
// by the caller.
std::string SimulatedGamepadPath(GamepadFamily family) {
    return family == GamepadFamily::Flash ? "sim:gamepad-flash" : "sim:gamepad-packet";
}

// The typed pointer in the result and the generic model handed to hid refer to the same object, so
// a test sees what the device received.
SimulatedGamepad AddSimulatedGamepad(SimHidSystem& hid, const GamepadSettings& settings,
                                     const std::string& path) {
    SimulatedGamepad pad;
    std::shared_ptr<ISimDeviceModel> model;
    uint16_t productId = 0;
    if (settings.family == GamepadFamily::Flash) {
        pad.flash = std::make_shared<SimFlashDevice>(settings.chipId, settings.version);
        pad.flash->SetFaults(settings.flashFaults);
        pad.flash->SetEraseMs(settings.eraseMs);
        model = pad.flash;
        productId = kSimFlashProductId;
    } else {
        pad.packet = std::make_shared<SimPacketDevice>(
            SimPacketDevice::TypeWord(settings.packetFamily, settings.variant, settings.firmwareType),
            settings.version);
        if (settings.failAfter != 0) {
            SimPacketFaults faults;
            faults.failOnDataRequest = settings.failAfter;
            faults.failureCode = 0x15;
            pad.packet->SetFaults(faults);
        }
        model = pad.packet;
        productId = kSimPacketProductId;
    }
    pad.path = path;
    // Comes first because the calls below name the device by this path. A pad that arrives later
    // is registered as absent.
    hid.AddDevice(pad.path, kSimVendorId, productId, model, !settings.presentLater);
    hid.SetFaults(pad.path, settings.faults);
    if (settings.denied) {
        hid.SetOpenable(pad.path, false, "Permission denied");
    }
    if (settings.presentLater) {
        // Milliseconds to microseconds: 1500 becomes 1,500,000.
        hid.PlugLater(pad.path, settings.presentAfterMs * 1000);
    }
    return pad;
}

SimulatedGamepad BuildSimulatedGamepad(const GamepadSettings& settings, IClock& clock) {
    auto hid = std::make_unique<SimHidSystem>(clock);
    SimulatedGamepad pad = AddSimulatedGamepad(*hid, settings, SimulatedGamepadPath(settings.family));
    // Moving the unique_ptr hands over ownership without relocating the system itself.
    pad.hid = std::move(hid);
    return pad;
}

SimulatedGamepad MakeSimulatedGamepad(const std::string& description, IClock& clock, std::string& error) {
    GamepadSettings pad;
    if (!ParseGamepadDescription(description, pad, error)) {
        // The empty result has a null hid, which callers must test before using it.
        return SimulatedGamepad{};
    }
    return BuildSimulatedGamepad(pad, clock);
}

}  // namespace brivon::sim
