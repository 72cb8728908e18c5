#include "uTraceFileSink.h"

#include "uTextFile.h"

#include <filesystem>

namespace corvane {

namespace fs = std::filesystem;

TTraceFileSink::TTraceFileSink(std::string fileName, std::size_t maxBytes, std::size_t maxFiles)
    : fileName_(std::move(fileName)), maxBytes_(maxBytes), maxFiles_(maxFiles) {}

std::string TTraceFileSink::OlderName(std::size_t index) const {
    const fs::path p(fileName_);
    fs::path older = p;
    older.replace_filename(p.stem().string() + "." + std::to_string(index) + p.extension().string());
    return older.string();
}

void TTraceFileSink::Rotate() {
    std::error_code ec;
    if (maxFiles_ == 0) {
        fs::remove(fileName_, ec);
        return;
    }
    fs::remove(OlderName(maxFiles_), ec);
    for (std::size_t i = maxFiles_; i > 1; --i)
        if (fs::exists(OlderName(i - 1), ec))
            fs::rename(OlderName(i - 1), OlderName(i), ec);
    fs::rename(fileName_, OlderName(1), ec);
}

void TTraceFileSink::sink_it_(const spdlog::details::log_msg& msg) {
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    std::error_code ec;
    const auto size = fs::file_size(fileName_, ec);
    if (!ec && size > 0 && size + line.size() > maxBytes_)
        Rotate();
    try {
        // The trace holds connection strings and requests: the owner's alone, like the settings.
        AppendFileBytes(fileName_, std::string(line.data(), line.size()), TNewFileAccess::OwnerOnly);
    } catch (const std::exception&) {
        // A trace line that cannot be written is lost; the program goes on.
    }
}

} // namespace corvane
