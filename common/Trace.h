// Trace lines: the tool's debugger output. Each line is formatted printf-style
// and handed whole to the sink that the front end installed (standard error,
// OutputDebugStringW, a test's recorder). Without a sink the line is dropped.
#pragma once

#include <string>

namespace brivon {

class ITraceSink {
  public:
    virtual ~ITraceSink() = default;
    // Receives one formatted trace text, exactly as formatted (line end included when it has one).
    // May be called from the UI thread and from the update worker.
    virtual void Write(const std::string& text) = 0;
};

// Installs the process-wide sink (nullptr drops every line). Not thread-safe against
// concurrent Trace calls: install it before any worker starts.
void SetTraceSink(ITraceSink* sink);

// Formats and writes one trace text.
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Formats into a std::string with printf rules (the product's format strings are printf formats).
std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace brivon
