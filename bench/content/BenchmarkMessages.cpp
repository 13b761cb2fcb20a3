/*
 * Generates the test messages as raw strings. One is a seeded, realistic mix of plain, HTML and
 * multipart mail; the other is a list of hostile shapes built from a single repeated unit. The
 * realistic messages all draw from one engine in a fixed order, so each message depends on the
 * draws made before it.
 */
#include "BenchmarkMessages.h"

#include <random>

namespace velmora::bench {

namespace {

// Produces ceil(bytes / 3) * 4 characters with no padding. For example, 10 bytes gives 12 / 3 * 4
// = 16 characters. A CRLF follows every 76th character.
std::string base64Lines(size_t bytes, std::mt19937& random)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string result;
    size_t characters = (bytes + 2) / 3 * 4;
    for (size_t i = 0; i < characters; ++i) {
        // % 64 only reaches the 64 letters, never the string's terminating null.
        result.push_back(alphabet[random() % 64]);
        if (i % 76 == 75)
            result += "\r\n";
    }
    return result;
}

// Stops once the text reaches bytes, so it overshoots by at most one word and separator. % 14
// matches the fourteen words.
std::string prose(size_t bytes, std::mt19937& random)
{
    static const char* words[] = {"the", "archive", "message", "quarterly", "report", "meeting", "café", "attached",
        "please", "review", "tomorrow", "invoice", "holiday", "photos"};
    std::string result;
    while (result.size() < bytes) {
        result += words[random() % 14];
        // About one separator in twelve is a line break.
        result += (random() % 12 == 0) ? "\r\n" : " ";
    }
    return result;
}

// The index appears in the first Received line, the Subject and the Message-ID, so each message
// differs. From and Subject carry encoded words, and the blank line ends the header block.
std::string headers(const std::string& contentType, int index)
{
    return "Received: from mx" + std::to_string(index) + ".example.org by mail.example.net; Tue, 5 Mar 2024 09:15:00 -0500\r\n"
        "Received: from relay.example.org by mx.example.org; Tue, 5 Mar 2024 09:14:58 -0500 (EST)\r\n"
        "From: =?UTF-8?Q?Ann_Caf=C3=A9?= <ann@example.org>\r\n"
        "To: Bob <bob@example.net>\r\n"
        "Subject: =?UTF-8?B?UXVhcnRlcmx5IHJlcG9ydA==?= number " + std::to_string(index) + "\r\n"
        "Date: Tue, 5 Mar 2024 09:15:00 +0000\r\n"
        "Message-ID: <" + std::to_string(index) + ".Report@Mail.Example.ORG>\r\n"
        "MIME-Version: 1.0\r\n"
        "Content-Type: " + contentType + "\r\n\r\n";
}

std::string plain(size_t size, int index, std::mt19937& random)
{
    return headers("text/plain; charset=utf-8", index) + prose(size, random);
}

std::string html(size_t size, int index, std::mt19937& random)
{
    std::string body = "<html><head><style>p { color: red; }</style></head><body>";
    // Grows in blocks of at least 200 bytes of prose, so the body can pass size by up to one
    // block.
    while (body.size() < size)
        body += "<div class=\"row\"><p>" + prose(200, random) + " &amp; more&nbsp;text</p><br/></div>\r\n";
    return headers("text/html; charset=utf-8", index) + body + "</body></html>";
}

std::string withAttachments(size_t size, int index, std::mt19937& random)
{
    // A multipart/alternative holding a plain and an HTML part of 4000 bytes of prose each comes
    // before any attachment.
    std::string body = "--mixed\r\nContent-Type: multipart/alternative; boundary=alt\r\n\r\n"
        "--alt\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
        + prose(4000, random) + "\r\n--alt\r\nContent-Type: text/html\r\n\r\n<p>" + prose(4000, random)
        + "</p>\r\n--alt--\r\n";
    // Each attachment encodes min(size / 3, 3 MiB) bytes. At 1 MiB that is 349,525 bytes, or
    // 466,036 characters, and about three parts reach size. At 10 MiB the 3 MiB cap gives
    // 4,194,304 characters a part, and three parts are needed.
    for (int part = 0; body.size() < size; ++part) {
        body += "--mixed\r\nContent-Type: application/pdf; name=\"Report " + std::to_string(part)
            + ".pdf\"\r\nContent-Disposition: attachment; filename=\"Report " + std::to_string(part)
            + ".pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + base64Lines(std::min<size_t>(size / 3, 3 << 20), random)
            + "\r\n";
    }
    // The closing delimiter goes after every part.
    return headers("multipart/mixed; boundary=\"mixed\"", index) + body + "--mixed--\r\n";
}

} // namespace

// Yields 55 messages: 40 plain ones with bodies of 2000 to 9800 bytes, 10 HTML ones of about
// 60,000 bytes, 4 of 1 MiB with attachments, and one of 10 MiB.
std::vector<std::string> realisticMessages()
{
    std::mt19937 random(42);
    std::vector<std::string> messages;
    int index = 0;
    for (int i = 0; i < 40; ++i)
        messages.push_back(plain(2000 + 200 * i, index++, random));
    for (int i = 0; i < 10; ++i)
        messages.push_back(html(60000, index++, random));
    for (int i = 0; i < 4; ++i)
        messages.push_back(withAttachments(1 << 20, index++, random));
    messages.push_back(withAttachments(10 << 20, index++, random));
    return messages;
}

std::vector<HostileMessage> hostileMessages(size_t size)
{
    // Appends unit until the result reaches size. The reserve covers the final overshoot of less
    // than one unit. Every unit passed here is non-empty, so the loop ends.
    auto repeat = [size](const std::string& unit) {
        std::string result;
        result.reserve(size + unit.size());
        while (result.size() < size)
            result += unit;
        return result;
    };
    // Wraps the repeated body in 64 levels of message/rfc822 attachments, appending "=41" after
    // each inner level.
    auto attachedMessages = [&](const std::string& encoding, const std::string& unit) {
        std::string raw = "Content-Disposition: attachment\r\n\r\n" + repeat(unit);
        for (int level = 0; level < 64; ++level)
            raw = "Content-Type: message/rfc822\r\nContent-Disposition: attachment\r\nContent-Transfer-Encoding: "
                + encoding + "\r\n\r\n" + raw + "=41";
        return raw;
    };
    // Each level opens a multipart with boundary b<level> and at once its first delimiter, until
    // the opening reaches size / 2. At 64 bytes that stops after a single level.
    auto nestedMultiparts = [&] {
        std::string opening;
        int levels = 0;
        for (; opening.size() < size / 2; ++levels) {
            opening += "Content-Type: multipart/mixed; boundary=b" + std::to_string(levels) + "\r\n\r\n--b"
                + std::to_string(levels) + "\r\n";
        }
        std::string closing;
        // Post-decrement closes the innermost level first: with three levels it emits b2, b1, b0.
        while (levels-- > 0)
            closing += "\r\n--b" + std::to_string(levels) + "--";
        return opening + "\r\n\r\nbottom" + closing;
    };
    // Eighteen shapes. Their order and count do not depend on size, which ContentBenchmark relies
    // on to match names to indices. "Nested date comments" repeats two units, so it is about twice
    // the size.
    return {
        {"nested attached messages", attachedMessages("7bit", "x")},
        {"nested quoted-printable messages", attachedMessages("quoted-printable", "x")},
        {"nested multiparts", nestedMultiparts()},
        {"unclosed tags", "Content-Type: text/html\r\n\r\n" + repeat("<")},
        {"unclosed style", "Content-Type: text/html\r\n\r\n" + repeat("<style ") + "</p>"},
        {"many entities", "Content-Type: text/html\r\n\r\n" + repeat("&amp;&nbsp;&lt;")},
        {"many tags", "Content-Type: text/html\r\n\r\n" + repeat("<b>x</b><br>")},
        {"empty parts", "Content-Type: multipart/mixed; boundary=b\r\n\r\n" + repeat("--b\r\n")},
        {"small parts", "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
                + repeat("--b\r\nContent-Disposition: attachment\r\n\r\nx\r\n")},
        {"huge header", "Subject: " + repeat("=?utf-8?q?a?= ") + "\r\n\r\nbody"},
        {"many header lines", repeat("X-A: b\r\n") + "\r\nbody"},
        {"long folded header", "Subject: x\r\n" + repeat(" folded continuation\r\n") + "\r\nbody"},
        {"nested date comments", "Date: 5 Mar 2024 09:15 +0000 " + repeat("(") + repeat(")") + "\r\n\r\n"},
        {"date with long words", "Received: x; 5 Mar 2024 09:15 +0000 (" + repeat("a") + ")\r\n\r\n"},
        {"no line breaks", repeat("abc ")},
        {"unterminated encoded words", "Subject: " + repeat("=?utf-8?q?") + "\r\n\r\n"},
        {"long preview line", "Content-Type: text/plain\r\n\r\n" + repeat("e\xCC\x81")},
        {"invalid utf-8", repeat("\xC3\x28\xE2\x28\xA1")},
    };
}

} // namespace velmora::bench
