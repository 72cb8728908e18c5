#include "PellomySim.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <fstream>
#include <httplib.h>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace corvane::sim {
namespace {

const char* const kLogin = "user_lgn_proc_r001";
const char* const kDeptList = "dvsn_list_r001";
const char* const kCards = "CARD_APPR_R001";
const char* const kResolutions = "APPR_PROC_R001";

constexpr size_t kPageSize = 10;

// The service's own codes for refused requests; the real texts are not ours to know.
const char* const kFormatError = "9999";
const char* const kUnknownInstitution = "9100";
const char* const kUnknownUser = "1001";
const char* const kWrongPassword = "1002";

std::string TextOf(const PJson& obj, const char* name) {
    if (!obj.is_object())
        return {};
    auto it = obj.find(name);
    if (it == obj.end() || !it->is_string())
        return {};
    return it->get<std::string>();
}

std::string Compact(const PJson& j) {
    return j.dump(-1, ' ', false, PJson::error_handler_t::replace);
}

bool AllDigits(const std::string& s, size_t n) {
    return s.size() == n && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

PJson Answer(const std::string& code, const std::string& message = {}) {
    PJson a = PJson::object();
    a["RSLT_CD"] = code;
    a["RSLT_MSG"] = message;
    return a;
}

PJson Success(const std::string& code, PJson payload) {
    PJson a = Answer(code, "정상처리");
    a["RESP_DATA"] = PJson::array({std::move(payload)});
    return a;
}

PJson Slice(const PJson& records, size_t from, size_t count) {
    PJson out = PJson::array();
    for (size_t i = from; i < records.size() && i < from + count; ++i)
        out.push_back(records[i]);
    return out;
}

void Append(PJson& list, const PJson& records) {
    if (!list.is_array())
        list = PJson::array();
    if (records.is_array())
        for (const auto& r : records)
            list.push_back(r);
    else
        list.push_back(records);
}

// The root and REQ_DATA members each message must carry, and may carry.
struct MemberRule {
    std::set<std::string> required;
    std::set<std::string> allowed;
};

std::string CheckMembers(const PJson& obj, const MemberRule& rule, const char* where) {
    for (const auto& name : rule.required)
        if (!obj.contains(name))
            return std::string(where) + "에 " + name + " 항목이 없습니다";
    for (const auto& [name, value] : obj.items()) {
        if (!rule.required.count(name) && !rule.allowed.count(name))
            return std::string(where) + "에 허용되지 않은 항목 " + name + " 이(가) 있습니다";
        if (name != "REQ_DATA" && !value.is_string())
            return std::string(where) + "의 " + name + " 값이 문자열이 아닙니다";
    }
    return {};
}

} // namespace

std::string PellomyUrlEncode(std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (char c : text) {
        auto b = static_cast<unsigned char>(c);
        if (std::isalnum(b) || c == '-' || c == '_' || c == '.' || c == '*') {
            out += c;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 0x0F];
        }
    }
    return out;
}

PellomyFailure PellomyFailure::FromJson(const PJson& j) {
    static const std::pair<const char*, Kind> kinds[] = {
        {"result", Kind::ResultCode}, {"delay", Kind::Delay},     {"broken", Kind::BrokenBody},
        {"http500", Kind::Http500},   {"empty", Kind::EmptyBody}, {"bad_escape", Kind::BadEscape},
        {"raw", Kind::RawBody},
    };
    PellomyFailure f;
    const std::string kind = TextOf(j, "kind");
    auto k = std::find_if(std::begin(kinds), std::end(kinds), [&](const auto& p) { return kind == p.first; });
    if (k == std::end(kinds))
        throw std::invalid_argument("unknown failure kind: " + kind);
    f.kind = k->second;
    f.code = TextOf(j, "code");
    f.message = TextOf(j, "message");
    f.body = TextOf(j, "body");
    if (j.contains("delay_ms") && j.at("delay_ms").is_number_integer())
        f.delay = std::chrono::milliseconds(j.at("delay_ms").get<long long>());
    if (j.contains("times") && j.at("times").is_number_integer())
        f.times = j.at("times").get<int>();
    return f;
}

std::string PellomyReceived::Header(std::string_view name) const {
    auto same = [&](const std::string& h) {
        return h.size() == name.size() && std::equal(h.begin(), h.end(), name.begin(), [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) ==
                          std::tolower(static_cast<unsigned char>(b));
               });
    };
    for (const auto& [n, v] : headers)
        if (same(n))
            return v;
    return {};
}

PJson PellomyReceived::ToJson() const {
    PJson j = PJson::object();
    j["path"] = path;
    j["tran_no"] = tranNo;
    j["page_no"] = pageNo;
    j["result_code"] = resultCode;
    j["problem"] = problem;
    PJson h = PJson::object();
    for (const auto& [n, v] : headers)
        h[n] = v;
    j["headers"] = h;
    j["request"] = request;
    j["body"] = body;
    return j;
}

struct PellomySim::Impl {
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = 0;
    std::string host;
    bool tls = false;
    std::atomic<bool> loopEnded{false};

    mutable std::mutex mutex;
    std::condition_variable stopSignal;
    bool stopping = false;
    std::string useInttId, userId;
    std::vector<PJson> users;
    std::vector<std::pair<std::string, PJson>> departments; // business unit -> records, in order added
    PJson cards = PJson::array();
    PJson resolutions = PJson::array();
    std::map<std::string, std::string> reportedCounts;
    AnswerEncoding encoding = AnswerEncoding::Plain;
    std::map<std::string, PellomyFailure> failures;
    std::vector<PellomyReceived> received;

    int Listen(std::unique_ptr<httplib::Server> s, int port, const std::string& host);
    void Routes();
    void Handle(const httplib::Request& req, httplib::Response& res, bool deptEndpoint);
    std::string Check(const PJson& request, bool deptEndpoint, int& pageNo) const;
    PJson Process(const PJson& request, int pageNo);
    bool TakeFailure(const std::string& tranNo, int pageNo, PellomyFailure& failure);
    PJson DepartmentsOf(const std::string& bsunCd) const;
    std::string CountText(const std::string& tranNo, size_t real) const {
        auto it = reportedCounts.find(tranNo);
        return it != reportedCounts.end() ? it->second : std::to_string(real);
    }
    void SeedLocked(const PJson& seed);
    void AdminJson(httplib::Response& res, const PJson& j, int status = 200) {
        res.status = status;
        res.set_content(Compact(j), "application/json; charset=UTF-8");
    }
};

PellomySim::PellomySim() : impl_(std::make_unique<Impl>()) {}

PellomySim::~PellomySim() {
    Stop();
}

int PellomySim::Impl::Listen(std::unique_ptr<httplib::Server> s, int wantedPort, const std::string& where) {
    if (thread.joinable())
        throw std::runtime_error("pellomy-sim is already running");
    if (!s->is_valid())
        throw std::runtime_error("pellomy-sim: the server certificate or key cannot be used");
    server = std::move(s);
    Routes();
    {
        std::lock_guard lock(mutex);
        stopping = false;
    }
    host = where;
    if (wantedPort == 0) {
        port = server->bind_to_any_port(host);
        if (port <= 0)
            throw std::runtime_error("pellomy-sim: no free port on " + host);
    } else {
        if (!server->bind_to_port(host, wantedPort))
            throw std::runtime_error("pellomy-sim: cannot listen on " + host + ":" +
                                     std::to_string(wantedPort));
        port = wantedPort;
    }
    loopEnded = false;
    thread = std::thread([this] {
        server->listen_after_bind();
        loopEnded = true;
    });
    // httplib's stop() does nothing before the loop has marked itself running.
    while (!server->is_running() && !loopEnded)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return port;
}

int PellomySim::Start(int port, const std::string& host) {
    impl_->tls = false;
    return impl_->Listen(std::make_unique<httplib::Server>(), port, host);
}

int PellomySim::StartTls(const std::string& certFile, const std::string& keyFile, int port,
                         const std::string& host) {
    impl_->tls = true;
    return impl_->Listen(std::make_unique<httplib::SSLServer>(certFile.c_str(), keyFile.c_str()), port, host);
}

void PellomySim::Stop() {
    if (!impl_->thread.joinable())
        return;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->stopSignal.notify_all();
    impl_->server->stop();
    impl_->thread.join();
}

int PellomySim::Port() const {
    return impl_->port;
}

std::string PellomySim::BaseUrl() const {
    return std::string(impl_->tls ? "https://" : "http://") + impl_->host + ":" + std::to_string(impl_->port);
}

std::string PellomySim::DeptUrl(const std::string& prefix) const {
    return BaseUrl() + prefix + "/dept";
}

std::string PellomySim::ApiUrl(const std::string& prefix) const {
    return BaseUrl() + prefix + "/api";
}

void PellomySim::SetInstitution(const std::string& useInttId, const std::string& userId) {
    std::lock_guard lock(impl_->mutex);
    impl_->useInttId = useInttId;
    impl_->userId = userId;
}

void PellomySim::AddUser(const PJson& user) {
    std::lock_guard lock(impl_->mutex);
    impl_->users.push_back(user);
}

void PellomySim::AddDepartments(const std::string& bsunCd, const PJson& records) {
    std::lock_guard lock(impl_->mutex);
    auto it = std::find_if(impl_->departments.begin(), impl_->departments.end(),
                           [&](const auto& d) { return d.first == bsunCd; });
    if (it == impl_->departments.end())
        it = impl_->departments.insert(impl_->departments.end(), {bsunCd, PJson::array()});
    Append(it->second, records);
}

void PellomySim::AddCards(const PJson& records) {
    std::lock_guard lock(impl_->mutex);
    Append(impl_->cards, records);
}

void PellomySim::AddResolutions(const PJson& records) {
    std::lock_guard lock(impl_->mutex);
    Append(impl_->resolutions, records);
}

void PellomySim::SetReportedCount(const std::string& tranNo, std::optional<std::string> count) {
    std::lock_guard lock(impl_->mutex);
    if (count)
        impl_->reportedCounts[tranNo] = *count;
    else
        impl_->reportedCounts.erase(tranNo);
}

void PellomySim::SetAnswerEncoding(AnswerEncoding encoding) {
    std::lock_guard lock(impl_->mutex);
    impl_->encoding = encoding;
}

void PellomySim::Impl::SeedLocked(const PJson& seed) {
    if (!seed.is_object())
        throw std::invalid_argument("pellomy-sim seed: a JSON object is expected");
    if (seed.contains("institution")) {
        useInttId = TextOf(seed.at("institution"), "USE_INTT_ID");
        userId = TextOf(seed.at("institution"), "USER_ID");
    }
    if (seed.contains("users"))
        for (const auto& u : seed.at("users"))
            users.push_back(u);
    if (seed.contains("departments"))
        for (const auto& [unit, records] : seed.at("departments").items()) {
            auto it = std::find_if(departments.begin(), departments.end(),
                                   [&](const auto& d) { return d.first == unit; });
            if (it == departments.end())
                it = departments.insert(departments.end(), {unit, PJson::array()});
            Append(it->second, records);
        }
    if (seed.contains("cards"))
        Append(cards, seed.at("cards"));
    if (seed.contains("resolutions"))
        Append(resolutions, seed.at("resolutions"));
    if (seed.contains("failures"))
        for (const auto& [key, f] : seed.at("failures").items())
            failures[key] = PellomyFailure::FromJson(f);
    if (seed.contains("encoding"))
        encoding = TextOf(seed, "encoding") == "url" ? AnswerEncoding::UrlEncoded : AnswerEncoding::Plain;
}

void PellomySim::Seed(const PJson& seed) {
    std::lock_guard lock(impl_->mutex);
    impl_->SeedLocked(seed);
}

void PellomySim::SeedFile(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        throw std::runtime_error("pellomy-sim: cannot read seed file " + fileName);
    std::stringstream text;
    text << in.rdbuf();
    Seed(PJson::parse(text.str()));
}

void PellomySim::SetFailure(const std::string& key, const PellomyFailure& failure) {
    std::lock_guard lock(impl_->mutex);
    impl_->failures[key] = failure;
}

void PellomySim::ClearFailure(const std::string& key) {
    std::lock_guard lock(impl_->mutex);
    impl_->failures.erase(key);
}

void PellomySim::ClearFailures() {
    std::lock_guard lock(impl_->mutex);
    impl_->failures.clear();
}

std::vector<PellomyReceived> PellomySim::Received() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->received;
}

std::vector<PellomyReceived> PellomySim::ReceivedFor(const std::string& tranNo) const {
    std::lock_guard lock(impl_->mutex);
    std::vector<PellomyReceived> out;
    for (const auto& r : impl_->received)
        if (r.tranNo == tranNo)
            out.push_back(r);
    return out;
}

void PellomySim::ClearReceived() {
    std::lock_guard lock(impl_->mutex);
    impl_->received.clear();
}

bool PellomySim::Impl::TakeFailure(const std::string& tranNo, int pageNo, PellomyFailure& failure) {
    std::vector<std::string> keys;
    if (tranNo == kDeptList)
        keys.push_back(tranNo + (pageNo > 0 ? "#page" + std::to_string(pageNo) : std::string("#count")));
    keys.push_back(tranNo);
    keys.push_back("*");
    for (const auto& key : keys) {
        auto it = failures.find(key);
        if (it == failures.end())
            continue;
        failure = it->second;
        if (it->second.times > 0 && --it->second.times == 0)
            failures.erase(it);
        return true;
    }
    return false;
}

PJson PellomySim::Impl::DepartmentsOf(const std::string& bsunCd) const {
    PJson out = PJson::array();
    for (const auto& [unit, records] : departments)
        if (bsunCd.empty() || unit == bsunCd)
            Append(out, records);
    return out;
}

// The member check of one request; returns what is wrong, "" when it is in order.
std::string PellomySim::Impl::Check(const PJson& request, bool deptEndpoint, int& pageNo) const {
    pageNo = 0;
    if (!request.is_object())
        return "JSONData 가 JSON 객체가 아닙니다";
    const std::string tranNo = TextOf(request, "TRAN_NO");
    const bool deptMessage = tranNo == kLogin || tranNo == kDeptList;
    if (!deptMessage && tranNo != kCards && tranNo != kResolutions)
        return "알 수 없는 TRAN_NO: " + tranNo;
    if (deptMessage != deptEndpoint)
        return tranNo + " 은(는) 이 주소에서 처리하지 않습니다";
    if (!request.contains("REQ_DATA") || !request.at("REQ_DATA").is_object())
        return "REQ_DATA 가 JSON 객체가 아닙니다";
    const PJson& data = request.at("REQ_DATA");

    MemberRule root{{"PTL_ID", "CHNL_ID", "TRAN_NO", "REQ_DATA"}, {}};
    MemberRule req;
    if (tranNo == kLogin) {
        req.required = {"CHNL_ID", "USER_ID", "PWD"};
    } else if (tranNo == kDeptList) {
        root.required.insert("USE_INTT_ID");
        req.required = {"ACVT_YN"};
        req.allowed = {"BSUN_CD"};
        if (data.contains("PAGE_NO")) {
            req.required.insert("PAGE_NO");
            const std::string page = TextOf(data, "PAGE_NO");
            if (page.empty() || page.size() > 6 || !AllDigits(page, page.size()) || page[0] == '0')
                return "PAGE_NO 가 올바르지 않습니다: " + page;
            pageNo = std::stoi(page);
        } else {
            root.required.insert({"MNGR_DSNC", "LNGG_DSNC"});
        }
    } else {
        root.required.insert({"USE_INTT_ID", "USER_ID", "TRMS_DT", "TRMS_TKTM"});
        if (tranNo == kResolutions)
            req.required = {"START_DT", "END_DT", "SLBU_KIND"};
    }
    if (std::string p = CheckMembers(request, root, "요청"); !p.empty())
        return p;
    if (std::string p = CheckMembers(data, req, "REQ_DATA"); !p.empty())
        return p;

    if (TextOf(request, "PTL_ID").empty() || TextOf(request, "CHNL_ID").empty())
        return "PTL_ID 또는 CHNL_ID 가 비어 있습니다";
    if (tranNo == kLogin && TextOf(data, "CHNL_ID") != TextOf(request, "CHNL_ID"))
        return "REQ_DATA 의 CHNL_ID 가 요청의 CHNL_ID 와 다릅니다";
    if (tranNo == kDeptList) {
        if (TextOf(data, "ACVT_YN") != "Y")
            return "ACVT_YN 은(는) Y 여야 합니다";
        if (pageNo == 0 && (TextOf(request, "MNGR_DSNC") != "A" || TextOf(request, "LNGG_DSNC") != "DF"))
            return "MNGR_DSNC 는 A, LNGG_DSNC 는 DF 여야 합니다";
    }
    if (tranNo == kCards || tranNo == kResolutions) {
        if (!AllDigits(TextOf(request, "TRMS_DT"), 8) || !AllDigits(TextOf(request, "TRMS_TKTM"), 6))
            return "TRMS_DT 또는 TRMS_TKTM 형식이 올바르지 않습니다";
        if (tranNo == kResolutions && TextOf(data, "SLBU_KIND") != "100")
            return "SLBU_KIND 는 100 이어야 합니다";
    }
    return {};
}

PJson PellomySim::Impl::Process(const PJson& request, int pageNo) {
    const std::string tranNo = TextOf(request, "TRAN_NO");
    const PJson& data = request.at("REQ_DATA");
    if (tranNo == kLogin) {
        auto user = std::find_if(users.begin(), users.end(), [&](const PJson& u) {
            return TextOf(u, "USER_ID") == TextOf(data, "USER_ID");
        });
        if (user == users.end())
            return Answer(kUnknownUser, "등록되지 않은 사용자입니다");
        if (TextOf(*user, "PWD") != TextOf(data, "PWD"))
            return Answer(kWrongPassword, "비밀번호가 일치하지 않습니다");
        PJson payload = *user;
        payload.erase("PWD");
        return Success("0000", payload);
    }
    if (!useInttId.empty() && TextOf(request, "USE_INTT_ID") != useInttId)
        return Answer(kUnknownInstitution, "등록되지 않은 이용기관입니다");
    if (tranNo == kDeptList) {
        const PJson all = DepartmentsOf(TextOf(data, "BSUN_CD"));
        PJson payload = PJson::object();
        payload["INQ_TOTL_NCNT"] = CountText(tranNo, all.size());
        size_t from = pageNo > 0 ? (static_cast<size_t>(pageNo) - 1) * kPageSize : 0;
        payload["REC"] = Slice(all, from, kPageSize);
        return Success("0000", payload);
    }
    if (!userId.empty() && TextOf(request, "USER_ID") != userId)
        return Answer(kUnknownInstitution, "등록되지 않은 사용자입니다");
    const bool cardList = tranNo == kCards;
    const PJson& records = cardList ? cards : resolutions;
    PJson payload = PJson::object();
    payload["REG_NCNT"] = CountText(tranNo, records.size());
    payload[cardList ? "CARD_REC" : "REC"] = records;
    return Success(cardList ? "0000" : "0000000", payload);
}

void PellomySim::Impl::Handle(const httplib::Request& req, httplib::Response& res, bool deptEndpoint) {
    PellomyReceived rec;
    rec.path = req.path;
    rec.body = req.body;
    for (const auto& [n, v] : req.headers)
        rec.headers.emplace_back(n, v);
    // The JSON follows "JSONData=" as it is: the client does not percent-encode it.
    if (req.body.rfind("JSONData=", 0) == 0) {
        PJson parsed = PJson::parse(req.body.substr(9), nullptr, false);
        if (!parsed.is_discarded())
            rec.request = std::move(parsed);
    }
    rec.tranNo = TextOf(rec.request, "TRAN_NO");

    std::unique_lock lock(mutex);
    rec.problem = rec.request.is_null() ? "본문이 JSONData= 와 JSON 이 아닙니다"
                                        : Check(rec.request, deptEndpoint, rec.pageNo);
    PellomyFailure failure;
    bool failing = TakeFailure(rec.tranNo, rec.pageNo, failure);
    if (failing && failure.kind == PellomyFailure::Kind::Delay) {
        stopSignal.wait_for(lock, failure.delay, [this] { return stopping; });
        failing = false;
    }
    PJson answer;
    if (failing && failure.kind == PellomyFailure::Kind::ResultCode)
        answer = Answer(failure.code, failure.message);
    else if (!failing)
        answer = rec.problem.empty() ? Process(rec.request, rec.pageNo) : Answer(kFormatError, rec.problem);
    if (!answer.is_null())
        rec.resultCode = TextOf(answer, "RSLT_CD");
    received.push_back(rec);

    const char* contentType = "text/plain; charset=UTF-8";
    if (!answer.is_null()) {
        const std::string text = Compact(answer);
        res.status = 200;
        res.set_content(encoding == AnswerEncoding::UrlEncoded ? PellomyUrlEncode(text) : text, contentType);
        return;
    }
    switch (failure.kind) {
    case PellomyFailure::Kind::BrokenBody:
        res.status = 200;
        res.set_content("{\"RSLT_CD\":\"0000\",\"RESP_DATA\":[{\"REC\":[", contentType);
        break;
    case PellomyFailure::Kind::Http500:
        res.status = 500;
        res.set_content("Internal Server Error", "text/plain");
        break;
    case PellomyFailure::Kind::EmptyBody:
        res.status = 200;
        res.set_content("", contentType);
        break;
    case PellomyFailure::Kind::BadEscape:
        res.status = 200;
        res.set_content("%7B%22RSLT_CD%22%3A%220000%22%7D%G1", contentType);
        break;
    case PellomyFailure::Kind::RawBody:
        res.status = 200;
        res.set_content(failure.body, contentType);
        break;
    default:
        break;
    }
}

void PellomySim::Impl::Routes() {
    server->set_keep_alive_max_count(1);
    // The body is read through a content reader: httplib refuses form-encoded bodies above 8 KB
    // before routing.
    auto route = [this](bool dept) {
        return [this, dept](const httplib::Request& req, httplib::Response& res,
                            const httplib::ContentReader& content) {
            httplib::Request full = req;
            content([&full](const char* data, size_t size) {
                full.body.append(data, size);
                return true;
            });
            Handle(full, res, dept);
        };
    };
    server->Post(R"((/[A-Za-z0-9_]+)?/dept)", route(true));
    server->Post(R"((/[A-Za-z0-9_]+)?/api)", route(false));

    server->Get("/_sim/health", [this](const httplib::Request&, httplib::Response& res) {
        AdminJson(res, PJson{{"status", "ok"}});
    });
    server->Get("/_sim/received", [this](const httplib::Request& req, httplib::Response& res) {
        const bool all = !req.has_param("tran_no");
        const std::string tranNo = req.get_param_value("tran_no");
        PJson list = PJson::array();
        std::lock_guard lock(mutex);
        for (const auto& r : received)
            if (all || r.tranNo == tranNo)
                list.push_back(r.ToJson());
        AdminJson(res, list);
    });
    server->Delete("/_sim/received", [this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(mutex);
        received.clear();
        AdminJson(res, PJson::object());
    });
    server->Post("/_sim/seed", [this](const httplib::Request& req, httplib::Response& res) {
        try {
            std::lock_guard lock(mutex);
            SeedLocked(PJson::parse(req.body));
            AdminJson(res, PJson::object());
        } catch (const std::exception& e) {
            AdminJson(res, PJson{{"error", e.what()}}, 400);
        }
    });
    server->Post("/_sim/failure", [this](const httplib::Request& req, httplib::Response& res) {
        try {
            PJson j = PJson::parse(req.body);
            const std::string key = TextOf(j, "key");
            if (key.empty())
                throw std::invalid_argument("key is missing");
            PellomyFailure f = PellomyFailure::FromJson(j);
            std::lock_guard lock(mutex);
            failures[key] = f;
            AdminJson(res, PJson::object());
        } catch (const std::exception& e) {
            AdminJson(res, PJson{{"error", e.what()}}, 400);
        }
    });
    server->Delete("/_sim/failure", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        if (req.has_param("key"))
            failures.erase(req.get_param_value("key"));
        else
            failures.clear();
        AdminJson(res, PJson::object());
    });
}

} // namespace corvane::sim
