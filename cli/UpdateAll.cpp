// update --all: every supported gamepad present, each with an engine and a worker of its own, at
// once. The versions are read first and shown beside the file's; one answer confirms all of them.
#include <memory>

#include "cli/ConsoleReporter.h"
#include "cli/Interrupts.h"
#include "cli/PadCommands.h"
#include "common/Trace.h"
#include "common/VersionWord.h"
#include "firmware/FirmwareChoice.h"
#include "flash/FlashProtocol.h"
#include "update/UpdateEngine.h"

namespace brivon::cli {
namespace {

// One pad's update, and how it ended when it ended before a worker started.
struct PadUpdate : PadRun {
    PadUpdate(PadContext& ctx, const std::string& path, const std::string& file)
        : PadRun(ctx, path, true, file) {}
    bool started = false;
    std::optional<CommandResult> result;
};

// The line that puts the file's version for this pad beside the pad's own.
std::string Comparison(const Messages& say, PadUpdate& pad, const std::string& file) {
    CUpdateEngine& engine = pad.engine;
    const std::string& path = engine.Device().path;
    const DeviceFacts facts = engine.Facts();
    const SectionChoice choice = ChooseSection(file, facts);
    if (!choice.headerRead || choice.refusal == RefusalReason::WrongStartAddress ||
        choice.refusal == RefusalReason::ImageTooLarge) {
        UpdateOutcome refusal;
        refusal.refusal = choice.refusal;
        refusal.chipId = facts.chipId;
        refusal.header = choice.header;
        refusal.address = choice.flashBase;
        return say(Msg::AllPadNoSection, {path, RefusalText(refusal, file, say)});
    }
    const uint32_t fileWord = choice.header.VersionWord();
    const uint32_t padWord = engine.DeviceVersion();
    std::string line;
    if (padWord == kNoValidFirmware) {
        line = say(Msg::AllPadNoFirmware, {path, VersionText(fileWord)});
    } else if (padWord == kVersionNotRead) {
        line = say(Msg::AllPadNotRead, {path, VersionText(fileWord)});
    } else {
        line = say(Msg::AllPad, {path, VersionText(padWord), VersionText(fileWord)});
    }
    const VersionRelation relation = RelationOf(fileWord, padWord);
    if (relation == VersionRelation::Older) line += say(Msg::AllOlder);
    if (relation == VersionRelation::Same) line += say(Msg::AllSame);
    return line;
}

}  // namespace

CommandResult UpdateAllCommand(PadContext& ctx, const std::string& file) {
    Console& console = ctx.console;
    const Messages& say = console.Say();
    std::vector<std::unique_ptr<PadUpdate>> pads;
    for (const FoundDevice& dev : ScanSupportedDevices(ctx.hid)) {
        if (dev.openable) pads.push_back(std::make_unique<PadUpdate>(ctx, dev.path, file));
    }
    if (pads.empty()) {
        return NoDevice(ctx);
    }

    // Each pad's version, read one after the other, and the file's version beside it.
    std::vector<std::string> comparisons;
    for (auto& pad : pads) {
        PadUpdate& p = *pad;
        if (!FindGamepad(p.engine, p.reporter)) {
            const std::string reason = say(Msg::NoGamepadAt, {p.reporter.Path()});
            console.ErrorLine(reason);
            p.result = CommandResult{kExitNoDevice, "no-device", reason};
            continue;
        }
        AnnouncePad(console, p.reporter, p.engine, false);
        comparisons.push_back(Comparison(say, p, file));
    }

    // One confirmation for all: --yes, or one y/N after the list.
    for (const std::string& line : comparisons) console.PrintLine(line);
    if (!ctx.options.yes && !comparisons.empty()) {
        const bool yes =
            console.Ask(say(Msg::AllQuestion, {std::to_string(comparisons.size()), file}), false);
        for (auto& pad : pads) {
            pad->reporter.SetAnswerForAll(yes);
            // Declined: no pad is touched again (a packet pad's update would begin with a request).
            if (!yes && !pad->result)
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
            p.result = CannotOpen(ctx, p.engine, p.reporter.Path() + ": ");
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
            p.result = ConcludeUpdate(console, p.reporter, p.engine.LastOutcome(), file);
            if (p.result->outcome == "interrupted" && interrupts.Signal() != 0) {
                p.result->exit = ExitForSignal(interrupts.Signal());
            }
        }
        EmitResult(console, *p.result, &p.reporter.Path());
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
