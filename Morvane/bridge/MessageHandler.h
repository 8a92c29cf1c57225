#pragma once
// Entry point of every web message the portal page posts.

#include <optional>
#include <string>
#include <string_view>

class BridgeWindow;

// True when the URL's scheme, host and port are those of the portal base URL.
bool IsPortalOrigin(std::string_view url);

// Handles one message: sourceUrl is the top frame's URL as the browser reports it, message the
// posted text, or nothing when the page posted a value that is not a string.
void OnWebMessageReceived(BridgeWindow& window, std::string_view sourceUrl,
                          const std::optional<std::u16string>& message);
