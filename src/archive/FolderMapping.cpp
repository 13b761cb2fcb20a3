/*
 * Maps an IMAP folder path to directories below messages/, one piece at a time. folderDirectory
 * splits the path at '/'. It keeps a piece as it stands when isSafePiece accepts it and it is not
 * reserved. Any other piece goes to mappedPiece, which cleans and truncates the name and appends
 * '~' with eight hex digits from the SHA-256 of the original piece. looksMapped refuses safe names
 * that already end that way, which keeps the two kinds of name apart.
 */
#include "archive/FolderMapping.h"

#include "archive/Sha256.h"

#include <cstdio>
#include <string>

namespace velmora {

namespace {

// Leaves room for the suffix and "<uid>.eml" within the usual 255-byte name limit.
constexpr size_t maximumPieceLength = 200;
constexpr size_t suffixLength = 9; // "~" and eight hex digits

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

bool isUnsafeCharacter(char c)
{
    auto byte = static_cast<unsigned char>(c);
    // Covers control bytes below 0x20, DEL, backslash and colon; '/' never reaches here because
    // folderDirectory splits on it.
    return c == '\\' || c == ':' || byte < 0x20 || byte == 0x7F;
}

bool looksMapped(std::string_view piece)
{
    if (piece.size() < suffixLength || piece[piece.size() - suffixLength] != '~')
        return false;
    // Checks the eight characters after '~'; isHexDigit accepts only lowercase digits, as %02x
    // writes them.
    for (char c : piece.substr(piece.size() - suffixLength + 1))
        if (!isHexDigit(c))
            return false;
    return true;
}

bool isSafePiece(std::string_view piece)
{
    if (piece.empty() || piece.front() == '.' || piece.size() > maximumPieceLength || looksMapped(piece))
        return false;
    for (char c : piece)
        if (isUnsafeCharacter(c))
            return false;
    return true;
}

// Cuts at a UTF-8 character boundary.
std::string truncated(std::string text, size_t length)
{
    if (text.size() <= length)
        return text;
    // Steps back while the byte at the cut is a UTF-8 continuation byte (10xxxxxx), so no
    // multi-byte character is split.
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
        --length;
    text.resize(length);
    return text;
}

std::string mappedPiece(std::string_view piece)
{
    std::string name = truncated(std::string(piece), maximumPieceLength);
    for (char& c : name)
        if (isUnsafeCharacter(c))
            c = '_';
    if (name.empty())
        name = "Unknown";
    // Leading dots become underscores, so ".." maps to "__" plus a suffix and no piece becomes
    // hidden or a parent link.
    for (size_t i = 0; i < name.size() && name[i] == '.'; ++i)
        name[i] = '_';
    // The hash covers the original piece, so pieces that clean to the same name still differ:
    // "a:b" and "a\b" both become "a_b" but get different suffixes.
    Sha256Digest digest = sha256(piece);
    char suffix[suffixLength + 1];
    std::snprintf(suffix, sizeof suffix, "~%02x%02x%02x%02x", digest[0], digest[1], digest[2], digest[3]);
    return name + suffix;
}

} // namespace

platform::Path folderDirectory(
    const platform::Path& messagesRoot, std::string_view folder, std::initializer_list<std::string_view> reserved)
{
    auto isReserved = [&](std::string_view piece) {
        return std::find(reserved.begin(), reserved.end(), piece) != reserved.end();
    };
    platform::Path directory = messagesRoot;
    size_t start = 0;
    for (;;) {
        size_t end = folder.find('/', start);
        // An empty folder path or a trailing '/' yields an empty piece, which maps to "Unknown"
        // plus its suffix.
        std::string_view piece = folder.substr(start, end == std::string_view::npos ? folder.npos : end - start);
        directory /= isSafePiece(piece) && !isReserved(piece) ? std::string(piece) : mappedPiece(piece);
        if (end == std::string_view::npos)
            return directory;
        start = end + 1;
    }
}

platform::Path earlierGenerationDirectory(const platform::Path& folderDirectory, std::int64_t uidValidity)
{
    return folderDirectory / ("uidvalidity-" + std::to_string(uidValidity) + "~00000000");
}

} // namespace velmora
