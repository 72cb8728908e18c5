#pragma once

// The trace file "CorvaneTrace.log". The runner and the link library it loads each keep a trace
// channel of their own (the library binds nothing to the runner's), and both write this one file.
// So neither holds the file open: every line is appended through the file's name, and the size
// that decides a rotation is the file's own. Whoever rotates, the other follows at its next line.

#include <mutex>
#include <spdlog/sinks/base_sink.h>
#include <string>

namespace corvane {

class TTraceFileSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    // Keeps fileName below maxBytes: before a line that would pass it, fileName becomes
    // "<stem>.1<ext>", older ones move up to "<stem>.<maxFiles><ext>", the oldest is dropped.
    TTraceFileSink(std::string fileName, std::size_t maxBytes, std::size_t maxFiles);

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override {}

private:
    std::string OlderName(std::size_t index) const;
    void Rotate();

    std::string fileName_;
    std::size_t maxBytes_;
    std::size_t maxFiles_;
};

} // namespace corvane
