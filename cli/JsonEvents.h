// The JSON lines of --json: one object per event, its "event" key first. docs/cli.md gives the
// schema.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace brivon::cli {

using Json = nlohmann::ordered_json;

inline Json MakeEvent(const char* name) {
    Json event;
    event["event"] = name;
    return event;
}

// An event about one gamepad, named by its path.
inline Json PadEvent(const char* name, const std::string& device) {
    Json event = MakeEvent(name);
    event["device"] = device;
    return event;
}

// A version word with its text ("3.14 beta2"); the text is null for a pad without valid firmware
// and a version not read.
Json VersionJson(uint32_t word);

}  // namespace brivon::cli
