// Finding the user's certificate in the personal store by the page's filter.
#include <time.h>

#include <algorithm>
#include <ctime>

#include "cert/CertFilter.h"
#include "cert/CertInfoDto.h"
#include "cert/OpenSslDeleters.h"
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
// equal dates keep the store's order.
void SortNewestFirst(std::vector<CertRecord>& records) {
    bool swapped = true;
    while (swapped) {
        swapped = false;
        for (std::size_t i = 0; i + 1 < records.size(); ++i) {
            if (records[i + 1].Value(CertRecordKey::NotBefore) >
                records[i].Value(CertRecordKey::NotBefore)) {
                std::swap(records[i], records[i + 1]);
                swapped = true;
            }
        }
    }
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
    std::vector<CertRecord> records;
    for (const std::vector<std::uint8_t>& der : store.CertificateValues()) {
        CertRecord record;
        if (StoreCertToRecord(der, record) == 0) records.push_back(std::move(record));
    }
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
