/*
 * Serves the portal's update files from one folder. Four GET routes accept any leading path. The
 * version text and the signature are read whole into memory and answered in one piece. The client
 * file is streamed from an open descriptor in chunks. A fourth route builds the client file's
 * absolute URL from the request's Host header and the matched path prefix.
 */
#include "UpdateRoutes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <httplib.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace {

constexpr const char* kFilePath = "/tovixpfx/files/client";

// False only when the file cannot be opened; an empty file succeeds with no bytes.
bool ReadWholeFile(const std::string& path, std::string& bytes) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
}

void ServeSmallFile(const std::string& path, httplib::Response& response) {
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) {
        response.status = 404;
        response.set_content("<html><body><h1>404 Not Found</h1></body></html>", "text/html");
        return;
    }
    response.set_content(bytes, "application/octet-stream");
}

// The client file is streamed from disk, so a large file is never held in memory.
void ServeLargeFile(const std::string& path, httplib::Response& response) {
    // The descriptor sits in a shared_ptr so that the content provider and the release callback
    // below share it; the release callback closes it once the response is over. O_CLOEXEC keeps it
    // out of any child process.
    auto file = std::make_shared<int>(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status {};
    // If open or fstat fails the answer is 404, and the descriptor is closed only when open
    // succeeded.
    if (*file < 0 || fstat(*file, &status) != 0) {
        if (*file >= 0) ::close(*file);
        response.status = 404;
        response.set_content("<html><body><h1>404 Not Found</h1></body></html>", "text/html");
        return;
    }
    // The size fstat reports becomes the declared length of the response.
    response.set_content_provider(
        static_cast<size_t>(status.st_size), "application/octet-stream",
        [file](size_t offset, size_t length, httplib::DataSink& sink) {
            // pread reads at the offset httplib asks for, so no shared file position is involved;
            // each call reads at most 64 KiB.
            std::vector<char> buffer(std::min<size_t>(length, 65536));
            const ssize_t count =
                ::pread(*file, buffer.data(), buffer.size(), static_cast<off_t>(offset));
            // A read error, or no bytes left because the file shrank, returns false and ends the
            // response.
            if (count <= 0) return false;
            return sink.write(buffer.data(), static_cast<size_t>(count));
        },
        [file](bool) { ::close(*file); });
}

}  // namespace

void RegisterUpdateRoutes(httplib::Server& server, const std::string& updateFolder) {
    // Every route accepts any leading path, so the portal's base path (e.g. "/Tovix") works.
    server.Get(R"((.*)/tovixpfx/version)",
               [updateFolder](const httplib::Request&, httplib::Response& response) {
                   // updateFolder is captured by value, so the handlers keep their own copy of the
                   // folder path.
                   ServeSmallFile(updateFolder + "/version", response);
               });
    server.Get(R"((.*)/tovixpfx/YbexFileUrl)", [](const httplib::Request& request,
                                                  httplib::Response& response) {
        const std::string host = request.get_header_value("Host");
        response.set_content("http://" + host + request.matches[1].str() + kFilePath, "text/plain");
    });
    // The escaped dot matches only a literal ".", so this route serves client.sig.
    server.Get(R"((.*)/tovixpfx/files/client\.sig)",
               [updateFolder](const httplib::Request&, httplib::Response& response) {
                   ServeSmallFile(updateFolder + "/client.sig", response);
               });
    server.Get(R"((.*)/tovixpfx/files/client)",
               [updateFolder](const httplib::Request&, httplib::Response& response) {
                   ServeLargeFile(updateFolder + "/client", response);
               });
}
