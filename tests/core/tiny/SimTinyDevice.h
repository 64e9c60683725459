// The simulated tiny pad, written from the tiny protocol's description (TinyProtocol.h): its memory
// takes each write, its version word each finish; it may be told to refuse the n-th write.
#pragma once

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "common/Bytes.h"
#include "core/tiny/TinyProtocol.h"
#include "sim/SimHidSystem.h"

namespace brivon::tiny {

// Each known request gets one answer, which starts zeroed with the request's command marked as
// answered; the command's case then adds a version or a refusal, or changes the pad's state.
class SimTinyDevice final : public sim::ISimDeviceModel {
  public:
    explicit SimTinyDevice(uint32_t version) : m_version(version) {}

    // Counts from 1 over the pad's whole life, refused writes included. With n = 2 the second
    // write is refused and the third stored; the initial 0 refuses none.
    void RefuseWrite(int n) { m_refuseWrite = n; }

    void OnOutputReport(const sim::Report& report, std::vector<sim::Report>& answers) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Byte 0 of a report lies before the protocol's fields, hence the 1 added to each answer
        // offset too.
        const uint8_t* request = report.data() + 1;
        sim::Report answer{};
        answer[1 + tiny_answer::kCommand] =
            static_cast<uint8_t>(request[tiny_request::kCommand] | kTinyAnswered);
        // An address for a write, the new version for a finish.
        const uint32_t word = GetLe32(std::span<const uint8_t>(request, 64), tiny_request::kWord);
        switch (request[tiny_request::kCommand]) {
            case TINY_VERSION:
                PutLe32(std::span<uint8_t>(answer.data() + 1, 64), tiny_answer::kVersion, m_version);
                break;
            case TINY_WRITE:
                if (++m_writes == m_refuseWrite) {
                    // The refusal is still answered, but memory stays as it was.
                    answer[1 + tiny_answer::kStatus] = 1;
                    break;
                }
                for (uint8_t i = 0; i < request[tiny_request::kLength]; ++i) {
                    m_memory[word + i] = request[tiny_request::kData + i];
                }
                break;
            case TINY_FINISH:
                // The old version is reported until a finish arrives, however much was written.
                m_version = word;
                break;
            default:
                return;  // not a request of this protocol: no answer
        }
        answers.push_back(answer);
    }

    // Addresses never written read as 0xFF: after two bytes written at 0x100, Memory(0xFF, 4)
    // gives 0xFF, both bytes, 0xFF.
    std::vector<uint8_t> Memory(uint32_t address, uint32_t length) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<uint8_t> bytes;
        for (uint32_t i = 0; i < length; ++i) {
            const auto it = m_memory.find(address + i);
            bytes.push_back(it == m_memory.end() ? 0xFF : it->second);
        }
        return bytes;
    }
    // Counts distinct addresses, so the same 32 bytes sent twice count as 32.
    size_t BytesWritten() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_memory.size();
    }
    uint32_t Version() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_version;
    }

  private:
    // Mutable so that the const readers can lock it.
    mutable std::mutex m_mutex;
    uint32_t m_version;
    std::map<uint32_t, uint8_t> m_memory;
    int m_writes = 0;
    int m_refuseWrite = 0;
};

}  // namespace brivon::tiny
