#pragma once

#include <optional>
#include <string>
#include <string_view>

// Byte decoders for transfer encodings and encoded words.
namespace velmora::content {

// Whether decodeTransferData can give anything but the bytes it was given:
// only quoted-printable and base64 decode.
bool transferDecodingMayChangeBytes(std::string_view encoding);

// Standard-alphabet base64 with correct padding and nothing else (no white
// space, no missing "="); absent when the text is not exactly that.
std::optional<std::string> decodeStrictBase64(std::string_view text);
// The bytes as standard-alphabet base64 with padding.
std::string encodedBase64(std::string_view bytes);

// Quoted-printable: "=XX" to a byte, "=" CR LF and "=" LF removed as soft
// breaks, any other "=" kept as it stands.
std::string decodeQuotedPrintable(std::string_view text);

} // namespace velmora::content
