/*
 * Checks folderDisplayName on encoded IMAP folder paths. Well-formed encoded runs are converted to
 * UTF-8. An unterminated run, non-base64 text, half a surrogate pair or leftover bits leave the
 * path unchanged.
 */
#include "app/FolderDisplayName.h"

#include <gtest/gtest.h>

using velmora::folderDisplayName;

TEST(FolderDisplayName, DecodesModifiedUTF7AndKeepsAnythingElseAsSent)
{
    struct Case {
        const char* path;
        const char* shown;
    };
    // "&-" is the escaped form of a literal ampersand, so it decodes even though no base64
    // follows.
    for (auto c : std::vector<Case> {
             {"INBOX", "INBOX"},
             {"Re&AOc-us sp&AOk-ciaux", "Reçus spéciaux"},
             {"[Gmail]/&BB4EQgQ,BEAEMAQyBDsENQQ9BD0ESwQ1-", "[Gmail]/Отправленные"},
             {"Tom &- Jerry", "Tom & Jerry"},
             {"&2D3eAA-", "\xF0\x9F\x98\x80"},            // a surrogate pair: U+1F600
             {"Broken &AOc", "Broken &AOc"},                // no closing '-'
             {"Bad &!!-", "Bad &!!-"},                      // not base64
             {"Lone &2D0-", "Lone &2D0-"},                  // half a surrogate pair
             {"Odd &AO-", "Odd &AO-"},                      // leftover bits
             {"Reçus", "Reçus"},                            // already UTF-8
         })
        EXPECT_EQ(folderDisplayName(c.path), c.shown) << c.path;
}
