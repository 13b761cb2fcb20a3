#include "model/MailAccount.h"

#include "model/JSONDecoding.h"
#include "model/Text.h"

namespace velmora {

std::string MailAccount::displayName() const
{
    if (!text::trimmed(name).empty())
        return name;
    if (!text::trimmed(emailAddress).empty())
        return emailAddress;
    return "Unnamed account";
}

nlohmann::json toJSON(const MailAccount& account)
{
    return {
        {"id", account.id.text()},
        {"name", account.name},
        {"emailAddress", account.emailAddress},
        {"server", account.server},
        {"port", account.port},
        {"usesSSL", account.usesSSL},
    };
}

MailAccount mailAccountFromJSON(const nlohmann::json& value)
{
    MailAccount account;
    account.id = jsonio::uuid(value, "id");
    account.name = jsonio::string(value, "name");
    account.emailAddress = jsonio::string(value, "emailAddress");
    account.server = jsonio::string(value, "server");
    account.port = jsonio::integer(value, "port");
    account.usesSSL = jsonio::boolean(value, "usesSSL");
    return account;
}

} // namespace velmora
