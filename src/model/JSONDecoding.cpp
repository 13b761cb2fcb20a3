/*
 * Implements the typed jsonio readers. Each one finds its key on a value that object has checked,
 * tests the key's JSON type, and throws JSONDecodingError with a detail naming the key when the
 * value does not fit. uuid and date build on string and required. parse turns the library's parse
 * exception into the same error type.
 */
#include "model/JSONDecoding.h"

#include <cmath>

namespace velmora::jsonio {

const nlohmann::json& object(const nlohmann::json& value)
{
    if (!value.is_object())
        throw JSONDecodingError("expected an object");
    return value;
}

const nlohmann::json& required(const nlohmann::json& value, const char* key)
{
    auto it = object(value).find(key);
    if (it == value.end())
        throw JSONDecodingError(std::string("missing key ") + key);
    return *it;
}

std::string string(const nlohmann::json& value, const char* key)
{
    const auto& item = required(value, key);
    if (!item.is_string())
        throw JSONDecodingError(std::string("expected text for ") + key);
    return item.get<std::string>();
}

std::optional<std::string> optionalString(const nlohmann::json& value, const char* key)
{
    auto it = object(value).find(key);
    // Unlike string, this treats a key that is present but null as absent, while any other
    // non-text value still throws.
    if (it == value.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw JSONDecodingError(std::string("expected text for ") + key);
    return it->get<std::string>();
}

std::int64_t integer(const nlohmann::json& value, const char* key)
{
    const auto& item = required(value, key);
    if (item.is_number_integer())
        return item.get<std::int64_t>();
    // A float is accepted when it is a whole number smaller in size than about 9.2e18, so 993.0
    // gives 993, while 993.5 or 1e19 throws.
    if (item.is_number_float()) {
        double number = item.get<double>();
        // Only a whole number that fits is an integer.
        if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 9.2e18)
            return static_cast<std::int64_t>(number);
    }
    throw JSONDecodingError(std::string("expected an integer for ") + key);
}

bool boolean(const nlohmann::json& value, const char* key)
{
    const auto& item = required(value, key);
    if (!item.is_boolean())
        throw JSONDecodingError(std::string("expected a boolean for ") + key);
    return item.get<bool>();
}

UUID uuid(const nlohmann::json& value, const char* key)
{
    auto id = UUID::parse(string(value, key));
    if (!id)
        throw JSONDecodingError(std::string("invalid UUID for ") + key);
    return *id;
}

Date date(const nlohmann::json& value, const char* key, DateEncoding encoding)
{
    const auto& item = required(value, key);
    if (encoding == DateEncoding::secondsSince2001) {
        // An integer JSON number also passes this check and is read as a double. A non-finite
        // value is rejected before it can become a Date.
        if (!item.is_number() || !std::isfinite(item.get<double>()))
            throw JSONDecodingError(std::string("expected a number for ") + key);
        return Date::fromSecondsSince2001(item.get<double>());
    }
    if (!item.is_string())
        throw JSONDecodingError(std::string("expected ISO 8601 text for ") + key);
    auto parsed = Date::fromISO8601(item.get<std::string>());
    if (!parsed)
        throw JSONDecodingError(std::string("invalid ISO 8601 date for ") + key);
    return *parsed;
}

nlohmann::json encodeDate(Date date, DateEncoding encoding)
{
    // The text form drops any fraction of a second, so a date written as ISO 8601 reads back
    // floored to the whole second.
    if (encoding == DateEncoding::secondsSince2001)
        return date.secondsSince2001();
    return date.iso8601();
}

nlohmann::json parse(const std::string& text)
{
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        // The library's message is kept as the detail, while the description shown to the user
        // stays the generic one.
        throw JSONDecodingError(error.what());
    }
}

} // namespace velmora::jsonio
