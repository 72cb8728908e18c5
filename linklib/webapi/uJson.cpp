#include "uJson.h"

#include <utility>
#include <vector>

namespace corvane {
namespace {

// Builds the value like the library's own parser, but hands a number with a fraction or an
// exponent over as its text: binary floating point holds only 15 to 17 significant digits.
class TExactNumberSax : public nlohmann::json_sax<TJson> {
public:
    explicit TExactNumberSax(TJson& root) : root_(root) {}

    bool null() override { return Add(nullptr); }
    bool boolean(bool value) override { return Add(value); }
    bool number_integer(number_integer_t value) override { return Add(value); }
    bool number_unsigned(number_unsigned_t value) override { return Add(value); }
    bool number_float(number_float_t, const string_t& text) override { return Add(text); }
    bool string(string_t& value) override { return Add(value); }
    bool binary(binary_t& value) override { return Add(TJson::binary(value)); }
    bool start_object(std::size_t) override {
        if (open_.size() >= kMaxJsonDepth)
            return false;
        open_.push_back(Insert(TJson::object()));
        return true;
    }
    bool key(string_t& name) override {
        key_ = name;
        return true;
    }
    bool end_object() override {
        open_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override {
        if (open_.size() >= kMaxJsonDepth)
            return false;
        open_.push_back(Insert(TJson::array()));
        return true;
    }
    bool end_array() override {
        open_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    // The value goes into the innermost open container (under the last key for an object) or is
    // the whole value. Only the innermost container grows while it is open, so the pointers to
    // the open containers stay valid.
    TJson* Insert(TJson value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        TJson& parent = *open_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        TJson& slot = parent[key_];
        slot = std::move(value);
        return &slot;
    }
    template <class V> bool Add(V&& value) {
        Insert(TJson(std::forward<V>(value)));
        return true;
    }

    TJson& root_;
    std::vector<TJson*> open_;
    string_t key_;
};

} // namespace

std::string CompactJson(const TJson& value) {
    return value.dump(-1, ' ', false);
}

std::string JsonText(const TJson& object, const char* key) {
    if (!object.is_object())
        return {};
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return {};
    if (it->is_string())
        return it->get<std::string>();
    if (it->is_structured())
        return {};
    return it->dump();
}

bool ParseExactJson(const std::string& text, TJson& value, bool lenient) {
    TExactNumberSax sax(value);
    return TJson::sax_parse(text, &sax, TJson::input_format_t::json, true, lenient);
}

} // namespace corvane
