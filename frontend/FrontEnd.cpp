/*
 * Sets up trace output, reads on/off environment switches and builds the demo mode's simulated
 * pads. The single-description overload hands a one-element list to the list overload, which does
 * all parsing and building, and turns its structured error into text.
 */
#include "frontend/FrontEnd.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/SimulatedGamepad.h"

namespace brivon::frontend {

void StderrTraceSink::Write(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

bool EnvIsOne(const char* name) {
    const char* value = std::getenv(name);
    // The match is exact: unset, empty, "true" and "01" all give false.
    return value != nullptr && std::strcmp(value, "1") == 0;
}

std::unique_ptr<IHidSystem> MakeSimulatedHidSystem(const std::string& description, IClock& clock,
                                                   std::string& error) {
    size_t refused = 0;
    sim::DescriptionError why;
    std::unique_ptr<IHidSystem> hid =
        MakeSimulatedHidSystem(std::vector<std::string>{description}, clock, why, refused);
    // `error` is written only on refusal, so a caller must test the pointer, not the text.
    if (hid == nullptr) error = sim::DescribeDescriptionError(why);
    return hid;
}

std::unique_ptr<IHidSystem> MakeSimulatedHidSystem(const std::vector<std::string>& descriptions,
                                                   IClock& clock, sim::DescriptionError& error,
                                                   size_t& refused) {
    // Every description is parsed before any pad is added, so a refusal leaves no half-built
    // system; an empty list gives a system without pads, not null.
    std::vector<sim::GamepadSettings> pads(descriptions.size());
    for (size_t i = 0; i < descriptions.size(); ++i) {
        if (!sim::ParseGamepadDescription(descriptions[i], pads[i], error)) {
            refused = i;
            return nullptr;
        }
    }
    // The pads' models live as long as the simulated HID system that holds them.
    auto hid = std::make_unique<sim::SimHidSystem>(clock);
    for (size_t i = 0; i < pads.size(); ++i) {
        std::string path = sim::SimulatedGamepadPath(*pads[i].family);
        // The base path depends only on the family, so two pads of one family would otherwise
        // share a path.
        if (pads.size() > 1) {
            path += '-';
            path += std::to_string(i + 1);
        }
        sim::AddSimulatedGamepad(*hid, pads[i], path);
    }
    hid->RecordTranscript(false);
    return hid;
}

}  // namespace brivon::frontend
