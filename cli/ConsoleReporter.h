// What the update engine reports about one gamepad, on the console: the product's messages become
// printed lines (or JSON events), the version confirmation a y/N prompt (or --yes), the progress
// a status line with the bytes, the rate and the time left, and a pad that is slow to answer a
// line that says what the tool waits for.
//
// Threading: the engine reports from its worker, the tool's own lines come from the main thread,
// and with --all several pads' workers report at once; every call holds the reporter's lock and
// prints through the console's.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/Console.h"
#include "cli/Versions.h"
#include "update/UpdateObserver.h"

namespace brivon::cli {

// How the confirmation is answered.
struct ConfirmPolicy {
    bool yes = false;             // --yes: confirmed without asking ...
    bool allowOlder = false;      // ... a downgrade only with --allow-older
    bool allowReinstall = false;  // ... the same version only with --allow-reinstall
    // --all: the answer the user gave once for every pad, the versions shown beside each other.
    std::optional<bool> answered;
};

// The JSON event of a confirmation answered for the pad at `device` (nothing in text mode): the
// file's version beside the pad's, and the answer.
void EmitConfirm(Console& console, const std::string& device, const std::string& file, uint32_t fileWord,
                 uint32_t deviceWord, bool answer);

// Told by the wait watch what became of each read of the pad's answers.
class IPadActivity {
  public:
    virtual ~IPadActivity() = default;
    virtual void OnPadAnswered() = 0;  // a report arrived
    virtual void OnPadSilent() = 0;    // a read ended without one
};

class ConsoleReporter final : public IUpdateObserver, public IPadActivity {
  public:
    // `several`: other pads are updated at the same time, so every line names this pad's path
    // and progress comes in lines of its own.
    ConsoleReporter(Console& console, std::string path, bool several, ConfirmPolicy policy);

    // --all: the answer the user gave once for every pad.
    void SetAnswerForAll(bool answer);
    // The file the update asks for; empty = none.
    void SetFirmwareFile(const std::string& path);
    const std::string& Path() const { return m_path; }
    void SetPath(const std::string& path);
    // Told when the user's confirmation lets the update go on to change the pad, and when the
    // update has ended (both on the update's worker).
    void SetUpdateHooks(std::function<void()> confirmed, std::function<void()> ended);
    // A line about this pad: after its path when several pads run at once.
    std::string Prefixed(const std::string& line) const;

    // The tool's own wait for the pad's version, around the version query.
    void BeginVersionRead();
    void EndVersionRead();

    // Whether the confirmation was asked, and answered yes.
    bool ConfirmationShown() const;
    bool ConfirmationAccepted() const;
    // Older or Same when --yes did not confirm a downgrade or a reinstall; else Unknown.
    VersionRelation PolicyRefusal() const;
    // The file's version word as the confirmation saw it, and the pad's.
    uint32_t ConfirmedFileVersion() const;
    uint32_t ConfirmedDeviceVersion() const;

    // IUpdateObserver
    void OnVersionRead(uint32_t word) override;
    std::optional<std::string> ChooseFirmwareFile() override;
    bool ConfirmUpdate(const UpdateConfirmation& confirmation) override;
    void OnProgress(uint32_t done, uint32_t total) override;
    void OnVerifyProgress(uint32_t done, uint32_t total) override;
    void OnPhase(UpdatePhase phase) override;
    void OnMessage(TextOffset message) override;
    void OnUpdateEnded(const UpdateOutcome& outcome, std::optional<bool> deviceFound) override;

    // IPadActivity
    void OnPadAnswered() override;
    void OnPadSilent() override;

  private:
    bool Decide(VersionRelation relation, const std::string& question, const std::string& note);
    // Bytes of the image written (Writing) or read back (Verifying): each has a bar of its own.
    void Progress(UpdatePhase phase, uint32_t done, uint32_t total);
    std::vector<int> LogSteps(int percent);
    void ShowProgressLocked(uint32_t done, uint32_t total, int percent);
    void WaitingFrom(std::optional<Msg> waitsFor);
    std::string Duration(uint64_t seconds) const;

    Console& m_console;
    const Messages& m_say;
    std::string m_path;
    const bool m_several;
    ConfirmPolicy m_policy;
    mutable std::mutex m_mutex;
    std::string m_firmwareFile;
    std::function<void()> m_onConfirmed;
    std::function<void()> m_onEnded;

    bool m_confirmShown = false;
    bool m_confirmAccepted = false;
    VersionRelation m_policyRefusal = VersionRelation::Unknown;
    uint32_t m_fileVersion = 0;
    uint32_t m_deviceVersion = 0;

    // progress: which bar it is (the image written, then read back), where its rate is measured
    // from, and what was shown last
    UpdatePhase m_progressPhase = UpdatePhase::Writing;
    bool m_progressStarted = false;
    uint64_t m_progressStartUs = 0;
    uint32_t m_progressStartBytes = 0;
    int m_lastPercent = -1;
    int m_lastLogged = -1;

    // waits: what the pad is waited for, since when, and what was said about it
    std::optional<Msg> m_waitsFor;
    uint64_t m_lastActivityUs = 0;
    uint64_t m_shownSeconds = 0;
    uint64_t m_nextNotice = 1;
};

}  // namespace brivon::cli
