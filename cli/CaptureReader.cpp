#include "cli/CaptureReader.h"

#include <fcntl.h>
#include <pcap/pcap.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cerrno>
#include <map>
#include <memory>
#include <set>
#include <span>

#include "cli/Charset.h"
#include "cli/FileKind.h"
#include "common/Bytes.h"
#include "common/Trace.h"
#include "flash/FlashProtocol.h"
#include "hid/Hid.h"
#include "packet/PacketProtocol.h"

// libpcap gives a usbmon header in the reading machine's byte order (it turns one recorded on a
// machine of the other order); the fields are read as little-endian, the order of the machines the
// tool runs on.
static_assert(std::endian::native == std::endian::little, "usbmon headers are read as little-endian");

namespace brivon::cli {
namespace {

namespace mon = capture::usbmon;
namespace upc = capture::usbpcap;
namespace setup = capture::usb_setup;
using capture::BusAddress;
using Setup = std::array<uint8_t, setup::kSize>;

// Transfers of one device kept waiting for their completion; past this the oldest is forgotten
// (its completion then is one of a transfer not seen: left aside).
constexpr size_t kMaxPendingTransfers = 256;
// Devices told apart on the capture's buses; later ones are counted as other devices.
constexpr size_t kMaxTrackedDevices = 4096;
// Devices listed by name when the capture names none as a gamepad.
constexpr size_t kMaxListedCandidates = 8;
// The vendor of the pairs a gamepad is replayed with when its ids must be told from its requests.
constexpr uint16_t kBrivonVendor = 0x3A7E;

enum class Outcome { Submitted, Done, TakenBack, Failed };

// One frame as both headers say it: a transfer's submit or completion.
struct Urb {
    uint64_t id = 0;
    BusAddress at;
    uint8_t transfer = 0;
    uint8_t endpoint = 0;
    Outcome outcome = Outcome::Submitted;
    std::optional<Setup> setup;     // a control request's setup packet
    std::span<const uint8_t> data;  // the data the frame carries, as far as it was captured
    bool cut = false;               // the capture kept fewer data bytes than the transfer had
    bool controlData = false;       // USBPcap: the data stage of a control transfer
};

Outcome UsbmonOutcome(uint8_t event, int32_t status) {
    if (event == mon::kSubmit) return Outcome::Submitted;
    if (event != mon::kComplete) return Outcome::Failed;  // 'E': the submit failed
    if (status == 0) return Outcome::Done;
    if (status == mon::kUnlinked || status == mon::kReset || status == mon::kShutdown)
        return Outcome::TakenBack;
    return Outcome::Failed;
}

// A usbmon frame of `headerSize` (64 or 48) bytes of header.
std::optional<Urb> ParseUsbmon(std::span<const uint8_t> frame, size_t headerSize) {
    if (frame.size() < headerSize) return std::nullopt;
    Urb u;
    u.id = GetLe64(frame, mon::kId);
    u.transfer = frame[mon::kTransfer];
    u.endpoint = frame[mon::kEndpoint];
    u.at = BusAddress{GetLe16(frame, mon::kBus), frame[mon::kDevice]};
    u.outcome = UsbmonOutcome(frame[mon::kEvent], static_cast<int32_t>(GetLe32(frame, mon::kStatus)));
    if (frame[mon::kSetupFlag] == 0 && u.transfer == capture::kTransferControl) {
        Setup s{};
        std::copy_n(frame.begin() + mon::kSetup, s.size(), s.begin());
        u.setup = s;
    }
    const uint32_t length = GetLe32(frame, mon::kDataLength);
    const std::span<const uint8_t> rest = frame.subspan(headerSize);
    u.cut = length > rest.size();
    u.data = rest.first(std::min<size_t>(length, rest.size()));
    return u;
}

std::optional<Urb> ParseUsbPcap(std::span<const uint8_t> frame) {
    if (frame.size() < upc::kSize) return std::nullopt;
    const uint16_t headerLength = GetLe16(frame, upc::kHeaderLength);
    if (headerLength < upc::kSize || headerLength > frame.size()) return std::nullopt;
    Urb u;
    u.id = GetLe64(frame, upc::kIrpId);
    u.transfer = frame[upc::kTransfer];
    u.endpoint = frame[upc::kEndpoint];
    const uint16_t device = GetLe16(frame, upc::kDevice);
    if (device > 0xFF) return std::nullopt;
    u.at = BusAddress{GetLe16(frame, upc::kBus), static_cast<uint8_t>(device)};
    const bool fromDevice = (frame[upc::kInfo] & upc::kFromDevice) != 0;
    const uint32_t status = GetLe32(frame, upc::kStatus);
    u.outcome = !fromDevice                ? Outcome::Submitted
                : status == 0              ? Outcome::Done
                : status == upc::kCanceled ? Outcome::TakenBack
                                           : Outcome::Failed;
    const uint32_t length = GetLe32(frame, upc::kDataLength);
    const std::span<const uint8_t> rest = frame.subspan(headerLength);
    u.cut = length > rest.size();
    u.data = rest.first(std::min<size_t>(length, rest.size()));
    if (u.transfer == capture::kTransferControl && headerLength >= upc::kControlSize) {
        const uint8_t stage = frame[upc::kStage];
        if (stage == upc::kStageSetup && !fromDevice) {
            if (u.data.size() < setup::kSize) return std::nullopt;
            Setup s{};
            std::copy_n(u.data.begin(), s.size(), s.begin());
            u.setup = s;
            u.data = u.data.subspan(setup::kSize);
        }
        u.controlData = stage == upc::kStageData && !fromDevice;
    }
    return u;
}

bool IsGetDeviceDescriptor(const Setup& s) {
    return s[setup::kRequestType] == capture::kRequestTypeStandardIn &&
           s[setup::kRequest] == capture::kGetDescriptor &&
           s[setup::kValue + 1] == capture::kDescriptorDevice;
}

// SET_REPORT of output report 0: a report written the way a pad without an OUT endpoint takes it.
bool IsSetOutputReport(const Setup& s) {
    return s[setup::kRequestType] == capture::kRequestTypeClassOut &&
           s[setup::kRequest] == capture::kSetReport && s[setup::kValue + 1] == capture::kReportTypeOutput &&
           s[setup::kValue] == 0;
}

// The family whose request `report` is, from its first bytes.
std::optional<DeviceFamily> FamilyOfRequest(const ReportBytes& report) {
    const uint8_t* payload = report.data() + 1;
    const uint16_t command =
        static_cast<uint16_t>(payload[flash_frame::kCommand] | payload[flash_frame::kCommand + 1] << 8);
    if (payload[flash_frame::kType] == kFlashFrameType &&
        (command == FLASH_CMD_WRITE || command == FLASH_CMD_WRITE_IMAGE || command == FLASH_CMD_ERASE ||
         command == FLASH_CMD_READ || command == FLASH_CMD_RUN || command == FLASH_CMD_CHIP_ID)) {
        return DeviceFamily::Flash;
    }
    const uint8_t length = payload[packet_report::kLength];
    const uint8_t* frame = payload + packet_report::kFrame;
    const uint8_t type = frame[packet_frame::kType];
    if (length >= kShortMessageFrameBytes && length < kPacketReportBytes &&
        frame[packet_frame::kHeaderByte] == 0 &&
        (type == MSG_FIRMWARE || type == MSG_VERIFICATION_ID || type == MSG_UPDATE_REQUEST ||
         type == MSG_RETRY)) {
        return DeviceFamily::Packet;
    }
    return std::nullopt;
}

struct Pending {
    enum Kind { In, Out, Control } kind = In;
    size_t report = 0;          // Out: the report it carried
    Setup setup{};              // Control
    bool awaitingData = false;  // Control: a SET_REPORT whose data come in a stage of their own
};

// One device on the capture's buses, from the frame it was first seen (or enumerated) at.
struct Track {
    BusAddress at;
    size_t firstFrame = 0;
    std::optional<std::pair<uint16_t, uint16_t>> ids;  // from its device descriptor
    bool other = false;                                // its ids are no gamepad's: nothing of it is kept
    size_t frames = 0;
    std::vector<RecordedReport> reports;
    std::vector<bool> dropped;            // reports whose transfer turned out to have failed
    std::vector<RecordedReport> early;    // reports read before the first one written
    bool wrote = false;                   // a report written to it was taken
    bool opened = false;                  // the host began to poll it before that
    std::map<uint64_t, Pending> pending;  // by transfer id
    size_t inPending = 0;                 // IN interrupt transfers submitted and not completed
    bool inTakenBack = true;              // the last IN transfer was taken back (or none was seen)
    size_t failed = 0, empty = 0, before = 0, unusable = 0;
};

class CaptureAssembly {
  public:
    CaptureAssembly(const CaptureRequest& request, TranscriptProblem& problem,
                    std::vector<CaptureNote>& notes)
        : m_request(request), m_problem(problem), m_notes(notes) {}

    // One frame (numbered from 1) at `timeUs`. false with the problem when the reading must stop.
    bool Add(const Urb& u, size_t number, uint64_t timeUs) {
        m_number = number;
        m_timeUs = timeUs;
        if (u.at.address == 0) return true;  // a device not yet given its address
        if (m_request.device && u.at != *m_request.device) {
            CountOther(u.at);
            return true;
        }
        Track* t = TrackAt(u.at);
        if (t == nullptr) {
            CountOther(u.at);
            return true;
        }
        if (t->other) {
            CountOther(u.at);
        } else {
            ++t->frames;
        }
        // Another device's requests are followed for its address's next enumeration only.
        if (u.transfer == capture::kTransferControl) return Control(*t, u);
        if (u.transfer == capture::kTransferInterrupt && !t->other) return Interrupt(*t, u);
        return true;
    }

    std::optional<std::vector<RecordedDevice>> Finish() {
        for (const std::unique_ptr<Track>& t : m_tracks) Settle(*t);
        std::vector<Track*> chosen;
        if (!Choose(chosen)) return std::nullopt;
        std::vector<RecordedDevice> devices;
        std::map<BusAddress, size_t> atAddress;  // pads already named at each address
        for (Track* t : chosen) {
            RecordedDevice d;
            const size_t n = ++atAddress[t->at];
            d.path = m_request.device ? m_request.devicePath : capture::BusAddressPath(t->at);
            if (n > 1) d.path.append(1, '-').append(std::to_string(n));
            const std::string shown = Outside(d.path);
            d.vendorId = t->ids->first;
            d.productId = t->ids->second;
            d.line = t->firstFrame;
            d.frames = true;
            // The reports of transfers that failed taken out in place: the reports are held once.
            size_t kept = 0;
            for (size_t i = 0; i < t->reports.size(); ++i) {
                if (!t->dropped[i]) t->reports[kept++] = t->reports[i];
            }
            t->reports.resize(kept);
            d.reports = std::move(t->reports);
            NoteSkipped(*t, shown);
            devices.push_back(std::move(d));
        }
        size_t otherFrames = m_otherFrames;
        std::set<BusAddress> others = m_others;
        for (const std::unique_ptr<Track>& t : m_tracks) {
            if (std::find(chosen.begin(), chosen.end(), t.get()) != chosen.end()) continue;
            otherFrames += t->frames;
            others.insert(t->at);
        }
        for (const Track* t : chosen) others.erase(t->at);
        if (otherFrames > 0) {
            Note(Msg::CaptureSkippedOther,
                 {std::to_string(otherFrames), std::to_string(std::max<size_t>(1, others.size()))});
        }
        return devices;
    }

  private:
    bool Fail(Msg what, std::vector<std::string> args = {}) {
        m_problem = TranscriptProblem{0, what, std::move(args), 0};
        return false;
    }
    void Note(Msg what, std::vector<std::string> args) {
        m_notes.push_back(CaptureNote{what, std::move(args)});
    }

    void CountOther(BusAddress at) {
        ++m_otherFrames;
        if (m_others.size() < kMaxTrackedDevices) m_others.insert(at);
    }

    Track* TrackAt(BusAddress at) {
        const auto it = m_current.find(at);
        if (it != m_current.end()) return m_tracks[it->second].get();
        return NewTrack(at);
    }

    Track* NewTrack(BusAddress at) {
        if (m_tracks.size() >= kMaxTrackedDevices) return nullptr;
        auto t = std::make_unique<Track>();
        t->at = at;
        t->firstFrame = m_number;
        m_current[at] = m_tracks.size();
        m_tracks.push_back(std::move(t));
        return m_tracks.back().get();
    }

    RecordedReport MakeReport(bool out, std::span<const uint8_t> payload) const {
        RecordedReport r;
        r.out = out;
        std::copy(payload.begin(), payload.end(), r.bytes.begin() + 1);  // behind report id 0
        r.timeUs = m_timeUs;
        r.line = m_number;
        return r;
    }

    // Whether the data of `u` are a whole report; else counted as what they are.
    static bool IsReport(Track& t, const Urb& u) {
        if (u.data.empty() && !u.cut) {
            ++t.empty;
            return false;
        }
        if (u.cut || u.data.size() > capture::kReportPayload) {
            ++t.unusable;
            return false;
        }
        return true;
    }

    bool Keep(Track& t, RecordedReport report, std::optional<uint64_t> id) {
        if (t.other) return true;
        if (m_kept >= kMaxCaptureReports)
            return Fail(Msg::CaptureTooManyReports, {std::to_string(kMaxCaptureReports)});
        ++m_kept;
        if (!report.out && !t.wrote) {
            t.early.push_back(report);
            return true;
        }
        if (report.out && !t.wrote) {
            t.wrote = true;
            CommitEarly(t);
        }
        t.reports.push_back(report);
        t.dropped.push_back(false);
        if (id) AddPending(t, *id, Pending{Pending::Out, t.reports.size() - 1, {}, false});
        return true;
    }

    // What was read before the first report written: kept when the host had begun to poll the
    // pad before it (the tool had it open), else sent to whoever had it open before.
    static void CommitEarly(Track& t) {
        if (t.opened) {
            for (const RecordedReport& r : t.early) {
                t.reports.push_back(r);
                t.dropped.push_back(false);
            }
        } else {
            t.before += t.early.size();
        }
        t.early.clear();
    }

    static void AddPending(Track& t, uint64_t id, const Pending& p) {
        if (t.pending.size() >= kMaxPendingTransfers && t.pending.find(id) == t.pending.end()) {
            const auto oldest = t.pending.begin();
            if (oldest->second.kind == Pending::In && t.inPending > 0) --t.inPending;
            t.pending.erase(oldest);
        }
        const auto [it, added] = t.pending.insert_or_assign(id, p);
        (void)it;
        (void)added;
    }

    // The pending transfer `id`, taken off the list; nothing when it was not seen.
    static std::optional<Pending> Complete(Track& t, uint64_t id) {
        const auto it = t.pending.find(id);
        if (it == t.pending.end()) return std::nullopt;
        Pending p = it->second;
        t.pending.erase(it);
        if (p.kind == Pending::In && t.inPending > 0) --t.inPending;
        return p;
    }

    void DropOut(Track& t, const Pending& p) {
        if (p.kind == Pending::Out && p.report < t.dropped.size() && !t.dropped[p.report]) {
            t.dropped[p.report] = true;
            ++t.failed;
        }
    }

    bool Enumerated(Track& t, uint16_t vendorId, uint16_t productId) {
        Track* track = &t;
        if (t.ids == std::make_pair(vendorId, productId)) return true;  // enumerated again
        if (t.ids || !t.reports.empty() || !t.early.empty()) {
            // Another device at the address (the one before left): a track of its own.
            track = NewTrack(t.at);
            if (track == nullptr) return true;
        }
        track->ids = std::make_pair(vendorId, productId);
        track->firstFrame = m_number;
        track->other = FindSupportedDevice(vendorId, productId) == nullptr;
        return true;
    }

    bool Control(Track& t, const Urb& u) {
        if (u.outcome == Outcome::Submitted) {
            if (u.setup) {
                Pending p{Pending::Control, 0, *u.setup, false};
                if (IsSetOutputReport(*u.setup)) {
                    if (u.data.empty() && !u.cut) {
                        p.awaitingData = true;  // USBPcap: in the data stage
                    } else if (IsReport(t, u)) {
                        if (!Keep(t, MakeReport(true, u.data), std::nullopt)) return false;
                        p.kind = Pending::Out;
                        p.report = t.reports.size() - 1;
                    }
                }
                AddPending(t, u.id, p);
                return true;
            }
            if (u.controlData) {
                const auto it = t.pending.find(u.id);
                if (it != t.pending.end() && it->second.awaitingData) {
                    it->second.awaitingData = false;
                    if (IsReport(t, u)) {
                        if (!Keep(t, MakeReport(true, u.data), std::nullopt)) return false;
                        it->second.kind = Pending::Out;
                        it->second.report = t.reports.size() - 1;
                    }
                }
            }
            return true;
        }
        const std::optional<Pending> p = Complete(t, u.id);
        if (!p) return true;
        if (p->kind == Pending::Out) {
            if (u.outcome != Outcome::Done) DropOut(t, *p);
            return true;
        }
        if (u.outcome == Outcome::Done && IsGetDeviceDescriptor(p->setup) &&
            u.data.size() >= capture::usb_device_descriptor::kProduct + 2) {
            return Enumerated(t, GetLe16(u.data, capture::usb_device_descriptor::kVendor),
                              GetLe16(u.data, capture::usb_device_descriptor::kProduct));
        }
        return true;
    }

    bool Interrupt(Track& t, const Urb& u) {
        const bool in = (u.endpoint & capture::kEndpointIn) != 0;
        if (u.outcome == Outcome::Submitted) {
            if (in) {
                // The host begins to poll the pad: it was opened (a poll that follows a report
                // is the next one, not an opening).
                if (t.inPending == 0 && t.inTakenBack && !t.wrote) {
                    t.before += t.early.size();
                    t.early.clear();
                    t.opened = true;
                }
                if (t.pending.find(u.id) == t.pending.end()) ++t.inPending;
                AddPending(t, u.id, Pending{Pending::In, 0, {}, false});
                return true;
            }
            if (!IsReport(t, u)) return true;
            return Keep(t, MakeReport(true, u.data), u.id);
        }
        const std::optional<Pending> p = Complete(t, u.id);
        if (!in) {
            if (p && u.outcome != Outcome::Done) DropOut(t, *p);
            return true;
        }
        t.inTakenBack = u.outcome == Outcome::TakenBack;
        if (u.outcome == Outcome::Failed) {
            ++t.failed;
            return true;
        }
        if (u.outcome != Outcome::Done || !IsReport(t, u)) return true;
        return Keep(t, MakeReport(false, u.data), std::nullopt);
    }

    // The end of the capture: reports read from a pad never written to.
    static void Settle(Track& t) {
        if (!t.wrote) CommitEarly(t);
    }

    bool HasReports(const Track& t) const {
        for (const bool d : t.dropped) {
            if (!d) return true;
        }
        return false;
    }

    bool Choose(std::vector<Track*>& chosen) {
        if (m_request.device) return ChooseRequested(chosen);
        std::vector<std::string> unnamed;
        for (const std::unique_ptr<Track>& t : m_tracks) {
            if (t->other) continue;
            if (!t->ids) {
                if (HasReports(*t) && unnamed.size() < kMaxListedCandidates) {
                    unnamed.push_back(
                        FormatString("%u:%u (%zu)", t->at.bus, t->at.address, t->reports.size()));
                }
                continue;
            }
            if (!HasReports(*t)) {
                Note(Msg::CaptureNoReports, {capture::BusAddressPath(t->at),
                                             FormatString("%04x:%04x", t->ids->first, t->ids->second)});
                continue;
            }
            if (chosen.size() >= kMaxTranscriptDevices) {
                return Fail(Msg::ReplayTooManyDevices, {std::to_string(kMaxTranscriptDevices)});
            }
            chosen.push_back(t.get());
        }
        if (!chosen.empty()) return true;
        if (unnamed.empty()) return Fail(Msg::CaptureNoGamepad);
        std::string list;
        for (const std::string& u : unnamed) list += (list.empty() ? "" : ", ") + u;
        return Fail(Msg::CaptureNoEnumeration, {list});
    }

    bool ChooseRequested(std::vector<Track*>& chosen) {
        const std::string where = FormatString("%u:%u", m_request.device->bus, m_request.device->address);
        Track* pick = nullptr;
        const Track* other = nullptr;
        for (const std::unique_ptr<Track>& t : m_tracks) {
            if (t->other) {
                if (other == nullptr) other = t.get();
                continue;
            }
            if (!HasReports(*t)) continue;
            if (pick == nullptr || (!pick->ids && t->ids)) pick = t.get();
        }
        if (pick == nullptr) {
            if (other != nullptr) {
                return Fail(Msg::CaptureOtherAt,
                            {where, FormatString("%04x:%04x", other->ids->first, other->ids->second)});
            }
            return Fail(Msg::CaptureNothingAt, {where});
        }
        if (!pick->ids) {
            const RecordedReport* first = nullptr;
            for (size_t i = 0; i < pick->reports.size() && first == nullptr; ++i) {
                if (pick->reports[i].out && !pick->dropped[i]) first = &pick->reports[i];
            }
            const std::optional<DeviceFamily> family =
                first != nullptr ? FamilyOfRequest(first->bytes) : std::nullopt;
            if (!family) {
                return Fail(Msg::CaptureUnknownFamily,
                            {where, first != nullptr ? std::to_string(first->line) : "-"});
            }
            for (const SupportedDevice& s : kSupportedDevices) {
                if (s.family == *family && s.vendorId == kBrivonVendor)
                    pick->ids = std::make_pair(s.vendorId, s.productId);
            }
            Note(Msg::CaptureIdsInferred, {where, std::to_string(first->line), FamilyName(*family),
                                           FormatString("%04x:%04x", pick->ids->first, pick->ids->second)});
        }
        chosen.push_back(pick);
        return true;
    }

    void NoteSkipped(const Track& t, const std::string& path) {
        if (t.failed > 0) Note(Msg::CaptureSkippedFailed, {std::to_string(t.failed), path});
        if (t.empty > 0) Note(Msg::CaptureSkippedEmpty, {std::to_string(t.empty), path});
        if (t.unusable > 0) Note(Msg::CaptureSkippedUnusable, {std::to_string(t.unusable), path});
        if (t.before > 0) Note(Msg::CaptureSkippedEarly, {std::to_string(t.before), path});
    }

    const CaptureRequest& m_request;
    TranscriptProblem& m_problem;
    std::vector<CaptureNote>& m_notes;
    std::vector<std::unique_ptr<Track>> m_tracks;  // in the order they were first seen
    std::map<BusAddress, size_t> m_current;        // the track at each address now
    size_t m_otherFrames = 0;
    std::set<BusAddress> m_others;
    size_t m_kept = 0;
    size_t m_number = 0;
    uint64_t m_timeUs = 0;
};

struct PcapCloser {
    void operator()(pcap_t* p) const { pcap_close(p); }
};

}  // namespace

bool CanReadCaptures() {
    return true;
}

std::optional<std::vector<RecordedDevice>> ReadCapture(std::FILE* file, const CaptureRequest& request,
                                                       TranscriptProblem& problem,
                                                       std::vector<CaptureNote>& notes) {
    char error[PCAP_ERRBUF_SIZE] = {};
    std::unique_ptr<pcap_t, PcapCloser> pcap(
        pcap_fopen_offline_with_tstamp_precision(file, PCAP_TSTAMP_PRECISION_MICRO, error));
    if (pcap == nullptr) {
        std::fclose(file);
        problem = TranscriptProblem{0, Msg::CaptureUnreadable, {Outside(error)}, 0};
        return std::nullopt;
    }
    const int link = pcap_datalink(pcap.get());
    size_t headerSize = 0;
    if (link == capture::kLinkUsbLinuxMmapped) headerSize = mon::kSize;
    if (link == capture::kLinkUsbLinux) headerSize = mon::kShortSize;
    if (headerSize == 0 && link != capture::kLinkUsbPcap) {
        const char* name = pcap_datalink_val_to_name(link);
        problem = TranscriptProblem{
            0, Msg::CaptureLinkType, {std::to_string(link), name != nullptr ? name : "?"}, 0};
        return std::nullopt;
    }
    CaptureAssembly assembly(request, problem, notes);
    std::optional<uint64_t> firstUs;
    uint64_t bytes = 0;
    for (size_t number = 1;; ++number) {
        pcap_pkthdr* header = nullptr;
        const u_char* data = nullptr;
        const int got = pcap_next_ex(pcap.get(), &header, &data);
        if (got == PCAP_ERROR_BREAK) break;
        if (got != 1) {
            // Cut short (a capture that was still being written) or broken further on: what came
            // before is used.
            notes.push_back(CaptureNote{Msg::CaptureCutShort,
                                        {std::to_string(number), Outside(pcap_geterr(pcap.get()))}});
            break;
        }
        bytes += header->caplen + 16;  // a record and its header, at the least
        if (bytes > kMaxCaptureFileSize) {
            problem = TranscriptProblem{
                0, Msg::CaptureTooLarge, {std::to_string(bytes), std::to_string(kMaxCaptureFileSize)}, 0};
            return std::nullopt;
        }
        const uint64_t us =
            static_cast<uint64_t>(header->ts.tv_sec) * 1'000'000 + static_cast<uint64_t>(header->ts.tv_usec);
        if (!firstUs) firstUs = us;
        const std::span<const uint8_t> frame(data, header->caplen);
        const std::optional<Urb> urb = headerSize != 0 ? ParseUsbmon(frame, headerSize) : ParseUsbPcap(frame);
        if (!urb) continue;  // too short to be a transfer's
        if (!assembly.Add(*urb, number, us > *firstUs ? us - *firstUs : 0)) return std::nullopt;
    }
    return assembly.Finish();
}

std::optional<std::vector<RecordedDevice>> ReadCaptureFile(const std::string& path,
                                                           const CaptureRequest& request,
                                                           TranscriptProblem& problem,
                                                           std::vector<CaptureNote>& notes) {
    // Looked at before it is opened, and opened without waiting: a FIFO is not waited on.
    if (const std::optional<Msg> kind = KindMessage(KindOfPath(path))) {
        problem = TranscriptProblem{0, *kind, {}, 0};
        return std::nullopt;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        problem = TranscriptProblem{0, Msg::ReplayUnreadable, {}, errno != 0 ? errno : EIO};
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        problem = TranscriptProblem{0, Msg::IsNotAFile, {}, 0};
        return std::nullopt;
    }
    if (static_cast<uint64_t>(st.st_size) > kMaxCaptureFileSize) {
        ::close(fd);
        problem = TranscriptProblem{
            0, Msg::CaptureTooLarge, {std::to_string(st.st_size), std::to_string(kMaxCaptureFileSize)}, 0};
        return std::nullopt;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr) {
        problem = TranscriptProblem{0, Msg::ReplayUnreadable, {}, errno != 0 ? errno : EIO};
        ::close(fd);
        return std::nullopt;
    }
    return ReadCapture(file, request, problem, notes);
}

}  // namespace brivon::cli
