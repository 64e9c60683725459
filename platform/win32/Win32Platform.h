// The small Win32 services the tool needs besides the dialog and the HID system.
#pragma once

#include <cstdint>
#include <string>

#include "common/Trace.h"
#include "ports/UiLanguage.h"
#include "texts/Texts.h"

struct HINSTANCE__;

namespace brivon::win32 {

// The user's UI language as Windows reports it; asked at every call.
class CWin32UiLanguage final : public IUiLanguage {
  public:
    uint16_t GetUserDefaultUILanguage() override;
};

// The texts of a module's string table, looked up by id as the resource loader finds them
// (whatever resource language the table is stored under), so an edited resource takes effect.
class CWin32StringResources final : public IStringResources {
  public:
    // `module`: the exe, or any module (a data file) that carries the table.
    explicit CWin32StringResources(HINSTANCE__* module) : m_module(module) {}
    std::string Load(uint32_t id) override;

  private:
    HINSTANCE__* m_module;
};

// Trace lines to the debugger output, as wide text.
class COutputDebugTraceSink final : public ITraceSink {
  public:
    void Write(const std::string& text) override;
};

}  // namespace brivon::win32
