#pragma once
// The start-up check that the portal server answers at all.

#include <string>

// One GET of the portal page (base URL plus "/Tovix", its query dropped) with the query
// "?DurozUVCheckConnection=true". True only for an HTTP 200 answer; never throws for network
// failures. Connects through the proxy of the environment, verifies TLS with the system's CA store.
bool TestPortalConnection(const std::u16string& baseUrl);
