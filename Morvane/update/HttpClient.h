#pragma once
// A small blocking HTTP(S) client for the self-update: fetch a short text, or download a URL
// into a file. Direct connections only (no proxy). The HTTP status is not examined: whatever
// body the server sends is the result.

#include <stdexcept>
#include <string>

#include "update/CurlDeleters.h"

// Every failure of HttpClient. The text is plain ASCII followed by the caller's URL or path.
class HttpClientException : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class HttpClient {
  public:
    HttpClient();  // throws HttpClientException "Failed to open internet connection"
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // The whole response body. A transfer cut after the response started throws
    // "Download interrupted: " and the reason, so a truncated text is never taken for the answer.
    std::string GetString(const std::string& url);

    // Streams the body into the file at path (created or truncated) in chunks of at most
    // 4,096 bytes as they arrive. An empty body leaves an empty file and throws
    // "The downloaded file is empty(0KB)"; a transfer cut after some bytes throws
    // "Download interrupted: " and the reason.
    void DownloadFile(const std::string& url, const std::string& path);

    // File writes go out in chunks of this size. The socket is read through libcurl's own fixed
    // receive buffer: at 4,096 bytes the per-read overhead halves loopback throughput.
    static constexpr long kChunkSize = 4096;
    static constexpr long kReceiveBufferSize = 131072;

  private:
    CurlEasy m_curl;
    char m_errorText[CURL_ERROR_SIZE] = {};  // libcurl's detail of the last failure
};
