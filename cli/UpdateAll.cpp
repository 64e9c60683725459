// update --all: every supported gamepad present, each with an engine and a worker of its own, at
// once. The versions are read first, all at once, and shown beside the file's; one answer
// confirms all of them. Every pad present is counted: one that cannot be opened, is busy or does
// not answer as a gamepad is named with its reason and ends with a result of its own.
#include <memory>
#include <system_error>
#include <thread>

#include "cli/Charset.h"
#include "cli/ConsoleReporter.h"
#include "cli/Interrupts.h"
#include "cli/PadCommands.h"
#include "cli/ReplayHidSystem.h"
#include "common/Trace.h"
#include "common/VersionWord.h"
#include "devices/SupportedDevices.h"
#include "firmware/FirmwareChoice.h"
#include "update/UpdateEngine.h"

namespace brivon::cli {
namespace {

// One pad's update, and how it ended when it ended before a worker started.
struct PadUpdate : PadRun {
    PadUpdate(PadContext& ctx, const FoundDevice& device, const std::string& file)
        : PadRun(ctx, device.path, true, file), listed(device) {}
    const FoundDevice listed;  // as the scan found it
    bool found = false;        // found again, and its version asked
    bool started = false;
    std::optional<CommandResult> result;
};

// What the question puts before the user for one pad: the line that sets the file's version for it
// beside the pad's, and the versions themselves when a section of the file fits it.
struct Offer {
    std::string line;
    std::optional<uint32_t> fileWord;
    uint32_t padWord = kVersionNotRead;
};

Offer OfferFor(const Messages& say, PadUpdate& pad, const std::string& file,
               const std::shared_ptr<const CParsedFirmware>& parsed) {
    CUpdateEngine& engine = pad.engine;
    const std::string path = Outside(engine.Device().path);
    const DeviceFacts facts = engine.Facts();
    const SectionChoice choice = parsed ? ChooseSection(*parsed, facts) : ChooseSection(file, facts);
    Offer offer;
    if (!choice.headerRead || choice.refusal == RefusalReason::WrongStartAddress ||
        choice.refusal == RefusalReason::ImageTooLarge) {
        UpdateOutcome refusal;
        refusal.refusal = choice.refusal;
        refusal.chipId = facts.chipId;
        refusal.header = choice.header;
        refusal.address = choice.flashBase;
        offer.line = say(Msg::AllPadNoSection, {path, RefusalText(refusal, file, say)});
        return offer;
    }
    offer.fileWord = choice.header.VersionWord();
    offer.padWord = engine.DeviceVersion();
    const std::string fileVersion = VersionText(*offer.fileWord);
    if (offer.padWord == kNoValidFirmware) {
        offer.line = say(Msg::AllPadNoFirmware, {path, fileVersion});
    } else if (offer.padWord == kVersionNotRead) {
        offer.line = say(Msg::AllPadNotRead, {path, fileVersion});
    } else {
        offer.line = say(Msg::AllPad, {path, VersionText(offer.padWord), fileVersion});
    }
    const VersionRelation relation = RelationOf(*offer.fileWord, offer.padWord);
    if (relation == VersionRelation::Older) offer.line += say(Msg::AllOlder);
    if (relation == VersionRelation::Same) offer.line += say(Msg::AllSame);
    return offer;
}

// Finds each pad and reads its version, all at once: a pad that does not answer costs one wait
// for its answer, not one more per pad. A pad whose thread cannot start is read here.
void ReadVersionsAtOnce(std::vector<std::unique_ptr<PadUpdate>>& pads) {
    std::vector<std::thread> readers;
    for (auto& pad : pads) {
        if (pad->result) continue;
        PadUpdate& p = *pad;
        const auto read = [&p] { p.found = FindGamepad(p.engine, p.reporter); };
        try {
            readers.emplace_back(read);
        } catch (const std::system_error&) {
            read();
        }
    }
    for (std::thread& reader : readers) reader.join();
}

// A replayed pad whose run did not write exactly its recorded reports has failed, whatever it
// said: the differences are told, once.
void JudgeReplay(PadContext& ctx, PadUpdate& pad) {
    std::vector<std::string> differences;
    if (ctx.replay == nullptr || ctx.replay->PadMatched(pad.listed.path, differences)) return;
    for (const std::string& line : differences) ctx.console.ErrorLine(line);
    if (pad.result->exit == kExitDone) {
        pad.result = CommandResult{kExitFailed, "failed",
                                   ctx.console.Say()(Msg::ReplayDiffers, {Outside(ctx.options.replay)})};
    }
}

}  // namespace

CommandResult UpdateAllCommand(PadContext& ctx, const std::string& file) {
    Console& console = ctx.console;
    const Messages& say = console.Say();
    FirmwareReport read;
    FirmwareOf(ctx, file, read);
    std::vector<std::unique_ptr<PadUpdate>> pads;
    bool anyOpenable = false;
    for (const FoundDevice& dev : SupportedDevices().Scan(ctx.hid)) {
        anyOpenable = anyOpenable || dev.openable;
        pads.push_back(std::make_unique<PadUpdate>(ctx, dev, file));
    }
    if (!anyOpenable) {
        return NoDevice(ctx);
    }
    // A pad that cannot be opened is not left out: it is named with its fix, and not upgraded.
    for (auto& pad : pads) {
        if (pad->listed.openable) continue;
        const std::string reason = PermissionFix(say, pad->listed);
        console.ErrorLine(reason);
        pad->result = CommandResult{kExitNoDevice, "no-device", reason};
    }

    // Each pad's version, and the file's version beside it.
    ReadVersionsAtOnce(pads);
    std::vector<std::pair<PadUpdate*, Offer>> offers;
    for (auto& pad : pads) {
        PadUpdate& p = *pad;
        if (p.result) continue;
        if (!p.found) {
            const std::string reason = say(Msg::NoGamepadAt, {Outside(p.listed.path)});
            console.ErrorLine(reason);
            p.result = CommandResult{kExitNoDevice, "no-device", reason};
            continue;
        }
        AnnouncePad(console, p.reporter, p.engine, false);
        if (p.engine.DeviceBusy()) {
            p.result = CannotOpen(ctx, p);
        } else if (std::optional<CommandResult> notAGamepad = NotAGamepad(ctx, p.engine, "refused")) {
            p.result = notAGamepad;
        } else {
            offers.emplace_back(&p, OfferFor(say, p, file, ctx.firmware->parsed));
        }
    }

    // One confirmation for all: --yes, or one y/N after the list.
    for (const auto& [pad, offer] : offers) console.PrintLine(offer.line);
    if (!ctx.options.yes && !offers.empty()) {
        const bool yes =
            console.Ask(say(Msg::AllQuestion, {std::to_string(offers.size()), Outside(file)}), false);
        for (const auto& [pad, offer] : offers) {
            pad->reporter.SetAnswerForAll(yes);
            if (yes) continue;
            // Declined: no pad is touched again (a packet pad's update would begin with a request).
            // Each pad whose file fits was part of the question: it is answered in its event.
            if (offer.fileWord)
                EmitConfirm(console, pad->listed.path, file, *offer.fileWord, offer.padWord, false);
            pad->result = CommandResult{kExitFailed, "declined", say(Msg::Declined)};
        }
        if (!yes) console.ErrorLine(say(Msg::Declined));
    }

    // Every update at once, each on its own worker.
    UpdateInterrupts interrupts;
    size_t started = 0;
    for (auto& pad : pads) {
        PadUpdate& p = *pad;
        if (p.result) continue;
        if (!p.engine.OpenChannel()) {
            p.result = CannotOpen(ctx, p);
            continue;
        }
        p.reporter.SetUpdateHooks([&interrupts] { interrupts.Arm(); },
                                  [&interrupts] { interrupts.WorkerEnded(); });
        {
            const WorkerSignalsBlocked blocked;
            p.started = p.engine.StartUpdate();
        }
        started += p.started ? 1 : 0;
        if (!p.started) p.result = CommandResult{kExitFailed, "failed", say(Msg::FailNotStarted)};
    }
    // A signal stops every pad's update at its next boundary.
    interrupts.Wait(started, [&pads] {
        for (auto& pad : pads) pad->engine.RequestStop();
    });

    size_t upgraded = 0;
    for (auto& pad : pads) {
        PadUpdate& p = *pad;
        if (p.started) {
            p.engine.WaitForWorker();
            p.result = ConcludeUpdate(console, p.reporter, p.engine.LastOutcome(), file, ctx.firmware);
            if (p.result->outcome == "interrupted" && interrupts.Signal() != 0) {
                p.result->exit = ExitForSignal(interrupts.Signal());
            }
            JudgeReplay(ctx, p);
        }
        EmitResult(console, *p.result, &p.listed.path);
        upgraded += p.result->exit == kExitDone ? 1 : 0;
    }
    const std::string summary = say(Msg::AllSummary, {std::to_string(upgraded), std::to_string(pads.size())});
    console.PrintLine(summary);
    if (upgraded == pads.size()) {
        return CommandResult{kExitDone, "upgraded", summary};
    }
    if (interrupts.Signal() != 0) {
        return CommandResult{ExitForSignal(interrupts.Signal()), "interrupted", summary};
    }
    // One outcome for all when every pad ended the same way, else "failed".
    const std::string& first = pads.front()->result->outcome;
    bool same = true;
    for (auto& pad : pads) same = same && pad->result->outcome == first;
    return CommandResult{kExitFailed, same ? first : "failed", summary};
}

}  // namespace brivon::cli
