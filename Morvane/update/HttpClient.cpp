/*
 * Fetches URLs with libcurl into a string or a file, reusing one easy handle per client for every
 * request. Each request resets the handle, applies the same options and installs its own write
 * callback. After the transfer, libcurl's result is turned into an HttpClientException message.
 * ResponseStarted tells a URL that never answered apart from a transfer cut after the response
 * began. For downloads, the callback opens the file when data first arrives, and FileSink's flags
 * carry open and write failures out of the callback, since libcurl only sees a short return from
 * it.
 */
#include "update/HttpClient.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "util/UniqueFd.h"

namespace {

void InitCurlOnce() {
    static std::once_flag once;
    static CURLcode result = CURLE_OK;
    // call_once makes sure curl_global_init runs only once. Its result is kept, so after a failed
    // start every later constructor throws.
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (result != CURLE_OK) throw HttpClientException("Failed to open internet connection");
}

// The handle's settings for one request: a direct connection, redirects followed over HTTP(S)
// only, a fixed receive buffer, and a stalled transfer given up.
void PrepareRequest(CURL* curl, const std::string& url, char* errorText) {
    // The reset clears the previous request's callback and data pointers, so that each request
    // starts from the same options.
    curl_easy_reset(curl);
    errorText[0] = '\0';
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "HttpClient");
    // An empty proxy together with NOPROXY "*" makes libcurl ignore proxy environment variables.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    // Without signals, libcurl's timeouts work in any thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, HttpClient::kReceiveBufferSize);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    // The transfer is given up when it moves less than 1 byte per second for 60 seconds.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
}

std::string FailureReason(CURLcode code, const char* errorText) {
    // When libcurl wrote no message (the buffer was emptied in PrepareRequest), the generic text
    // for the code is used.
    return errorText[0] != '\0' ? std::string(errorText) : std::string(curl_easy_strerror(code));
}

// Whether the server answered at all: a failure before any response is a URL that could not be
// opened; a failure after it is a transfer that was cut.
bool ResponseStarted(CURL* curl) {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    return status != 0;
}

size_t AppendToString(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    // Returning the full size tells libcurl that every byte was taken.
    return size * count;
}

struct FileSink {
    // The sink borrows the path, so it must not outlive the caller's string.
    const std::string& path;
    UniqueFd file;
    unsigned long long bytesWritten = 0;
    bool openFailed = false;
    bool writeFailed = false;

    bool Open() {
        // O_TRUNC replaces an existing file; 0644 is subject to the process umask.
        file.Reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        openFailed = !file.Valid();
        return file.Valid();
    }

    bool Write(const char* data, size_t count) {
        while (count > 0) {
            const ssize_t written = ::write(file.Get(), data, count);
            if (written < 0 && errno == EINTR) continue;
            // Sets writeFailed and returns false.
            if (written <= 0) return !(writeFailed = true);
            data += written;
            count -= static_cast<size_t>(written);
            bytesWritten += static_cast<unsigned long long>(written);
        }
        return true;
    }
};

// The file is created when the first bytes arrive, so a URL that cannot be opened leaves no
// file behind. Returning less than the chunk's size makes libcurl abort the transfer.
size_t WriteToFile(char* data, size_t size, size_t count, void* target) {
    auto& sink = *static_cast<FileSink*>(target);
    if (!sink.file.Valid() && !sink.Open()) return 0;
    const size_t total = size * count;
    // For example, a chunk 2.5 times kChunkSize is written as two full pieces followed by a half
    // piece.
    for (size_t done = 0; done < total; done += HttpClient::kChunkSize) {
        const size_t piece = std::min<size_t>(total - done, HttpClient::kChunkSize);
        if (!sink.Write(data + done, piece)) return 0;
    }
    return total;
}

}  // namespace

HttpClient::HttpClient() {
    InitCurlOnce();
    m_curl.reset(curl_easy_init());
    if (!m_curl) throw HttpClientException("Failed to open internet connection");
}

std::string HttpClient::GetString(const std::string& url) {
    PrepareRequest(m_curl.get(), url, m_errorText);
    std::string body;
    curl_easy_setopt(m_curl.get(), CURLOPT_WRITEFUNCTION, &AppendToString);
    curl_easy_setopt(m_curl.get(), CURLOPT_WRITEDATA, &body);
    const CURLcode code = curl_easy_perform(m_curl.get());
    // Without CURLOPT_FAILONERROR, any HTTP status counts as success, and an error page's body is
    // returned too.
    if (code == CURLE_OK) return body;
    if (!ResponseStarted(m_curl.get()) && body.empty())
        throw HttpClientException("Failed to open URL: " + url);
    throw HttpClientException("Download interrupted: " + FailureReason(code, m_errorText));
}

void HttpClient::DownloadFile(const std::string& url, const std::string& path) {
    PrepareRequest(m_curl.get(), url, m_errorText);
    FileSink sink{path, UniqueFd(), 0, false, false};
    curl_easy_setopt(m_curl.get(), CURLOPT_WRITEFUNCTION, &WriteToFile);
    curl_easy_setopt(m_curl.get(), CURLOPT_WRITEDATA, &sink);
    const CURLcode code = curl_easy_perform(m_curl.get());

    // The sink's flags are checked before the code, because a callback that returns 0 shows up in
    // libcurl only as a write error.
    if (sink.openFailed) throw HttpClientException("Failed to open file: " + path);
    if (sink.writeFailed) throw HttpClientException("Failed to write file: " + path);
    if (code != CURLE_OK) {
        if (!ResponseStarted(m_curl.get()) && sink.bytesWritten == 0)
            throw HttpClientException("Failed to open URL: " + url);
        if (sink.bytesWritten > 0)
            throw HttpClientException("Download interrupted: " + FailureReason(code, m_errorText));
    }
    // Reached on success with an empty body, or when a response began but nothing was written: the
    // empty file is created, then the error is thrown.
    if (sink.bytesWritten == 0) {
        // Nothing arrived: the empty file stays, as the caller may look for it.
        if (!sink.file.Valid() && !sink.Open())
            throw HttpClientException("Failed to open file: " + path);
        throw HttpClientException("The downloaded file is empty(0KB)");
    }
    // A failed close also counts as a write failure.
    if (!sink.file.Close()) throw HttpClientException("Failed to write file: " + path);
}
