#pragma once

#include <string>
#include <vector>

namespace corvane {

// Raw file access. Errors raise std::runtime_error with the file name and the system's reason.
std::string ReadFileBytes(const std::string& fileName);
// Who may read a file that a write creates. A file that is replaced keeps its owner, group and mode.
enum class TNewFileAccess {
    Shared,   // the usual mode (0666 less the umask): logs
    OwnerOnly // 0600, owned like its folder when root writes it: settings files, which hold passwords
};

// What a write does with a symbolic link at the file's name.
enum class TFileLinks {
    // The file it points at gets the new content (settings files an administrator linked); a link
    // to anything but a regular file (a device, a folder) is refused.
    FollowToRegularFile,
    // Logs and status files, which the runner may write as root in a folder another user can
    // write to: a link (or anything but a regular file) at the name is refused and left as it is.
    Refuse
};

// Replaces the file only once the new content is written whole and on disk; on an error the old
// file stays. The new content is written to a temporary file in the same folder and renamed over
// the old one. Temporary files of a writer that died are removed by the next write. A name that
// is not a regular file (see TFileLinks) raises std::runtime_error naming it.
void WriteFileBytes(const std::string& fileName, const std::string& bytes,
                    TNewFileAccess access = TNewFileAccess::Shared,
                    TFileLinks links = TFileLinks::FollowToRegularFile);
// Appends to the file, creating it with access when it does not exist (an existing file keeps its
// mode). Raises std::runtime_error naming the file when it cannot be opened or written.
void AppendFileBytes(const std::string& fileName, const std::string& bytes,
                     TNewFileAccess access = TNewFileAccess::Shared);
bool FileExists(const std::string& fileName);

// Text files of the system: UTF-8 lines inside, CP949 bytes with CR LF after every line on disk.
// Written as logs are (TFileLinks::Refuse).
void SaveAnsiLines(const std::string& fileName, const std::vector<std::string>& utf8Lines);
// Reads CP949 text and returns its UTF-8 lines; CR LF, LF and a lone CR all end a line.
std::vector<std::string> LoadAnsiLines(const std::string& fileName);

// Splits text at CR LF, LF or CR. A final line break does not start another line.
std::vector<std::string> SplitLines(const std::string& text);

} // namespace corvane
