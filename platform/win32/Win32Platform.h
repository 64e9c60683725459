// The small Win32 services the tool needs besides the dialog and the HID system.
#pragma once

#include <cstdint>
#include <string>

#include "common/Trace.h"
#include "ports/UiLanguage.h"

namespace brivon::win32 {

// The user's UI language as Windows reports it; asked at every call.
class CWin32UiLanguage final : public IUiLanguage {
  public:
    uint16_t GetUserDefaultUILanguage() override;
};

// Trace lines to the debugger output, as wide text.
class COutputDebugTraceSink final : public ITraceSink {
  public:
    void Write(const std::string& text) override;
};

}  // namespace brivon::win32
