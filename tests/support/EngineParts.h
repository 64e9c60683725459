// The parts of an update engine, for the tests that drive a protocol or the channel directly: the
// front ends talk to the engine alone.
#pragma once

#include "flash/FlashBootloader.h"
#include "flash/FlashFamily.h"
#include "hid/Hid.h"
#include "packet/PacketBootloader.h"
#include "packet/PacketFamily.h"
#include "update/UpdateEngine.h"

namespace brivon {

struct EngineParts {
    static CHid& Channel(CUpdateEngine& engine) { return engine.m_hid; }
    static FirmwareTransfer& Transfer(CUpdateEngine& engine) { return engine.m_transfer; }
    // The engine's bootloaders of the product's two families (its table has them).
    static CFlashBootloader& Flash(CUpdateEngine& engine) {
        return static_cast<CFlashBootloader&>(engine.BootloaderOf(FlashFamily()));
    }
    static CPacketBootloader& Packet(CUpdateEngine& engine) {
        return static_cast<CPacketBootloader&>(engine.BootloaderOf(PacketFamily()));
    }
    // The channel without a way to write (its handle taken back by the system), or without its
    // handle at all.
    static void DropWriteHandle(CHid& channel) {
        if (channel.m_hWrite != channel.m_hRead) channel.m_system.Close(channel.m_hWrite);
        channel.m_hWrite = kNoHandle;
    }
    static void DropHandles(CHid& channel) { channel.CloseHandles(); }
};

}  // namespace brivon
