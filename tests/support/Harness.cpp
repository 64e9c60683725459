/*
 * Builds a test bench and drives the tool on it. A constructor sets up the simulated HID system,
 * the Add methods register pads through AddPad, and then Start runs the dialog or StartEngine
 * builds a bare engine. Update and EngineUpdate first call Mark, which stores how long each record
 * is, so Transcript, Progress and Boxes can later return only what lies behind those positions.
 * Calls that take a path fall back to the first registered pad when it is empty.
 */
#include "support/Harness.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace brivon::test {
namespace {

// The described pad on a system of its own; an empty system when the description is refused.
sim::SimulatedGamepad Build(const std::string* description, IClock& clock, std::string& error) {
    if (description != nullptr) {
        sim::SimulatedGamepad pad = sim::MakeSimulatedGamepad(*description, clock, error);
        // The constructors dereference hid, so a refused description must not come back without a
        // system; the reason stays in `error`.
        if (pad.hid) return pad;
    }
    sim::SimulatedGamepad none;
    none.hid = std::make_unique<sim::SimHidSystem>(clock);
    return none;
}

}  // namespace

Harness::Harness(uint16_t language)
    : m_gamepad(Build(nullptr, m_clock, m_descriptionError)), hid(*m_gamepad.hid), lang(language) {
    SetTraceSink(&trace);
}

Harness::Harness(const GamepadDescription& pad, uint16_t language)
    : m_gamepad(Build(&pad.text, m_clock, m_descriptionError)), hid(*m_gamepad.hid), lang(language) {
    // A described pad with neither bootloader is not listed, so Pad() throws and an empty path
    // stays empty.
    if (m_gamepad.flash || m_gamepad.packet) {
        m_pads.push_back({m_gamepad.path, m_gamepad.flash, m_gamepad.packet});
    }
    SetTraceSink(&trace);
}

Harness::~Harness() {
    // The dialog and the engine go while the trace sink is still set, so whatever they trace on
    // their way out has somewhere to go. The sink is withdrawn before the trace member itself is
    // destroyed.
    dlg.reset();
    engine.reset();
    SetTraceSink(nullptr);
}

// ---- pads ----

void Harness::AddPad(SimPad pad, std::shared_ptr<sim::ISimDeviceModel> model, uint16_t vendorId,
                     uint16_t productId, const PadPlug& plug) {
    // One nonzero id replaces both: Ids(0x1234, 0) gives product 0, not the family's usual
    // product.
    if (plug.vendorId != 0 || plug.productId != 0) {
        vendorId = plug.vendorId;
        productId = plug.productId;
    }
    // Only the system sees the wrapper; the pad's entry keeps the bare bootloader, so tests still
    // reach its state directly.
    if (plug.hook) model = std::make_shared<HookedModel>(std::move(model), plug.hook);
    pad.path = plug.path;
    hid.AddDevice(plug.path, vendorId, productId, std::move(model), plug.present);
    m_pads.push_back(std::move(pad));
}

std::shared_ptr<sim::SimFlashDevice> Harness::AddFlashPad(uint32_t chipId, uint32_t version, PadPlug plug) {
    auto flash = std::make_shared<sim::SimFlashDevice>(chipId, version);
    AddPad({{}, flash, nullptr}, flash, 0x3A7E, 0x3208, plug);
    return flash;
}

std::shared_ptr<sim::SimPacketDevice> Harness::AddPacketPad(uint32_t typeWord, uint32_t version,
                                                            PadPlug plug) {
    auto packet = std::make_shared<sim::SimPacketDevice>(typeWord, version);
    AddPad({{}, nullptr, packet}, packet, 0x0483, 0x5750, plug);
    return packet;
}

void Harness::AddDevice(const std::string& path, uint16_t vendorId, uint16_t productId,
                        std::shared_ptr<sim::ISimDeviceModel> model, bool present) {
    // The plug's ids stay 0, so the ids passed in are used. The entry has no bootloader but takes
    // its place in the list, and is the default pad if it was added first.
    PadPlug plug;
    plug.path = path;
    plug.present = present;
    AddPad({}, std::move(model), vendorId, productId, plug);
}

void Harness::Plug(const std::string& path) {
    hid.Plug(PathOr(path));
    if (dlg) PumpNotices();
}

// ---- the dialog ----

CUpdateDlg& Harness::Create(IDialogWindow& onWindow) {
    dlg = std::make_unique<CUpdateDlg>(PlatformPorts{onWindow, hid, clock, lang});
    return *dlg;
}

CUpdateDlg& Harness::Start(IDialogWindow* onWindow) {
    Create(onWindow != nullptr ? *onWindow : window).OnInitDialog();
    return *dlg;
}

int Harness::PumpNotices() {
    // Reads the bench's own window even when the dialog stands on another one, so that one has to
    // forward its device notices here, as HookedWindow does. A dialog must exist.
    return window.PumpNotices(*dlg);
}

void Harness::ClickAndWait() {
    dlg->OnBnClickedUsbUpdate();
    dlg->WaitForWorker();
}

void Harness::Update(const std::string& path) {
    Mark();
    trace.Clear();
    if (path.empty()) {
        window.CancelFileDialog();
    } else {
        window.ChooseFile(path);
    }
    ClickAndWait();
}

void Harness::ClickWhilePumping(const std::function<void()>& eachTurn) {
    dlg->OnBnClickedUsbUpdate();
    while (dlg->IsUpdateRunning()) {
        // Adds up over all clicks of the bench; Mark does not reset it. Notices that arrive after
        // the last turn stay queued for the next pump.
        m_noticesPumped += PumpNotices();
        if (eachTurn) eachTurn();
        std::this_thread::yield();
    }
    dlg->WaitForWorker();
}

// ---- the engine without a dialog ----

CUpdateEngine& Harness::StartEngine() {
    engine = std::make_unique<CUpdateEngine>(hid, clock, observer);
    return *engine;
}

int Harness::EngineFindsPad() {
    // Cleared first, so a failed search cannot leave an earlier pad's version standing.
    engine->SetDeviceVersion(kVersionNotRead);
    const int found = engine->DetectDevice() ? 1 : 0;
    if (found != 0) engine->QueryDeviceVersion();
    engine->ResetUpdateState();
    return found;
}

bool Harness::EngineUpdate(const std::optional<std::string>& path) {
    Mark();
    // The choice is in place before the worker starts, because the worker may ask for it at once.
    observer.ChooseFile(path);
    if (!engine->OpenChannel() || !engine->StartUpdate()) return false;
    engine->WaitForWorker();
    return true;
}

CUpdateEngine& Harness::Engine() {
    // The dialog's engine wins when both exist; one of the two must have been created.
    return dlg ? dlg->Engine() : *engine;
}

std::optional<OutcomeKind> Harness::Outcome() {
    const std::optional<UpdateOutcome> outcome = Engine().LastOutcome();
    return outcome ? std::optional<OutcomeKind>(outcome->kind) : std::nullopt;
}

// ---- files ----

TempDir& Harness::Dir() {
    if (!m_dir) m_dir = std::make_unique<TempDir>();
    return *m_dir;
}

std::string Harness::WriteFile(const Bytes& bytes) {
    // The counter goes up first, giving fw1.dat, fw2.dat and so on, so a later file never
    // overwrites an earlier one.
    return Dir().Write("fw" + std::to_string(++m_files) + ".dat", bytes);
}

std::string Harness::WriteFirmware(const std::vector<fwgen::SectionPlan>& sections) {
    return WriteFile(fwgen::BuildFirmwareFile(sections));
}

// ---- since the mark ----

void Harness::Mark() {
    m_markedTranscript.clear();
    // Stores lengths and deletes nothing. A pad added after the mark has no entry, so its whole
    // transcript counts as new.
    for (const SimPad& pad : m_pads) m_markedTranscript[pad.path] = hid.Transcript(pad.path).size();
    m_markMs = clock.NowMs();
    m_markSleptMs = clock.SleptMs();
    m_markedProgress = window.ProgressHistory().size();
    m_markedBoxes = window.Boxes().size();
}

const std::string& Harness::PathOr(const std::string& path) const {
    // The result refers to the argument or to the pad list, so it must not be kept while pads are
    // added.
    return !path.empty() || m_pads.empty() ? path : m_pads.front().path;
}

std::vector<sim::TranscriptEntry> Harness::Transcript(const std::string& path) const {
    const std::string& of = PathOr(path);
    std::vector<sim::TranscriptEntry> all = hid.Transcript(of);
    const auto marked = m_markedTranscript.find(of);
    // With 10 entries at the mark and 14 now, the last 4 remain. If the transcript was cleared and
    // holds 3, the start is capped at 3 and nothing is returned, instead of erasing past the end.
    const size_t from = marked == m_markedTranscript.end() ? 0 : std::min(marked->second, all.size());
    all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(from));
    return all;
}

std::vector<sim::Report> Harness::Written(const std::string& path) const {
    std::vector<sim::Report> out;
    for (const sim::TranscriptEntry& e : Transcript(path)) {
        if (e.out) out.push_back(e.report);
    }
    return out;
}

size_t Harness::AnswersRead(const std::string& path) const {
    size_t n = 0;
    for (const sim::TranscriptEntry& e : Transcript(path)) n += e.out ? 0 : 1;
    return n;
}

std::vector<int> Harness::Progress() const {
    // One copy supplies both ends of the range, and the cap keeps the start inside it.
    const std::vector<int> all = window.ProgressHistory();
    return std::vector<int>(all.begin() + static_cast<std::ptrdiff_t>(std::min(m_markedProgress, all.size())),
                            all.end());
}

std::vector<ShownBox> Harness::Boxes() const {
    const std::vector<ShownBox> all = window.Boxes();
    return std::vector<ShownBox>(
        all.begin() + static_cast<std::ptrdiff_t>(std::min(m_markedBoxes, all.size())), all.end());
}

}  // namespace brivon::test
