#pragma once

#include "analysis/Calendar.h"
#include "analysis/LocaleText.h"
#include "archive/MessageRowFilter.h"
#include "model/ArchivedMessage.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// What the list's search field and `velmora list --search` accept. Plain text
// finds the messages whose subject, sender, preview and folder, joined by
// spaces, contain it, ignoring case as the user's locale does. Text with a
// double quote or an operator is a list of terms that must all hold:
//   word, "quoted phrase"   contained as above
//   from:TEXT  subject:TEXT  the sender, the subject contains it
//   folder:NAME              a system folder (inbox, sent, spam, ...) or a
//                            folder whose name contains it
//   after:DATE  before:DATE  that day (YYYY, YYYY-MM or YYYY-MM-DD, local
//                            time) and later, earlier days
//   has:attachment
// An operator whose value does not parse counts as a plain word.
class SearchQuery {
public:
    static SearchQuery parse(std::string_view text, const Calendar& calendar = Calendar::current(),
        const icu::Locale& locale = icu::Locale::getDefault());

    bool isEmpty() const;
    bool admits(const ArchivedMessage& message) const;
    // Everything but the folder terms, for callers that judge each folder once.
    bool admitsAllButFolder(const ArchivedMessage& message) const;
    bool admitsFolder(const std::string& folder) const;
    bool constrainsFolder() const { return !folder_.empty(); }
    // What the index can narrow the rows to; folders are the caller's.
    MessageRowFilter rowFilter() const;

private:
    struct Term {
        std::string text;
        CaseInsensitiveSearch search;
    };
    explicit SearchQuery(const icu::Locale& locale);
    void addToken(std::string_view key, std::string_view value, std::string_view token, const Calendar& calendar);
    void addTerm(std::vector<Term>& terms, std::string_view text);

    icu::Locale locale_;
    std::vector<Term> anywhere_, from_, subject_, folder_;
    std::optional<Date> notBefore_, before_;
    bool withAttachment_ = false;
};

} // namespace velmora
