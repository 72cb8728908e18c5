#pragma once

// Settings files under "ini/" beside the executable: the in-memory settings document and
// TIniManager, which loads and saves it in the plain or the enciphered form.
//
// On disk a settings file is CP949 text with CR LF after every line. The enciphered form is two
// lines: the marker "#ENC_MYDATA_INI" and the base64 cipher text of the whole CP949 text.
// Inside the programs every text is UTF-8.

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The key string of the settings cipher. The environment variable CORVANE_SETTINGS_KEY replaces
// it; the default is the fixed key every existing installation uses.
std::string SettingsKey();

// Raised when a setting cannot be stored so that it reads back exactly as given. The message
// names the file, the section and the key, never the value (it may be a password).
class ESettingValue : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// A name or a value as reading a settings file takes it: blanks and control characters at either
// end dropped.
std::string TrimSettingText(const std::string& text);

// The one check every writer of a settings file makes (TIniManager's saves make it for every
// entry, so a caller may check a field before it saves): a character that CP949 cannot hold would
// be stored as '?', and blanks at either end of a value or a name are trimmed on reading. Either
// would read back as another value, so it raises ESettingValue.
void CheckSettingValue(const std::string& fileName, const std::string& section, const std::string& key,
                       const std::string& value);

// Raised when a settings file is there and readable but is no settings text: a section line
// without its "]", or enciphered content that deciphers to something other than text (a damaged
// file). The message names the file and, where there is one, the line.
class ESettingsFile : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Ordered sections, each an ordered list of key=value lines. Not bound to a file: only
// TIniManager reads and writes files.
class TIniDocument {
public:
    struct Entry {
        std::string Key;
        std::string Value;
        bool HasValue = true; // false for a line without "=", kept as it was (in Key)
    };
    struct Section {
        std::string Name;
        std::vector<Entry> Entries;
    };

    TIniDocument() = default;
    explicit TIniDocument(const std::vector<std::string>& lines) { BuildFromLines(lines); }

    // A missing section or key reads as def. Names are matched exactly first and then without
    // regard to letter case; a key repeated in a section reads its first occurrence. A section
    // name that repeats (a section copied by hand) is kept as written, each occurrence on its own
    // (Sections()); looked up by name, its occurrences read as one section in file order.
    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& def = std::string()) const;
    // One occurrence of a section, the key matched as above.
    static std::string ReadValue(const Section& section, const std::string& key,
                                 const std::string& def = std::string());
    // Sets the value, adding the section and the key at the end when missing. Line breaks in any
    // part, an empty key, or a key that holds "=" or begins with ";" or "[" would not read back
    // and raise std::invalid_argument.
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    // A new occurrence at the end, also when the name exists already, and writing into one
    // occurrence by its index in Sections(): records that share a name stay apart.
    size_t AppendSection(const std::string& section);
    void WriteString(size_t sectionIndex, const std::string& key, const std::string& value);

    bool SectionExists(const std::string& section) const;
    bool KeyExists(const std::string& section, const std::string& key) const;
    std::vector<std::string> SectionNames() const; // in document order, each name once
    const std::vector<Section>& Sections() const { return sections_; }
    bool Empty() const { return sections_.empty(); }

    // Replaces the content: lines are trimmed; empty lines and lines beginning with ";" are
    // skipped; "[name]" starts a section; lines before the first
    // section are dropped; blanks around the first "=" are removed. A repeated "[name]" starts
    // another occurrence of that name.
    void BuildFromLines(const std::vector<std::string>& lines);
    // "[name]", its key=value lines and one empty line, for each section in order.
    std::vector<std::string> RenderLines() const;

private:
    std::vector<size_t> Occurrences(const std::string& name) const;
    bool FindEntry(const std::vector<size_t>& occurrences, const std::string& key, size_t& section,
                   size_t& entry) const;

    std::vector<Section> sections_;
};

// Loads and saves settings documents. Lives for one operation; holds nothing but the key string.
class TIniManager {
public:
    static constexpr const char* Marker = "#ENC_MYDATA_INI";

    TIniManager(); // the settings key of SettingsKey()
    explicit TIniManager(std::string keyString);

    // doc always holds a fresh document afterwards (empty when the file is missing). Returns false
    // when the file does not exist. An unreadable file raises std::runtime_error naming it; cipher
    // text that cannot be deciphered raises ESeedError ("SEED_DecFinal return 4099." followed by
    // the file's name); a line that opens a section without closing it ("[F1234") or enciphered
    // content that is no text raises ESettingsFile naming the file and the line.
    bool LoadIniFile(std::unique_ptr<TIniDocument>& doc, const std::string& fileName) const;

    // The file's plain text as UTF-8, deciphered when the file is enciphered. An empty file gives
    // an empty text. Errors as LoadIniFile (the section lines are not checked here); a plain file
    // saved as UTF-8 without the byte-order mark raises ESettingsFile naming it; a missing file
    // raises std::runtime_error.
    std::string ReadIniText(const std::string& fileName) const;
    // The same for the bytes of a file.
    std::string TextOfFileBytes(std::string_view bytes) const;
    // The UTF-8 text of a plain file's bytes: CP949, or UTF-8 after a UTF-8 byte-order mark, as
    // Windows editors write it. The mark itself is skipped.
    static std::string PlainFileText(std::string_view bytes);
    // True for bytes without a byte-order mark that are UTF-8 with Korean (or other characters of
    // three bytes) in them. CP949 text is practically never valid UTF-8 of that form.
    static bool SavedAsUtf8WithoutMark(std::string_view bytes);
    // The 1-based number of the first line that opens a section without closing it ("[F1234"),
    // 0 when there is none.
    static size_t UnclosedSectionLine(const std::vector<std::string>& lines);

    // No document: true without writing anything. Otherwise SaveEncrypted or SavePlain. Every
    // save first checks each entry with CheckSettingValue and writes nothing when one fails.
    bool SaveIniFile(const std::unique_ptr<TIniDocument>& doc, const std::string& fileName,
                     bool encipher) const;
    // Replace the file. A missing folder or an unwritable file raises std::runtime_error naming it.
    bool SaveEncrypted(const TIniDocument& doc, const std::string& fileName) const;
    bool SavePlain(const TIniDocument& doc, const std::string& fileName) const;

    // Writes UTF-8 lines as they are (no document in between) in the chosen form.
    void SaveLines(const std::vector<std::string>& lines, const std::string& fileName, bool encipher) const;

    // True when the file's first line begins with the marker (compared case-sensitively; a
    // byte-order mark before it is skipped).
    static bool IsEncipheredFile(const std::string& fileName);

private:
    std::string keyString_;
};

} // namespace corvane
