#include "CorvaneSim.h"

#include "SimServer.h"
#include "uCodePage.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <httplib.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace corvane::sim {
namespace {

const char* const kSecrKeyApi = "secr_key_c001";
const char* const kReceiptApi = "resollist_rcv_c001";

// Sending API ids and the record array each carries in REQ_DATA[0].
const std::map<std::string, std::string>& SendingApis() {
    static const std::map<std::string, std::string> apis = {
        {"dept_rel_c001", "DEPT_REC"},          {"bizunit_rel_c001", "BIZUNIT_REC"},
        {"site_rel_c001", "BIZ_REC"},           {"user_rel_c001", "USER_REC"},
        {"tranKind_rel_c001", "ACC_REC"},       {"arap_rel_c001", "ARAP_REC"},
        {"card_info_c001", "CARD_REC"},         {"card_approval_c001", "CARD_REC"},
        {"resollist_cash_pay_c001", "PAY_REC"}, {kReceiptApi, "RCV_REC"},
    };
    return apis;
}

bool IsListApi(const std::string& key) {
    return key == "resollist_card_l001" || key == "resollist_cash_l001";
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::string TextOf(const Json& obj, const char* name) {
    if (!obj.is_object())
        return {};
    auto it = obj.find(name);
    if (it == obj.end() || !it->is_string())
        return {};
    return it->get<std::string>();
}

bool HasString(const Json& obj, const char* name) {
    return obj.is_object() && obj.contains(name) && obj.at(name).is_string();
}

Json Answer(const std::string& code) {
    Json a = Json::object();
    a["RSLT_CD"] = code;
    return a;
}

std::string Compact(const Json& j) {
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

struct Company {
    std::string repBizRegNo, id, password, certKey;
};

// A request that the envelope check refuses, with the result code to answer.
struct Refusal {
    std::string code;
};

} // namespace

std::string FormDecode(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            if (i + 2 >= value.size())
                throw std::invalid_argument("truncated escape");
            int hi = HexValue(value[i + 1]), lo = HexValue(value[i + 2]);
            if (hi < 0 || lo < 0)
                throw std::invalid_argument("malformed escape");
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

namespace {

// The form decoding of a body prefix: stops at an escape cut off by the end.
std::string DecodePrefix(const std::string& value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            if (i + 2 >= value.size())
                break;
            out += static_cast<char>(std::stoi(value.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// The API id of a request whose body has arrived up to here; "" while its KEY has not.
std::string KeyOfPrefix(const std::string& body) {
    const auto field = body.find("JSONData=");
    if (field == std::string::npos)
        return {};
    std::string text = body.substr(field + 9);
    const auto amp = text.find('&');
    if (amp != std::string::npos)
        text.erase(amp);
    try {
        for (int pass = 0; pass < 2 && text.find("\"KEY\"") == std::string::npos; ++pass)
            text = DecodePrefix(text);
    } catch (const std::exception&) {
        return {};
    }
    const std::string marker = "\"KEY\":\"";
    const auto at = text.find(marker);
    if (at == std::string::npos)
        return {};
    const auto end = text.find('"', at + marker.size());
    return end == std::string::npos ? std::string()
                                    : text.substr(at + marker.size(), end - at - marker.size());
}

} // namespace

Json Received::ToJson() const {
    Json j = Json::object();
    j["key"] = key;
    j["result_code"] = resultCode;
    j["encoded_twice"] = encodedTwice;
    j["content_type"] = contentType;
    j["request"] = request;
    j["body"] = body;
    return j;
}

struct CorvaneSim::Impl {
    mutable std::mutex mutex;
    TSimServer server{"corvane-sim", mutex};
    std::vector<Company> companies;
    // api id -> BIZ_NO -> records still pending
    std::map<std::string, std::map<std::string, Json>> resolutions;
    TSimFailures failures;
    std::vector<Received> received;
    std::function<void(const std::string&)> requestHook;

    void Routes(httplib::Server& server);
    void HandleCorvane(const httplib::Request& req, httplib::Response& res);
    Json Process(const std::string& key, const Json& request, bool encodedTwice);
    // True when the failure of key is a reset: it is taken and the request recorded.
    bool ResetAsked(const std::string& key, const httplib::Request& partial);
    void SendJson(httplib::Response& res, const Json& answer) {
        res.status = 200;
        res.set_content(Utf8ToAnsi(Compact(answer)), "application/json; charset=EUC-KR");
    }
    void SeedLocked(const Json& seed);
};

CorvaneSim::CorvaneSim() : impl_(std::make_unique<Impl>()) {}

CorvaneSim::~CorvaneSim() {
    Stop();
}

int CorvaneSim::Start(int port, const std::string& host) {
    return impl_->server.Start(port, host, [this](httplib::Server& s) { impl_->Routes(s); });
}

void CorvaneSim::Stop() {
    impl_->server.Stop();
}

int CorvaneSim::Port() const {
    return impl_->server.Port();
}

std::string CorvaneSim::BaseUrl() const {
    return impl_->server.BaseUrl();
}

std::string CorvaneSim::CorvaneUrl() const {
    return BaseUrl() + "/corvane/api";
}

void CorvaneSim::AddCompany(const std::string& repBizRegNo, const std::string& id,
                            const std::string& password, const std::string& certKey) {
    std::lock_guard lock(impl_->mutex);
    impl_->companies.push_back({repBizRegNo, id, password, certKey});
}

void CorvaneSim::AddResolutions(const std::string& apiKey, const std::string& bizNo, const Json& records) {
    std::lock_guard lock(impl_->mutex);
    Json& list = impl_->resolutions[apiKey][bizNo];
    if (!list.is_array())
        list = Json::array();
    if (records.is_array())
        for (const auto& r : records)
            list.push_back(r);
    else
        list.push_back(records);
}

Json CorvaneSim::PendingResolutions(const std::string& apiKey, const std::string& bizNo) const {
    std::lock_guard lock(impl_->mutex);
    auto a = impl_->resolutions.find(apiKey);
    if (a == impl_->resolutions.end())
        return Json::array();
    auto b = a->second.find(bizNo);
    return b == a->second.end() ? Json::array() : b->second;
}

void CorvaneSim::Impl::SeedLocked(const Json& seed) {
    if (!seed.is_object())
        throw std::invalid_argument("corvane-sim seed: a JSON object is expected");
    if (seed.contains("companies"))
        for (const auto& c : seed.at("companies"))
            companies.push_back(
                {TextOf(c, "REP_BIZ_REG_NO"), TextOf(c, "ID"), TextOf(c, "PASS"), TextOf(c, "CERT_KEY")});
    if (seed.contains("resolutions"))
        for (const auto& [api, byBiz] : seed.at("resolutions").items())
            for (const auto& [biz, records] : byBiz.items()) {
                Json& list = resolutions[api][biz];
                if (!list.is_array())
                    list = Json::array();
                for (const auto& r : records)
                    list.push_back(r);
            }
    if (seed.contains("failures"))
        for (const auto& [api, f] : seed.at("failures").items())
            failures.Set(api, TSimFailure::FromJson(f));
}

void CorvaneSim::Seed(const Json& seed) {
    std::lock_guard lock(impl_->mutex);
    impl_->SeedLocked(seed);
}

void CorvaneSim::SeedFile(const std::string& fileName) {
    Seed(ReadSeedFile("corvane-sim", fileName));
}

void CorvaneSim::SetFailure(const std::string& apiKey, const TSimFailure& failure) {
    std::lock_guard lock(impl_->mutex);
    impl_->failures.Set(apiKey, failure);
}

void CorvaneSim::ClearFailure(const std::string& apiKey) {
    std::lock_guard lock(impl_->mutex);
    impl_->failures.Clear(apiKey);
}

void CorvaneSim::ClearFailures() {
    std::lock_guard lock(impl_->mutex);
    impl_->failures.ClearAll();
}

std::vector<Received> CorvaneSim::ReceivedFor(const std::string& apiKey) const {
    std::lock_guard lock(impl_->mutex);
    std::vector<Received> out;
    for (const auto& r : impl_->received)
        if (r.key == apiKey)
            out.push_back(r);
    return out;
}

void CorvaneSim::SetRequestHook(std::function<void(const std::string& apiKey)> hook) {
    std::lock_guard lock(impl_->mutex);
    impl_->requestHook = std::move(hook);
}

std::vector<Received> CorvaneSim::AllReceived() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->received;
}

void CorvaneSim::ClearReceived() {
    std::lock_guard lock(impl_->mutex);
    impl_->received.clear();
}

bool CorvaneSim::Impl::ResetAsked(const std::string& key, const httplib::Request& partial) {
    std::lock_guard lock(mutex);
    const auto reset = TSimFailure::Kind::Reset;
    TSimFailure failure;
    if (!failures.TakeIf({key, "*"}, &reset, failure))
        return false;
    Received rec;
    rec.key = key;
    rec.body = partial.body;
    rec.contentType = partial.get_header_value("Content-Type");
    received.push_back(rec);
    return true;
}

// The envelope check and the service's answer for one decoded request (mutex held).
Json CorvaneSim::Impl::Process(const std::string& key, const Json& request, bool encodedTwice) {
    if (!request.is_object())
        return Answer("603");
    if (key.empty())
        return Answer("601");
    if (TextOf(request, "DOMN") != "CORVANE")
        return Answer("603");
    const Json* reqData = request.contains("REQ_DATA") ? &request.at("REQ_DATA") : nullptr;
    if (!reqData || !reqData->is_array() || reqData->size() != 1 || !(*reqData)[0].is_object())
        return Answer("603");
    const Json& data = (*reqData)[0];
    const std::string repBizRegNo = TextOf(data, "REP_BIZ_REG_NO");
    if (repBizRegNo.empty())
        return Answer("601");

    if (key == kSecrKeyApi) {
        // The configuration program encodes this request once and sends no SORT.
        if (encodedTwice || TextOf(data, "PROD_CD") != "CMS001")
            return Answer("603");
        auto c = std::find_if(companies.begin(), companies.end(),
                              [&](const Company& x) { return x.repBizRegNo == repBizRegNo; });
        if (c == companies.end())
            return Answer("9001");
        if (TextOf(data, "MST_ID") != c->id)
            return Answer("9002");
        if (TextOf(data, "MST_PW") != c->password)
            return Answer("9003");
        Json a = Answer("0000");
        Json cert = Json::object();
        cert["CERT_KEY"] = c->certKey;
        a["RESP_DATA"] = Json::array({cert});
        return a;
    }

    if (!encodedTwice || !HasString(request, "SORT"))
        return Answer("603");
    const std::string secrKey = TextOf(request, "SECR_KEY");
    if (secrKey.empty())
        return Answer("601");
    auto company = std::find_if(companies.begin(), companies.end(),
                                [&](const Company& x) { return !x.certKey.empty() && x.certKey == secrKey; });
    if (company == companies.end() || company->repBizRegNo != repBizRegNo)
        return Answer("9001");

    if (IsListApi(key)) {
        if (!HasString(data, "BIZ_NO"))
            return Answer("601");
        Json records = Json::array();
        auto a = resolutions.find(key);
        if (a != resolutions.end()) {
            auto b = a->second.find(TextOf(data, "BIZ_NO"));
            if (b != a->second.end())
                records = b->second;
        }
        Json body = Json::object();
        body["RESOL_REC"] = records;
        Json answer = Answer("0000");
        answer["RESP_DATA"] = Json::array({body});
        return answer;
    }

    auto sending = SendingApis().find(key);
    if (sending == SendingApis().end())
        return Answer("603");
    const Json* records = data.contains(sending->second) ? &data.at(sending->second) : nullptr;
    if (!records || !records->is_array())
        return Answer("603");
    if (key == kReceiptApi) {
        std::set<std::pair<std::string, std::string>> confirmed;
        for (const auto& r : *records)
            confirmed.insert({TextOf(r, "APPR_SEQ_NO"), TextOf(r, "RESOLLIST_SEQ_NO")});
        for (auto& [api, byBiz] : resolutions)
            for (auto& [biz, list] : byBiz) {
                Json kept = Json::array();
                for (const auto& r : list)
                    if (!confirmed.count({TextOf(r, "APPR_SEQ_NO"), TextOf(r, "RESOLLIST_SEQ_NO")}))
                        kept.push_back(r);
                list = std::move(kept);
            }
    }
    Json answer = Answer("0000");
    answer["RESP_DATA"] = Json::array();
    return answer;
}

void CorvaneSim::Impl::HandleCorvane(const httplib::Request& req, httplib::Response& res) {
    Received rec;
    rec.body = req.body;
    rec.contentType = req.get_header_value("Content-Type");

    // The form field JSONData, decoded like a form value; after the first decoding a doubly
    // encoded value still reads "%7B...", a singly encoded one "{...".
    std::string value;
    bool haveField = false, readable = true;
    std::stringstream fields(req.body);
    std::string field;
    while (std::getline(fields, field, '&')) {
        if (field.rfind("JSONData=", 0) == 0) {
            value = field.substr(9);
            haveField = true;
            break;
        }
    }
    std::string cp949;
    try {
        cp949 = FormDecode(value);
        auto first = cp949.find_first_not_of(" \t\r\n");
        if (first != std::string::npos && cp949[first] != '{') {
            cp949 = FormDecode(cp949);
            rec.encodedTwice = true;
        }
    } catch (const std::invalid_argument&) {
        readable = false;
    }
    if (haveField && readable) {
        Json parsed = Json::parse(AnsiToUtf8(cp949), nullptr, false);
        if (!parsed.is_discarded())
            rec.request = std::move(parsed);
    }
    rec.key = TextOf(rec.request, "KEY");
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard lock(mutex);
        hook = requestHook;
    }
    if (hook)
        hook(rec.key);

    TSimFailure failure;
    bool failing = false;
    {
        std::unique_lock lock(mutex);
        failing = failures.Take({rec.key, "*"}, failure);
        if (failing && failure.kind == TSimFailure::Kind::Delay) {
            server.Delay(lock, failure.delay);
            failing = false;
        }
        const bool late = failing && failure.kind == TSimFailure::Kind::LateAnswer;
        if (late)
            failing = false;
        Json answer;
        if (failing && failure.kind == TSimFailure::Kind::ResultCode) {
            answer = Answer(failure.code);
        } else if (!failing) {
            answer = haveField && readable && !rec.request.is_null()
                         ? Process(rec.key, rec.request, rec.encodedTwice)
                         : Answer("603");
        }
        if (!answer.is_null())
            rec.resultCode = TextOf(answer, "RSLT_CD");
        received.push_back(rec);
        if (late)
            server.Delay(lock, failure.delay);
        if (!answer.is_null()) {
            SendJson(res, answer);
            return;
        }
    }
    WriteFailureAnswer(res, failure, "application/json; charset=EUC-KR",
                       "{\"RSLT_CD\":\"0000\",\"RESP_DATA\":[{\"RESOL_REC\":[", Utf8ToAnsi(failure.body),
                       server);
}

void CorvaneSim::Impl::Routes(httplib::Server& server) {
    server.set_keep_alive_max_count(1);
    PostWholeBody(
        server, "/corvane/api",
        [this](const httplib::Request& req, httplib::Response& res) { HandleCorvane(req, res); },
        [this](const httplib::Request& partial) -> std::optional<bool> {
            const std::string key = KeyOfPrefix(partial.body);
            if (key.empty())
                return std::nullopt;
            return ResetAsked(key, partial);
        });
    server.Get("/_sim/received", [this](const httplib::Request& req, httplib::Response& res) {
        const bool all = !req.has_param("key");
        const std::string key = req.get_param_value("key");
        Json list = Json::array();
        std::lock_guard lock(mutex);
        for (const auto& r : received)
            if (all || r.key == key)
                list.push_back(r.ToJson());
        AdminJson(res, list);
    });
    server.Get("/_sim/pending", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        Json list = Json::array();
        auto a = resolutions.find(req.get_param_value("key"));
        if (a != resolutions.end()) {
            auto b = a->second.find(req.get_param_value("biz_no"));
            if (b != a->second.end())
                list = b->second;
        }
        AdminJson(res, list);
    });
    AddAdminRoutes(server, {mutex, failures, [this] { received.clear(); },
                            [this](const Json& seed) { SeedLocked(seed); }});
}

} // namespace corvane::sim
