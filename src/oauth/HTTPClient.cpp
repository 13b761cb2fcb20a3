/*
 * Sends one form POST through a libcurl easy handle and collects its reply. The write callback
 * keep() appends reply bytes to a Transfer up to a cap. The progress callback polls that
 * Transfer's stop token, so both cancellation and an oversize reply abort curl_easy_perform from
 * inside. postForm then tells the outcomes apart by checking cancellation first, then the size
 * flag, then curl's result code.
 */
#include "oauth/HTTPClient.h"

#include "imap/Cancellation.h"
#include "oauth/OAuthError.h"
#include "oauth/OAuthProvider.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace velmora {

namespace {

// 1 MiB (1,048,576 bytes) is the largest reply kept.
constexpr std::size_t maximumReply = 1 << 20;

struct Transfer {
    std::string body;
    bool tooLarge = false;
    std::stop_token stop;
};

std::size_t keep(char* data, std::size_t size, std::size_t count, void* context)
{
    auto& transfer = *static_cast<Transfer*>(context);
    const std::size_t bytes = size * count;
    // Returning a count other than bytes makes libcurl end the transfer with a write error;
    // tooLarge lets postForm report the real reason.
    if (transfer.body.size() + bytes > maximumReply) {
        transfer.tooLarge = true;
        return 0; // ends the transfer
    }
    transfer.body.append(data, bytes);
    return bytes;
}

int progress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // A non-zero return aborts the transfer; libcurl calls this regularly while it runs, so a stop
    // is seen without waiting for the timeout.
    return static_cast<Transfer*>(context)->stop.stop_requested() ? 1 : 0;
}

void initialiseOnce()
{
    static std::once_flag once;
    // curl_global_init is not thread-safe, so call_once runs it once per process.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

HTTPResponse postForm(const std::string& url, const form::Fields& fields, std::stop_token stop,
    std::chrono::seconds timeout)
{
    if (!isAcceptableEndpoint(url))
        throw OAuthError(OAuthError::Kind::notConfigured, "A sign-in endpoint must be an https:// address: " + url);
    initialiseOnce();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl)
        throw OAuthError(OAuthError::Kind::unreachable, "Could not start a connection to the sign-in provider");
    const std::string body = form::encoded(fields);
    Transfer transfer {{}, false, stop};
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
        curl_slist_append(nullptr, "Accept: application/json"), curl_slist_free_all);
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https,http");
    // libcurl does not copy POSTFIELDS: body must outlive curl_easy_perform, which it does as a
    // local here.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, keep);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
    // The transfer-info callback runs only with progress reporting enabled.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    // Keeps libcurl from using signals for its timeouts, which matters when it runs off the main
    // thread.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 15L);
    // Limit for the whole transfer; libcurl reads 0 as no limit beyond the 15-second connect
    // limit.
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, static_cast<long>(timeout.count()));
    curl_easy_setopt(handle, CURLOPT_USERAGENT, "Velmora");
    // No proxy from the environment for this computer's own addresses.
    curl_easy_setopt(handle, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
    const CURLcode result = curl_easy_perform(handle);
    // Checked before the curl result so a stop surfaces as cancellation rather than as an
    // aborted-transfer error.
    throwIfCancelled(stop);
    if (transfer.tooLarge)
        throw OAuthError(OAuthError::Kind::unreachable, "The sign-in provider sent a reply too large to be a token");
    if (result != CURLE_OK)
        throw OAuthError(OAuthError::Kind::unreachable,
            std::string("Could not reach the sign-in provider: ") + curl_easy_strerror(result));
    HTTPResponse response;
    // The status is returned whatever it is; the caller reads error replies from the body.
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
    response.body = std::move(transfer.body);
    return response;
}

} // namespace velmora
