/*
 * Table test for ArchiveAnalysis::senderDomain, which reads the address out of a sender header
 * text and returns its domain in lower case, or the unknown-domain label when the text holds no
 * acceptable address. The cases cover display names in angle brackets, a trailing dot, label and
 * total length limits, hyphens and other characters, non-ASCII letters and digits, combining marks
 * and invalid UTF-8.
 */
#include "analysis/ArchiveAnalysis.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace velmora;

namespace {

// The expected result for every rejected sender, held as a std::string so it compares directly
// with what senderDomain returns.
const std::string unknown(ArchiveAnalysis::unknownDomain);

// One row: a sender text and the domain expected from it.
struct DomainCase {
    std::string sender;
    std::string domain;
};

} // namespace

TEST(SenderDomain, ReadsTheAddressOrFallsBackToUnknownDomain)
{
    const std::string label63(63, 'a');
    const std::string label64(64, 'a');
    // Three 63-character labels, a 62-character label and three dots give 254 characters; dropping
    // the first character gives 253, which is accepted, while the full 254 is rejected.
    const std::string longDomain = label63 + "." + label63 + "." + label63 + "." + std::string(62, 'b'); // 254
    const std::vector<DomainCase> cases {
        { "John Smith <John@Example.ORG>", "example.org" },
        { "john@example.org.", "example.org" },
        { "\"a@b\" <c@example.net>", "example.net" },
        { "  user@example.com \n", "example.com" },
        { "x@localhost", "localhost" },
        { "Mail <x@mail.example.org>", "mail.example.org" },
        { "Ann <ann@B\u00DCCHER.de>", "b\u00FCcher.de" },
        { "x@\u0661\u0662.example", "\u0661\u0662.example" }, // Arabic-Indic digits count as digits
        { "x@" + label63 + ".org", label63 + ".org" },
        { "x@" + longDomain.substr(1), longDomain.substr(1) }, // 253 characters
        { "<ann@x.org", "x.org" },             // no ">": the whole text is the address
        { "Old <a@x.org> <b@y.org>", "y.org" }, // the last "<" counts
        { "john smith@example.org", unknown },
        { "(Unknown sender)", unknown },
        { "x@a..b", unknown },
        { "x@" + label64 + ".org", unknown },
        { "x@" + longDomain, unknown },
        { "", unknown },
        { "@example.org", unknown },
        { "x@", unknown },
        { "x@.", unknown },
        { "x@example.org..", unknown },
        { "a@b@example.org", unknown },
        { "Ann <>", unknown },
        { "Ann <ann@x.org", unknown }, // no ">": "Ann <ann" has a space
        { "x@-example.org", unknown },
        { "x@example-.org", unknown },
        { "x@exa_mple.org", unknown },
        { "x@exa mple.org", unknown },
        { "x@e\u0301xample.org", "e\u0301xample.org" }, // a combining mark after a letter
        { "x@\u0301example.org", unknown },              // ... but not at the start of a label
        { "x@\xFF.org", unknown },                       // not UTF-8
    };
    // Each failure is reported with its sender text.
    for (const DomainCase& c : cases)
        EXPECT_EQ(ArchiveAnalysis::senderDomain(c.sender), c.domain) << c.sender;
}
