// brivon-dialog-measure: the desktop dialog carrying out one whole update against a simulated
// gamepad on the real clock, with nobody at the keyboard: the file dialog is answered with a
// generated firmware file, every message box with OK, and the program ends with the update.
// scripts/resource-figures.sh runs it under /usr/bin/time to learn the dialog's peak memory for a
// 1 MiB update. It builds the same window and controller brivon-update builds.
//
// usage: brivon-dialog-measure [--family flash|packet] [--size-kib N] [--latency-us N]
#include <unistd.h>

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/UpdateDlg.h"
#include "platform/qt/QtDialogWindow.h"
#include "ports/UiLanguage.h"
#include "sim/SimFlashDevice.h"
#include "sim/SimHidSystem.h"
#include "sim/SimPacketDevice.h"
#include "tools/fwgen/FirmwareWriter.h"

using namespace brivon;

int main(int argc, char** argv) {
    std::string family = "flash";
    uint64_t sizeKib = 1024;
    uint64_t latencyUs = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--family") {
            family = argv[i + 1];
        } else if (arg == "--size-kib") {
            sizeKib = std::strtoull(argv[i + 1], nullptr, 10);
        } else if (arg == "--latency-us") {
            latencyUs = std::strtoull(argv[i + 1], nullptr, 10);
        } else {
            std::fprintf(
                stderr,
                "usage: brivon-dialog-measure [--family flash|packet] [--size-kib N] [--latency-us N]\n");
            return 2;
        }
    }
    if ((family != "flash" && family != "packet") || sizeKib == 0 || sizeKib > 16 * 1024) {
        std::fprintf(stderr, "brivon-dialog-measure: family flash or packet, 1 to 16384 KiB\n");
        return 2;
    }

    QApplication app(argc, argv);
    sim::SimHidSystem hid(SystemClock());
    hid.RecordTranscript(false);  // the dialog's memory is measured, not the simulation's records
    const uint32_t bytes = static_cast<uint32_t>(sizeKib * 1024u);
    uint32_t start = 0x08004000;
    if (family == "flash") {
        auto device = std::make_shared<sim::SimFlashDevice>(0x3009, 300);
        start = device->Map().flashBase;
        hid.AddDevice("sim:/dev/hidraw0", 0x3A7E, 0x3208, device);
    } else {
        hid.AddDevice(
            "sim:/dev/hidraw0", 0x3A7E, 0x5750,
            std::make_shared<sim::SimPacketDevice>(sim::SimPacketDevice::TypeWord(0x0001, 0, 1), 300));
    }
    sim::SimFaults faults;
    faults.latencyUs = latencyUs;
    hid.SetFaults("sim:/dev/hidraw0", faults);

    const std::string file = (std::filesystem::temp_directory_path() /
                              ("brivon-dialog-measure-" + std::to_string(::getpid()) + ".dat"))
                                 .string();
    if (!fwgen::WriteBytes(file, fwgen::BuildFirmwareFile({fwgen::MakeSection(
                                     310, 0, start, 0x3009, fwgen::PatternImage(bytes, 3))}))) {
        std::fprintf(stderr, "brivon-dialog-measure: cannot write %s\n", file.c_str());
        return 1;
    }

    FixedUiLanguage language(kLangEnglishUs);
    qtui::QtDialogWindow window;
    int result = 1;
    {
        CUpdateDlg dlg(PlatformPorts{window, hid, SystemClock(), language});
        window.Attach(dlg);
        dlg.OnInitDialog();

        // The user: answers the file dialog and every message box, from within their own loops.
        QPointer<QWidget> answered;
        QTimer user;
        user.setInterval(10);
        QObject::connect(&user, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr || !modal->isVisible() || modal == answered.data()) return;
            answered = modal;
            if (auto* files = qobject_cast<QFileDialog*>(modal)) {
                files->selectFile(QString::fromStdString(file));
                QMetaObject::invokeMethod(files, "accept");
            } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                box->button(QMessageBox::Ok)->click();
            }
        });
        user.start();

        std::chrono::steady_clock::time_point clicked;
        QTimer watch;
        watch.setInterval(10);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (dlg.IsUpdateRunning()) return;
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - clicked).count();
            const bool upgraded =
                dlg.Engine().LastOutcome() && dlg.Engine().LastOutcome()->kind == OutcomeKind::Upgraded;
            std::printf("dialog update: %s %llu KiB, latency %llu us: %s in %.3f s\n", family.c_str(),
                        static_cast<unsigned long long>(sizeKib), static_cast<unsigned long long>(latencyUs),
                        upgraded ? "upgraded" : "NOT upgraded", seconds);
            result = upgraded ? 0 : 1;
            watch.stop();
            window.done(0);
        });
        QTimer::singleShot(0, &window, [&] {
            clicked = std::chrono::steady_clock::now();
            dlg.OnBnClickedUsbUpdate();
            watch.start();
        });
        window.exec();
        dlg.WaitForWorker();
        window.SetClickHandler(nullptr);
        window.SetDeviceChangeHandler(nullptr);
        window.SetCloseHandler(nullptr);
    }
    std::filesystem::remove(file);
    return result;
}
