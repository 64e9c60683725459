/*
 * Stateless translations between library values and the port's. HidapiHidSystem classifies a read
 * first and copies the payload only after kReadOk; the udev monitor skips events whose notice is
 * 0.
 */
#include "platform/linux/LinuxHidMapping.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace brivon::linuxhid {

ReadResult ReadResultFromHidapi(int hidapiResult, bool nodePresent) {
    if (hidapiResult > 0) return kReadOk;
    if (hidapiResult == 0) return kReadTimeout;
    return nodePresent ? kReadFailed : kReadDeviceGone;
}

void ReportFromHidapiPayload(const uint8_t* payload, int length, uint8_t* report) {
    // Clearing everything sets report id 0 and the padding in one step: a 3-byte payload fills
    // bytes 1 to 3 and the rest stays zero.
    std::memset(report, 0, kHidReportSize);
    // A length of 70 is cut to 64, and a negative one counts as 0.
    const size_t count = std::min<size_t>(length > 0 ? static_cast<size_t>(length) : 0, kHidReportSize - 1);
    if (count > 0) {
        std::memcpy(report + 1, payload, count);
    }
}

bool WriteResultFromHidapi(int hidapiResult) {
    return hidapiResult == static_cast<int>(kHidReportSize);
}

int HidapiTimeoutMs(uint32_t timeoutMs) {
    // 4294967295 becomes 2147483647, where a plain cast would give -1.
    return timeoutMs > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(timeoutMs);
}

std::vector<std::string> UniqueInOrder(const std::vector<std::string>& paths) {
    std::vector<std::string> unique;
    for (const std::string& path : paths) {
        if (std::find(unique.begin(), unique.end(), path) == unique.end()) {
            unique.push_back(path);
        }
    }
    return unique;
}

uint32_t NoticeFromUdevAction(const char* action) {
    if (action == nullptr) return 0;
    if (std::strcmp(action, "add") == 0) return DBT_DEVICEARRIVAL;
    if (std::strcmp(action, "remove") == 0) return DBT_DEVICEREMOVECOMPLETE;
    return 0;
}

}  // namespace brivon::linuxhid
