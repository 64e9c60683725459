// An update observer for tests and tools that drive the update engine without a dialog: it
// chooses the file it was given (or none), answers the confirmation as told, and records
// everything the engine reported, in order.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "update/UpdateObserver.h"

namespace brivon::test {

class RecordingObserver final : public IUpdateObserver {
  public:
    RecordingObserver() = default;
    explicit RecordingObserver(std::string file) : m_file(std::move(file)) {}

    // The file the next updates choose; nothing = the choice is cancelled.
    void ChooseFile(std::optional<std::string> file) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_file = std::move(file);
    }
    // Whether the confirmation is answered OK (it is unless told otherwise).
    void Confirm(bool confirm) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_confirm = confirm;
    }

    void OnVersionRead(uint32_t word) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        versions.push_back(word);
    }
    std::optional<std::string> ChooseFirmwareFile() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_file;
    }
    bool ConfirmUpdate(const UpdateConfirmation& c) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        confirmations.push_back(c);
        return m_confirm;
    }
    void OnProgress(uint32_t done, uint32_t total) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        progress.emplace_back(done, total);
    }
    void OnMessage(TextOffset message) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        messages.push_back(message);
    }
    void OnUpdateEnded(const UpdateOutcome& outcome, std::optional<bool> deviceFound) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        ended.push_back(outcome);
        foundAtEnd = deviceFound;
    }

    // What was reported. Read them once the engine's worker has ended.
    std::vector<uint32_t> versions;
    std::vector<UpdateConfirmation> confirmations;
    std::vector<std::pair<uint32_t, uint32_t>> progress;
    std::vector<TextOffset> messages;
    std::vector<UpdateOutcome> ended;
    std::optional<bool> foundAtEnd;

  private:
    std::mutex m_mutex;
    std::optional<std::string> m_file;
    bool m_confirm = true;
};

}  // namespace brivon::test
