#include "uMessageSink.h"

#include "uSafeText.h"

#include <cstdio>

namespace corvane {
namespace {
MessageSink& CurrentSink() {
    static MessageSink sink;
    return sink;
}
} // namespace

void ShowMessage(const std::string& message) {
    if (auto& sink = CurrentSink()) {
        sink(message);
        return;
    }
    // A terminal: the message's own line breaks stay, any other control character (an escape
    // sequence in a service's text) becomes a blank.
    std::string lines;
    for (std::size_t start = 0; start <= message.size();) {
        std::size_t end = message.find('\n', start);
        if (end == std::string::npos)
            end = message.size();
        std::string_view line(message.data() + start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines += StripControlChars(line) + "\n";
        start = end + 1;
    }
    std::fputs(lines.c_str(), stderr);
}

MessageSink SetMessageSink(MessageSink sink) {
    MessageSink previous = std::move(CurrentSink());
    CurrentSink() = std::move(sink);
    return previous;
}

} // namespace corvane
