// corvane-ini: shows, deciphers, enciphers, reads and sets keys of the settings files under ini/.
// Texts are UTF-8 on the command line and on the terminal; the files stay CP949 with CR LF.

#include "uBaseUtil.h"
#include "uCodePage.h"
#include "uIniManager.h"
#include "uTextFile.h"

#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace corvane;

namespace {

const char* const kUsage =
    "사용법: corvane-ini COMMAND ...\n"
    "\n"
    "  show FILE                    설정 파일의 평문을 UTF-8로 출력합니다 (암호화된 파일은 복호화).\n"
    "  decrypt FILE                 암호화된 파일을 평문 파일로 다시 씁니다.\n"
    "  encrypt FILE                 평문 파일을 암호화된 파일로 다시 씁니다.\n"
    "  get FILE SECTION KEY         키의 값을 출력합니다. 키가 없으면 종료 코드 1.\n"
    "  set [--create] FILE SECTION KEY VALUE\n"
    "                               키의 값을 바꿉니다. 파일의 현재 형태(평문/암호화)를 유지합니다.\n"
    "                               --create: 파일이 없으면 암호화된 새 파일을 만듭니다.\n"
    "                               VALUE가 - 이면 값을 표준 입력의 첫 줄에서 읽습니다 (비밀번호는\n"
    "                               이렇게: 명령줄의 값은 프로세스 목록과 셸 기록에 남습니다).\n"
    "  --help                       이 도움말을 출력합니다.\n"
    "\n"
    "암호 키: 환경 변수 CORVANE_SETTINGS_KEY, 없으면 기본 키.\n"
    "종료 코드: 0 성공, 1 실패(파일 없음, 복호화 실패, 설정 파일 형식 아님, 키 없음), 2 잘못된 사용.\n";

// Thrown for a wrong command line: exit status 2 with the usage hint.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Refuses text that the readers would silently reduce to nothing: binary data, bytes that are not
// CP949, or content without any section.
void CheckSettingsText(const std::string& text, const std::string& fileName) {
    auto fail = [&](const std::string& why) {
        throw std::runtime_error("설정 파일 형식이 아닙니다: " + fileName + " (" + why + ")");
    };
    for (unsigned char c : text)
        if (c < 0x20 && c != '\t' && c != '\r' && c != '\n')
            fail("제어 문자가 있습니다");
    if (text.find("\xEF\xBF\xBD") != std::string::npos)
        fail("CP949 텍스트가 아닙니다");
    bool content = false;
    for (const auto& raw : SplitLines(text)) {
        size_t b = raw.find_first_not_of(" \t");
        if (b == std::string::npos || raw[b] == ';')
            continue;
        size_t e = raw.find_last_not_of(" \t");
        if (raw[b] == '[' && raw[e] == ']' && e > b)
            return;
        content = true;
    }
    if (content)
        fail("섹션이 없습니다");
}

std::string LoadText(const TIniManager& manager, const std::string& fileName) {
    if (!FileExists(fileName))
        throw std::runtime_error("파일이 없습니다: " + fileName);
    std::string text;
    try {
        // A plain file is taken as it is, so that show and encrypt keep every line.
        text = TIniManager::IsEncipheredFile(fileName) ? manager.ReadIniText(fileName)
                                                       : TIniManager::PlainFileText(ReadFileBytes(fileName));
    } catch (const ESeedError& e) {
        // The message names the file and says what may be wrong.
        throw std::runtime_error(std::string("복호화할 수 없습니다: ") + e.what());
    }
    CheckSettingsText(text, fileName);
    return text;
}

void NeedArgs(const std::vector<std::string>& args, size_t count) {
    if (args.size() != count)
        throw UsageError("'" + args[0] + "' 명령의 인자 수가 맞지 않습니다.");
}

int Run(const std::vector<std::string>& args) {
    const std::string& command = args[0];
    TIniManager manager;

    if (command == "show") {
        NeedArgs(args, 2);
        for (const auto& line : SplitLines(LoadText(manager, args[1])))
            std::cout << line << '\n';
        return 0;
    }
    if (command == "decrypt" || command == "encrypt") {
        NeedArgs(args, 2);
        const std::string& file = args[1];
        const bool encipher = command == "encrypt";
        const std::string text = LoadText(manager, file);
        if (TIniManager::IsEncipheredFile(file) == encipher) {
            std::cout << (encipher ? "이미 암호화된 파일입니다: " : "이미 평문 파일입니다: ") << file << '\n';
            return 0;
        }
        // The text is carried over line for line, comments included; only the form changes.
        manager.SaveLines(SplitLines(text), file, encipher);
        std::cout << (encipher ? "암호화하여 저장하였습니다: " : "평문으로 저장하였습니다: ") << file << '\n';
        return 0;
    }
    if (command == "get") {
        NeedArgs(args, 4);
        const TIniDocument doc(SplitLines(LoadText(manager, args[1])));
        if (!doc.KeyExists(args[2], args[3])) {
            std::cerr << "corvane-ini: 키가 없습니다: [" << args[2] << "] " << args[3] << '\n';
            return 1;
        }
        std::cout << doc.ReadString(args[2], args[3]) << '\n';
        return 0;
    }
    if (command == "set") {
        std::vector<std::string> rest(args.begin() + 1, args.end());
        bool create = false;
        if (!rest.empty() && rest.front() == "--create") {
            create = true;
            rest.erase(rest.begin());
        }
        if (rest.size() != 4)
            throw UsageError("'set' 명령의 인자 수가 맞지 않습니다.");
        const std::string& file = rest[0];
        auto doc = std::make_unique<TIniDocument>();
        bool encipher = true; // a new file takes the programs' normal form
        if (FileExists(file)) {
            doc->BuildFromLines(SplitLines(LoadText(manager, file)));
            encipher = TIniManager::IsEncipheredFile(file);
        } else if (!create) {
            throw std::runtime_error("파일이 없습니다: " + file + " (새 파일은 set --create)");
        }
        std::string value = rest[3];
        if (value == "-") {
            // A secret on the command line shows in the process list and the shell's history.
            if (!std::getline(std::cin, value) && value.empty())
                throw std::runtime_error("표준 입력에 값이 없습니다 (set ... " + rest[2] + " -)");
            if (!value.empty() && value.back() == '\r')
                value.pop_back();
        }
        doc->WriteString(rest[1], rest[2], value);
        manager.SaveIniFile(doc, file, encipher);
        return 0;
    }
    throw UsageError("알 수 없는 명령입니다: " + command);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        std::cerr << kUsage;
        return 2;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        std::cout << kUsage;
        return 0;
    }
    try {
        return Run(args);
    } catch (const UsageError& e) {
        std::cerr << "corvane-ini: " << e.what() << "\n'corvane-ini --help'로 사용법을 확인하세요.\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "corvane-ini: " << e.what() << '\n';
        return 1;
    }
}
