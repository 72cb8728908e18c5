#include "SimFailure.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <utility>

namespace corvane::sim {
namespace {

const std::pair<const char*, TSimFailure::Kind> kKinds[] = {
    {"result", TSimFailure::Kind::ResultCode}, {"delay", TSimFailure::Kind::Delay},
    {"broken", TSimFailure::Kind::BrokenBody}, {"http500", TSimFailure::Kind::Http500},
    {"empty", TSimFailure::Kind::EmptyBody},   {"bad_escape", TSimFailure::Kind::BadEscape},
    {"raw", TSimFailure::Kind::RawBody},       {"reset", TSimFailure::Kind::Reset},
    {"late", TSimFailure::Kind::LateAnswer},   {"trickle", TSimFailure::Kind::Trickle},
};

std::string TextOf(const nlohmann::ordered_json& obj, const char* name) {
    if (!obj.is_object())
        return {};
    auto it = obj.find(name);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

} // namespace

TSimFailure TSimFailure::FromJson(const nlohmann::ordered_json& j) {
    const std::string kind = TextOf(j, "kind");
    auto k =
        std::find_if(std::begin(kKinds), std::end(kKinds), [&](const auto& p) { return kind == p.first; });
    if (k == std::end(kKinds))
        throw std::invalid_argument("unknown failure kind: " + kind);
    TSimFailure f;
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

nlohmann::ordered_json TSimFailure::ToJson() const {
    auto k =
        std::find_if(std::begin(kKinds), std::end(kKinds), [&](const auto& p) { return kind == p.second; });
    return {{"kind", k == std::end(kKinds) ? "" : k->first},
            {"code", code},
            {"message", message},
            {"delay_ms", delay.count()},
            {"body", body},
            {"times", times}};
}

bool TSimFailures::Take(const std::vector<std::string>& keys, TSimFailure& failure) {
    return TakeIf(keys, nullptr, failure);
}

bool TSimFailures::TakeIf(const std::vector<std::string>& keys, const TSimFailure::Kind* kind,
                          TSimFailure& failure) {
    for (const auto& key : keys) {
        auto it = failures_.find(key);
        if (it == failures_.end())
            continue;
        if (kind && it->second.kind != *kind)
            return false;
        failure = it->second;
        if (it->second.times > 0 && --it->second.times == 0)
            failures_.erase(it);
        return true;
    }
    return false;
}

} // namespace corvane::sim
