/*
 * Checks decodeHeader, which expands encoded words of the form =?charset?Q or B?text?= in header
 * values. It also checks decodeTransferData, which undoes quoted-printable or base64 body
 * encoding. Both leave text unchanged where it cannot be decoded.
 */
#include "content/EmailContent.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

struct DecodeCase {
    const char* name;
    std::string value;
    std::string expected;
};

// Whitespace between two adjacent encoded words is dropped, but whitespace next to plain text is
// kept, and in Q an underscore means a space. Bytes that form valid UTF-8 are read as UTF-8
// whatever the label. Otherwise iso-8859-1 is read as Latin-1, while windows-1252 and unknown
// labels fall back to UTF-8, with U+FFFD for bad bytes. B requires full padding, and markers
// produced by decoding are not decoded again.
TEST(DecodeHeader, DecodesEncodedWordsByTheirRules)
{
    const DecodeCase cases[] = {
        {"plain text passes", "Hello world", "Hello world"},
        {"utf-8 q with underscores", "=?UTF-8?Q?Caf=C3=A9_au_lait?=", "Café au lait"},
        {"utf-8 b", "=?utf-8?B?Q2Fmw6k=?=", "Café"},
        {"space between two words dropped", "=?UTF-8?Q?a?= =?UTF-8?Q?b?=", "ab"},
        {"folding white space between words dropped", "=?UTF-8?Q?a?=\t  =?UTF-8?Q?b?=", "ab"},
        {"space next to plain text kept", "Re: =?UTF-8?Q?Caf=C3=A9?= today", "Re: Café today"},
        {"latin-1 word", "=?iso-8859-1?Q?Andr=E9?=", "André"},
        {"windows-1252 is not latin-1", "=?windows-1252?Q?Andr=E9?=", "Andr\uFFFD"},
        {"valid utf-8 wins over declared charset", "=?iso-8859-1?Q?Caf=C3=A9?=", "Café"},
        {"invalid base64 keeps encoded text", "=?utf-8?B?***?=", "***"},
        {"unpadded base64 is invalid", "=?utf-8?B?QQ?=", "QQ"},
        {"lower-case encoding letter", "=?utf-8?q?x=20y?=", "x y"},
        {"unknown charset decoded as utf-8", "=?x-unknown?Q?=E2=82=AC?=", "€"},
        {"bad quoted-printable kept literally", "=?utf-8?Q?100=ZZ?=", "100=ZZ"},
        {"not an encoded word", "=?utf-8?X?abc?=", "=?utf-8?X?abc?="},
        {"decoded markers lose the gap between them", "=?utf-8?Q?=3D=3Fa=3F=3D_?= =?utf-8?Q?_=3D=3Fb?=",
            "=?a?==?b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EmailContent::decodeHeader(c.value), c.expected) << c.name;
}

// A soft line break is "=" before CR LF or before a lone LF. An "=" before a lone CR, at the end,
// or before non-hex digits stays as written. Base64 skips line breaks but needs full padding and
// none in the middle; otherwise the text comes back unchanged. The encoding name is matched by
// containment, so "x-base64-ish" decodes as base64.
TEST(DecodeTransferData, FollowsTheQuotedPrintableAndBase64Rules)
{
    const struct {
        const char* name;
        std::string text;
        const char* encoding;
        std::string expected;
    } cases[] = {
        {"soft break CR LF", "caf=C3=A9=\r\nau lait", "quoted-printable", "caféau lait"},
        {"soft break LF", "a=\nb", "quoted-printable", "ab"},
        {"soft break LF at the very end", "a=\n", "quoted-printable", "a"},
        {"equals CR at the end kept", "a=\r", "quoted-printable", "a=\r"},
        {"equals at the end kept", "a=", "quoted-printable", "a="},
        {"equals with one digit left kept", "a=4", "quoted-printable", "a=4"},
        {"lower-case hex", "=c3=a9", "quoted-printable", "é"},
        {"bad digits kept", "=G1x", "quoted-printable", "=G1x"},
        {"base64 with line breaks", "SGVs\r\nbG8=\n", "base64", "Hello"},
        {"invalid base64 falls back to text", "not base64!", "base64", "not base64!"},
        {"missing padding falls back", "SGVsbG8", "base64", "SGVsbG8"},
        {"padding in the middle falls back", "SG==bG8=", "base64", "SG==bG8="},
        {"empty base64", "", "base64", ""},
        {"7bit unchanged", "a=3Db", "7bit", "a=3Db"},
        {"name matched by containment", "QQ==", "x-base64-ish", "A"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EmailContent::decodeTransferData(c.text, c.encoding), c.expected) << c.name;
}

} // namespace
} // namespace velmora
