#include "uTextFile.h"

#include "uCodePage.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace corvane {

std::string ReadFileBytes(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        throw std::runtime_error("파일을 열 수 없습니다: " + fileName + " (" + std::strerror(errno) + ")");
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw std::runtime_error("파일을 읽을 수 없습니다: " + fileName);
    return bytes;
}

bool FileExists(const std::string& fileName) {
    std::error_code ec;
    return std::filesystem::is_regular_file(fileName, ec);
}

void SaveAnsiLines(const std::string& fileName, const std::vector<std::string>& utf8Lines) {
    std::string text;
    for (const auto& line : utf8Lines) {
        text += line;
        text += "\r\n";
    }
    WriteFileBytes(fileName, Utf8ToAnsi(text), TNewFileAccess::Shared, TFileLinks::Refuse);
}

std::vector<std::string> LoadAnsiLines(const std::string& fileName) {
    return SplitLines(AnsiToUtf8(ReadFileBytes(fileName)));
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string current;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(std::move(current));
            current.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            current += c;
        }
    }
    if (!current.empty())
        lines.push_back(std::move(current));
    return lines;
}

} // namespace corvane
