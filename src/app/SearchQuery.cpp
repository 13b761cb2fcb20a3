/*
 * Parses search text into a SearchQuery and judges archived messages against it. parse first
 * checks whether the text contains a quote or a known operator key. If it contains neither, the
 * whole text becomes one term matched anywhere. Otherwise parse walks the text word by word:
 * quoted phrases and plain words go to anywhere_, and operator words go to addToken, which files
 * each value under sender, subject, folder, a date bound or the attachment flag. admits checks the
 * folder terms before the rest, and rowFilter gives the index the terms and bounds it can narrow
 * by.
 */
#include "app/SearchQuery.h"

#include "app/FolderDisplayName.h"
#include "app/MessageList.h"
#include "archive/ArchiveSQLFunctions.h"
#include "model/Text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

namespace velmora {

namespace {

// Keys are compared after ASCII lowering, so "From:", "FROM:" and "from:" all match.
constexpr std::array<std::string_view, 6> operatorKeys = {"from", "subject", "folder", "after", "before", "has"};

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string asciiLowered(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower;
}

// The operator key a word starts with ("From:" gives "from"), if any.
std::optional<std::string> operatorKey(std::string_view word)
{
    auto colon = word.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    std::string key = asciiLowered(word.substr(0, colon));
    if (std::find(operatorKeys.begin(), operatorKeys.end(), key) == operatorKeys.end())
        return std::nullopt;
    return key;
}

// One quote or one operator word anywhere switches the whole text to term parsing. For example,
// "re: budget" stays one plain term because "re" is not a key, while "from:ann budget" becomes two
// terms.
bool usesOperators(std::string_view text)
{
    if (text.find('"') != std::string_view::npos)
        return true;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && isSpace(text[at]))
            ++at;
        std::size_t end = at;
        while (end < text.size() && !isSpace(text[end]))
            ++end;
        if (end > at && operatorKey(text.substr(at, end - at)))
            return true;
        at = end;
    }
    return false;
}

// YYYY, YYYY-MM or YYYY-MM-DD ("/" also separates): its first day.
std::optional<Date> firstDayOf(std::string_view text, const Calendar& calendar)
{
    // Missing parts default to 1, so "2023" gives 2023-01-01 and "2023/05" gives 2023-05-01. Month
    // and day are not range-checked here.
    int parts[3] = {0, 1, 1};
    int count = 0;
    const char* at = text.data();
    const char* end = text.data() + text.size();
    while (count < 3) {
        auto [next, error] = std::from_chars(at, end, parts[count]);
        // An empty or non-numeric part rejects the text. For "2023-", the step past '-' reaches
        // the end, and from_chars then finds no digits.
        if (error != std::errc() || next == at)
            return std::nullopt;
        ++count;
        at = next;
        if (at == end)
            break;
        if (*at != '-' && *at != '/')
            return std::nullopt;
        ++at;
    }
    // Trailing text after three parts (for example "2023-05-01x") is rejected, as is any year that
    // is not four digits.
    if (at != end || parts[0] < 1000 || parts[0] > 9999)
        return std::nullopt;
    return calendar.startOfDay(parts[0], parts[1], parts[2]);
}

// Where the Turkic locales fold I and i apart, the index (which folds as
// everywhere else) cannot narrow: such a needle is judged row by row only.
bool foldsAlikeEverywhere(std::string_view needle, const icu::Locale& locale)
{
    const char* language = locale.getLanguage();
    if (std::strcmp(language, "tr") != 0 && std::strcmp(language, "az") != 0)
        return true;
    // Both the dotted and the dotless capital and small letters are checked, since each folds
    // differently under these locales.
    for (std::string_view letter : {"I", "i", "\u0130", "\u0131"})
        if (needle.find(letter) != std::string_view::npos)
            return false;
    return true;
}

const messagelist::SystemFolderDefinition* systemFolderNamed(std::string_view name)
{
    // Aliases are compared unfolded against the folded name, so an alias matches only when it
    // already equals the folded text.
    std::string lower = text::caseFolded(name);
    for (const auto& definition : messagelist::systemFolders()) {
        if (text::caseFolded(definition.key) == lower
            || std::find(definition.aliases.begin(), definition.aliases.end(), lower) != definition.aliases.end())
            return &definition;
    }
    return nullptr;
}

} // namespace

SearchQuery::SearchQuery(const icu::Locale& locale) : locale_(locale) { }

SearchQuery SearchQuery::parse(std::string_view text, const Calendar& calendar, const icu::Locale& locale)
{
    SearchQuery query(locale);
    // No operators: even text with colons or several words is one term, for example "re: budget".
    if (!usesOperators(text)) {
        query.addTerm(query.anywhere_, text);
        return query;
    }
    std::size_t at = 0;
    while (at < text.size()) {
        if (isSpace(text[at])) {
            ++at;
            continue;
        }
        if (text[at] == '"') {
            std::size_t close = text.find('"', at + 1);
            std::size_t end = close == std::string_view::npos ? text.size() : close;
            // An unclosed quote runs to the end of the text: `"ann smith` gives the term "ann
            // smith".
            query.addTerm(query.anywhere_, text.substr(at + 1, end - at - 1));
            at = close == std::string_view::npos ? text.size() : close + 1;
            continue;
        }
        std::size_t end = at;
        while (end < text.size() && !isSpace(text[end]))
            ++end;
        std::string_view word = text.substr(at, end - at);
        auto key = operatorKey(word);
        if (!key) {
            query.addTerm(query.anywhere_, word);
            at = end;
            continue;
        }
        // The value starts after the first colon. "from:" alone leaves an empty value, which
        // addToken turns back into a plain word.
        std::size_t valueStart = at + word.find(':') + 1;
        std::string_view value = text.substr(valueStart, end - valueStart);
        // The token end moves past the closing quote, so the next word starts after the whole
        // quoted value rather than inside it.
        if (valueStart < text.size() && text[valueStart] == '"') {
            // from:"Ann Smith": the value runs to the closing quote.
            std::size_t close = text.find('"', valueStart + 1);
            end = close == std::string_view::npos ? text.size() : close + 1;
            value = text.substr(valueStart + 1, (close == std::string_view::npos ? text.size() : close) - valueStart - 1);
        }
        query.addToken(*key, value, text.substr(at, end - at), calendar);
        at = end;
    }
    return query;
}

void SearchQuery::addTerm(std::vector<Term>& terms, std::string_view text)
{
    // Empty text adds no term, so `""` or a quote with nothing after it leaves the query
    // unchanged.
    if (!text.empty())
        terms.push_back({std::string(text), CaseInsensitiveSearch(text, locale_)});
}

void SearchQuery::addToken(std::string_view key, std::string_view value, std::string_view token, const Calendar& calendar)
{
    // An operator with no value counts as the whole token searched anywhere, colon included.
    if (value.empty())
        return addTerm(anywhere_, token);
    if (key == "from")
        return addTerm(from_, value);
    if (key == "subject")
        return addTerm(subject_, value);
    if (key == "folder")
        return addTerm(folder_, value);
    if (key == "has") {
        if (std::string lower = asciiLowered(value); lower == "attachment" || lower == "attachments")
            withAttachment_ = true;
        else
            addTerm(anywhere_, token);
        return;
    }
    // Only "after" and "before" reach here, since every other key has already returned.
    std::optional<Date> day = firstDayOf(value, calendar);
    if (!day)
        return addTerm(anywhere_, token);
    // Repeats narrow the range: "after:2020 after:2022" keeps 2022-01-01, and two before: bounds
    // keep the earlier day.
    if (key == "after")
        notBefore_ = notBefore_ ? std::max(*notBefore_, *day) : *day;
    else
        before_ = before_ ? std::min(*before_, *day) : *day;
}

bool SearchQuery::isEmpty() const
{
    return anywhere_.empty() && from_.empty() && subject_.empty() && folder_.empty() && !notBefore_ && !before_
        && !withAttachment_;
}

bool SearchQuery::admitsAllButFolder(const ArchivedMessage& message) const
{
    // notBefore_ is inclusive and before_ is exclusive: "before:2023" admits only dates earlier
    // than the start of 2023-01-01.
    if ((notBefore_ && message.date < *notBefore_) || (before_ && !(message.date < *before_)))
        return false;
    if (withAttachment_ && !message.hasAttachment)
        return false;
    auto all = [](const std::vector<Term>& terms, const std::string& text) {
        return std::all_of(terms.begin(), terms.end(), [&](const Term& term) { return term.search.foundIn(text); });
    };
    if (!all(from_, message.sender) || !all(subject_, message.subject))
        return false;
    // searchableText is built only when there are anywhere terms to match.
    return anywhere_.empty() || all(anywhere_, searchableText(message));
}

bool SearchQuery::admitsFolder(const std::string& folder) const
{
    if (folder_.empty())
        return true;
    // A folder term holds when it names a system folder that matches, or when it is contained in
    // either the shown name or the raw path.
    const std::string shown = folderDisplayName(folder);
    return std::all_of(folder_.begin(), folder_.end(), [&](const Term& term) {
        const auto* system = systemFolderNamed(term.text);
        return (system && system->matches(folder)) || term.search.foundIn(shown) || term.search.foundIn(folder);
    });
}

bool SearchQuery::admits(const ArchivedMessage& message) const
{
    // The folder is judged first, so the per-message checks run only for admitted folders.
    return admitsFolder(message.folder) && admitsAllButFolder(message);
}

MessageRowFilter SearchQuery::rowFilter() const
{
    MessageRowFilter filter;
    // Folder terms are left out because the caller judges folders. Turkic-sensitive needles are
    // left out so the index never drops rows that the row-by-row check would admit.
    for (const auto* terms : {&anywhere_, &from_, &subject_})
        for (const Term& term : *terms)
            if (foldsAlikeEverywhere(term.text, locale_))
                filter.needles.push_back(term.text);
    filter.notBefore = notBefore_;
    filter.before = before_;
    filter.withAttachment = withAttachment_;
    return filter;
}

} // namespace velmora
