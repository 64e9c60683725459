#include "cli/Results.h"

#include "cli/Charset.h"
#include "cli/FirmwareInfo.h"
#include "cli/JsonEvents.h"
#include "common/Trace.h"
#include "common/VersionWord.h"
#include "family/DeviceFamily.h"
#include "texts/Texts.h"

namespace brivon::cli {

// Picks one sentence by refusal reason and fills it from the outcome. The path goes through
// Outside before it enters a message, while callers pass it raw, since Refusal also needs it to
// open the file.
std::string RefusalText(const UpdateOutcome& outcome, const std::string& path, const Messages& say) {
    const std::string file = Outside(path);
    switch (outcome.refusal) {
        case RefusalReason::NoSectionForChip:
            // Chip ids are padded to four hex digits, so 0x3a7 reads 03a7.
            return say(Msg::RefusedNoSection, {file, FormatString("%04x", outcome.chipId)});
        case RefusalReason::BelowMinimumVersion:
            return say(Msg::RefusedBelowMinimum, {file, VersionText(outcome.header.VersionWord()),
                                                  VersionFigure(outcome.minimumVersion)});
        case RefusalReason::NotRecognized:
            return say(Msg::RefusedNotRecognized, {file});
        case RefusalReason::ChipMismatch:
            // The id in the file's header comes first, then the one of the pad's chip.
            return say(Msg::RefusedChipMismatch, {file, FormatString("%04x", outcome.header.chipId),
                                                  FormatString("%04x", outcome.chipId)});
        case RefusalReason::NotInBootMode:
            return say(Msg::RefusedNotInBootMode);
        case RefusalReason::NotAGamepad:
            return say(Msg::RefusedNotAGamepad);
        case RefusalReason::WrongStartAddress:
            // A chip that did not say its id is read and written where the default map puts it.
            return say(outcome.chipId == 0 ? Msg::RefusedStartAddressChipUnknown : Msg::RefusedStartAddress,
                       {file, FormatString("%08x", outcome.header.startAddress),
                        FormatString("%08x", outcome.address), FormatString("%04x", outcome.chipId)});
        case RefusalReason::ImageTooLarge:
            return say(Msg::RefusedImageTooLarge,
                       {file, std::to_string(outcome.header.imageSize), std::to_string(kMaxImageSize)});
        // Reasons without a sentence of their own still get a general one that names the file.
        default:
            return say(Msg::RefusedCannotUse, {file});
    }
}

std::string FailureText(const UpdateOutcome& outcome, const Messages& say) {
    // Used by the five stages that work at a place in flash; padded to eight digits, so 0x8000
    // reads 00008000. The other stages leave it out.
    const std::string address = FormatString("%08x", outcome.address);
    switch (outcome.stage) {
        case FailureStage::Start:
            return say(Msg::FailStart);
        case FailureStage::ImageFile:
            return say(Msg::FailImageFile);
        case FailureStage::Erase:
            return say(Msg::FailErase, {address});
        case FailureStage::Write:
            return say(Msg::FailWrite, {address});
        case FailureStage::Stamp:
            return say(Msg::FailStamp, {address});
        case FailureStage::Verify:
            return say(Msg::FailVerify, {address});
        case FailureStage::ReadBack:
            return say(Msg::FailReadBack, {address});
        case FailureStage::DeviceReported:
            return say(Msg::FailReported);
        case FailureStage::NoAnswer:
            return say(Msg::FailNoAnswer);
        case FailureStage::Interrupted:
            return say(Msg::FailInterrupted);
        // No stage recorded: the text is the one for an update that never started.
        case FailureStage::None:
            break;
    }
    return say(Msg::FailNotStarted);
}

namespace {

// A downgrade or a reinstall that --yes alone did not confirm.
CommandResult PolicyRefusal(Console& console, const ConsoleReporter& reporter, const std::string& path) {
    const Messages& say = console.Say();
    const std::string file = Outside(path);
    const std::string fileVersion = VersionText(reporter.ConfirmedFileVersion());
    const std::string reason =
        reporter.PolicyRefusal() == VersionRelation::Older
            ? say(Msg::RefusedOlder, {file, fileVersion, VersionText(reporter.ConfirmedDeviceVersion())})
            : say(Msg::RefusedSame, {file, fileVersion});
    console.ErrorLine(reporter.Prefixed(say(Msg::Refused, {reason})));
    return CommandResult{kExitFailed, "refused", reason};
}

CommandResult Refusal(Console& console, const ConsoleReporter& reporter, const UpdateOutcome& outcome,
                      const std::string& file, const FirmwareReport* firmware) {
    const Messages& say = console.Say();
    const std::string reason = RefusalText(outcome, file, say);
    // Not in boot mode: the product's own message has said it.
    if (outcome.refusal != RefusalReason::NotInBootMode) {
        console.ErrorLine(reporter.Prefixed(say(Msg::Refused, {reason})));
    }
    if (outcome.refusal == RefusalReason::NotRecognized) {
        // What `info` says about the file, as it was read, shows why.
        if (firmware != nullptr && firmware->readable) {
            for (const std::string& line : FormatFirmwareReport(file, *firmware, say)) {
                console.StatusLine(reporter.Prefixed("  " + line));
            }
        }
    }
    return CommandResult{kExitFailed, "refused", reason};
}

}  // namespace

CommandResult ConcludeUpdate(Console& console, ConsoleReporter& reporter,
                             const std::optional<UpdateOutcome>& outcome, const std::string& file,
                             const FirmwareReport* firmware) {
    const Messages& say = console.Say();
    if (!outcome) {
        return CommandResult{kExitFailed, "failed", say(Msg::FailNotStarted)};
    }
    switch (outcome->kind) {
        case OutcomeKind::Upgraded:
            if (outcome->verification == Verification::NotVerified) {
                // Upgraded as far as the gamepad said; only reading it back could tell more. The
                // result says so too, as the dialog's completion box does.
                const std::string notVerified = say(Msg::NotVerified);
                console.ErrorLine(reporter.Prefixed(notVerified));
                return CommandResult{kExitDone, "upgraded", notVerified};
            }
            if (outcome->verification == Verification::Verified && outcome->versionOnDevice) {
                const std::string onPad = say(Msg::VerifiedOnPad, {VersionText(*outcome->versionOnDevice)});
                console.PrintLine(reporter.Prefixed(onPad));
                return CommandResult{kExitDone, "upgraded", onPad};
            }
            return CommandResult{kExitDone, "upgraded",
                                 say(Msg::Upgraded, {VersionText(reporter.ConfirmedFileVersion())})};
        case OutcomeKind::Declined:
            if (reporter.PolicyRefusal() != VersionRelation::Unknown) {
                return PolicyRefusal(console, reporter, file);
            }
            if (reporter.ConfirmationShown() && !reporter.ConfirmationAccepted()) {
                console.ErrorLine(reporter.Prefixed(say(Msg::Declined)));
            }
            return CommandResult{kExitFailed, "declined", say(Msg::Declined)};
        case OutcomeKind::Refused:
            return Refusal(console, reporter, *outcome, file, firmware);
        case OutcomeKind::Failed: {
            // The dialog ends some failures without a word (a flash update that stops after the
            // confirmation); a terminal user is always told, and where it stopped.
            if (!outcome->told) {
                reporter.OnMessage(TXT_UPDATE_FAILED);
            }
            const std::string reason = FailureText(*outcome, say);
            if (outcome->stage == FailureStage::Interrupted) {
                console.ErrorLine(reporter.Prefixed(say(Msg::Interrupted, {reason})));
                return CommandResult{kExitFailed, "interrupted", reason};
            }
            console.ErrorLine(reporter.Prefixed(say(Msg::Failed, {reason})));
            return CommandResult{kExitFailed, "failed", reason};
        }
    }
    return CommandResult{kExitFailed, "failed", say(Msg::FailNotStarted)};
}

void EmitResult(Console& console, const CommandResult& result, const std::string* device) {
    if (!console.Json()) return;
    // The pad's path is in the event only when the caller names a device, as with several pads.
    Json event = device != nullptr ? PadEvent("result", *device) : MakeEvent("result");
    event["outcome"] = result.outcome;
    event["reason"] = result.reason;
    event["exit"] = result.exit;
    console.Emit(event);
}

void EmitDevice(Console& console, const FoundDevice& device, bool withAccess) {
    if (!console.Json()) return;
    Json event = MakeEvent("device");
    event["path"] = device.path;
    event["vid"] = FormatString("%04x", device.vendorId);
    event["pid"] = FormatString("%04x", device.productId);
    event["family"] = device.family->Name();
    if (withAccess) {
        event["openable"] = device.openable;
        if (!device.openable) event["reason"] = device.reason;
    }
    console.Emit(event);
}

}  // namespace brivon::cli
