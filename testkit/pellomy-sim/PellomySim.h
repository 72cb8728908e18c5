#pragma once

// pellomy-sim: a stand-in for the Pellomy and QUELDA expense services, for tests, benchmarks and
// the demo, over HTTP or HTTPS.
//
// It speaks the services' wire format: a form post "JSONData=" + UTF-8 JSON to the department
// endpoint (user_lgn_proc_r001, dvsn_list_r001) or the API endpoint (CARD_APPR_R001,
// APPR_PROC_R001), answered with UTF-8 JSON, plain or URL-encoded. It checks the root members of
// every message (and of the count and page requests of the department list), keeps every request
// it received, answers from a seeded state and can be told to fail per message and per page.
//
// Routes: POST <prefix>/dept and <prefix>/api for any prefix of letters, digits and "_" (or none),
// so that development and production addresses can point at one service and stay apart in the
// record; /_sim/... for administration (UTF-8 JSON, see docs/stand-ins.md).

#include "SimFailure.h"

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::sim {

using PJson = nlohmann::ordered_json;

// Failures (TSimFailure) are ordered per key: a TRAN_NO, "dvsn_list_r001#count" or
// "dvsn_list_r001#page<N>" for one request of the department list, "*" for every request.

// One request as the service received it.
struct PellomyReceived {
    std::string path;                                         // "/dept", "/dev/api", ...
    std::string body;                                         // the raw HTTP body
    std::vector<std::pair<std::string, std::string>> headers; // as they arrived
    PJson request;          // the JSON after "JSONData="; null when unreadable
    std::string tranNo;     // TRAN_NO ("" when unreadable)
    int pageNo = 0;         // dvsn_list_r001: PAGE_NO, 0 for the count request
    std::string resultCode; // RSLT_CD answered; "" for an injected broken answer
    std::string problem;    // what the member check refused; "" when accepted

    std::string Header(std::string_view name) const; // first header of that name (any letter case)
    PJson ToJson() const;
};

class PellomySim {
public:
    enum class AnswerEncoding { Plain, UrlEncoded };

    PellomySim();
    ~PellomySim();
    PellomySim(const PellomySim&) = delete;
    PellomySim& operator=(const PellomySim&) = delete;

    // Starts listening on host:port (0: a free port), plain HTTP or HTTPS with the PEM certificate
    // and key files given; returns the port. Throws std::runtime_error when it cannot listen.
    int Start(int port = 0, const std::string& host = "127.0.0.1");
    int StartTls(const std::string& certFile, const std::string& keyFile, int port = 0,
                 const std::string& host = "127.0.0.1");
    void Stop(); // idempotent; delayed answers are cut short
    int Port() const;
    std::string BaseUrl() const;                               // "http(s)://127.0.0.1:PORT"
    std::string DeptUrl(const std::string& prefix = "") const; // BaseUrl() + prefix + "/dept"
    std::string ApiUrl(const std::string& prefix = "") const;  // BaseUrl() + prefix + "/api"

    // The institution the requests must name (USE_INTT_ID) and, for the card messages, the user
    // (USER_ID); empty values accept any.
    void SetInstitution(const std::string& useInttId, const std::string& userId);
    // A user of the login: {"USER_ID", "PWD", "STTS", "BSNN_NO", "USER_DSNC", "USE_INTT_ID",
    // "BSUN_REC": [{"BSUN_ID", "MAIN_BLNG_YN", "BSNN_NO"}]}; the answer carries all but PWD.
    void AddUser(const PJson& user);
    // Departments of a business unit, in order. A request without BSUN_CD, or with an empty one,
    // gets the departments of every unit in the order they were added.
    void AddDepartments(const std::string& bsunCd, const PJson& records);
    void AddCards(const PJson& records);
    void AddResolutions(const PJson& records);
    // The count the service reports instead of the real one (INQ_TOTL_NCNT, or REG_NCNT of the
    // card messages), as text; nullopt reports the real count.
    void SetReportedCount(const std::string& tranNo, std::optional<std::string> count);
    void SetAnswerEncoding(AnswerEncoding encoding);
    // {"institution": {"USE_INTT_ID", "USER_ID"}, "users": [...], "departments": {"<BSUN_CD>": [...]},
    //  "cards": [...], "resolutions": [...], "failures": {"<key>": {failure}}, "encoding": "plain"|"url"}
    void Seed(const PJson& seed);
    void SeedFile(const std::string& fileName);

    void SetFailure(const std::string& key, const TSimFailure& failure);
    void ClearFailure(const std::string& key);
    void ClearFailures();

    std::vector<PellomyReceived> Received() const;
    std::vector<PellomyReceived> ReceivedFor(const std::string& tranNo) const;
    void ClearReceived();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The answer encoding of the service: letters, digits and "-_.*" stay, a blank becomes "+",
// every other byte "%XX".
std::string PellomyUrlEncode(std::string_view text);

} // namespace corvane::sim
