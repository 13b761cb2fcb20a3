#pragma once

#include "model/Date.h"
#include "model/UUID.h"
#include "platform/Error.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace velmora {

// A JSON value that lacks a required key or holds the wrong type.
class JSONDecodingError : public Error {
public:
    explicit JSONDecodingError(std::string detail) : detail_(std::move(detail)) {}
    const std::string& detail() const { return detail_; }
    std::string description() const override
    {
        return "The data couldn't be read because it isn't in the correct format.";
    }

private:
    std::string detail_;
};

// Typed access to the keys of a JSON object; a missing required key or a wrong
// type throws JSONDecodingError. Optional keys treat null as absent.
namespace jsonio {

const nlohmann::json& object(const nlohmann::json& value);
const nlohmann::json& required(const nlohmann::json& object, const char* key);
std::string string(const nlohmann::json& object, const char* key);
std::optional<std::string> optionalString(const nlohmann::json& object, const char* key);
std::int64_t integer(const nlohmann::json& object, const char* key);
bool boolean(const nlohmann::json& object, const char* key);
UUID uuid(const nlohmann::json& object, const char* key);
Date date(const nlohmann::json& object, const char* key, DateEncoding encoding);
nlohmann::json encodeDate(Date date, DateEncoding encoding);

// Parses text as JSON; malformed text throws JSONDecodingError.
nlohmann::json parse(const std::string& text);

} // namespace jsonio
} // namespace velmora
