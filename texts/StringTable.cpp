// The string table: two blocks of 18 texts, Chinese (ids 129-146) and English
// (ids 238-255). The blocks differ on purpose in places (title version, first
// instruction step, offsets 13, 16 and 17); keep every byte as it stands.
#include <cstddef>

#include "texts/Texts.h"

namespace brivon {
namespace {

// Turns a resource id into its UTF-8 text, and a UI language with an offset into the same.
// LoadLocalizedText gets the id from TextResourceId, then asks the caller's IStringResources, or
// FindStringResource when none is given. The table is constant, so lookups share no changing state
// and need no set-up.
struct StringResource {
    uint32_t id;
    const char* text;
};

// UTF-8; \r\n pairs and the runs of spaces belong to the texts.
constexpr StringResource kStringTable[] = {
    {129, "搜索"},
    {130, "更新"},
    {131, "正在更新固件,是否立即停止？"},
    {132, "文件类型中显示的内容"},
    {133, "升级成功。"},
    {134, "升级新固件"},
    {135, "Brivon Update v2.40"},
    {136, "固件更新失败"},
    {137, "正在搜索蓝牙设备"},
    {138, "警告"},
    {139, "打开蓝牙设备错误"},
    {140, "固件更新失败,请将手柄工作在 BOOT 模式"},
    {141, "USB 升级"},
    {142, "请升级到最新版本"},
    {143,
     "按住 L+R+START 开机，电源指示灯闪烁。\r\n\r\n2. 插入 USB 线。\r\n\r\n3. 点击 USB "
     "升级按钮，选择升级文件升级。"},
    {144, "当前版本为"},
    {145,
     "* If anything wrong. Hold START 8 seconds can reset controller. You can try to update firmware again"},
    {146, "固件不匹配！"},
    {238, "Search"},
    {239, "Update"},
    {240, "The new firmware is updating,and it is turned off"},
    {241, "File type"},
    {242, "Firmware upgraded!"},
    {243, "New firmware"},
    {244, "Brivon Update v2.30"},
    {245, "Firmware update failure"},
    {246, "Searching for Bluetooth devices"},
    {247, "warning"},
    {248, "Open bluetooth error"},
    {249, "Firmware update failure, please handle work in BOOT mode"},
    {250, "USB Update"},
    {251,
     "1. Press and hold L+R+START to power on               controller, LED on the top will blink in "
     "red.\r\n\r\n2. Connect to PC via USB cable.\r\n\r\n3. Click \"USB Update\" button and select firmware  "
     "   file."},
    {252,
     "1. Press and hold L+R+START to power on               controller, LED on the top will blink in "
     "red.\r\n\r\n2. Connect to PC via USB cable.\r\n\r\n3. Click \"USB Update\" button and select firmware  "
     "   file."},
    {253, "and current is"},
    {254,
     "* If anything wrong. Hold START 8 seconds can reset controller. You can try to update firmware again"},
    {255, "The Firmware not recognized!"},
};

}  // namespace

// Compares ids instead of indexing, so the gap between 146 and 238 needs no filler entries: 200
// runs through the whole table and gives nullptr. The result points to a string literal, which
// lives as long as the program and must not be freed.
const char* FindStringResource(uint32_t id) {
    for (const StringResource& entry : kStringTable) {
        if (entry.id == id) {
            return entry.text;
        }
    }
    return nullptr;
}

// For example, offset 6 gives id 129 + 6 = 135 in the Chinese block and 238 + 6 = 244 in the
// English one.
std::string LoadLocalizedText(uint16_t languageId, int offset, IStringResources* strings) {
    const uint32_t id = TextResourceId(languageId, offset);
    // A given source has the last word: when it returns an empty text, the compiled-in table is
    // not tried.
    if (strings != nullptr) {
        return strings->Load(id);
    }
    const char* text = FindStringResource(id);
    // A std::string must not be built from a null pointer, so an unknown id, such as 147 from
    // Chinese offset 18, becomes an empty string here.
    return text != nullptr ? std::string(text) : std::string();
}

}  // namespace brivon
