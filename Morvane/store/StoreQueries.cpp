// Finding the user's certificate in the personal store by the page's filter.
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <unordered_map>

#include "cert/CertFilter.h"
#include "cert/CertInfoDto.h"
#include "util/OpenSslDeleters.h"
#include "store/ClassifyCertificate.h"
#include "store/PersonalStore.h"

namespace {

// The current local time as 14 digits, the form of the records' validity texts.
std::string LocalTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16] = {};
    std::strftime(text, sizeof(text), "%Y%m%d%H%M%S", &local);
    return text;
}

// Newest notBefore first. Neighbours are swapped only when the later one is strictly newer, so
// equal dates keep the store's order. The passes move light (date, record) pairs; the records
// are put in their new order once at the end.
void SortNewestFirst(std::vector<CertRecord>& records) {
    std::vector<std::pair<const std::string*, std::size_t>> order;
    order.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        order.emplace_back(&records[i].Value(CertRecordKey::NotBefore), i);
    }
    bool swapped = true;
    while (swapped) {
        swapped = false;
        for (std::size_t i = 0; i + 1 < order.size(); ++i) {
            if (*order[i + 1].first > *order[i].first) {
                std::swap(order[i], order[i + 1]);
                swapped = true;
            }
        }
    }
    std::vector<CertRecord> sorted;
    sorted.reserve(records.size());
    for (const auto& entry : order) sorted.push_back(std::move(records[entry.second]));
    records = std::move(sorted);
}

// The records of the certificates seen in the last listing, by their DER bytes. Reading a
// certificate with OpenSSL 3.0 costs about ten times as much as listing it from NSS, and the page
// asks for the same store several times in a row. A record depends only on the DER and on the
// time zone its times are shown in, so the cache starts over when TZ changes. Certificates gone
// from the store leave the cache with the next listing.
class RecordCache {
  public:
    struct Entry {
        bool personal = false;  // a record of the personal store; false: not one (CA, unreadable)
        CertRecord record;
        unsigned listing = 0;  // the last listing that held the certificate
    };

    void BeginListing() {
        const char* zone = std::getenv("TZ");
        const std::string current = zone != nullptr ? std::string("=") + zone : std::string();
        if (current != m_zone) {
            m_entries.clear();
            m_zone = current;
        }
        ++m_listing;
    }
    const Entry* Find(const std::string& der) {
        const auto found = m_entries.find(der);
        if (found == m_entries.end()) return nullptr;
        found->second.listing = m_listing;
        return &found->second;
    }
    void Keep(std::string der, Entry entry) {
        entry.listing = m_listing;
        m_entries.insert_or_assign(std::move(der), std::move(entry));
    }
    void EndListing() {
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            it = it->second.listing == m_listing ? std::next(it) : m_entries.erase(it);
        }
    }

  private:
    std::unordered_map<std::string, Entry> m_entries;
    std::string m_zone;
    unsigned m_listing = 0;
};

RecordCache& Cache() {
    static RecordCache cache;
    return cache;
}

}  // namespace

std::optional<UserCertStore> OpenPersonalStore() { return UserCertStore::Open(); }

bool SearchPersonalStore(TovixUtil& util, std::string_view certFilter, CertRecord& chosen) {
    const std::optional<UserCertStore> store = OpenPersonalStore();
    if (!store) {
        util.SetStatus(ErrorCode::OpenPersonalStoreFailed);
        return false;
    }
    std::vector<CertRecord> candidates = util.CollectStoreRecords(*store);
    if (candidates.empty()) {
        util.SetStatus(ErrorCode::CertFilterNoMatch);
        return false;
    }
    return util.SelectCertificate(certFilter, std::move(candidates), chosen) == 0;
}

// Only the personal certificates (not CA certificates) make a record: the database holds the
// user's CA and root certificates beside them.
int TovixUtil::StoreCertToRecord(const std::vector<std::uint8_t>& der, CertRecord& record) {
    SetStatus(ErrorCode::Exception);
    const unsigned char* cursor = der.data();
    UniqueX509 certificate(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
    if (certificate && ClassifyCertificate(certificate.get()) == "EE") {
        BuildCertRecord(certificate.get(), record);
        SetStatus(ErrorCode::Success);
    }
    return Status().errorCode;
}

std::vector<CertRecord> TovixUtil::CollectStoreRecords(const UserCertStore& store) {
    RecordCache& cache = Cache();
    cache.BeginListing();
    std::vector<CertRecord> records;
    for (std::vector<std::uint8_t>& der : store.CertificateValues()) {
        std::string key(der.begin(), der.end());
        if (const RecordCache::Entry* known = cache.Find(key)) {
            if (known->personal) records.push_back(known->record);
            continue;
        }
        RecordCache::Entry entry;
        try {
            entry.personal = StoreCertToRecord(der, entry.record) == 0;
        } catch (const std::exception&) {
            // The database is shared with every NSS program on the desktop: a certificate that
            // cannot be described (no subject name, an unreadable time) is not the user's
            // certificate of this portal and must not make every search fail.
            entry.personal = false;
        }
        if (entry.personal) records.push_back(entry.record);
        cache.Keep(std::move(key), std::move(entry));
    }
    cache.EndListing();
    return records;
}

int TovixUtil::SelectCertificate(std::string_view certFilter, std::vector<CertRecord> candidates,
                                 CertRecord& chosen) {
    SetStatus(ErrorCode::Exception);
    const std::string now = LocalTimeNow();
    // Valid from the first second of notBefore through the last second of notAfter.
    candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                    [&now](const CertRecord& record) {
                                        return now < record.Value(CertRecordKey::NotBefore) ||
                                               now > record.Value(CertRecordKey::NotAfter);
                                    }),
                     candidates.end());
    candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                    [certFilter](const CertRecord& record) {
                                        return MatchCertFilter(certFilter, record) != 0;
                                    }),
                     candidates.end());
    if (candidates.empty()) {
        SetStatus(ErrorCode::CertFilterNoMatch);
        return Status().errorCode;
    }
    SortNewestFirst(candidates);
    chosen = std::move(candidates.front());
    SetStatus(ErrorCode::Success);
    return Status().errorCode;
}

std::optional<CertInfoDto> TovixUtil::GetStoreCertInfo(std::string_view certFilter) {
    SetStatus(ErrorCode::Exception);
    CertRecord chosen;
    if (!SearchPersonalStore(*this, certFilter, chosen)) return std::nullopt;
    CertInfoDto info(chosen.Value(CertRecordKey::NotBefore), chosen.Value(CertRecordKey::NotAfter),
                     chosen.Value(CertRecordKey::Serial), chosen.Value(CertRecordKey::CommonName));
    SetStatus(ErrorCode::Success);
    return info;
}
