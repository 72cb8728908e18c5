#pragma once

// corvane-sim: a stand-in for the Corvane web API, for tests, benchmarks and the demo.
//
// It speaks the wire format of the real service: a form post whose field JSONData carries the
// request JSON in CP949, encoded twice by the link library (once by the configuration program's
// secr_key_c001 request), answered with CP949 JSON. It checks the request envelope, keeps every
// request it received, answers list requests from a seeded state and can be told to fail per API
// id. Usable in-process (Start on a free port, Stop) and as the program corvane-sim.
//
// Routes: POST /corvane/api (the Corvane web API); /_sim/... (administration, UTF-8 JSON, see
// README). The Pellomy/QUELDA protocol gets routes of its own beside these.

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace corvane::sim {

using Json = nlohmann::ordered_json;

// How the service misbehaves for one API id.
struct Failure {
    enum class Kind {
        ResultCode, // answers RSLT_CD = code (HTTP 200)
        Delay,      // waits delay before answering normally (beyond the client's time-out, it never answers)
        BrokenBody, // answers a truncated JSON text
        Http500,    // answers HTTP 500
        EmptyBody,  // answers HTTP 200 with an empty body
        RawBody,    // answers body (UTF-8 text, sent as CP949) as it is
        Reset,      // resets the connection (TCP RST) as soon as the request's KEY has arrived,
                    // while the rest of the body is still being sent; nothing is answered
    };
    Kind kind = Kind::ResultCode;
    std::string code;
    std::chrono::milliseconds delay{0};
    std::string body;
    int times = -1; // number of requests it applies to; -1 until cleared

    static Failure Result(std::string code) { return {Kind::ResultCode, std::move(code), {}, {}, -1}; }
    static Failure Delayed(std::chrono::milliseconds d) { return {Kind::Delay, {}, d, {}, -1}; }
    static Failure Broken() { return {Kind::BrokenBody, {}, {}, {}, -1}; }
    static Failure Status500() { return {Kind::Http500, {}, {}, {}, -1}; }
    static Failure Empty() { return {Kind::EmptyBody, {}, {}, {}, -1}; }
    static Failure Raw(std::string body) { return {Kind::RawBody, {}, {}, std::move(body), -1}; }
    static Failure ConnectionReset() { return {Kind::Reset, {}, {}, {}, -1}; }

    // {"kind": "result"|"delay"|"broken"|"http500"|"empty"|"raw"|"reset", "code", "delay_ms", "body",
    //  "times"}
    static Failure FromJson(const Json& j);
    Json ToJson() const;
};

// One request as the service received it.
struct Received {
    std::string key;  // KEY of the request ("" when it could not be read)
    std::string body; // the HTTP body as it arrived
    std::string contentType;
    bool encodedTwice = false; // the form value carried both encoding passes
    Json request;              // the decoded request (UTF-8); null when unreadable
    std::string resultCode;    // RSLT_CD answered; "" when the answer was no JSON (injected failure)
    Json ToJson() const;
};

class CorvaneSim {
public:
    CorvaneSim();
    ~CorvaneSim();
    CorvaneSim(const CorvaneSim&) = delete;
    CorvaneSim& operator=(const CorvaneSim&) = delete;

    // Starts listening on host:port (0: a free port) and returns the port; the service accepts
    // connections when Start returns. Throws std::runtime_error when the port cannot be bound.
    int Start(int port = 0, const std::string& host = "127.0.0.1");
    // Stops serving; delayed answers are cut short. Idempotent.
    void Stop();
    int Port() const;
    std::string BaseUrl() const;    // "http://127.0.0.1:PORT"
    std::string CorvaneUrl() const; // BaseUrl() + "/corvane/api"

    // Seeded state. A company owns the certification key that secr_key_c001 issues for its
    // administrator credentials and that every other request must carry as SECR_KEY.
    void AddCompany(const std::string& repBizRegNo, const std::string& id, const std::string& password,
                    const std::string& certKey);
    // Appends records to what a list request (resollist_card_l001, resollist_cash_l001) for the
    // business place bizNo answers. resollist_rcv_c001 removes the confirmed ones (by APPR_SEQ_NO
    // and RESOLLIST_SEQ_NO), so unconfirmed records are offered again.
    void AddResolutions(const std::string& apiKey, const std::string& bizNo, const Json& records);
    Json PendingResolutions(const std::string& apiKey, const std::string& bizNo) const;
    // The seed format (also of the file given with --seed):
    //   {"companies": [{"REP_BIZ_REG_NO", "ID", "PASS", "CERT_KEY"}],
    //    "resolutions": {"resollist_card_l001": {"<BIZ_NO>": [records]}, "resollist_cash_l001": {...}},
    //    "failures": {"<API id>": {failure}}}
    void Seed(const Json& seed);
    void SeedFile(const std::string& fileName);

    // Failures per API id ("*" applies to every id without one of its own).
    void SetFailure(const std::string& apiKey, const Failure& failure);
    void ClearFailure(const std::string& apiKey);
    void ClearFailures();

    // What the service received, in arrival order.
    std::vector<Received> ReceivedFor(const std::string& apiKey) const;
    std::vector<Received> AllReceived() const;
    void ClearReceived();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The form decoding the service applies to a field value: "+" is a blank, "%XX" a byte.
// Throws std::invalid_argument on a malformed escape.
std::string FormDecode(const std::string& value);

} // namespace corvane::sim
