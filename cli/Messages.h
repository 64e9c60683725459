// The command-line tool's own messages in English and Simplified Chinese: diagnostics, refusals,
// progress words, the help. The product's texts (the boxes and the title) come from texts/ as
// in the dialog; these are the sentences the terminal adds around them. The language follows
// the same rule as the product texts: Chinese where the locale names zh_CN, English elsewhere.
//
// A message may hold placeholders {0}, {1}, ... that the caller fills with figures, paths and
// option names, so each language puts them where its sentence needs them.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

namespace brivon {
class IDeviceFamily;
}

namespace brivon::cli {

enum class Msg {
    // usage
    TryHelp,
    VersionLine,
    BackendNone,
    OptionNeedsValue,
    OptionValueIsCommand,
    OptionTakesNoValue,
    OptionNeedsFile,
    OptionNeedsPath,
    OptionRepeated,
    BadWait,
    UnknownOption,
    NoCommand,
    UnknownCommand,
    CommandNeedsFile,
    UnexpectedArgument,
    AllOnlyWithUpdate,
    AllWithDevice,
    ReplayWithSimulate,
    TranscriptIsInput,
    // the gamepad
    NoGamepad,
    NoGamepadAt,
    PermissionFix,
    PermissionFixWindows,
    CannotBeOpened,
    NoBackend,
    BadSimulate,
    // why a --simulate description was refused (sim::DescriptionError)
    SimNoFamily,
    SimUnknownFamily,
    SimEmptySetting,
    SimUnknownSetting,
    SimNotOfFamily,
    SimGivenTwice,
    SimTakesNoValue,
    SimNeedsValue,
    SimBadNumber,
    SimListSeparator,
    SimListLast,
    FileError,
    NoVersion,
    CannotOpenForUpdate,
    PadBusy,
    NoFirmwareOnPad,
    NotAnsweringAsPad,
    // the file
    IsDirectory,
    NotRegularFile,
    IsDevice,
    IsPipe,
    IsSocket,
    IsNotAFile,
    FileTooLarge,
    TranscriptTooLarge,
    TranscriptWhere,
    CannotOpenFile,
    LengthUnreadable,
    InfoHeaderOne,
    InfoHeaderMany,
    InfoSection,
    InfoSectionRepeated,
    InfoSectionsUnlisted,
    InfoProblem,
    InfoProblemsUnlisted,
    ProblemRepeated,
    ProblemEmpty,
    ProblemCutShort,
    ProblemUnreadable,
    ProblemZero,
    ProblemPastEnd,
    // the confirmation
    ConfirmOlder,
    ConfirmSame,
    NoTerminal,
    AllPad,
    AllPadNoFirmware,
    AllPadNotRead,
    AllPadNoSection,
    AllOlder,
    AllSame,
    AllQuestion,
    // how an update ended
    Upgraded,
    Declined,
    Refused,
    RefusedNoSection,
    RefusedBelowMinimum,
    RefusedNotRecognized,
    RefusedChipMismatch,
    RefusedNotInBootMode,
    RefusedNotAGamepad,
    RefusedImageTooLarge,
    RefusedCannotUse,
    RefusedOlder,
    RefusedSame,
    RefusedStartAddress,
    RefusedStartAddressChipUnknown,
    Failed,
    FailStart,
    FailImageFile,
    FailErase,
    FailWrite,
    FailStamp,
    FailVerify,
    FailReadBack,
    NotVerified,
    VerifiedOnPad,
    FailReported,
    FailNoAnswer,
    FailNotStarted,
    Interrupted,
    FailInterrupted,
    AllSummary,
    // results of the other commands, in JSON
    ListDone,
    VersionDone,
    InfoDone,
    InfoProblems,
    HelpDone,
    // progress and waits
    ProgressBytes,
    ProgressReadBackBytes,
    ProgressReadBackStep,
    ProgressRate,
    ProgressLeft,
    Seconds,
    MinutesSeconds,
    WaitVersion,
    WaitConnecting,
    WaitErasing,
    WaitWriting,
    WaitFinishing,
    WaitVerifying,
    // replay
    ReplayMismatch,
    ReplayExtra,
    ReplayShort,
    ReplayBadLine,
    ReplayNoDevice,
    ReplayNotObject,
    ReplayBadDir,
    ReplayBadReport,
    ReplayBadTime,
    ReplayBadIds,
    ReplayUnknownDevice,
    ReplayUntagged,
    ReplayUnreadable,
    ReplayLineTooLong,
    ReplayTooDeep,
    ReplayDeviceTwice,
    ReplayTooManyDevices,
    ReplayDiffers,
    // captures
    ReplayMismatchFrame,
    CaptureTooLarge,
    CaptureUnreadable,
    CaptureLinkType,
    CaptureUnsupported,
    CaptureNoGamepad,
    CaptureNoEnumeration,
    CaptureNothingAt,
    CaptureOtherAt,
    CaptureUnknownFamily,
    CaptureIdsInferred,
    CaptureNoReports,
    CaptureTooManyReports,
    CaptureCutShort,
    CaptureSkippedOther,
    CaptureSkippedFailed,
    CaptureSkippedEmpty,
    CaptureSkippedUnusable,
    CaptureSkippedEarly,
    // outputs
    TranscriptIncomplete,
    OutputIncomplete,
    // the help's words that differ between the systems (cli/SystemTexts.h)
    HelpTranscriptTargets,
    HelpTranscriptTargetsWindows,
    HelpInterrupts,
    HelpInterruptsWindows,
    // the help's --replay, by whether the build reads USB captures (cli/CaptureReader.h)
    HelpReplay,
    HelpReplayNoCaptures,
    // system errors without a sentence of the tool's own
    SystemError,
    Count
};

class Messages {
  public:
    explicit Messages(bool chinese) : m_chinese(chinese) {}
    // The user's language (cli/Terminal.h: the locale environment, on Windows the UI language).
    static Messages FromLocale();

    bool Chinese() const { return m_chinese; }
    // The message `id` with {0}, {1}, ... replaced by `args`.
    std::string operator()(Msg id, std::initializer_list<std::string> args = {}) const;
    std::string operator()(Msg id, const std::vector<std::string>& args) const;
    // The system's reason for `error` (an errno value) in this language.
    std::string SystemReason(int error) const;
    // The help text.
    std::string Help() const;

  private:
    std::string Format(Msg id, const std::string* args, size_t count) const;
    // `text` with {0}, {1}, ... replaced by `args`.
    static std::string Substitute(const std::string& text, const std::string* args, size_t count);

    bool m_chinese;
};

// The families the help's DEVICE lines describe, for the test that finds one left out.
std::vector<const IDeviceFamily*> HelpedFamilies();

// Both texts of a message, for the tests that check the catalogue.
const char* MessageText(Msg id, bool chinese);

}  // namespace brivon::cli
