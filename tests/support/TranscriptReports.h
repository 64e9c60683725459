// A transcript as the reports it holds: each line's direction and report fields. Other fields (the
// times, the device's path, what a later version may add) do not make two runs differ, so runs of
// the tool on different systems, or through different HID paths, compare report for report.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/TextFiles.h"

namespace brivon::test {

using TranscriptReport = std::pair<std::string, std::string>;  // direction, report

inline std::vector<TranscriptReport> TranscriptReports(const std::string& transcript) {
    const auto field = [](const std::string& line, const std::string& name) {
        const std::string key = "\"" + name + "\":\"";
        const size_t at = line.find(key);
        if (at == std::string::npos) return std::string("<no " + name + ">");
        const size_t from = at + key.size();
        return line.substr(from, line.find('"', from) - from);
    };
    std::vector<TranscriptReport> reports;
    for (const std::string& line : Lines(transcript))
        reports.emplace_back(field(line, "dir"), field(line, "report"));
    return reports;
}

// How many reports went out to the gamepad.
inline size_t ReportsSent(const std::vector<TranscriptReport>& reports) {
    size_t sent = 0;
    for (const TranscriptReport& report : reports) sent += report.first == "out" ? 1 : 0;
    return sent;
}

}  // namespace brivon::test
