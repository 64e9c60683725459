// The desktop tool's choice of HID system: demo mode with BRIVON_SIMULATE puts the described
// simulated gamepad on the system clock; a description it cannot read is refused with a reason.
#include <QtTest>
#include <cstdlib>

#include "hid/Hid.h"
#include "platform/qt/HidSystemFactory.h"

using namespace brivon;

class HidSystemFactoryTest : public QObject {
    Q_OBJECT
  private slots:
    // The variable is set only around the factory call and removed before the first check. A
    // failing QVERIFY2 returns from the function at once and would otherwise leave it set for the
    // next case.
    void demoModeRunsTheDescribedPad() {
        ::setenv("BRIVON_SIMULATE", "packet,family=0x0105,variant=1,version=137", 1);
        std::string error;
        std::unique_ptr<IHidSystem> hid = qtui::MakeHidSystem(SystemClock(), error);
        ::unsetenv("BRIVON_SIMULATE");
        QVERIFY2(hid != nullptr, error.c_str());
        const std::vector<std::string> paths = hid->ListInterfaces();
        QCOMPARE(paths.size(), size_t{1});
        const HidHandle handle = hid->Open(paths[0], HidAccess::Probe, nullptr);
        QVERIFY(handle != kNoHandle);
        uint16_t vendorId = 0;
        uint16_t productId = 0;
        // A result of 1 means the ids were written through the references. They start at 0, so
        // values left untouched would fail below.
        QCOMPARE(hid->GetAttributes(handle, vendorId, productId), 1);
        QCOMPARE(vendorId, uint16_t{0x3A7E});
        QCOMPARE(productId, uint16_t{0x5750});
        hid->Close(handle);
    }

    // family is accepted for the packet pad above but not for a flash pad. The reason has to name
    // both the variable and the offending setting.
    void refusedDescriptionIsNamed() {
        ::setenv("BRIVON_SIMULATE", "flash,chip=0x3009,family=1", 1);
        std::string error;
        std::unique_ptr<IHidSystem> hid = qtui::MakeHidSystem(SystemClock(), error);
        ::unsetenv("BRIVON_SIMULATE");
        QVERIFY(hid == nullptr);
        QVERIFY2(error.find("BRIVON_SIMULATE") != std::string::npos, error.c_str());
        QVERIFY2(error.find("'family' is not a setting of a flash gamepad") != std::string::npos,
                 error.c_str());
    }
};

// No widget or font is used, so a core application without a display is enough.
QTEST_GUILESS_MAIN(HidSystemFactoryTest)
#include "hid_system_factory_test.moc"
