#include "cli/Console.h"

#include <algorithm>
#include <cerrno>
#include <nlohmann/json.hpp>

#include "cli/Charset.h"
#include "cli/Terminal.h"
#include "texts/Texts.h"

namespace brivon::cli {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

// Characters a terminal shows for a UTF-8 text, near enough to pad a redrawn line: one per code
// point (a Chinese character is wider, which only pads a little more than needed).
size_t CodePoints(const std::string& text) {
    size_t n = 0;
    for (char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    }
    return n;
}

// The parts of the event's texts that came from outside, as they came: JSON escapes by its own
// rules.
void Unmark(nlohmann::ordered_json& value) {
    if (value.is_string()) {
        value = Unmarked(value.get<std::string>());
    } else if (value.is_structured()) {
        for (nlohmann::ordered_json& item : value) Unmark(item);
    }
}

}  // namespace

std::string ConsoleText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c != '\r') out.push_back(c);
    }
    size_t first = 0;
    while (first < out.size() && IsBlank(out[first])) ++first;
    size_t last = out.size();
    while (last > first && IsBlank(out[last - 1])) --last;
    return out.substr(first, last - first);
}

Console::Console(const ConsoleStreams& streams, const Messages& say, IClock& clock, bool json)
    : m_streams(streams), m_say(say), m_clock(clock), m_json(json) {}

std::string Console::Text(int offset) const {
    return LoadLocalizedText(UserLanguageId(), offset);
}

void Console::PutLocked(std::FILE* stream, const std::string& text) {
    errno = 0;
    const bool written = WriteText(stream, text);
    if (stream == m_streams.out && (!written || std::ferror(stream)) && m_streams.outError != nullptr &&
        *m_streams.outError == 0) {
        *m_streams.outError = errno != 0 ? errno : EIO;
    }
}

void Console::CloseStatusLocked() {
    if (m_statusWidth > 0) {
        PutLocked(m_streams.err, "\n");
        m_statusWidth = 0;
    }
}

void Console::WriteLine(std::FILE* stream, const char* before, const std::string& line) {
    std::lock_guard<std::mutex> lock(m_mutex);
    CloseStatusLocked();
    std::string text = before;
    text += ToOutputCharset(line);
    text += '\n';
    PutLocked(stream, text);
}

void Console::PrintLine(const std::string& line) {
    if (!m_json) WriteLine(m_streams.out, "", line);
}

void Console::ErrorLine(const std::string& line) {
    WriteLine(m_streams.err, "brivon-update-cli: ", line);
}

void Console::StatusLine(const std::string& line) {
    WriteLine(m_streams.err, "", line);
}

void Console::RedrawStatus(const std::string& line) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const size_t width = CodePoints(line);
    // Spaces over what a longer line before left behind.
    const std::string pad(m_statusWidth > width ? m_statusWidth - width : 0, ' ');
    std::string text = "\r";
    text += ToOutputCharset(line);
    text += pad;
    PutLocked(m_streams.err, text);
    m_statusWidth = std::max<size_t>(width, 1);
}

void Console::CloseStatus() {
    std::lock_guard<std::mutex> lock(m_mutex);
    CloseStatusLocked();
}

void Console::Emit(const nlohmann::ordered_json& event) {
    nlohmann::ordered_json unmarked = event;
    Unmark(unmarked);
    // Invalid UTF-8 (a path of odd bytes) is replaced rather than ending the run.
    const std::string line = unmarked.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    std::lock_guard<std::mutex> lock(m_mutex);
    PutLocked(m_streams.out, line + "\n");
}

bool Console::Ask(const std::string& question, bool questionShown) {
    std::lock_guard<std::mutex> lock(m_mutex);
    CloseStatusLocked();
    if (!m_streams.inIsTerminal) {
        PutLocked(m_streams.err, "brivon-update-cli: " + ToOutputCharset(m_say(Msg::NoTerminal)) + "\n");
        return false;
    }
    // The question goes where the user looks: with standard output sent elsewhere (or holding
    // JSON) it is asked on standard error.
    std::FILE* const ask =
        !m_json && (m_streams.outIsTerminal || !m_streams.errIsTerminal) ? m_streams.out : m_streams.err;
    const std::string shown = ask != m_streams.out || !questionShown ? ToOutputCharset(question) + "\n" : "";
    PutLocked(ask, shown + "[y/N] ");
    char answer[64] = {};
    if (std::fgets(answer, sizeof answer, m_streams.in) == nullptr) {
        PutLocked(ask, "\n");
        return false;
    }
    const std::string reply = ConsoleText(answer);
    return reply == "y" || reply == "Y" || reply == "yes" || reply == "Yes" || reply == "YES";
}

void Console::Write(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    CloseStatusLocked();
    PutLocked(m_streams.err, ToOutputCharset(text));
}

}  // namespace brivon::cli
