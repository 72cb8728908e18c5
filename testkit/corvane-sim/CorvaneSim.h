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
// docs/stand-ins.md). The Pellomy/QUELDA protocol gets routes of its own beside these.

#include "SimFailure.h"

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace corvane::sim {

using Json = nlohmann::ordered_json;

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

    // Failures per API id ("*" applies to every id without one of its own). The service has no
    // result message: a TSimFailure::Result answers RSLT_CD only.
    void SetFailure(const std::string& apiKey, const TSimFailure& failure);
    void ClearFailure(const std::string& apiKey);
    void ClearFailures();

    // Called with the API id of every request once it has been read, before it is answered, on
    // the service's thread: what a test does while a request is in flight. Empty: none.
    void SetRequestHook(std::function<void(const std::string& apiKey)> hook);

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
