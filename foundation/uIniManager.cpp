/*
 * Reads and writes INI-style settings files, either plain (CP949 bytes, or UTF-8 with a byte-order
 * mark) or enciphered (a marker line followed by text enciphered through TBaseSeedUtil with a key
 * from the environment or a built-in default). TIniDocument keeps sections in file order with
 * their entries, and resolves names exact match first, then ignoring ASCII case, treating repeated
 * sections as one. Loading checks that the file exists, reads the bytes, refuses UTF-8 without a
 * mark, deciphers or decodes, refuses a section line without ']', then builds the document. Saving
 * first checks that every name and value survives CP949 and re-trimming, then renders, converts to
 * CP949, optionally enciphers, and writes with owner-only access.
 */
#include "uIniManager.h"

#include "uBaseUtil.h"
#include "uCodePage.h"
#include "uTextFile.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <ios>
#include <stdexcept>
#include <system_error>

namespace corvane {

namespace {

const char* const kDefaultSettingsKey = "Qw7RbTnKx3Lc^Vh2pZ#m9GdJ4sYeUov==";
// The number of leading bytes compared with TIniManager::Marker on the first line.
constexpr size_t kMarkerLength = 15;
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// Folds only ASCII letters; bytes of 0x80 and above must match exactly, so multibyte characters
// are never case-folded.
bool SameText(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z')
            x = static_cast<unsigned char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<unsigned char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

// Exact match first, then without regard to letter case.
template <class Range, class NameOf> auto FindByName(Range& range, const std::string& name, NameOf nameOf) {
    for (auto it = range.begin(); it != range.end(); ++it)
        if (nameOf(*it) == name)
            return it;
    // The second pass runs only when no name matches exactly, so with both "Key" and "KEY" present
    // an exact request always wins.
    for (auto it = range.begin(); it != range.end(); ++it)
        if (SameText(nameOf(*it), name))
            return it;
    return range.end();
}

// Lines without "=" are kept in the document but are not keys.
template <class Entries> auto FindKey(Entries& entries, const std::string& key) {
    for (auto it = entries.begin(); it != entries.end(); ++it)
        if (it->HasValue && it->Key == key)
            return it;
    for (auto it = entries.begin(); it != entries.end(); ++it)
        if (it->HasValue && SameText(it->Key, key))
            return it;
    return entries.end();
}

bool HasLineBreak(const std::string& s) {
    return s.find_first_of("\r\n") != std::string::npos;
}

// A file that the system cannot even look at (no permission on the folder, ...) must raise an
// error instead of reading as missing, or a writer would start from nothing.
bool SettingsFileExists(const std::string& fileName) {
    std::error_code ec;
    auto st = std::filesystem::status(fileName, ec);
    if (ec) {
        if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory)
            return false;
        return true; // let the read raise the system's reason
    }
    // A directory at the path reads as missing, so LoadIniFile then returns false with an empty
    // document.
    return st.type() != std::filesystem::file_type::not_found && !std::filesystem::is_directory(st);
}

// A bare file name has an empty parent (the current folder) and is not checked.
void CheckFolder(const std::string& fileName) {
    auto folder = std::filesystem::path(fileName).parent_path();
    std::error_code ec;
    if (!folder.empty() && !std::filesystem::is_directory(folder, ec))
        throw std::runtime_error("파일을 만들 수 없습니다: " + fileName +
                                 " (폴더가 없습니다: " + folder.string() + ")");
}

// Every line, the last included, gets CRLF; RenderLines' blank line after each section therefore
// appears in the file.
std::string JoinLinesCrLf(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) {
        text += l;
        text += "\r\n";
    }
    return text;
}

// Invalid UTF-8 fails outright; otherwise the text must come back byte-identical after CP949 and
// back, since a character with no CP949 form would return changed.
bool HoldsInCp949(const std::string& text) {
    return IsValidUtf8(text) && AnsiToUtf8(Utf8ToAnsi(text)) == text;
}

// "Blank" means any byte up to and including space, control bytes included, the same set
// TrimSettingText removes on reading.
bool HasBlankAtAnEnd(const std::string& text) {
    return !text.empty() && (static_cast<unsigned char>(text.front()) <= ' ' ||
                             static_cast<unsigned char>(text.back()) <= ' ');
}

// The first loop never visits a section without entries, so the second loop checks those names on
// their own. Keyless lines are checked with an empty value.
void CheckDocument(const TIniDocument& doc, const std::string& fileName) {
    for (const auto& section : doc.Sections())
        for (const auto& entry : section.Entries)
            CheckSettingValue(fileName, section.Name, entry.Key,
                              entry.HasValue ? entry.Value : std::string());
    for (const auto& section : doc.Sections())
        if (section.Entries.empty())
            CheckSettingValue(fileName, section.Name, std::string(), std::string());
}

} // namespace

// Trims bytes up to 0x20 at both ends: "  a b\t" gives "a b", and an all-blank string gives "".
std::string TrimSettingText(const std::string& text) {
    size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ')
        --e;
    return text.substr(b, e - b);
}

// Names are checked before the value, and CP949 before blanks, so the first problem found is the
// one reported.
void CheckSettingValue(const std::string& fileName, const std::string& section, const std::string& key,
                       const std::string& value) {
    auto refuse = [&](const std::string& why) {
        // Names are shown as given (valid UTF-8 or not); the value never is.
        throw ESettingValue("설정값을 저장할 수 없습니다: " + fileName + " [" + section + "] " + key + " - " +
                            why);
    };
    const char* const outsideCp949 = "CP949로 저장할 수 없는 문자가 있습니다 (다시 읽으면 '?'로 바뀝니다)";
    const char* const blankAtAnEnd = "앞이나 뒤에 공백을 둘 수 없습니다 (다시 읽으면 잘립니다)";
    if (!HoldsInCp949(section) || !HoldsInCp949(key))
        refuse(std::string("이름에 ") + outsideCp949);
    if (HasBlankAtAnEnd(section) || HasBlankAtAnEnd(key))
        refuse(std::string("이름의 ") + blankAtAnEnd);
    if (!HoldsInCp949(value))
        refuse(std::string("값에 ") + outsideCp949);
    if (HasBlankAtAnEnd(value))
        refuse(std::string("값의 ") + blankAtAnEnd);
}

// An empty variable counts as unset.
std::string SettingsKey() {
    if (const char* key = std::getenv("CORVANE_SETTINGS_KEY"); key && *key)
        return key;
    return kDefaultSettingsKey;
}

// A name that repeats (a section copied by hand) keeps every occurrence; lookups by name see the
// occurrences as one section, in file order, as if the repeats continued the first.
std::vector<size_t> TIniDocument::Occurrences(const std::string& name) const {
    // The name is resolved once, then every section with exactly that stored name is collected.
    // With "[Site]" and a later "[SITE]", a lookup of "site" matches "Site" and gathers only the
    // "Site" copies.
    auto it = FindByName(sections_, name, [](const Section& s) -> const std::string& { return s.Name; });
    std::vector<size_t> found;
    if (it == sections_.end())
        return found;
    for (size_t i = 0; i < sections_.size(); ++i)
        if (sections_[i].Name == it->Name)
            found.push_back(i);
    return found;
}

bool TIniDocument::FindEntry(const std::vector<size_t>& occurrences, const std::string& key, size_t& section,
                             size_t& entry) const {
    // The exact pass covers every occurrence before the case-insensitive pass, so an exact key in
    // a later repeat beats a case-different key in the first one.
    for (bool exact : {true, false})
        for (size_t i : occurrences) {
            const auto& entries = sections_[i].Entries;
            for (size_t k = 0; k < entries.size(); ++k)
                if (entries[k].HasValue && (exact ? entries[k].Key == key : SameText(entries[k].Key, key))) {
                    section = i;
                    entry = k;
                    return true;
                }
        }
    return false;
}

std::string TIniDocument::ReadString(const std::string& section, const std::string& key,
                                     const std::string& def) const {
    size_t i = 0, k = 0;
    return FindEntry(Occurrences(section), key, i, k) ? sections_[i].Entries[k].Value : def;
}

// Looks only inside the one given section; repeats of its name are not consulted.
std::string TIniDocument::ReadValue(const Section& section, const std::string& key, const std::string& def) {
    auto it = FindKey(section.Entries, key);
    return it == section.Entries.end() ? def : it->Value;
}

namespace {

// Each rule keeps a written entry reading back as the same key. A line break would split the line;
// '=' would move the split point; a leading ';' would make it a comment and a leading '[' a
// section line for BuildFromLines.
void CheckWritable(const std::string& section, const std::string& key, const std::string& value) {
    if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value))
        throw std::invalid_argument("설정값에 줄바꿈을 넣을 수 없습니다: [" + section + "] " + key);
    const std::string trimmedKey = TrimSettingText(key);
    if (trimmedKey.empty() || key.find('=') != std::string::npos || trimmedKey.front() == ';' ||
        trimmedKey.front() == '[')
        throw std::invalid_argument("설정 키로 쓸 수 없는 이름입니다: [" + section + "] " + key);
}

} // namespace

void TIniDocument::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    CheckWritable(section, key, value);
    // A key found in any occurrence is updated in place; a new key goes to the last occurrence,
    // and a new section is appended at the end.
    const auto occurrences = Occurrences(section);
    if (occurrences.empty()) {
        sections_.push_back(Section{section, {}});
        sections_.back().Entries.push_back(Entry{key, value, true});
        return;
    }
    size_t i = 0, k = 0;
    if (FindEntry(occurrences, key, i, k)) {
        sections_[i].Entries[k].Value = value;
        return;
    }
    sections_[occurrences.back()].Entries.push_back(Entry{key, value, true});
}

size_t TIniDocument::AppendSection(const std::string& section) {
    // The placeholder key only lets the section name pass through CheckWritable. The section is
    // always appended, even when its name already exists, which creates a repeat.
    CheckWritable(section, "K", std::string());
    sections_.push_back(Section{section, {}});
    return sections_.size() - 1;
}

void TIniDocument::WriteString(size_t sectionIndex, const std::string& key, const std::string& value) {
    // An index out of range throws std::out_of_range.
    Section& s = sections_.at(sectionIndex);
    CheckWritable(s.Name, key, value);
    // Only this one section is searched, not other sections that share its name.
    auto it = FindKey(s.Entries, key);
    if (it != s.Entries.end())
        it->Value = value;
    else
        s.Entries.push_back(Entry{key, value, true});
}

bool TIniDocument::KeyExists(const std::string& section, const std::string& key) const {
    size_t i = 0, k = 0;
    return FindEntry(Occurrences(section), key, i, k);
}

bool TIniDocument::SectionExists(const std::string& section) const {
    return !Occurrences(section).empty();
}

// Names are deduplicated by exact comparison, so "Site" and "SITE" are both listed.
std::vector<std::string> TIniDocument::SectionNames() const {
    std::vector<std::string> names;
    for (const auto& s : sections_)
        if (std::find(names.begin(), names.end(), s.Name) == names.end())
            names.push_back(s.Name);
    return names;
}

// Comment lines and lines before the first section header are dropped and never rendered back. An
// entry splits at the first '=', so "a = b=c" gives key "a" and value "b=c".
void TIniDocument::BuildFromLines(const std::vector<std::string>& lines) {
    sections_.clear();
    size_t current = 0;
    bool inSection = false;
    for (const auto& raw : lines) {
        const std::string line = TrimSettingText(raw);
        if (line.empty() || line.front() == ';')
            continue;
        // Two characters at least, so "[]" is a section with an empty name.
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            sections_.push_back(Section{TrimSettingText(line.substr(1, line.size() - 2)), {}});
            current = sections_.size() - 1;
            inSection = true;
            continue;
        }
        if (!inSection)
            continue;
        auto eq = line.find('=');
        if (eq == std::string::npos)
            sections_[current].Entries.push_back(Entry{line, std::string(), false});
        else
            sections_[current].Entries.push_back(
                Entry{TrimSettingText(line.substr(0, eq)), TrimSettingText(line.substr(eq + 1)), true});
    }
}

// Each section is followed by a blank line; keyless entries are written back bare.
std::vector<std::string> TIniDocument::RenderLines() const {
    std::vector<std::string> lines;
    for (const auto& s : sections_) {
        lines.push_back("[" + s.Name + "]");
        for (const auto& e : s.Entries)
            lines.push_back(e.HasValue ? e.Key + "=" + e.Value : e.Key);
        lines.emplace_back();
    }
    return lines;
}

TIniManager::TIniManager() : keyString_(SettingsKey()) {}

TIniManager::TIniManager(std::string keyString) : keyString_(std::move(keyString)) {}

namespace {

// A byte-order mark before the marker is allowed, as TextOfFileBytes also strips it.
bool IsEncipheredText(std::string_view bytes) {
    if (bytes.substr(0, kUtf8ByteOrderMark.size()) == kUtf8ByteOrderMark)
        bytes.remove_prefix(kUtf8ByteOrderMark.size());
    return bytes.substr(0, kMarkerLength) == TIniManager::Marker;
}

// Deciphered content of a damaged file passes the padding check now and then (damage before the
// last block): what it gives is no text.
bool IsSettingsText(const std::string& utf8) {
    for (unsigned char c : utf8)
        if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F)
            return false;
    return utf8.find("\xEF\xBF\xBD") == std::string::npos; // bytes that are no CP949
}

} // namespace

std::string TIniManager::ReadIniText(const std::string& fileName) const {
    std::string bytes;
    try {
        bytes = ReadFileBytes(fileName);
    } catch (const std::ios_base::failure& e) {
        // The stream's own message does not say which file failed.
        throw std::runtime_error("파일을 읽을 수 없습니다: " + fileName + " (" + e.what() + ")");
    }
    // Taken as CP949 it would read as garbled names, and a save would write them back garbled.
    if (!IsEncipheredText(bytes) && SavedAsUtf8WithoutMark(bytes))
        throw ESettingsFile("설정 파일이 UTF-8(BOM 없음)로 저장되어 있습니다: " + fileName +
                            " (CP949(ANSI)로 저장하세요)");
    std::string text;
    try {
        text = TextOfFileBytes(bytes);
    } catch (const ESeedError& e) {
        // The cipher's message first, as it has always read; then which file it is.
        throw ESeedError(std::string(e.what()) + " 설정 파일을 해독할 수 없습니다: " + fileName +
                             " (암호 키가 다르거나 암호문이 손상되었습니다)",
                         e.code());
    }
    // A damaged cipher text can still decipher without error, so its content is also checked.
    if (IsEncipheredText(bytes) && !IsSettingsText(text))
        throw ESettingsFile("설정 파일의 암호문이 손상되었습니다: " + fileName +
                            " (해독한 내용이 설정 텍스트가 아닙니다)");
    return text;
}

// A mark means UTF-8 on purpose, and invalid UTF-8 is taken as CP949. Pure ASCII returns false,
// since it reads the same either way; only a byte of 0xE0 or above (a UTF-8 sequence of three or
// more bytes) decides UTF-8.
bool TIniManager::SavedAsUtf8WithoutMark(std::string_view bytes) {
    if (bytes.substr(0, kUtf8ByteOrderMark.size()) == kUtf8ByteOrderMark || !IsValidUtf8(bytes))
        return false;
    for (unsigned char c : bytes)
        if (c >= 0xE0)
            return true;
    return false;
}

// Returns the 1-based line number of the first trimmed line that starts with '[' but does not end
// with ']', or 0 when there is none; "[a] ; note" counts as unclosed.
size_t TIniManager::UnclosedSectionLine(const std::vector<std::string>& lines) {
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string line = TrimSettingText(lines[i]);
        if (!line.empty() && line.front() == '[' && line.back() != ']')
            return i + 1;
    }
    return 0;
}

// BOM plus valid UTF-8 is used as is; any other bytes, the BOM included when the rest is not valid
// UTF-8, are converted from CP949.
std::string TIniManager::PlainFileText(std::string_view bytes) {
    if (bytes.substr(0, kUtf8ByteOrderMark.size()) == kUtf8ByteOrderMark) {
        bytes.remove_prefix(kUtf8ByteOrderMark.size());
        if (IsValidUtf8(bytes))
            return std::string(bytes);
    }
    return AnsiToUtf8(bytes);
}

std::string TIniManager::TextOfFileBytes(std::string_view bytes) const {
    // The mark is stripped only when the marker follows it, so a plain file with a mark still
    // reaches PlainFileText with it.
    if (bytes.substr(0, kUtf8ByteOrderMark.size()) == kUtf8ByteOrderMark &&
        bytes.substr(kUtf8ByteOrderMark.size(), kMarkerLength) == Marker)
        bytes.remove_prefix(kUtf8ByteOrderMark.size());
    // Line breaks are found in the CP949 bytes: no CP949 trail byte is CR or LF.
    const std::vector<std::string> lines = SplitLines(std::string(bytes));
    if (lines.empty())
        return std::string();
    const std::string& first = lines.front();
    std::string rest;
    for (size_t i = 1; i < lines.size(); ++i) {
        if (i > 1)
            rest += "\r\n";
        rest += lines[i];
    }
    // A plain file is re-joined with CRLF and decoded whole. A one-line file gains a trailing
    // CRLF, which splitting drops again.
    if (first.size() < kMarkerLength || first.compare(0, kMarkerLength, Marker) != 0)
        return PlainFileText(first + "\r\n" + rest);
    // SaveLines puts the cipher text on the line after the marker, so the first line's remainder
    // is normally empty and the text is the rest.
    const std::string cipherText = TrimSettingText(first.substr(kMarkerLength)) + rest;
    // Deciphered bytes are CP949, as SaveLines converts before enciphering.
    return AnsiToUtf8(TBaseSeedUtil::DecryptString(keyString_, cipherText));
}

bool TIniManager::LoadIniFile(std::unique_ptr<TIniDocument>& doc, const std::string& fileName) const {
    // The document is always replaced by an empty one, even for a missing file, so callers can
    // write into it and save.
    doc.reset();
    doc = std::make_unique<TIniDocument>();
    if (!SettingsFileExists(fileName))
        return false;
    const auto lines = SplitLines(ReadIniText(fileName));
    // The lines after it would be taken into the section before: the site or connection it
    // opens would be gone without a word.
    if (size_t line = UnclosedSectionLine(lines))
        throw ESettingsFile("설정 파일 " + fileName + " " + std::to_string(line) +
                            "행: 섹션 이름 줄에 ']'가 없습니다 (" + TrimSettingText(lines[line - 1]) + ")");
    doc->BuildFromLines(lines);
    return true;
}

bool TIniManager::SaveIniFile(const std::unique_ptr<TIniDocument>& doc, const std::string& fileName,
                              bool encipher) const {
    // A null document writes nothing and reports success.
    if (!doc)
        return true;
    return encipher ? SaveEncrypted(*doc, fileName) : SavePlain(*doc, fileName);
}

bool TIniManager::SaveEncrypted(const TIniDocument& doc, const std::string& fileName) const {
    // Checking before writing leaves the file untouched when any name or value is refused.
    CheckDocument(doc, fileName);
    SaveLines(doc.RenderLines(), fileName, true);
    return true;
}

bool TIniManager::SavePlain(const TIniDocument& doc, const std::string& fileName) const {
    CheckDocument(doc, fileName);
    SaveLines(doc.RenderLines(), fileName, false);
    return true;
}

void TIniManager::SaveLines(const std::vector<std::string>& lines, const std::string& fileName,
                            bool encipher) const {
    CheckFolder(fileName);
    const std::string text = Utf8ToAnsi(JoinLinesCrLf(lines));
    // The enciphered layout is the marker line and then one cipher-text line, each ending in CRLF,
    // which is what TextOfFileBytes expects.
    if (encipher)
        WriteFileBytes(fileName,
                       std::string(Marker) + "\r\n" + TBaseSeedUtil::EncryptString(keyString_, text) + "\r\n",
                       TNewFileAccess::OwnerOnly);
    else
        WriteFileBytes(fileName, text, TNewFileAccess::OwnerOnly);
}

// Only the marker is examined; whether the content deciphers is not.
bool TIniManager::IsEncipheredFile(const std::string& fileName) {
    return IsEncipheredText(ReadFileBytes(fileName));
}

} // namespace corvane
