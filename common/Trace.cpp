/*
 * Formats printf-style text into a std::string and hands it to the sink held in one process-wide
 * atomic pointer.
 */
#include "common/Trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace brivon {
namespace {

std::atomic<ITraceSink*> g_traceSink{nullptr};

std::string VFormat(const char* format, va_list args) {
    // Measuring uses up a va_list, so it runs on a copy and leaves args intact for the pass that
    // writes.
    va_list copy;
    va_copy(copy, args);
    const int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // An empty text gives zero and a formatting error a negative number; Trace still passes the
    // resulting empty string on.
    if (needed <= 0) {
        return std::string();
    }
    std::vector<char> buf(static_cast<size_t>(needed) + 1);
    std::vsnprintf(buf.data(), buf.size(), format, args);
    return std::string(buf.data(), static_cast<size_t>(needed));
}

}  // namespace

void SetTraceSink(ITraceSink* sink) {
    g_traceSink.store(sink);
}

void Trace(const char* format, ...) {
    ITraceSink* sink = g_traceSink.load();
    if (sink == nullptr) {
        return;
    }
    va_list args;
    va_start(args, format);
    std::string text = VFormat(format, args);
    va_end(args);
    sink->Write(text);
}

std::string FormatString(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = VFormat(format, args);
    va_end(args);
    return text;
}

}  // namespace brivon
