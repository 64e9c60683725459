// brivon-fwgen: writes firmware files (*.dat) from header values and images, well-formed
// or deliberately malformed, for tests, demos and benchmarks.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "flash/FlashProtocol.h"
#include "tools/fwgen/FirmwareWriter.h"

namespace {

using brivon::fwgen::SectionPlan;

// Builds a firmware file in memory from command line options and writes it in one go. The
// arguments are first gathered into one SectionOptions per section, and only then are defaults
// that depend on other options filled in, so the order of options within a section does not
// matter. The finished plans are serialized end to end, then lengthened or shortened as a whole
// and written. Header values are never forced to agree with the images, which is how malformed
// files are made. The exit code is 0 on success, 1 when a file cannot be read or written, and 2
// for a usage error.
const char* const kUsage =
    "Usage: brivon-fwgen -o FILE [FILE OPTIONS] [SECTION OPTIONS] [--section SECTION OPTIONS]...\n"
    "\n"
    "Writes a firmware file: sections laid end to end, each a 28-byte header (version,\n"
    "beta, start address, image size, chip id, 12 reserved zero bytes, all little-endian)\n"
    "followed by its image. Without section options the file has one section with the\n"
    "defaults below.\n"
    "\n"
    "Section options (apply to the current section; --section begins the next one):\n"
    "  --version V       firmware version: x 100 as an integer (137) or as a figure (1.37)\n"
    "                    [default 100]\n"
    "  --beta N          beta number, 0 for a release [0]\n"
    "  --start ADDR      device start address [where --chip keeps its firmware: 0x08003400\n"
    "                    for 0x3009, 0x01018000 for a group chip, else 0x08014000]\n"
    "  --chip ID         chip id the image is meant for [0]\n"
    "  --image PATH      the image is the content of PATH\n"
    "  --pattern N       the image is a generated pattern of N bytes [256 when no image is given]\n"
    "  --seed S          seed of the generated pattern [the section's number, from 1]\n"
    "  --image-size N    write N as the header's image size whatever the image's length\n"
    "                    (a size that lies: too small, too large, 0, or near 4 GiB)\n"
    "\n"
    "File options (apply to the whole file, after the sections are laid out):\n"
    "  -o, --output PATH the file to write (required)\n"
    "  --empty           write an empty file (no sections at all)\n"
    "  --append N        add N pattern bytes after the last section\n"
    "  --drop N          drop the last N bytes (an image or header cut short)\n"
    "  --cut N           keep only the first N bytes\n"
    "  -q, --quiet       do not print the layout\n"
    "  -h, --help        show this help\n"
    "\n"
    "Numbers are decimal or hexadecimal with 0x. The layout of the written file (offset and\n"
    "header values of each section, and the file length) is printed on standard output.\n"
    "\n"
    "Examples:\n"
    "  brivon-fwgen -o fw137.dat --version 1.37 --pattern 4096\n"
    "  brivon-fwgen -o beta.dat --version 137 --beta 2 --start 0x08014000 --image app.bin\n"
    "  brivon-fwgen -o two.dat --chip 0x3009 --pattern 100 --section --chip 0x5111 --pattern 64\n"
    "                          (each section starts where its chip keeps its firmware)\n"
    "  brivon-fwgen -o short.dat --pattern 100 --drop 10          (image runs past the end)\n"
    "  brivon-fwgen -o lie.dat --pattern 16 --image-size 0xFFFFFFF0\n"
    "  brivon-fwgen -o cut.dat --pattern 16 --cut 20              (header cut short)\n";

// Returns the exit code, so that main can report and leave in one statement.
int UsageError(const std::string& message) {
    std::fprintf(stderr, "brivon-fwgen: %s\nTry 'brivon-fwgen --help'.\n", message.c_str());
    return 2;
}

// Accepts a number only if the whole text is used up and the value is at most max; "12k" fails
// because end stops at the k.
std::optional<uint64_t> ParseNumber(const std::string& text, uint64_t max) {
    // strtoull accepts a minus sign and wraps the value around, so "-1" would come back as a huge
    // number without this test.
    if (text.empty() || text[0] == '-' || text[0] == '+') return std::nullopt;
    // strtoull sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure.
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || end == text.c_str() || *end != '\0' || value > max) return std::nullopt;
    return static_cast<uint64_t>(value);
}

// "137" or "1.37": the version times 100.
std::optional<uint16_t> ParseVersion(const std::string& text) {
    // Without a point the number is already times 100: "137" and "1.37" both give 137, while "1"
    // means 0.01 and "1.0" gives 100.
    if (text.find('.') == std::string::npos) {
        const auto n = ParseNumber(text, 0xFFFF);
        if (!n) return std::nullopt;
        return static_cast<uint16_t>(*n);
    }
    char* end = nullptr;
    const double figure = std::strtod(text.c_str(), &end);
    // The negated comparison turns away NaN as well as negative figures. The upper limit is tested
    // before rounding, so the cast to 16 bits cannot wrap.
    if (end == text.c_str() || *end != '\0' || !(figure >= 0.0) || figure * 100.0 > 65535.0)
        return std::nullopt;
    // Rounding matters because most decimal fractions are inexact in binary: 0.29 * 100.0 comes
    // out just below 29, and plain truncation would store 28.
    return static_cast<uint16_t>(std::lround(figure * 100.0));
}

// Appends to out without clearing it, so the caller passes an empty vector. After a failed read,
// out may hold part of the file.
bool ReadFile(const std::string& path, std::vector<uint8_t>& out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    uint8_t buffer[65536];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.insert(out.end(), buffer, buffer + got);
    // fread returns 0 at the end of the file and on an error alike; ferror tells them apart and
    // has to be asked before the file is closed.
    const bool ok = std::ferror(f) == 0;
    std::fclose(f);
    return ok;
}

// What the command line said about one section. The optionals keep "not given" apart from every
// real value: --image-size 0 is a valid request, while no --image-size means the image's own
// length.
struct SectionOptions {
    SectionPlan plan;
    bool startGiven = false;  // else the start is where the section's chip keeps its firmware
    std::optional<std::string> imagePath;
    std::optional<uint64_t> patternSize;
    std::optional<uint32_t> seed;
    std::optional<uint32_t> imageSize;
};

SectionOptions NewSection() {
    SectionOptions s;
    s.plan.header.version = 100;
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    // Starts with one section so that options before any --section have a target. A leading
    // --section therefore begins the second section and leaves the first with its defaults.
    std::vector<SectionOptions> sections{NewSection()};
    std::string output;
    bool empty = false;
    bool quiet = false;
    uint64_t append = 0;
    uint64_t drop = 0;
    // Optional because 0 is a real request here, to keep nothing; for append and drop, 0 simply
    // changes nothing.
    std::optional<uint64_t> cut;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument and moves i past it, so the loop does not read it as an option.
        // It is taken whatever it looks like: "-o -q" names the output file "-q".
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        // Leaves into untouched on failure; a missing value and a bad one both return false, so
        // each option has one message for both.
        auto number = [&](uint64_t max, uint64_t& into) -> bool {
            const auto v = value();
            if (!v) return false;
            const auto n = ParseNumber(*v, max);
            if (!n) return false;
            into = *n;
            return true;
        };
        // Fetched anew for each argument, because push_back may move the sections and leave an
        // older reference dangling.
        SectionOptions& cur = sections.back();
        uint64_t n = 0;
        // Help ends the run at once, so anything after it is not even checked.
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "-o" || arg == "--output") {
            const auto v = value();
            if (!v) return UsageError(arg + " needs a path");
            output = *v;
        } else if (arg == "-q" || arg == "--quiet") {
            quiet = true;
        } else if (arg == "--empty") {
            empty = true;
        } else if (arg == "--section") {
            sections.push_back(NewSection());
        } else if (arg == "--version") {
            const auto v = value();
            const auto version = v ? ParseVersion(*v) : std::nullopt;
            if (!version) return UsageError("--version needs a version such as 137 or 1.37 (at most 655.35)");
            cur.plan.header.version = *version;
        } else if (arg == "--beta") {
            if (!number(0xFFFF, n)) return UsageError("--beta needs a number from 0 to 65535");
            cur.plan.header.beta = static_cast<uint16_t>(n);
        } else if (arg == "--start") {
            if (!number(0xFFFFFFFF, n)) return UsageError("--start needs a 32-bit address");
            cur.plan.header.startAddress = static_cast<uint32_t>(n);
            cur.startGiven = true;
        } else if (arg == "--chip") {
            if (!number(0xFFFFFFFF, n)) return UsageError("--chip needs a 32-bit chip id");
            cur.plan.header.chipId = static_cast<uint32_t>(n);
        } else if (arg == "--image") {
            const auto v = value();
            if (!v) return UsageError("--image needs a path");
            cur.imagePath = *v;
        } else if (arg == "--pattern") {
            // The shift is done in 64 bits, as 1 << 31 does not fit a 32-bit int. The limit
            // itself, 2147483648, is accepted.
            if (!number(uint64_t{1} << 31, n)) return UsageError("--pattern needs a size of at most 2 GiB");
            cur.patternSize = n;
        } else if (arg == "--seed") {
            if (!number(0xFFFFFFFF, n)) return UsageError("--seed needs a 32-bit number");
            cur.seed = static_cast<uint32_t>(n);
        } else if (arg == "--image-size") {
            if (!number(0xFFFFFFFF, n)) return UsageError("--image-size needs a 32-bit size");
            cur.imageSize = static_cast<uint32_t>(n);
        } else if (arg == "--append") {
            // append and drop are 64 bits wide and take the number directly; the narrower header
            // fields go through n and are cast once the limit has been checked.
            if (!number(uint64_t{1} << 31, append)) return UsageError("--append needs a size");
        } else if (arg == "--drop") {
            if (!number(UINT64_MAX, drop)) return UsageError("--drop needs a size");
        } else if (arg == "--cut") {
            if (!number(UINT64_MAX, n)) return UsageError("--cut needs a size");
            cut = n;
        } else {
            return UsageError("unknown option '" + arg + "'");
        }
    }
    if (output.empty()) return UsageError("no output file (-o PATH)");

    std::vector<SectionPlan> plans;
    // With --empty the section options are still parsed but then ignored, and plans stays empty.
    // The file can still get bytes from --append.
    if (!empty) {
        for (size_t k = 0; k < sections.size(); ++k) {
            SectionOptions& s = sections[k];
            // Decided only now, when the chip id is final, so --chip may come before or after
            // --start.
            if (!s.startGiven) {
                // A file made for a chip is written where that chip keeps its image.
                s.plan.header.startAddress = brivon::MemoryMapOf(s.plan.header.chipId).flashBase;
            }
            if (s.imagePath && s.patternSize) {
                return UsageError("section " + std::to_string(k + 1) + " has both --image and --pattern");
            }
            if (s.imagePath) {
                if (!ReadFile(*s.imagePath, s.plan.image)) {
                    std::fprintf(stderr, "brivon-fwgen: cannot read image %s: %s\n", s.imagePath->c_str(),
                                 std::strerror(errno));
                    return 1;
                }
            } else {
                // The default seed is the section's number, k + 1, so that two sections of the
                // same size get different patterns.
                s.plan.image = brivon::fwgen::PatternImage(static_cast<size_t>(s.patternSize.value_or(256)),
                                                           s.seed.value_or(static_cast<uint32_t>(k + 1)));
            }
            // Has to come before the cast below, which would otherwise cut the length to its low
            // 32 bits.
            if (s.plan.image.size() > 0xFFFFFFFFu) return UsageError("an image is larger than 4 GiB");
            // A given size goes into the header as it stands, even when it disagrees with the
            // image; BuildFirmwareFile still writes the whole image.
            s.plan.header.imageSize = s.imageSize.value_or(static_cast<uint32_t>(s.plan.image.size()));
            plans.push_back(s.plan);
        }
    }

    std::vector<uint8_t> bytes = brivon::fwgen::BuildFirmwareFile(plans);
    // The tail has a fixed seed, so it does not depend on the sections. With append at 0 it is
    // empty and the insert adds nothing.
    const std::vector<uint8_t> tail = brivon::fwgen::PatternImage(static_cast<size_t>(append), 0xA99E);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    // The order is append, drop, cut. One section with --pattern 100 is 28 + 100 = 128 bytes;
    // --append 10 makes 138, --drop 20 leaves 118, and --cut 50 keeps 50. The comparison comes
    // first because the unsigned subtraction would wrap if more were dropped than there is.
    bytes.resize(drop >= bytes.size() ? 0 : bytes.size() - static_cast<size_t>(drop));
    // Only ever shortens: resizing to a larger cut would pad the file with zero bytes.
    if (cut && *cut < bytes.size()) bytes.resize(static_cast<size_t>(*cut));

    if (!brivon::fwgen::WriteBytes(output, bytes)) {
        std::fprintf(stderr, "brivon-fwgen: cannot write %s: %s\n", output.c_str(), std::strerror(errno));
        return 1;
    }
    // The section lines describe the plans as laid out, before append, drop and cut, so they can
    // name sections that the file no longer holds in full. The last line gives the length really
    // written.
    if (!quiet) {
        uint64_t offset = 0;
        for (const SectionPlan& s : plans) {
            std::printf(
                "section at %llu: version %u beta %u start 0x%08X imageSize %u chip 0x%X (image %zu bytes)\n",
                static_cast<unsigned long long>(offset), s.header.version, s.header.beta,
                s.header.startAddress, s.header.imageSize, s.header.chipId, s.image.size());
            // Steps by the image's real length, not the header's imageSize, which may be false.
            // After a 256-byte image the next section is at 28 + 256 = 284.
            offset += brivon::kSectionHeaderSize + s.image.size();
        }
        std::printf("%s: %zu bytes\n", output.c_str(), bytes.size());
    }
    return 0;
}
