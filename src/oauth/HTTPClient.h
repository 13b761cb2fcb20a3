#pragma once

#include "oauth/FormEncoding.h"

#include <chrono>
#include <stop_token>
#include <string>

namespace velmora {

struct HTTPResponse {
    long status = 0;
    std::string body;
};

// POSTs a form to an OAuth endpoint (libcurl: the system's trusted
// certificates, the host name checked, redirects not followed) and returns
// the reply whatever its status. An address that is not an acceptable
// endpoint, no connection, a timeout or a reply over 1 MB throws OAuthError
// (unreachable); a stop request throws CancellationError. The fields (codes,
// tokens, secrets) never appear in an error.
HTTPResponse postForm(const std::string& url, const form::Fields& fields, std::stop_token stop,
    std::chrono::seconds timeout = std::chrono::seconds(30));

} // namespace velmora
