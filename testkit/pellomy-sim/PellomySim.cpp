#include "PellomySim.h"

#include "SimServer.h"

#include <algorithm>
#include <cctype>
#include <httplib.h>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>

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
    mutable std::mutex mutex;
    TSimServer server{"pellomy-sim", mutex};
    std::string useInttId, userId;
    std::vector<PJson> users;
    std::vector<std::pair<std::string, PJson>> departments; // business unit -> records, in order added
    PJson cards = PJson::array();
    PJson resolutions = PJson::array();
    std::map<std::string, std::string> reportedCounts;
    AnswerEncoding encoding = AnswerEncoding::Plain;
    TSimFailures failures;
    std::vector<PellomyReceived> received;

    void Routes(httplib::Server& server);
    void Handle(const httplib::Request& req, httplib::Response& res, bool deptEndpoint);
    std::string Check(const PJson& request, bool deptEndpoint, int& pageNo) const;
    PJson Process(const PJson& request, int pageNo);
    bool TakeFailure(const std::string& tranNo, int pageNo, TSimFailure& failure);
    PJson DepartmentsOf(const std::string& bsunCd) const;
    std::string CountText(const std::string& tranNo, size_t real) const {
        auto it = reportedCounts.find(tranNo);
        return it != reportedCounts.end() ? it->second : std::to_string(real);
    }
    void SeedLocked(const PJson& seed);
};

PellomySim::PellomySim() : impl_(std::make_unique<Impl>()) {}

PellomySim::~PellomySim() {
    Stop();
}

int PellomySim::Start(int port, const std::string& host) {
    return impl_->server.Start(port, host, [this](httplib::Server& s) { impl_->Routes(s); });
}

int PellomySim::StartTls(const std::string& certFile, const std::string& keyFile, int port,
                         const std::string& host) {
    return impl_->server.StartTls(certFile, keyFile, port, host,
                                  [this](httplib::Server& s) { impl_->Routes(s); });
}

void PellomySim::Stop() {
    impl_->server.Stop();
}

int PellomySim::Port() const {
    return impl_->server.Port();
}

std::string PellomySim::BaseUrl() const {
    return impl_->server.BaseUrl();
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
            failures.Set(key, TSimFailure::FromJson(f));
    if (seed.contains("encoding"))
        encoding = TextOf(seed, "encoding") == "url" ? AnswerEncoding::UrlEncoded : AnswerEncoding::Plain;
}

void PellomySim::Seed(const PJson& seed) {
    std::lock_guard lock(impl_->mutex);
    impl_->SeedLocked(seed);
}

void PellomySim::SeedFile(const std::string& fileName) {
    Seed(ReadSeedFile("pellomy-sim", fileName));
}

void PellomySim::SetFailure(const std::string& key, const TSimFailure& failure) {
    std::lock_guard lock(impl_->mutex);
    impl_->failures.Set(key, failure);
}

void PellomySim::ClearFailure(const std::string& key) {
    std::lock_guard lock(impl_->mutex);
    impl_->failures.Clear(key);
}

void PellomySim::ClearFailures() {
    std::lock_guard lock(impl_->mutex);
    impl_->failures.ClearAll();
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

bool PellomySim::Impl::TakeFailure(const std::string& tranNo, int pageNo, TSimFailure& failure) {
    std::vector<std::string> keys;
    if (tranNo == kDeptList)
        keys.push_back(tranNo + (pageNo > 0 ? "#page" + std::to_string(pageNo) : std::string("#count")));
    keys.push_back(tranNo);
    keys.push_back("*");
    return failures.Take(keys, failure);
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
    TSimFailure failure;
    bool failing = TakeFailure(rec.tranNo, rec.pageNo, failure);
    if (failing && failure.kind == TSimFailure::Kind::Delay) {
        server.Delay(lock, failure.delay);
        failing = false;
    }
    PJson answer;
    if (failing && failure.kind == TSimFailure::Kind::ResultCode)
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
    WriteFailureAnswer(res, failure, contentType, "{\"RSLT_CD\":\"0000\",\"RESP_DATA\":[{\"REC\":[",
                       failure.body, server);
}

void PellomySim::Impl::Routes(httplib::Server& server) {
    PostWholeBody(server, R"((/[A-Za-z0-9_]+)?/dept)",
                  [this](const httplib::Request& req, httplib::Response& res) { Handle(req, res, true); });
    PostWholeBody(server, R"((/[A-Za-z0-9_]+)?/api)",
                  [this](const httplib::Request& req, httplib::Response& res) { Handle(req, res, false); });
    server.Get("/_sim/received", [this](const httplib::Request& req, httplib::Response& res) {
        const bool all = !req.has_param("tran_no");
        const std::string tranNo = req.get_param_value("tran_no");
        PJson list = PJson::array();
        std::lock_guard lock(mutex);
        for (const auto& r : received)
            if (all || r.tranNo == tranNo)
                list.push_back(r.ToJson());
        AdminJson(res, list);
    });
    AddAdminRoutes(server, {mutex, failures, [this] { received.clear(); },
                            [this](const PJson& seed) { SeedLocked(seed); }});
}

} // namespace corvane::sim
