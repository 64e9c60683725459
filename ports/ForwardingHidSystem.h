// A HID system that passes every call through to another one: the base of the decorators that
// look at some calls (the command-line tool's transcript, replay and wait watch, the benchmark's
// read meter) and leave the rest as they are.
#pragma once

#include "ports/HidSystem.h"

namespace brivon {

class ForwardingHidSystem : public IHidSystem {
  public:
    explicit ForwardingHidSystem(IHidSystem& inner) : m_inner(inner) {}

    std::vector<std::string> ListInterfaces() override { return m_inner.ListInterfaces(); }
    HidHandle Open(const std::string& path, HidAccess access, std::string* error) override {
        return m_inner.Open(path, access, error);
    }
    void Close(HidHandle handle) override { m_inner.Close(handle); }
    bool GetAttributes(HidHandle handle, uint16_t& vendorId, uint16_t& productId) override {
        return m_inner.GetAttributes(handle, vendorId, productId);
    }
    bool GetListedAttributes(const std::string& path, uint16_t& vendorId, uint16_t& productId) override {
        return m_inner.GetListedAttributes(path, vendorId, productId);
    }
    ReadResult ReadReport(HidHandle handle, uint8_t* report, uint32_t timeoutMs) override {
        return m_inner.ReadReport(handle, report, timeoutMs);
    }
    bool WriteReport(HidHandle handle, const uint8_t* report) override {
        return m_inner.WriteReport(handle, report);
    }
    bool LockDevice(const std::string& path, std::string* holder) override {
        return m_inner.LockDevice(path, holder);
    }
    void UnlockDevice(const std::string& path) override { m_inner.UnlockDevice(path); }
    bool RegisterNotification(IDeviceChangeSink* sink) override { return m_inner.RegisterNotification(sink); }
    void UnregisterNotification() override { m_inner.UnregisterNotification(); }

  protected:
    IHidSystem& Inner() { return m_inner; }

  private:
    IHidSystem& m_inner;
};

}  // namespace brivon
