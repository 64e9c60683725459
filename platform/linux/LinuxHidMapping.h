// How hidapi's and libudev's answers become the HID port's results. Kept free of any
// device access so the rules can be checked without a gamepad.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ports/HidSystem.h"

namespace brivon::linuxhid {

// Result of a timed report read: hidapi gives the byte count (> 0), 0 when no report came
// in time, -1 on an error. `nodePresent` tells whether the device node still exists after
// an error, which separates a device that left from one that failed.
ReadResult ReadResultFromHidapi(int hidapiResult, bool nodePresent);

// Puts a report read by hidapi (payload bytes, the report id is not part of them for our
// unnumbered reports) into the port's 65-byte layout: report id 0, then the payload. A short
// report is padded with zeros; bytes beyond 64 are dropped.
void ReportFromHidapiPayload(const uint8_t* payload, int length, uint8_t* report);

// Result of writing one whole report: only a report taken whole counts as written.
bool WriteResultFromHidapi(int hidapiResult);

// hidapi takes its time-out as int milliseconds; the port's 32-bit value is clamped so a
// huge wait never becomes a negative one (which hidapi reads as "wait for ever").
int HidapiTimeoutMs(uint32_t timeoutMs);

// hidapi lists one entry per top-level usage, so one interface can appear several times.
// The paths in the order first listed, each once.
std::vector<std::string> UniqueInOrder(const std::vector<std::string>& paths);

// The notice for a udev event of the hidraw subsystem: "add" is an arrival (0x8000),
// "remove" a removal (0x8004); any other action (change, bind, ...) gives 0 (no notice).
uint32_t NoticeFromUdevAction(const char* action);

}  // namespace brivon::linuxhid
