// The fault matrix: every misbehaviour of a device, of the USB connection and of the user that
// an update can meet, against every family of the device table (a packet device, a flash-command
// chip outside the group and a group chip). For each row and each device:
// - the update ends within the row's bound on the virtual clock;
// - the user is told: a failure shows the failure box, a completion its box, a refusal the box
//   of a file not recognized (and nothing is sent);
// - the button ends enabled exactly when the device is still there;
// - after the end no image, erase or write frame is sent, whatever notices follow;
// - the device's memory holds the confirmed image only inside the image area and the version
//   word, never a byte elsewhere, and a completion leaves the whole image and its version word;
// - a second update (after plugging the device back in, or in a new dialog after a close)
//   puts the complete image and version word on the device.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "common/Bytes.h"
#include "support/Harness.h"

namespace brivon::test {
namespace {

using sim::Report;

enum class Kind { Packet, Flash, Group };

const char* KindName(Kind k) {
    switch (k) {
        case Kind::Packet:
            return "packet device";
        case Kind::Flash:
            return "flash chip 0x3009";
        case Kind::Group:
            return "group chip 0x3010";
    }
    return "";
}

// The pads the matrix runs for a family of the device table: a family without any has no rows.
std::vector<Kind> KindsOf(const IDeviceFamily& family) {
    if (&family == &PacketFamily()) return {Kind::Packet};
    if (&family == &FlashFamily()) return {Kind::Flash, Kind::Group};  // both kinds of memory map
    return {};
}

// The matrix's devices: every family of the product's table, in the table's order.
std::vector<Kind> MatrixDevices() {
    std::vector<Kind> kinds;
    for (const IDeviceFamily* family : SupportedDevices().Families()) {
        const std::vector<Kind> ofFamily = KindsOf(*family);
        kinds.insert(kinds.end(), ofFamily.begin(), ofFamily.end());
    }
    return kinds;
}

TEST(FaultMatrixDevices, EveryFamilyOfTheDeviceTableHasItsPads) {
    for (const IDeviceFamily* family : SupportedDevices().Families()) {
        EXPECT_FALSE(KindsOf(*family).empty())
            << "no fault matrix pads for the " << family->Name() << " family";
    }
}

constexpr uint32_t kFirstVersion = 520;
constexpr uint32_t kSecondVersion = 0x00010215;  // 5.33 beta1
constexpr size_t kImageSize = 150;

bool IsPacketFirmware(const Report& r, uint8_t code) {
    return r[2] == 0x00 && r[3] == 0x16 && r[6] == code;
}

// Where in an update a fault strikes: the report of the update after which (or, for silence,
// from which on) the device misbehaves.
enum class Phase {
    UpdateRequest,  // packet: the opening request, before the verification record comes back
    Erase,          // packet: the start block (the device erases before its first request); flash: the erase
    MidImage,       // the second image piece or chunk
    LastImage,      // the last image piece or chunk: before the stamp
    Stamp,          // flash: the version stamp, before the run command
};

// Index (1-based, counted from the device's plugging in) of the report of `phase` in an update
// written as `written` shows; 0 when the family has no such report.
size_t PhaseReport(Kind kind, Phase phase, const std::vector<Report>& written) {
    std::vector<size_t> matches;
    for (size_t i = 0; i < written.size(); ++i) {
        const Report& r = written[i];
        bool match = false;
        if (kind == Kind::Packet) {
            switch (phase) {
                case Phase::UpdateRequest:
                    match = r[3] == 0x1A;
                    break;
                case Phase::Erase:
                    match = IsPacketFirmware(r, 0x01);
                    break;
                case Phase::MidImage:
                case Phase::LastImage:
                    match = IsPacketFirmware(r, 0x00);
                    break;
                case Phase::Stamp:
                    break;
            }
        } else {
            const uint16_t cmd = sim::FlashRequestCommand(r);
            switch (phase) {
                case Phase::UpdateRequest:
                    break;
                case Phase::Erase:
                    match = cmd == FLASH_CMD_ERASE && matches.empty();
                    break;
                case Phase::MidImage:
                case Phase::LastImage:
                    match = cmd == FLASH_CMD_WRITE_IMAGE;
                    break;
                case Phase::Stamp:
                    match = cmd == FLASH_CMD_WRITE;
                    break;
            }
        }
        if (match) matches.push_back(i + 1);
    }
    if (matches.empty()) return 0;
    if (phase == Phase::MidImage) return matches.size() > 1 ? matches[1] : 0;
    return phase == Phase::LastImage ? matches.back() : matches.front();
}

// A whole tool and one device of `kind`, with a hook the device calls for every report it takes
// (under the simulated system's lock: the hook must not call the simulated system).
struct Rig {
    // `groupChip`: the group chip a rig of Kind::Group has.
    explicit Rig(Kind k, uint32_t groupChip = 0x3010) : kind(k), chip(k == Kind::Group ? groupChip : 0x3009) {
        auto hooked = [this](const Report& r, std::vector<Report>&, int n) {
            if (onReport) onReport(r, n);
        };
        if (kind == Kind::Packet) {
            packet = h.AddPacketPad(kBootTypeWord, 300, PadPlug().Hooked(hooked));
        } else {
            flash = h.AddFlashPad(chip, 300, PadPlug().Hooked(hooked));
        }
        h.Start();
        first = fwgen::PatternImage(kImageSize, 11);
        second = fwgen::PatternImage(kImageSize - 7, 12);
        firstFile = File("first.dat", kFirstVersion, first);
        secondFile = File("second.dat", kSecondVersion, second);
    }

    std::string File(const std::string& name, uint32_t version, const Bytes& image) {
        // Each flash chip's section starts where that chip keeps its image; the file also holds a
        // section for another chip in front, which a group chip must pass over.
        const uint32_t sectionChip = kind == Kind::Group ? chip : 0u;
        const uint32_t start = flash ? flash->Map().flashBase : 0x08004000u;
        std::vector<fwgen::SectionPlan> sections;
        if (kind == Kind::Group)
            sections.push_back(fwgen::MakeSection(100, 0, 0x08003400, 0x3009, fwgen::PatternImage(64, 5)));
        sections.push_back(fwgen::MakeSection(static_cast<uint16_t>(version & 0xFFFF),
                                              static_cast<uint16_t>(version >> 16), start, sectionChip,
                                              image));
        return h.Dir().Write(name, fwgen::BuildFirmwareFile(sections));
    }

    // A file made for the pad's chip id at another chip's address (a group chip's for 0x3009,
    // 0x3009's for the group chip).
    std::string ForeignFile() {
        const uint32_t start = kind == Kind::Group ? 0x08003400u : 0x01018000u;
        return h.Dir().Write("foreign.dat",
                             fwgen::BuildFirmwareFile({fwgen::MakeSection(530, 0, start, chip, first)}));
    }

    // The dialog reads the pad again, as after a device notice.
    void ReadAgain() {
        h.hid.Notify(DBT_DEVNODES_CHANGED);
        h.PumpNotices();
    }

    // Chooses `file`, clicks, and plays the UI thread until the worker ends: device notices are
    // handed to the dialog as they come, and a close is asked for when the hook wants one.
    void Update(const std::string& file) {
        h.window.ForgetFileChoices();
        h.Mark();
        h.window.ChooseFile(file);
        h.ClickWhilePumping([this] {
            if (closeWanted.load() && !closeDone.load()) {
                closeAnswer = h.dlg->OnClose();
                closeDone = true;
            }
        });
        elapsedMs = h.ElapsedMs();
    }

    // Boxes the last update showed after its confirmation (all of them when it never got that far).
    std::vector<ShownBox> LaterBoxes() const {
        const auto all = h.Boxes();
        size_t from = 0;
        for (size_t i = 0; i < all.size(); ++i) {
            if (all[i].buttons == MessageBoxButtons::OkCancel) from = i + 1;
        }
        return std::vector<ShownBox>(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
    }

    // Memory outside the image area and the version word was never touched; the image that is
    // there is the confirmed one as far as it got.
    void ExpectMemoryConfined(const Bytes& image) const {
        if (packet) {
            const auto st = packet->GetStatus();
            EXPECT_EQ(st.bytesBeyondImage, 0u);
            ASSERT_LE(st.image.size(), image.size());
            EXPECT_TRUE(std::equal(st.image.begin(), st.image.end(), image.begin())) << "the image, in order";
            return;
        }
        const MemoryMap map = flash->Map();
        const uint64_t end = uint64_t{map.flashBase} + image.size();
        auto inImage = [&](const sim::FlashRange& r) {
            return r.address >= map.flashBase && uint64_t{r.address} + r.length <= end;
        };
        for (const sim::FlashRange& w : flash->Written()) {
            EXPECT_TRUE(inImage(w) || (w.address == map.versionAddress && w.length == 4))
                << "write at 0x" << std::hex << w.address << " length " << std::dec << w.length;
        }
        for (const sim::FlashRange& e : flash->Erased()) {
            const bool versionBlock =
                kind == Kind::Group && e.address == map.versionAddress && e.length == 32;
            EXPECT_TRUE(inImage(e) || versionBlock) << "erase at 0x" << std::hex << e.address;
        }
    }

    // The device holds `image` whole and the version word `version`.
    void ExpectComplete(const Bytes& image, uint32_t version) const {
        if (packet) {
            const auto st = packet->GetStatus();
            EXPECT_EQ(st.phase, sim::SimPacketDevice::Phase::Finished);
            EXPECT_EQ(st.image, image);
            EXPECT_EQ(st.version, version);
            return;
        }
        const MemoryMap map = flash->Map();
        Bytes expected = image;
        if (map.versionAddress >= map.flashBase && map.versionAddress + 4 <= map.flashBase + image.size()) {
            PutLe32(expected, map.versionAddress - map.flashBase,
                    version);  // the stamp lies inside the image
        }
        EXPECT_EQ(flash->ReadMemory(map.flashBase, static_cast<uint32_t>(image.size())), expected);
        EXPECT_EQ(flash->ReadWord(map.versionAddress), version);
    }

    // Frames that change the device's memory or its transfer.
    size_t ChangingFrames() const {
        size_t n = 0;
        for (const Report& r : h.hid.Written(kPadPath)) {
            if (packet) {
                n += r[3] == 0x1A || (r[3] == 0x16 && r[6] != 0x04) ? 1 : 0;
            } else {
                const uint16_t cmd = sim::FlashRequestCommand(r);
                n += cmd == FLASH_CMD_ERASE || cmd == FLASH_CMD_WRITE || cmd == FLASH_CMD_WRITE_IMAGE ||
                             cmd == FLASH_CMD_RUN
                         ? 1
                         : 0;
            }
        }
        return n;
    }

    Kind kind;
    uint32_t chip;  // flash rigs: the pad's chip
    Harness h;
    std::shared_ptr<sim::SimPacketDevice> packet;
    std::shared_ptr<sim::SimFlashDevice> flash;
    std::function<void(const Report&, int)> onReport;
    Bytes first, second;
    std::string firstFile, secondFile;
    uint64_t elapsedMs = 0;
    std::atomic<bool> closeWanted{false}, closeDone{false};
    int closeAnswer = -1;
};

// Waits (in real time, bounded) until `done` holds; for hooks that hand work to the UI thread.
void WaitFor(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
}

enum class Fault {
    Silent,         // the device answers nothing during the update
    SilentFrom,     // answers until the phase's report, nothing from it on (the report is not carried out)
    Stray,          // a frame it should not send comes before every answer
    FailureCode,    // packet: failure code 0x15 on the second data request; flash: answers that never match
    FailureCode2,   // packet: failure code 0x18 on the third data request; flash: answers of the wrong type
    Late,           // every answer comes 15 ms after its request, later than the 10 ms read time-out
    Unplug,         // leaves right after taking the phase's report
    Notices,        // arrival, removal and device-change notices, without any change, mid-image
    Close,          // the user closes the dialog mid-image
    ForeignFile,    // flash: the file's section is made for another address than the pad's image area
    ChipIdSilent,   // flash: the pad, read again before the update, does not say its chip
    LateThenLost,   // flash: one write's answer comes late, a later write is lost
    Unprogrammed,   // flash: a chunk is answered as written but the flash keeps what it held
    ReadProtected,  // flash: reads of the image area are not answered
};

struct Expect {
    bool applies = true;
    OutcomeKind outcome = OutcomeKind::Failed;
    uint64_t boundMs = 0;  // the update ends within this on the virtual clock
};
inline constexpr Expect kNotApplicable{false, OutcomeKind::Failed, 0};

struct Row {
    const char* name;
    Fault fault;
    Phase phase;
    Expect packet, flash, group;
};

// Bounds: a packet update gives up after 10 s without a report; before the confirmation its reads
// wait 200 ms, afterwards 10 ms. A flash erase gives up 15 s after its first request (it is sent
// again three times within the first 1.6 s), a group chip's polled erase after 1000 + 20 x (10 +
// 500) ms, a chunk after 4 sends x 20 reads x 10 ms.
constexpr uint64_t kPacketSilence = 10000;
constexpr uint64_t kFlashEraseGivesUp = CFlashBootloader::kEraseAnswerBoundMs;
constexpr uint64_t kGroupEraseGivesUp = 1000 + 20 * (10 + 500);
constexpr uint64_t kChunkGivesUp = 4 * 20 * 10;
constexpr uint64_t kFlashClean = 1000;      // one erase answered within its settle time
constexpr uint64_t kGroupClean = 2 * 1000;  // the image erase and the version-block erase

constexpr OutcomeKind kOk = OutcomeKind::Upgraded;
constexpr OutcomeKind kFail = OutcomeKind::Failed;
constexpr OutcomeKind kRefused = OutcomeKind::Refused;

const Row kRows[] = {
    {"silent device",
     Fault::Silent,
     Phase::UpdateRequest,
     {true, kFail, kPacketSilence},
     {true, kFail, kFlashEraseGivesUp},
     {true, kFail, kGroupEraseGivesUp}},
    {"silent from the second image piece",
     Fault::SilentFrom,
     Phase::MidImage,
     {true, kFail, kPacketSilence},
     {true, kFail, kFlashClean + kChunkGivesUp},
     {true, kFail, 1000 + kChunkGivesUp}},
    {"silent from the stamp",
     Fault::SilentFrom,
     Phase::Stamp,
     kNotApplicable,
     {true, kFail, kFlashClean + 20 * 10},
     {true, kFail, kGroupClean + 20 * 10}},
    {"stray frame before every answer",
     Fault::Stray,
     Phase::UpdateRequest,
     {true, kOk, 0},
     {true, kOk, kFlashClean + 200},
     {true, kOk, kGroupClean + 2 * 500}},
    {"failure code / answers that never match",
     Fault::FailureCode,
     Phase::UpdateRequest,
     {true, kFail, 0},
     {true, kFail, kFlashEraseGivesUp},
     {true, kFail, kGroupEraseGivesUp}},
    {"failure code 0x18 / answers of the wrong frame type",
     Fault::FailureCode2,
     Phase::UpdateRequest,
     {true, kFail, 0},
     {true, kFail, kFlashEraseGivesUp},
     {true, kFail, kGroupEraseGivesUp}},
    {"late answers",
     Fault::Late,
     Phase::UpdateRequest,
     {true, kOk, 500},
     {true, kOk, kFlashClean + 200},
     {true, kOk, kGroupClean + 500}},
    {"unplugged before the verification",
     Fault::Unplug,
     Phase::UpdateRequest,
     {true, kFail, 0},
     kNotApplicable,
     kNotApplicable},
    {"unplugged during the erase",
     Fault::Unplug,
     Phase::Erase,
     {true, kFail, 0},
     {true, kFail, 1000 + 3 * 200},
     {true, kFail, 1000 + 20 * 500}},
    {"unplugged mid-image",
     Fault::Unplug,
     Phase::MidImage,
     {true, kFail, 0},
     {true, kFail, kFlashClean},
     {true, kFail, 1000}},
    {"unplugged before the stamp",
     Fault::Unplug,
     Phase::LastImage,
     {true, kFail, 0},
     {true, kFail, kFlashClean},
     {true, kFail, 1000 + 1000 + 20 * 500}},
    // The device takes the stamp and leaves before its answer: the tool cannot know the stamp
    // landed, so the update fails, though image and version word are in place.
    {"unplugged after the stamp, before the run command",
     Fault::Unplug,
     Phase::Stamp,
     kNotApplicable,
     {true, kFail, kFlashClean},
     {true, kFail, kGroupClean}},
    {"device notices during the update",
     Fault::Notices,
     Phase::MidImage,
     {true, kOk, 0},
     {true, kOk, kFlashClean},
     {true, kOk, kGroupClean}},
    {"dialog closed during the update",
     Fault::Close,
     Phase::MidImage,
     {true, kOk, 0},
     {true, kOk, kFlashClean},
     {true, kOk, kGroupClean}},
    // A file for another address would erase one area and write another over old firmware.
    {"a file made for another address",
     Fault::ForeignFile,
     Phase::Erase,
     kNotApplicable,
     {true, kRefused, 0},
     {true, kRefused, 0}},
    // A pad that does not say its chip is of unknown kind (default map): the file made for its
    // own address is refused rather than written with a stale chip id's map and CRC.
    {"chip id not answered",
     Fault::ChipIdSilent,
     Phase::Erase,
     kNotApplicable,
     {true, kRefused, 0},
     {true, kRefused, 0}},
    // Its 20 reads wait for the late answer, the lost write's 20 for none; the late answer is read
    // off before the next request, never taken for the lost write's. The lost write's answer might
    // still come (as late as four answer waits): the next chunk waits for it first.
    {"one answer late, a later write lost",
     Fault::LateThenLost,
     Phase::MidImage,
     kNotApplicable,
     {true, kOk, kFlashClean + 2 * 20 * 10 + 4 * 10},
     {true, kOk, kGroupClean + 2 * 20 * 10 + 4 * 10}},
    {"a chunk answered, not programmed",
     Fault::Unprogrammed,
     Phase::MidImage,
     kNotApplicable,
     {true, kFail, kFlashClean + 3 * 10},
     {true, kFail, kGroupClean + 3 * 10}},
    // The first read of the image goes unanswered (one send and five re-sends): not verified.
    {"reads of the image not answered",
     Fault::ReadProtected,
     Phase::Stamp,
     kNotApplicable,
     {true, kOk, kFlashClean + 5 * 10},
     {true, kOk, kGroupClean + 5 * 10}},
};

// The index of the phase's report in a clean update of a device of `kind`.
size_t CleanPhaseReport(Kind kind, Phase phase) {
    Rig clean(kind);
    clean.Update(clean.firstFile);
    EXPECT_EQ(clean.h.Outcome(), OutcomeKind::Upgraded);
    return PhaseReport(kind, phase, clean.h.hid.Written(kPadPath));
}

void RunRow(const Row& row, Kind kind) {
    const Expect& ex = kind == Kind::Packet ? row.packet : kind == Kind::Flash ? row.flash : row.group;
    if (!ex.applies) return;
    SCOPED_TRACE(std::string(row.name) + ", " + KindName(kind));
    const size_t phaseReport = CleanPhaseReport(kind, row.phase);

    Rig rig(kind);
    sim::SimFaults transport;
    sim::FlashFaults flashFaults;
    bool unplugged = false;
    switch (row.fault) {
        case Fault::Silent:
            transport.silent = true;
            break;
        case Fault::SilentFrom:
            ASSERT_GT(phaseReport, 0u);
            transport.silentAfter = static_cast<int64_t>(phaseReport - 1);
            break;
        case Fault::Stray:
            if (rig.packet)
                rig.packet->SetFaults({0, 0x15, sim::StrayFrame::UnknownCode});
            else
                flashFaults.strayBeforeAnswer = 1;
            break;
        case Fault::FailureCode:
            if (rig.packet)
                rig.packet->SetFaults({2, 0x15, sim::StrayFrame::None});
            else
                flashFaults.strayRequests = -1;
            break;
        case Fault::FailureCode2:
            if (rig.packet) {
                rig.packet->SetFaults({3, 0x18, sim::StrayFrame::None});
            } else {
                flashFaults.strayKind = sim::StrayKind::WrongFrameType;
                flashFaults.strayRequests = -1;
            }
            break;
        case Fault::Late:
            transport.latencyUs = 15000;
            break;
        case Fault::Unplug:
            ASSERT_GT(phaseReport, 0u);
            transport.unplugAfter = static_cast<int64_t>(phaseReport);
            unplugged = true;
            break;
        case Fault::Notices:
            rig.onReport = [&rig, phaseReport](const Report&, int n) {
                if (static_cast<size_t>(n) != phaseReport) return;
                const int before = rig.h.NoticesPumped();
                for (uint32_t e : {DBT_DEVNODES_CHANGED, DBT_DEVICEREMOVECOMPLETE, DBT_DEVICEARRIVAL}) {
                    rig.h.window.PostDeviceChange(e);
                }
                WaitFor([&] { return rig.h.NoticesPumped() >= before + 3; });
            };
            break;
        case Fault::Close:
            rig.onReport = [&rig, phaseReport](const Report&, int n) {
                if (static_cast<size_t>(n) != phaseReport) return;
                rig.closeWanted = true;
                WaitFor([&] { return rig.closeDone.load(); });
            };
            break;
        case Fault::ForeignFile:
            break;
        case Fault::ChipIdSilent:
            flashFaults.chipIdSilent = true;
            break;
        case Fault::LateThenLost:
            flashFaults.lateAnswerWrite = 2;  // the second chunk's answer comes with its re-send's
            flashFaults.dropWrite = 4;        // the third chunk is lost
            break;
        case Fault::Unprogrammed:
            flashFaults.unprogrammedWrite = 2;
            break;
        case Fault::ReadProtected:
            flashFaults.readProtected = true;
            break;
    }
    rig.h.hid.SetFaults(kPadPath, transport);
    if (rig.flash) rig.flash->SetFaults(flashFaults);
    if (row.fault == Fault::ChipIdSilent) rig.ReadAgain();

    rig.Update(row.fault == Fault::ForeignFile ? rig.ForeignFile() : rig.firstFile);
    CUpdateDlg& dlg = *rig.h.dlg;

    // Ends, within the bound.
    EXPECT_FALSE(dlg.IsUpdateRunning());
    EXPECT_LE(rig.elapsedMs, ex.boundMs);
    EXPECT_EQ(rig.h.Outcome(), ex.outcome);
    if (rig.flash && ex.outcome == OutcomeKind::Upgraded) {
        // A flash update is read back: only a pad that answers no read of its image is not.
        EXPECT_EQ(rig.h.Engine().LastOutcome()->verification,
                  row.fault == Fault::ReadProtected ? Verification::NotVerified : Verification::Verified);
    }
    EXPECT_TRUE(
        rig.h.trace.Contains(kind == Kind::Packet ? "Exit Usb_UpdateThread\n" : "m_DevicePath:pad\n"));

    // What the user is told after the confirmation.
    const auto boxes = rig.LaterBoxes();
    if (ex.outcome == OutcomeKind::Upgraded) {
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes.back().text,
                  row.fault == Fault::ReadProtected
                      ? "\n Firmware upgraded! \n\nThe firmware was not verified: the gamepad did not answer "
                        "reads of its firmware area.\n"
                      : "\n Firmware upgraded! \n");
        EXPECT_TRUE(rig.h.window.Visible(IDC_DONE_LABEL));
    } else if (ex.outcome == OutcomeKind::Refused) {
        ASSERT_EQ(boxes.size(), 1u) << "no confirmation: the refusal";
        EXPECT_EQ(boxes[0].text, "The Firmware not recognized!\n");
        EXPECT_EQ(rig.h.Engine().LastOutcome()->refusal, RefusalReason::WrongStartAddress);
        EXPECT_TRUE(rig.h.Engine().LastOutcome()->told);
        EXPECT_EQ(rig.ChangingFrames(), 0u) << "nothing erased or written";
    } else {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Firmware update failure\n");
        EXPECT_TRUE(rig.h.Engine().LastOutcome()->told);
    }

    // The button: enabled exactly when the device is still there. Notices that came during the
    // update are handled now, as the UI thread would once the worker has ended.
    const size_t changing = rig.ChangingFrames();
    rig.h.PumpNotices();
    EXPECT_EQ(rig.h.window.Enabled(IDC_USB_UPDATE), !unplugged);
    EXPECT_EQ(rig.ChangingFrames(), changing) << "nothing changes the device after the end";
    rig.h.clock.AdvanceUs(60'000'000);
    EXPECT_EQ(rig.ChangingFrames(), changing);

    if (row.fault == Fault::Close) {
        EXPECT_EQ(rig.closeAnswer, 0) << "the close waits for the update";
        EXPECT_TRUE(rig.h.window.Ended());
        rig.h.dlg->OnBnClickedUsbUpdate();  // a dialog on its way out starts nothing
        EXPECT_FALSE(rig.h.dlg->IsUpdateRunning());
        EXPECT_EQ(rig.ChangingFrames(), changing);
    }

    // Memory: confined, and complete when the update said so.
    rig.ExpectMemoryConfined(rig.first);
    if (ex.outcome == OutcomeKind::Upgraded || (row.fault == Fault::Unplug && row.phase == Phase::Stamp)) {
        rig.ExpectComplete(rig.first, kFirstVersion);
    }

    // The next update repairs whatever the failure left.
    rig.onReport = nullptr;
    rig.h.hid.SetFaults(kPadPath, {});
    if (rig.packet)
        rig.packet->SetFaults({});
    else
        rig.flash->SetFaults({});
    if (unplugged) {
        rig.h.hid.Plug(kPadPath);
        rig.h.PumpNotices();
        EXPECT_TRUE(rig.h.window.Enabled(IDC_USB_UPDATE));
    }
    if (row.fault == Fault::Close) {
        rig.h.dlg.reset();  // the user starts the tool again
        rig.h.Start();
    }
    if (rig.flash) rig.flash->SetFaults({});
    if (row.fault == Fault::ChipIdSilent) rig.ReadAgain();  // the chip says what it is this time
    rig.Update(rig.secondFile);
    EXPECT_EQ(rig.h.Outcome(), OutcomeKind::Upgraded);
    rig.ExpectComplete(rig.second, kSecondVersion);
    EXPECT_TRUE(rig.h.window.Enabled(IDC_USB_UPDATE));
}

class FaultMatrix : public ::testing::TestWithParam<Kind> {};

TEST_P(FaultMatrix, EveryRowEndsBoundedToldConfinedAndRepairable) {
    for (const Row& row : kRows) {
        RunRow(row, GetParam());
    }
}

INSTANTIATE_TEST_SUITE_P(BothFamilies, FaultMatrix, ::testing::ValuesIn(MatrixDevices()),
                         [](const ::testing::TestParamInfo<Kind>& param) {
                             switch (param.param) {
                                 case Kind::Packet:
                                     return std::string("Packet");
                                 case Kind::Flash:
                                     return std::string("FlashChip3009");
                                 case Kind::Group:
                                     return std::string("GroupChip3010");
                             }
                             return std::string();
                         });

// An erase is answered once the area is erased: after 50 ms, 900 ms, 1100 ms, 1500 ms, 3 s, 10 s or
// never. The tool writes as soon as the answer is in; without one within the 1000 ms settle time the
// chip outside the group sends its erase again three times, 200 ms apart, and the pad erases again
// for each request it took: the first chunk waits until every request is answered (each answered
// an erase after the one before), up to 15 s after the first request. The group chip polls every
// 500 ms for its one request's answer. Each row: how the update ends, the erase requests sent and
// the time from the first erase request to the next request (the first chunk), or to the end of an
// update that fails. The device's memory stays confined, an update that ends upgraded has its image
// read back and compared, and the next update (erases answered at once) repairs what a failure left.
struct EraseExpect {
    OutcomeKind outcome;
    size_t eraseFrames;
    uint64_t eraseMs;
};
struct EraseRow {
    const char* name;
    std::optional<uint32_t> eraseMs;  // nothing: the device never answers an erase request
    EraseExpect flash, group;
};

constexpr uint64_t kPolls = 20 * (10 + 500);
// The plain chip's requests: at 0, then at 1010, 1220 and 1430 ms while no answer has come.
constexpr uint64_t kLastResend = 1000 + 10 + 2 * (200 + 10);
// The group chip's polls read at 1000 + 510 k ms: the first that ends after the answer finds it.
constexpr uint64_t PollFinds(uint64_t answerMs) {
    uint64_t at = 1000;
    while (at + 10 < answerMs) at += 510;
    return at;
}

const EraseRow kEraseRows[] = {
    {"erase answered after 50 ms", 50, {kOk, 1, 50}, {kOk, 2, 50}},
    {"erase answered after 900 ms", 900, {kOk, 1, 900}, {kOk, 2, 900}},
    {"erase answered after 1100 ms", 1100, {kOk, 2, 1010 + 1100}, {kOk, 2, PollFinds(1100)}},
    {"erase answered after 1500 ms", 1500, {kOk, 4, kLastResend + 1500}, {kOk, 2, PollFinds(1500)}},
    {"erase answered after 3 s", 3000, {kOk, 4, kLastResend + 3000}, {kOk, 2, PollFinds(3000)}},
    {"erase answered after 10 s", 10000, {kOk, 4, kLastResend + 10000}, {kOk, 2, PollFinds(10000)}},
    {"erase never answered",
     std::nullopt,
     {kFail, 4, CFlashBootloader::kEraseAnswerBoundMs},
     {kFail, 1, 1000 + kPolls}},
};

void RunEraseRow(const EraseRow& row, Kind kind) {
    const EraseExpect& ex = kind == Kind::Flash ? row.flash : row.group;
    SCOPED_TRACE(std::string(row.name) + ", " + (kind == Kind::Flash ? "chip 0x3009" : "group chip 0x5111"));
    Rig rig(kind, 0x5111);
    if (row.eraseMs) {
        rig.flash->SetEraseMs(*row.eraseMs);
    } else {
        sim::FlashFaults never;
        never.ignoreCommand = FLASH_CMD_ERASE;
        never.ignoreRequests = -1;
        rig.flash->SetFaults(never);
    }
    rig.Update(rig.firstFile);
    EXPECT_EQ(rig.h.Outcome(), ex.outcome);

    size_t erases = 0;
    std::optional<uint64_t> firstEraseUs;
    std::optional<uint64_t> nextRequestUs;
    for (const sim::TranscriptEntry& e : rig.h.Transcript()) {
        if (!e.out) continue;
        if (sim::FlashRequestCommand(e.report) == FLASH_CMD_ERASE) {
            ++erases;
            if (!firstEraseUs) firstEraseUs = e.timeUs;
        } else if (firstEraseUs && !nextRequestUs) {
            nextRequestUs = e.timeUs;
            EXPECT_EQ(sim::FlashRequestCommand(e.report), FLASH_CMD_WRITE_IMAGE)
                << "the first chunk follows the erase";
        }
    }
    ASSERT_TRUE(firstEraseUs);
    EXPECT_EQ(erases, ex.eraseFrames);
    const uint64_t endUs = nextRequestUs ? *nextRequestUs : (rig.h.MarkMs() + rig.elapsedMs) * 1000;
    EXPECT_EQ((endUs - *firstEraseUs) / 1000, ex.eraseMs);
    EXPECT_EQ(nextRequestUs.has_value(), ex.outcome == kOk);

    const auto boxes = rig.LaterBoxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().text,
              ex.outcome == kOk ? "\n Firmware upgraded! \n" : "Firmware update failure\n");
    rig.ExpectMemoryConfined(rig.first);
    if (ex.outcome == kOk) {
        rig.ExpectComplete(rig.first, kFirstVersion);
        EXPECT_EQ(rig.h.Engine().LastOutcome()->verification, Verification::Verified);
    }

    rig.flash->SetEraseMs(0);
    rig.flash->SetFaults({});
    rig.h.clock.AdvanceUs(60'000'000);  // answers still on their way arrive before the next update
    rig.Update(rig.secondFile);
    EXPECT_EQ(rig.h.Outcome(), kOk);
    rig.ExpectComplete(rig.second, kSecondVersion);
}

class FaultMatrixErase : public ::testing::TestWithParam<Kind> {};

TEST_P(FaultMatrixErase, WritesOnceEveryEraseRequestIsAnsweredAndResendsOrPollsWithoutIt) {
    for (const EraseRow& row : kEraseRows) {
        RunEraseRow(row, GetParam());
    }
}

INSTANTIATE_TEST_SUITE_P(FlashChips, FaultMatrixErase, ::testing::Values(Kind::Flash, Kind::Group),
                         [](const ::testing::TestParamInfo<Kind>& param) {
                             return std::string(param.param == Kind::Flash ? "FlashChip3009"
                                                                           : "GroupChip5111");
                         });

}  // namespace
}  // namespace brivon::test
