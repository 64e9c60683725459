#include "update/VersionTexts.h"

#include "common/Trace.h"
#include "common/VersionWord.h"

namespace brivon {

std::string DeviceVersionTitle(const std::string& title, uint32_t word) {
    const std::string version = VersionFigure(VersionOf(word));
    const int beta = BetaOf(word);
    if (beta != 0) {
        return FormatString("%s(GamePad V%s beta%d)", title.c_str(), version.c_str(), beta);
    }
    return FormatString("%s(GamePad V%s)", title.c_str(), version.c_str());
}

std::string ConfirmationText(const std::string& newFirmware, const std::string& currentIs,
                             const FirmwareSectionHeader& file, uint32_t deviceVersion) {
    const std::string fileFigure = VersionFigure(file.version);
    const char* const fileVersion = fileFigure.c_str();
    const int fileBeta = file.beta;
    const std::string deviceText = VersionFigure(VersionOf(deviceVersion));
    const char* const deviceFigure = deviceText.c_str();
    const int deviceBeta = BetaOf(deviceVersion);
    const char* const nf = newFirmware.c_str();
    const char* const ci = currentIs.c_str();
    if (deviceVersion == kVersionNotRead || deviceVersion == kNoValidFirmware) {
        return fileBeta != 0 ? FormatString("%s %s beta%d\n", nf, fileVersion, fileBeta)
                             : FormatString("%s %s\n", nf, fileVersion);
    }
    if (fileBeta != 0 && deviceBeta != 0) {
        return FormatString("%s %s beta%d %s %s beta%d\n", nf, fileVersion, fileBeta, ci, deviceFigure,
                            deviceBeta);
    }
    if (fileBeta != 0) {
        return FormatString("%s %s beta%d %s %s\n", nf, fileVersion, fileBeta, ci, deviceFigure);
    }
    if (deviceBeta != 0) {
        return FormatString("%s %s %s %s beta%d\n", nf, fileVersion, ci, deviceFigure, deviceBeta);
    }
    return FormatString("%s %s %s %s\n", nf, fileVersion, ci, deviceFigure);
}

}  // namespace brivon
