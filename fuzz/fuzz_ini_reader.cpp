// The settings reader, on plain files and on files with the marker. The first input byte picks
// the form: the rest as a plain file, the rest as cipher text after the marker, or the rest
// enciphered properly after the marker. Promises: any file reads or fails with ESeedError; the
// document read renders to lines that read back to the same document; every value a writer
// accepts reads back from the saved text exactly as it was given.

#include "FuzzCheck.h"
#include "uBaseUtil.h"
#include "uCodePage.h"
#include "uIniManager.h"

#include <stdexcept>

using namespace corvane;
using corvane::fuzz::Check;

namespace {

const std::string kKeyString = "Qw7RbTnKx3Lc^Vh2pZ#m9GdJ4sYeUov==";

std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || text[i] == '\r' || text[i] == '\n') {
            if (i < text.size() || start < i)
                lines.push_back(text.substr(start, i - start));
            if (i + 1 < text.size() && text[i] == '\r' && text[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const std::string rest = fuzz::Bytes(data + 1, size - 1);
    std::string file;
    switch (data[0] % 3) {
    case 0:
        file = rest;
        break;
    case 1:
        file = std::string(TIniManager::Marker) + rest;
        break;
    default:
        file = std::string(TIniManager::Marker) + "\r\n" + TBaseSeedUtil::EncryptString(kKeyString, rest) +
               "\r\n";
        break;
    }
    const TIniManager manager(kKeyString);
    std::string text;
    try {
        text = manager.TextOfFileBytes(file);
    } catch (const ESeedError&) {
        return 0;
    }
    Check(IsValidUtf8(text), "the text read is UTF-8");
    const TIniDocument doc(LinesOf(text));
    const auto rendered = doc.RenderLines();
    const TIniDocument again(rendered);
    Check(again.RenderLines() == rendered, "rendering is a fixed point of reading");
    for (const auto& section : doc.Sections())
        for (const auto& entry : section.Entries)
            if (entry.HasValue)
                Check(doc.ReadString(section.Name, entry.Key) == again.ReadString(section.Name, entry.Key),
                      "values read back");

    // A writer stores a value only when it reads back unchanged.
    TIniDocument written;
    const std::string value = AnsiToUtf8(rest);
    try {
        CheckSettingValue("Fuzz.ini", "S", "K", value);
    } catch (const ESettingValue&) {
        return 0;
    }
    try {
        written.WriteString("S", "K", value);
    } catch (const std::invalid_argument&) {
        return 0;
    }
    const std::string saved = Utf8ToAnsi(std::string("[S]\r\nK=") + value + "\r\n");
    const TIniDocument read(LinesOf(manager.TextOfFileBytes(saved)));
    Check(read.ReadString("S", "K") == value, "an accepted value reads back unchanged");
    return 0;
}
