#pragma once

// How a stand-in service misbehaves when a test asks it to, per message key, and the list of such
// failures the service keeps. The services' locks guard TSimFailures.

#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace corvane::sim {

struct TSimFailure {
    enum class Kind {
        ResultCode, // the service's own refusal: code (and message where the protocol has one), HTTP 200
        Delay,      // waits delay, then answers normally (beyond the client's time-out it never answers)
        BrokenBody, // a truncated JSON text
        Http500,    // HTTP 500
        EmptyBody,  // HTTP 200 with an empty body
        BadEscape,  // a body with a malformed "%" escape
        RawBody,    // body as given
        Reset,      // resets the connection (TCP RST) as soon as the request's key has arrived,
                    // while the rest of the body is still being sent; nothing is answered
        LateAnswer, // applies the request at once and answers only after delay: the service did the
                    // work, the client that gave up cannot know
        Trickle,    // HTTP 200 and its headers at once, then the body one byte every delay (one second
                    // when none is given), for an hour: never silent, never done
    };
    Kind kind = Kind::ResultCode;
    std::string code;
    std::string message;
    std::chrono::milliseconds delay{0};
    std::string body;
    int times = -1; // number of requests it applies to; -1 until cleared

    static TSimFailure Result(std::string code, std::string message = {}) {
        return {Kind::ResultCode, std::move(code), std::move(message), {}, {}, -1};
    }
    static TSimFailure Delayed(std::chrono::milliseconds d) { return {Kind::Delay, {}, {}, d, {}, -1}; }
    static TSimFailure Broken() { return {Kind::BrokenBody, {}, {}, {}, {}, -1}; }
    static TSimFailure Status500() { return {Kind::Http500, {}, {}, {}, {}, -1}; }
    static TSimFailure Empty() { return {Kind::EmptyBody, {}, {}, {}, {}, -1}; }
    static TSimFailure MalformedEscape() { return {Kind::BadEscape, {}, {}, {}, {}, -1}; }
    static TSimFailure Raw(std::string body) { return {Kind::RawBody, {}, {}, {}, std::move(body), -1}; }
    static TSimFailure ConnectionReset() { return {Kind::Reset, {}, {}, {}, {}, -1}; }
    static TSimFailure Late(std::chrono::milliseconds d) { return {Kind::LateAnswer, {}, {}, d, {}, -1}; }
    static TSimFailure Trickling(std::chrono::milliseconds perByte = std::chrono::seconds(1)) {
        return {Kind::Trickle, {}, {}, perByte, {}, -1};
    }

    // {"kind": "result"|"delay"|"broken"|"http500"|"empty"|"bad_escape"|"raw"|"reset"|"late"|"trickle",
    // "code",
    // "message",
    //  "delay_ms", "body", "times"}; an unknown kind throws std::invalid_argument.
    static TSimFailure FromJson(const nlohmann::ordered_json& j);
    nlohmann::ordered_json ToJson() const;
};

class TSimFailures {
public:
    void Set(const std::string& key, const TSimFailure& failure) { failures_[key] = failure; }
    void Clear(const std::string& key) { failures_.erase(key); }
    void ClearAll() { failures_.clear(); }
    // The failure of the first of keys that has one (most particular first, "*" last), counted
    // down by one request; false when none applies.
    bool Take(const std::vector<std::string>& keys, TSimFailure& failure);
    // The same, only when the failure that applies is of kind (nullptr: any).
    bool TakeIf(const std::vector<std::string>& keys, const TSimFailure::Kind* kind, TSimFailure& failure);

private:
    std::map<std::string, TSimFailure> failures_;
};

} // namespace corvane::sim
