/*
 * Turns a comma-separated text description into a configured device model attached to a simulated
 * HID system. Two tables drive the work: kFamilies pairs a device family with the function that
 * builds its model, and kRules gives the family, form and range of a setting. Parsing splits the
 * text, checks an item against its rule and lets Apply store the value in a GamepadSettings.
 * Building then reads those settings, creates the model, registers it under a path and puts the
 * transport faults on that path. The two halves meet only in GamepadSettings, so a caller can also
 * fill one by hand and skip the parsing.
 */
#include "sim/SimulatedGamepad.h"

#include <iterator>
#include <set>
#include <vector>

#include "devices/SupportedDevices.h"
#include "flash/FlashFamily.h"
#include "packet/PacketFamily.h"

namespace brivon::sim {
namespace {

// Upper bounds of the time settings: far beyond any sensible demo, and small enough that adding
// them to a clock reading can never wrap.
constexpr uint64_t kMaxLatencyUs = 60'000'000;      // one minute per answer
constexpr uint64_t kMaxPresentAfterMs = 3'600'000;  // one hour
// Also fits int64_t, so the signed casts in Apply cannot turn a count negative.
constexpr uint64_t kMaxCount = 1'000'000'000'000;   // request and report counts
constexpr uint64_t kMaxEraseMs = 60'000;            // one minute per erase

// The result holds at least one item, even for an empty text, so the parser may call front() on
// it. Empty pieces are kept: "flash," gives "flash" and "", which lets the parser report the
// trailing comma.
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

// Returns -1 for a character that is no hexadecimal digit; ParseNumber relies on the negative
// value to refuse it.
int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decimal digits, or 0x / 0X and hexadecimal digits; nothing else (no sign, no blanks, no suffix).
// false when the text is not such a number or its value exceeds `max`.
bool ParseNumber(const std::string& text, uint64_t max, uint64_t& value) {
    // At least one character must follow the prefix. A bare "0x" is therefore read as decimal and
    // refused at the 'x'.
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
        // The comparison with max must come before the subtraction below, which is unsigned and
        // would wrap for a digit larger than max.
        if (digit < 0 || static_cast<uint64_t>(digit) > max) return false;
        // Tests before multiplying, so result never overflows. With max 255 and base 10, "255"
        // reaches result 25 and digit 5: (255 - 5) / 10 is 25, so it passes. For "256" the limit
        // is (255 - 6) / 10 = 24, and 25 is refused.
        if (result > (max - static_cast<uint64_t>(digit)) / base) return false;  // past max (or 64 bits)
        result = result * base + static_cast<uint64_t>(digit);
    }
    value = result;
    return true;
}

using FamilyOf = const IDeviceFamily& (*)();

// One setting of the grammar. For a flag, min and max are not consulted, because the parser
// applies it before any number is read.
struct KeyRule {
    const char* key;
    FamilyOf only;  // the family it is a setting of; nullptr: a setting of every family
    bool flag;      // a bare word without a value
    uint64_t min;
    uint64_t max;
};

// A key listed here also needs its line in Apply, otherwise it is accepted without effect. The max
// must fit the field Apply casts to, such as 0xFF for the uint8_t variant. A min of 1 keeps out 0
// where that is no valid count, as in fail-after, whose 0 means never.
constexpr KeyRule kRules[] = {
    {"chip", &FlashFamily, false, 0, 0xFFFFFFFF},
    {"version", nullptr, false, 0, 0xFFFFFFFF},
    {"family", &PacketFamily, false, 0, 0xFFFF},
    {"variant", &PacketFamily, false, 0, 0xFF},
    {"type", &PacketFamily, false, 0, 0xFF},
    {"fail-after", &PacketFamily, false, 1, 0xFFFFFFFF},
    {"silent", nullptr, true, 0, 0},
    {"denied", nullptr, true, 0, 0},
    {"silent-after", nullptr, false, 0, kMaxCount},
    {"unplug-after", nullptr, false, 1, kMaxCount},
    {"latency-us", nullptr, false, 0, kMaxLatencyUs},
    {"present-after-ms", nullptr, false, 0, kMaxPresentAfterMs},
    {"erase-ms", &FlashFamily, false, 0, kMaxEraseMs},
    {"chip-id-silent", &FlashFamily, true, 0, 0},
    {"late-answer", &FlashFamily, false, 1, kMaxCount},
    {"drop-write", &FlashFamily, false, 1, kMaxCount},
    {"read-protected", &FlashFamily, true, 0, 0},
};

// A simulated bootloader of each simulated family: the model a pad described so answers with.
std::shared_ptr<ISimDeviceModel> BuildFlashModel(const GamepadSettings& settings, SimulatedGamepad& pad) {
    // The pad and the returned pointer share one model, so what the HID system drives is what the
    // caller later inspects through the pad.
    pad.flash = std::make_shared<SimFlashDevice>(settings.chipId, settings.version);
    pad.flash->SetFaults(settings.flashFaults);
    pad.flash->SetEraseMs(settings.eraseMs);
    return pad.flash;
}

std::shared_ptr<ISimDeviceModel> BuildPacketModel(const GamepadSettings& settings, SimulatedGamepad& pad) {
    // The three parts are packed into one word: family 0x0105, variant 1 and type 1 give
    // 0x01050101.
    pad.packet = std::make_shared<SimPacketDevice>(
        SimPacketDevice::TypeWord(settings.packetFamily, settings.variant, settings.firmwareType),
        settings.version);
    if (settings.failAfter != 0) {
        SimPacketFaults faults;
        faults.failOnDataRequest = settings.failAfter;
        faults.failureCode = 0x15;
        pad.packet->SetFaults(faults);
    }
    return pad.packet;
}

struct SimulatedFamily {
    FamilyOf family;
    std::shared_ptr<ISimDeviceModel> (*build)(const GamepadSettings&, SimulatedGamepad&);
};

// The order matters outside this table: SimulatedFamilies keeps it, its first entry is the default
// family of GamepadSettings, and error messages list the names in it.
constexpr SimulatedFamily kFamilies[] = {
    {&FlashFamily, &BuildFlashModel},
    {&PacketFamily, &BuildPacketModel},
};

const SimulatedFamily* FindSimulated(const IDeviceFamily& family) {
    for (const SimulatedFamily& simulated : kFamilies) {
        // Families are compared by address, not by name, so this depends on a family function
        // returning the same object at each call.
        if (&simulated.family() == &family) return &simulated;
    }
    return nullptr;
}

const KeyRule* FindRule(const std::string& key) {
    for (const KeyRule& rule : kRules) {
        if (key == rule.key) return &rule;
    }
    return nullptr;
}

// Expects a key found in kRules and a value already checked against its range, since the narrowing
// casts check nothing. Flags ignore the value.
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
    // Giving the key is what makes the pad absent at first, so present-after-ms=0 still starts it
    // unplugged and schedules its arrival with no delay.
    if (key == "present-after-ms") {
        pad.presentLater = true;
        pad.presentAfterMs = value;
    }
}

}  // namespace

std::vector<const IDeviceFamily*> SimulatedFamilies() {
    std::vector<const IDeviceFamily*> families;
    for (const SimulatedFamily& simulated : kFamilies) families.push_back(&simulated.family());
    return families;
}

std::pair<uint16_t, uint16_t> SimulatedIds(const IDeviceFamily& family) {
    for (const SupportedDevice& row : SupportedDevices().RowsOf(family)) {
        if (row.vendorId == kSimVendorId) return {row.vendorId, row.productId};
    }
    // Stands for a family without a row under the simulation vendor id.
    return {0, 0};
}

bool ParseGamepadDescription(const std::string& text, GamepadSettings& settings, DescriptionError& error) {
    using Kind = DescriptionError::Kind;
    const std::vector<std::string> items = SplitItems(text);
    // Settings are collected in a local copy, so a refusal halfway through leaves the caller's
    // settings untouched.
    GamepadSettings parsed;
    const std::string& familyName = items.front();
    parsed.family = nullptr;
    for (const SimulatedFamily& simulated : kFamilies) {
        if (familyName == simulated.family().Name()) parsed.family = &simulated.family();
    }
    // Clears the whole error first, so nothing from an earlier use remains. Details such as
    // family, item or the range must therefore be filled in after this call. It returns false so
    // that simple cases can return it directly.
    const auto refuse = [&error](Kind kind, const std::string& key = std::string()) {
        error = DescriptionError{};
        error.kind = kind;
        error.key = key;
        return false;
    };
    if (parsed.family == nullptr) {
        refuse(familyName.empty() ? Kind::NoFamily : Kind::UnknownFamily);
        error.family = familyName;
        for (const SimulatedFamily& simulated : kFamilies)
            error.families.push_back(simulated.family().Name());
        return false;
    }
    std::set<std::string> seen;
    for (size_t i = 1; i < items.size(); ++i) {
        const std::string& item = items[i];
        if (item.empty()) return refuse(Kind::EmptySetting);
        const size_t eq = item.find('=');
        // Without '=', eq is npos and substr takes the whole item, so flags and valued settings
        // share this lookup. An item such as "=5" has an empty key and is refused as unknown.
        const std::string key = item.substr(0, eq);
        const KeyRule* rule = FindRule(key);
        if (rule == nullptr) return refuse(Kind::UnknownSetting, key);
        if (rule->only != nullptr && &rule->only() != parsed.family) {
            refuse(Kind::NotOfFamily, key);
            error.family = familyName;
            return false;
        }
        // insert reports false in second when the key is already present, so a repeat is refused
        // even if both values agree.
        if (!seen.insert(key).second) return refuse(Kind::GivenTwice, key);
        if (rule->flag) {
            if (eq != std::string::npos) return refuse(Kind::TakesNoValue, key);
            Apply(key, 1, parsed);
            continue;
        }
        // Only a missing '=' ends here. "chip=" goes on with an empty number and is refused as
        // BadNumber.
        if (eq == std::string::npos) return refuse(Kind::NeedsValue, key);
        const std::string number = item.substr(eq + 1);
        uint64_t value = 0;
        // ParseNumber enforces only the upper bound, so the lower one is checked here:
        // fail-after=0 parses but lies below its min of 1.
        if (!ParseNumber(number, rule->max, value) || value < rule->min) {
            refuse(Kind::BadNumber, key);
            error.item = item;
            error.min = rule->min;
            error.max = rule->max;
            return false;
        }
        Apply(key, value, parsed);
    }
    settings = parsed;
    return true;
}

std::string DescribeDescriptionError(const DescriptionError& error) {
    using Kind = DescriptionError::Kind;
    std::string families;
    for (size_t i = 0; i < error.families.size(); ++i) {
        // Puts " or " before the last name and commas before the others: two names read "A or B",
        // three read "A, B or C".
        if (i > 0) families += i + 1 == error.families.size() ? " or " : ", ";
        families += error.families[i];
    }
    const std::string& key = error.key;
    switch (error.kind) {
        case Kind::NoFamily:
            return "the description must begin with a family: " + families;
        case Kind::UnknownFamily:
            return "unknown family '" + error.family + "': " + families;
        case Kind::EmptySetting:
            return "empty setting (two commas in a row, or a comma at the end)";
        case Kind::UnknownSetting:
            return "unknown setting '" + key + "'";
        case Kind::NotOfFamily:
            return "'" + key + "' is not a setting of a " + error.family + " gamepad";
        case Kind::GivenTwice:
            return "'" + key + "' is given twice";
        case Kind::TakesNoValue:
            return "'" + key + "' takes no value";
        case Kind::NeedsValue:
            return "'" + key + "' needs a value: " + key + "=N";
        case Kind::BadNumber:
            return "'" + error.item + "': expected a decimal or 0x-hexadecimal number from " +
                   std::to_string(error.min) + " to " + std::to_string(error.max);
    }
    // Reached only if kind holds a value outside the enumerators, as each case above returns.
    return "unreadable description";
}

// Writes error only on refusal; after a success it keeps its earlier text.
bool ParseGamepadDescription(const std::string& text, GamepadSettings& settings, std::string& error) {
    DescriptionError why;
    if (ParseGamepadDescription(text, settings, why)) return true;
    error = DescribeDescriptionError(why);
    return false;
}

// The path depends on the family alone, so two pads of one family on the same system need
// different paths passed to AddSimulatedGamepad.
std::string SimulatedGamepadPath(const IDeviceFamily& family) {
    return std::string("sim:gamepad-") + family.Name();
}

SimulatedGamepad AddSimulatedGamepad(SimHidSystem& hid, const GamepadSettings& settings,
                                     const std::string& path) {
    SimulatedGamepad pad;
    // settings.family must not be null here; a successful parse guarantees that.
    const SimulatedFamily* simulated = FindSimulated(*settings.family);
    // build also stores the model in pad.flash or pad.packet, which is why pad exists before this
    // call.
    const std::shared_ptr<ISimDeviceModel> model =
        simulated != nullptr ? simulated->build(settings, pad) : nullptr;
    const auto [vendorId, productId] = SimulatedIds(*settings.family);
    pad.path = path;
    // The device is added first because the calls below refer to it by its path. The last argument
    // tells whether it is present from the start.
    hid.AddDevice(pad.path, vendorId, productId, model, !settings.presentLater);
    hid.SetFaults(pad.path, settings.faults);
    if (settings.denied) {
        hid.SetOpenable(pad.path, false, "Permission denied");
    }
    if (settings.presentLater) {
        // Converts milliseconds to microseconds in 64 bits; the longest delay, one hour, becomes
        // 3,600,000,000.
        hid.PlugLater(pad.path, settings.presentAfterMs * 1000);
    }
    return pad;
}

SimulatedGamepad BuildSimulatedGamepad(const GamepadSettings& settings, IClock& clock) {
    auto hid = std::make_unique<SimHidSystem>(clock);
    SimulatedGamepad pad = AddSimulatedGamepad(*hid, settings, SimulatedGamepadPath(*settings.family));
    // Ownership moves into the pad only after the device was added through the reference, so the
    // returned pad keeps its own system alive.
    pad.hid = std::move(hid);
    return pad;
}

SimulatedGamepad MakeSimulatedGamepad(const std::string& description, IClock& clock, std::string& error) {
    GamepadSettings pad;
    if (!ParseGamepadDescription(description, pad, error)) {
        return SimulatedGamepad{};
    }
    return BuildSimulatedGamepad(pad, clock);
}

}  // namespace brivon::sim
