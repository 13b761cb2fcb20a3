#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// application/x-www-form-urlencoded, as OAuth 2.0 requests and redirects use it.
namespace velmora::form {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Every byte but the unreserved ones (RFC 3986) as %XX.
std::string percentEncoded(std::string_view text);
// "a=1&b=2", each name and value percent-encoded.
std::string encoded(const Fields& fields);
// A query or form body as its fields in order, "+" read as a space; a
// malformed escape makes the whole text unreadable (none).
std::optional<Fields> decoded(std::string_view text);
// The first field's value of that name.
std::optional<std::string> field(const Fields& fields, std::string_view name);

} // namespace velmora::form
