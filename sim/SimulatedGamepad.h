// The simulated gamepad as a product feature: a one-line description such as
// "flash,chip=0x3009,version=310" or "packet,family=0x0105,variant=1,type=1,version=137,silent"
// becomes a simulated HID system with that gamepad on it. The command-line tool's --simulate,
// the desktop dialog's demo mode (BRIVON_SIMULATE) and the tests all use this one grammar.
//
// Grammar: FAMILY[,SETTING]... where FAMILY is the name of a simulated family ("flash" or
// "packet", as the device families call themselves) and every SETTING is KEY=N or a bare flag;
// numbers are decimal or 0x-hexadecimal. A simulated pad carries its family's ids from the device
// table (the row with the vendor id kSimVendorId).
//   flash:   chip=N version=N erase-ms=N chip-id-silent late-answer=N drop-write=N read-protected
//   packet:  family=N variant=N type=N version=N fail-after=N
//   either:  silent silent-after=N unplug-after=N latency-us=N present-after-ms=N denied
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "family/DeviceFamily.h"
#include "ports/Clock.h"
#include "sim/SimFlashDevice.h"
#include "sim/SimHidSystem.h"
#include "sim/SimPacketDevice.h"

namespace brivon::sim {

// The families the grammar describes, in the order it names them: each a device family of the
// product's table with a simulated bootloader.
std::vector<const IDeviceFamily*> SimulatedFamilies();

struct GamepadSettings {
    const IDeviceFamily* family = SimulatedFamilies().front();
    // flash-command device (vid 0x3A7E, pid 0x3208)
    uint32_t chipId = 0x3009;
    uint32_t eraseMs = 0;     // how long an erase takes before it is answered
    FlashFaults flashFaults;  // chip-id-silent, late-answer, drop-write, read-protected
    // both: the version word the firmware on the pad carries (0xFFFFFFFF: no valid firmware)
    uint32_t version = 300;
    // packet device (vid 0x3A7E, pid 0x5750): its verification record's type word
    uint16_t packetFamily = 0x0001;
    uint8_t variant = 0;
    uint8_t firmwareType = 1;  // 1 or 200 = boot mode
    uint32_t failAfter = 0;    // the N-th data request is answered with failure 0x15; 0 = never
    // transport behaviour
    SimFaults faults;
    bool denied = false;          // listed but cannot be opened, as a pad without the udev rule
    bool presentLater = false;    // absent at start ...
    uint64_t presentAfterMs = 0;  // ... and arriving this long after the system is built
};

// Brivon's own vendor id: a simulated pad carries its family's pair with it.
inline constexpr uint16_t kSimVendorId = 0x3A7E;
// The vendor and product id a simulated pad of `family` carries.
std::pair<uint16_t, uint16_t> SimulatedIds(const IDeviceFamily& family);

// Why a description was refused, in parts, so that a front end can say it in the user's language.
struct DescriptionError {
    enum class Kind {
        NoFamily,        // the description does not begin with a family
        UnknownFamily,   // `family` is none
        EmptySetting,    // two commas in a row, or a comma at the end
        UnknownSetting,  // `key` is none
        NotOfFamily,     // `key` belongs to another family than `family`
        GivenTwice,      // `key`
        TakesNoValue,    // `key` is a flag
        NeedsValue,      // `key` wants =N
        BadNumber,       // `item` (key=value as written) is no number from `min` to `max`
    };
    Kind kind = Kind::NoFamily;
    std::string family;
    std::string key;
    std::string item;
    uint64_t min = 0;
    uint64_t max = 0;
    std::vector<std::string> families;  // the families there are, for the first two kinds
};

// Reads a description. false with `error` naming the offending part (unknown family or key, a
// key of the other family, a malformed or out-of-range number, a repeated key).
bool ParseGamepadDescription(const std::string& text, GamepadSettings& settings, DescriptionError& error);
// The same, with the reason in English.
bool ParseGamepadDescription(const std::string& text, GamepadSettings& settings, std::string& error);
// The reason in English.
std::string DescribeDescriptionError(const DescriptionError& error);

// A simulated HID system with one gamepad on it, and the gamepad's model for a look at what it
// received. Exactly one of `flash` and `packet` is set.
struct SimulatedGamepad {
    std::unique_ptr<SimHidSystem> hid;
    std::shared_ptr<SimFlashDevice> flash;
    std::shared_ptr<SimPacketDevice> packet;
    std::string path;  // the interface path of the gamepad
};

// Builds the system on `clock` (a VirtualClock for tests, the system clock for demos). A pad that
// arrives later is scheduled on that clock.
SimulatedGamepad BuildSimulatedGamepad(const GamepadSettings& settings, IClock& clock);

// The path a gamepad of `family` has when it is the only one: "sim:gamepad-flash" or
// "sim:gamepad-packet".
std::string SimulatedGamepadPath(const IDeviceFamily& family);

// Puts the gamepad `settings` describe on `hid` at `path` (one of several on one system). The
// result's `hid` stays null: the system is the caller's.
SimulatedGamepad AddSimulatedGamepad(SimHidSystem& hid, const GamepadSettings& settings,
                                     const std::string& path);

// Parse and build in one step; hid is null (with `error`) when the description is refused.
SimulatedGamepad MakeSimulatedGamepad(const std::string& description, IClock& clock, std::string& error);

}  // namespace brivon::sim
