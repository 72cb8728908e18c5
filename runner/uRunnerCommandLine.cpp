#include "uRunnerCommandLine.h"

#include "uLinkRun.h"

namespace corvane {
namespace {

bool IsWindowSwitch(const std::string& arg) {
    return arg == "/develop" || arg == "/log" || arg == "/view";
}

bool ParseMinutes(const std::string& text, int& minutes) {
    if (text.empty() || text.size() > 2)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    minutes = std::stoi(text);
    return true;
}

} // namespace

TRunnerCommandLine TRunnerCommandLine::Parse(int argc, const char* const* argv) {
    TRunnerCommandLine cl;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i] ? argv[i] : "");
    size_t i = !args.empty() && IsWindowSwitch(args[0]) ? 1 : 0;
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--headless") {
            cl.Headless = true;
        } else if (a == "--once") {
            cl.Once = true;
        } else if (a == "--check") {
            cl.Check = true;
        } else if (a == "--status") {
            cl.Status = true;
        } else if (a == "--help" || a == "-h") {
            cl.Help = true;
        } else if (a == "--interval" || a.rfind("--interval=", 0) == 0) {
            std::string value;
            if (a == "--interval") {
                if (i + 1 >= args.size()) {
                    cl.Error = "--interval 뒤에 분 단위 연동간격이 필요합니다.";
                    return cl;
                }
                value = args[++i];
            } else {
                value = a.substr(11);
            }
            if (!ParseMinutes(value, cl.IntervalMinutes)) {
                cl.Error = "연동간격은 " + std::to_string(kMinIntervalMinutes) +
                           "에서 99 사이의 분 단위 숫자입니다: " + value;
                return cl;
            }
            cl.IntervalGiven = true;
        } else if (a.rfind("--", 0) == 0) {
            cl.Error = "알 수 없는 옵션입니다: " + a;
            return cl;
        }
        // Other words are left alone, as the window always did.
    }
    if ((cl.Once || cl.IntervalGiven) && !cl.Headless)
        cl.Error = "--once 와 --interval 은 --headless 와 함께 씁니다.";
    else if (cl.Status && (cl.Headless || cl.Check))
        cl.Error = "--status 는 다른 옵션 없이 씁니다.";
    return cl;
}

std::string TRunnerCommandLine::Usage() {
    return R"USAGE(사용법: CorvaneLinkData_Real [/develop | /log | /view] [옵션]

옵션 없이 실행하면 연동 창을 띄우고 알림 영역에서 주기적으로 연동합니다.

  --headless       창 없이 실행합니다(서버용). 시작하자마자 한 번 연동하고, 이후
                   연동이 끝날 때마다 연동간격만큼 기다렸다가 다시 연동합니다.
                   기간은 "기간전체"와 같습니다. 연동마다 상태 한 줄을 표준출력에
                   씁니다("연동완료(...)", "연동실패(...)", "모듈로딩 오류(...)").
                   실행 로그 CorvaneLinkData.log 와 logs/ 아래 일별 로그는 창과 같습니다.
                   SIGTERM 또는 SIGINT 를 받으면 진행 중인 연동을 마친 뒤 끝납니다.
  --interval N     연동간격(분, 5~99, 기본 5). 5 미만이면 5분으로 합니다.
  --once           한 번만 연동하고 끝납니다. 종료 코드 0 = 연동 성공, 1 = 연동 실패.
  --check          설정 파일을 읽고 등록된 ERP 데이터베이스마다 접속만 해 봅니다.
                   아무것도 보내지 않습니다. 종료 코드 0 = 모두 접속됨, 1 = 실패 있음.
  --status         마지막 연동 결과를 보여 줍니다(상태 파일 corvane_link.json).
                   종료 코드 0 = 마지막 연동이 성공했고 연동간격의 두 배보다 오래되지
                   않음, 1 = 그 밖의 경우(실패, 오래됨, 상태 파일 없음).
  --help           이 설명을 보여 줍니다.

첫 번째 인자:
  /develop         개발 모드: trace 를 남기고 개발용 접속 주소를 씁니다.
  /log, /view      받아들이지만 동작은 바뀌지 않습니다.

종료 코드 2: 명령줄 오류, 이미 실행 중, ini/ProjectKind.ini 가 없거나 읽을 수 없음.
파일 위치: 실행 파일 폴더(환경변수 CORVANE_HOME 이 있으면 그 폴더)의 ini/, logs/,
CorvaneLinkData.log, 연동마다 새로 쓰는 상태 파일 corvane_link.prom(Prometheus)과
corvane_link.json, 잠금 파일 CorvaneLinkData_Real.lock. 연동 라이브러리 cvLink.so 는
실행 파일 폴더에서만 찾습니다(CORVANE_HOME 에서는 찾지 않습니다).
)USAGE";
}

} // namespace corvane
