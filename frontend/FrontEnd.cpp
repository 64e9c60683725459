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
    return value != nullptr && std::strcmp(value, "1") == 0;
}

std::unique_ptr<IHidSystem> MakeSimulatedHidSystem(const std::string& description, IClock& clock,
                                                   std::string& error) {
    // The pad's model lives as long as the simulated HID system that holds it.
    sim::SimulatedGamepad pad = sim::MakeSimulatedGamepad(description, clock, error);
    if (pad.hid == nullptr) {
        return nullptr;
    }
    pad.hid->RecordTranscript(false);
    return std::move(pad.hid);
}

}  // namespace brivon::frontend
