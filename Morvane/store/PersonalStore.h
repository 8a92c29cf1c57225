#pragma once
// The search that the store operations share: open the personal store, collect its records,
// check that there is one, select by the filter. Each step stops the search with its status.

#include <optional>
#include <string_view>

#include "TovixUtil.h"
#include "cert/CertRecord.h"
#include "store/UserCertStore.h"

// The user's store with its personal certificates; nothing when it cannot be opened.
std::optional<UserCertStore> OpenPersonalStore();

// The chosen certificate's record; false with the failing step's status (1214100, 1214104).
bool SearchPersonalStore(TovixUtil& util, std::string_view certFilter, CertRecord& chosen);
