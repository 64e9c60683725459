#include "cli/ConsoleReporter.h"

#include <algorithm>
#include <cmath>

#include "cli/Charset.h"
#include "cli/JsonEvents.h"
#include "common/VersionWord.h"
#include "texts/Texts.h"
#include "update/UpdateObserver.h"
#include "update/VersionTexts.h"

namespace brivon::cli {
namespace {

constexpr int kBarWidth = 40;
constexpr int kLogStep = 10;                    // percent between two progress lines in a log
constexpr uint64_t kWaitNoticeUs = 1'000'000;   // a pad silent this long is said to be waited for
constexpr uint64_t kWaitNoticeStepSeconds = 5;  // in a log, the wait is said again this often

// What the tool waits for in each phase of an update; nothing while the user chooses.
std::optional<Msg> WaitOf(UpdatePhase phase) {
    switch (phase) {
        case UpdatePhase::Connecting:
            return Msg::WaitConnecting;
        case UpdatePhase::ChoosingFile:
            return std::nullopt;
        case UpdatePhase::Erasing:
            return Msg::WaitErasing;
        case UpdatePhase::Writing:
            return Msg::WaitWriting;
        case UpdatePhase::Finishing:
            return Msg::WaitFinishing;
        case UpdatePhase::Verifying:
            return Msg::WaitVerifying;
    }
    return std::nullopt;
}

const char* PhaseName(UpdatePhase phase) {
    switch (phase) {
        case UpdatePhase::Connecting:
            return "connecting";
        case UpdatePhase::ChoosingFile:
            return "choosing-file";
        case UpdatePhase::Erasing:
            return "erasing";
        case UpdatePhase::Writing:
            return "writing";
        case UpdatePhase::Finishing:
            return "finishing";
        case UpdatePhase::Verifying:
            return "verifying";
    }
    return "";
}

double Rounded(double value) {
    return std::round(value * 10.0) / 10.0;
}

}  // namespace

Json VersionJson(uint32_t word) {
    Json version;
    version["word"] = word;
    if (word == kNoValidFirmware || word == kVersionNotRead) {
        version["text"] = nullptr;
    } else {
        version["text"] = VersionText(word);
    }
    return version;
}

void EmitConfirm(Console& console, const std::string& device, const std::string& file, uint32_t fileWord,
                 uint32_t deviceWord, bool answer) {
    if (!console.Json()) return;
    Json event = PadEvent("confirm", device);
    event["file"] = file;
    event["file_version"] = VersionJson(fileWord);
    event["device_version"] = VersionJson(deviceWord);
    event["relation"] = RelationName(RelationOf(fileWord, deviceWord));
    event["answer"] = answer;
    console.Emit(event);
}

ConsoleReporter::ConsoleReporter(Console& console, std::string path, bool several, ConfirmPolicy policy)
    : m_console(console),
      m_say(console.Say()),
      m_path(std::move(path)),
      m_several(several),
      m_policy(policy) {}

void ConsoleReporter::SetAnswerForAll(bool answer) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_policy.answered = answer;
}

void ConsoleReporter::SetFirmwareFile(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_firmwareFile = path;
}

void ConsoleReporter::SetUpdateHooks(std::function<void()> confirmed, std::function<void()> ended) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_onConfirmed = std::move(confirmed);
    m_onEnded = std::move(ended);
}

void ConsoleReporter::SetPath(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_path = path;
}

std::string ConsoleReporter::Prefixed(const std::string& line) const {
    return m_several ? Outside(m_path) + ": " + line : line;
}

void ConsoleReporter::BeginVersionRead() {
    std::lock_guard<std::mutex> lock(m_mutex);
    WaitingFrom(Msg::WaitVersion);
}

void ConsoleReporter::EndVersionRead() {
    std::lock_guard<std::mutex> lock(m_mutex);
    WaitingFrom(std::nullopt);
    if (!m_several && !m_console.Json()) m_console.CloseStatus();
}

bool ConsoleReporter::ConfirmationShown() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_confirmShown;
}

bool ConsoleReporter::ConfirmationAccepted() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_confirmAccepted;
}

VersionRelation ConsoleReporter::PolicyRefusal() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_policyRefusal;
}

uint32_t ConsoleReporter::ConfirmedFileVersion() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_fileVersion;
}

uint32_t ConsoleReporter::ConfirmedDeviceVersion() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_deviceVersion;
}

void ConsoleReporter::OnVersionRead(uint32_t /*word*/) {
    // The commands say what the version is once the query has ended; during a packet update the
    // pad may report it again, which changes nothing on the terminal.
}

std::optional<std::string> ConsoleReporter::ChooseFirmwareFile() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_firmwareFile.empty()) {
        return std::nullopt;
    }
    return m_firmwareFile;
}

// The answer to the confirmation. A downgrade or a reinstall is confirmed by --yes only when
// --allow-older or --allow-reinstall says so; on a terminal the question names it.
bool ConsoleReporter::Decide(VersionRelation relation, const std::string& question, const std::string& note) {
    if (m_policy.answered) {
        return *m_policy.answered;
    }
    if (m_policy.yes) {
        if ((relation == VersionRelation::Older && !m_policy.allowOlder) ||
            (relation == VersionRelation::Same && !m_policy.allowReinstall)) {
            m_policyRefusal = relation;
            return false;
        }
        return true;
    }
    return m_console.Ask(note.empty() ? question : question + "\n" + note, !m_console.Json());
}

bool ConsoleReporter::ConfirmUpdate(const UpdateConfirmation& confirmation) {
    const uint32_t fileWord = confirmation.header.VersionWord();
    const VersionRelation relation = RelationOf(fileWord, confirmation.deviceVersion);
    const std::string question =
        ConsoleText(ConfirmationText(m_console.Text(TXT_NEW_FIRMWARE), m_console.Text(TXT_CURRENT_IS),
                                     confirmation.header, confirmation.deviceVersion));
    std::string note;
    if (relation == VersionRelation::Older) {
        note = m_say(Msg::ConfirmOlder, {VersionText(fileWord), VersionText(confirmation.deviceVersion)});
    } else if (relation == VersionRelation::Same) {
        note = m_say(Msg::ConfirmSame, {VersionText(fileWord)});
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    WaitingFrom(std::nullopt);
    // With several pads the versions were shown side by side before the workers started.
    if (!m_several) {
        m_console.PrintLine(question);
        if (!note.empty()) m_console.PrintLine(note);
    }
    m_confirmShown = true;
    m_fileVersion = fileWord;
    m_deviceVersion = confirmation.deviceVersion;
    m_confirmAccepted = Decide(relation, question, note);
    EmitConfirm(m_console, m_path, confirmation.path, fileWord, confirmation.deviceVersion,
                m_confirmAccepted);
    if (m_confirmAccepted && m_onConfirmed) m_onConfirmed();
    return m_confirmAccepted;
}

void ConsoleReporter::OnProgress(uint32_t done, uint32_t total) {
    Progress(UpdatePhase::Writing, done, total);
}

void ConsoleReporter::OnVerifyProgress(uint32_t done, uint32_t total) {
    Progress(UpdatePhase::Verifying, done, total);
}

void ConsoleReporter::Progress(UpdatePhase phase, uint32_t done, uint32_t total) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const uint64_t now = m_console.Clock().NowUs();
    m_lastActivityUs = now;
    if (phase != m_progressPhase) {
        // The read-back's bar starts afresh, on a line of its own below the write's.
        m_progressPhase = phase;
        m_progressStarted = false;
        m_lastPercent = -1;
        m_lastLogged = -1;
        if (!m_console.Json()) m_console.CloseStatus();
    }
    if (!m_progressStarted) {
        m_progressStarted = true;
        m_progressStartUs = now;
        m_progressStartBytes = done;
    }
    const int percent = std::clamp(ProgressPercent(done, total), 0, 100);
    if (percent <= m_lastPercent) return;
    m_lastPercent = percent;
    ShowProgressLocked(done, total, percent);
}

// The progress at a new whole percent: a JSON event, the terminal's bar redrawn, or in a log (and
// with several pads) a line every ten percent.
void ConsoleReporter::ShowProgressLocked(uint32_t done, uint32_t total, int percent) {
    const uint64_t elapsedUs = m_console.Clock().NowUs() - m_progressStartUs;
    std::optional<double> rate;  // bytes per second, once it can be measured
    std::optional<double> eta;   // seconds left
    if (elapsedUs > 0 && done > m_progressStartBytes) {
        rate = static_cast<double>(done - m_progressStartBytes) * 1e6 / static_cast<double>(elapsedUs);
        eta = static_cast<double>(total - std::min(done, total)) / *rate;
    }
    const bool readBack = m_progressPhase == UpdatePhase::Verifying;
    if (m_console.Json()) {
        Json event = PadEvent("progress", m_path);
        event["phase"] = PhaseName(m_progressPhase);
        event["done"] = done;
        event["total"] = total;
        event["percent"] = percent;
        event["rate"] = rate ? Json(Rounded(*rate)) : Json(nullptr);
        event["eta"] = eta ? Json(Rounded(*eta)) : Json(nullptr);
        m_console.Emit(event);
        return;
    }
    std::string figures = m_say(readBack ? Msg::ProgressReadBackBytes : Msg::ProgressBytes,
                                {std::to_string(done), std::to_string(total)});
    if (rate) {
        figures += "  " + m_say(Msg::ProgressRate, {FormatString("%.1f", *rate / 1024.0)});
        figures += "  " + m_say(Msg::ProgressLeft, {Duration(static_cast<uint64_t>(std::ceil(*eta)))});
    }
    if (m_several) {
        for (const int step : LogSteps(percent)) {
            m_console.StatusLine(Prefixed(FormatString("%d%%  ", step) + figures));
        }
    } else if (m_console.ErrIsTerminal()) {
        const int filled = percent * kBarWidth / 100;
        std::string bar(static_cast<size_t>(filled), '#');
        bar.append(static_cast<size_t>(kBarWidth - filled), ' ');
        m_console.RedrawStatus(FormatString("[%s] %3d%%  ", bar.c_str(), percent) + figures);
    } else {
        for (const int step : LogSteps(percent)) {
            m_console.StatusLine(readBack ? m_say(Msg::ProgressReadBackStep, {std::to_string(step)})
                                          : FormatString("%d%%", step));
        }
    }
}

// The lines a log gets for a new percentage: a line per percent is noise, so one at the start of
// the transfer, one at each tenth of the image reached, and one at the end. The steps are the
// same whatever the family's piece size (a packet pad's first report comes after its second
// piece, a flash pad's before its first chunk).
std::vector<int> ConsoleReporter::LogSteps(int percent) {
    std::vector<int> steps;
    if (m_lastLogged < 0) {
        m_lastLogged = 0;
        steps.push_back(0);
    }
    const int step = percent >= 100 ? 100 : percent / kLogStep * kLogStep;
    if (step > m_lastLogged) {
        m_lastLogged = step;
        steps.push_back(step);
    }
    return steps;
}

void ConsoleReporter::OnPhase(UpdatePhase phase) {
    std::lock_guard<std::mutex> lock(m_mutex);
    WaitingFrom(WaitOf(phase));
    if (m_console.Json()) {
        Json event = PadEvent("phase", m_path);
        event["phase"] = PhaseName(phase);
        m_console.Emit(event);
    }
}

void ConsoleReporter::OnMessage(TextOffset message) {
    const std::string text = ConsoleText(m_console.Text(message));
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_console.Json()) {
        Json event = PadEvent("message", m_path);
        event["text"] = text;
        m_console.Emit(event);
        return;
    }
    m_console.PrintLine(Prefixed(text));
}

void ConsoleReporter::OnUpdateEnded(const UpdateOutcome& /*outcome*/, std::optional<bool> /*deviceFound*/) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_waitsFor.reset();
    m_console.CloseStatus();
    if (m_onEnded) m_onEnded();
}

// ---- waits ----

// From now on the pad is waited for `waitsFor` (nothing: the tool does not wait for the pad).
// Called with the lock held.
void ConsoleReporter::WaitingFrom(std::optional<Msg> waitsFor) {
    m_waitsFor = waitsFor;
    m_lastActivityUs = m_console.Clock().NowUs();
    m_shownSeconds = 0;
    m_nextNotice = 1;
}

std::string ConsoleReporter::Duration(uint64_t seconds) const {
    if (seconds < 60) {
        return m_say(Msg::Seconds, {std::to_string(seconds)});
    }
    return m_say(Msg::MinutesSeconds,
                 {std::to_string(seconds / 60), FormatString("%02u", unsigned(seconds % 60))});
}

void ConsoleReporter::OnPadAnswered() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lastActivityUs = m_console.Clock().NowUs();
    m_shownSeconds = 0;
    m_nextNotice = 1;
}

void ConsoleReporter::OnPadSilent() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_waitsFor) return;
    const uint64_t silentUs = m_console.Clock().NowUs() - m_lastActivityUs;
    if (silentUs < kWaitNoticeUs) return;
    const uint64_t seconds = silentUs / 1'000'000;
    const std::string text = m_say(*m_waitsFor, {Duration(seconds)});
    if (!m_several && !m_console.Json() && m_console.ErrIsTerminal()) {
        // On a terminal the status line counts the seconds.
        if (seconds != m_shownSeconds) {
            m_shownSeconds = seconds;
            m_console.RedrawStatus(text);
        }
        return;
    }
    // In a log, in JSON and with several pads: at one second, then every five.
    if (seconds < m_nextNotice) return;
    m_nextNotice = (seconds / kWaitNoticeStepSeconds + 1) * kWaitNoticeStepSeconds;
    if (m_console.Json()) {
        Json event = PadEvent("waiting", m_path);
        event["seconds"] = seconds;
        event["text"] = text;
        m_console.Emit(event);
    } else {
        m_console.StatusLine(Prefixed(text));
    }
}

}  // namespace brivon::cli
