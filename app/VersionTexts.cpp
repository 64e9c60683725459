#include "app/VersionTexts.h"

#include "common/Trace.h"
#include "common/VersionWord.h"

namespace brivon {
namespace {

double VersionFigure(uint16_t version) {
    return static_cast<double>(version) / 100.0;
}

}  // namespace

std::string DeviceVersionTitle(const std::string& title, uint32_t word) {
    const double version = VersionFigure(VersionOf(word));
    const int beta = BetaOf(word);
    if (beta != 0) {
        return FormatString("%s(GamePad V%0.2f beta%d)", title.c_str(), version, beta);
    }
    return FormatString("%s(GamePad V%0.2f)", title.c_str(), version);
}

std::string ConfirmationText(const std::string& newFirmware, const std::string& currentIs,
                             const FirmwareSectionHeader& file, uint32_t deviceVersion) {
    const double fileVersion = VersionFigure(file.version);
    const int fileBeta = file.beta;
    const double deviceFigure = VersionFigure(VersionOf(deviceVersion));
    const int deviceBeta = BetaOf(deviceVersion);
    const char* const nf = newFirmware.c_str();
    const char* const ci = currentIs.c_str();
    if (deviceVersion == kVersionNotRead || deviceVersion == kNoValidFirmware) {
        return fileBeta != 0 ? FormatString("%s %.02f beta%d\n", nf, fileVersion, fileBeta)
                             : FormatString("%s %.02f\n", nf, fileVersion);
    }
    if (fileBeta != 0 && deviceBeta != 0) {
        return FormatString("%s %.02f beta%d %s %.02f beta%d\n", nf, fileVersion, fileBeta, ci, deviceFigure,
                            deviceBeta);
    }
    if (fileBeta != 0) {
        return FormatString("%s %.02f beta%d %s %.02f\n", nf, fileVersion, fileBeta, ci, deviceFigure);
    }
    if (deviceBeta != 0) {
        return FormatString("%s %.02f %s %.02f beta%d\n", nf, fileVersion, ci, deviceFigure, deviceBeta);
    }
    return FormatString("%s %.02f %s %.02f\n", nf, fileVersion, ci, deviceFigure);
}

}  // namespace brivon
