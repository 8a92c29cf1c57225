#pragma once
// The demo portal's update endpoints: the published client version, the URL of the new client
// file, the file itself and its publisher signature (the file's name plus ".sig").

#include <string>

namespace httplib {
class Server;
}

// Serves from updateFolder, which holds "version" (the published version text), "client" (the
// program file) and "client.sig" (its signature). "/tovixpfx/YbexFileUrl" answers with the
// absolute URL of "/tovixpfx/files/client" on the host the request was addressed to.
void RegisterUpdateRoutes(httplib::Server& server, const std::string& updateFolder);
