// Looking up the user's certificate in a large NSS database: GetIECertInfo's whole search against
// the bare listing of the certificate values it starts from, at 1,000 and 10,000 certificates.
// Prints the two ratios that matter and fails when they are out of bounds:
//   search(1,000) / listing(1,000) <= 1.5     (the records cost little beside NSS)
//   search(10,000) / search(1,000) <= 12      (linear in the store's size)
// The databases are made in a temporary HOME with end-entity certificates signed by one EC key.
// Build with CMAKE_BUILD_TYPE=Release for meaningful numbers.
#include <benchmark/benchmark.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "TovixUtil.h"
#include "cert/CertInfoDto.h"
#include "util/OpenSslDeleters.h"
#include "store/UserCertStore.h"

namespace {

std::string g_root;  // the temporary folder that holds one HOME per database size

UniqueEvpPkey MakeKey() { return UniqueEvpPkey(EVP_EC_gen("P-256")); }

// A valid end-entity certificate "Cert <n>." with serial n; "S_CN=Cert 7." finds one.
std::vector<std::uint8_t> MakeCertificate(EVP_PKEY* key, long n) {
    UniqueX509 certificate(X509_new());
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), n + 1);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    const std::string cn = "Cert " + std::to_string(n) + ".";
    X509_NAME_add_entry_by_txt(name, "C", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("TW"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
    X509_set_issuer_name(certificate.get(), name);
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -86400L * (1 + n % 300));
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 86400L * 365);
    X509_set_pubkey(certificate.get(), key);
    X509_sign(certificate.get(), key, EVP_sha256());
    unsigned char* der = nullptr;
    const int length = i2d_X509(certificate.get(), &der);
    UniqueOpenSslBytes owner(der);
    return std::vector<std::uint8_t>(der, der + length);
}

// Points HOME at the database of this size, filling it on first use.
void UseDatabase(long count) {
    const std::string home = g_root + "/" + std::to_string(count);
    ::setenv("HOME", home.c_str(), 1);
    if (std::filesystem::exists(home + "/.pki/nssdb/cert9.db")) return;
    std::filesystem::create_directories(home + "/.pki/nssdb");
    const std::optional<UserCertStore> store = UserCertStore::Open();
    if (!store) std::abort();
    const UniqueEvpPkey key = MakeKey();
    for (long n = 0; n < count; ++n) {
        if (!store->ImportCertificate(MakeCertificate(key.get(), n), "Cert " + std::to_string(n))) {
            std::abort();
        }
    }
}

void RawListing(benchmark::State& state) {
    UseDatabase(state.range(0));
    const std::optional<UserCertStore> store = UserCertStore::Open();
    for (auto _ : state) benchmark::DoNotOptimize(store->CertificateValues());
}

// The whole of GetIECertInfo's work: open, list, build every record, filter, select.
void GetStoreCertInfo(benchmark::State& state) {
    UseDatabase(state.range(0));
    // The loop measures the searches after the first; FirstSearchMs reports the first one.
    {
        TovixUtil util;
        benchmark::DoNotOptimize(util.GetStoreCertInfo("S_CN=Cert 7."));
    }
    for (auto _ : state) {
        TovixUtil util;
        benchmark::DoNotOptimize(util.GetStoreCertInfo("S_CN=Cert 7."));
        if (!util.Succeeded()) state.SkipWithError("no certificate found");
    }
}

BENCHMARK(RawListing)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(GetStoreCertInfo)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's CPU time per iteration for the ratios (steadier than wall time on
// a shared machine).
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) m_times[run.benchmark_name()] = run.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    double Time(const std::string& name) const {
        const auto found = m_times.find(name);
        return found == m_times.end() ? 0.0 : found->second;
    }

  private:
    std::map<std::string, double> m_times;
};

// The first search in a database reads every certificate with OpenSSL (searching another
// database first empties the records kept from this one).
double FirstSearchMs(long count) {
    UseDatabase(count == 1000 ? 10000 : 1000);
    TovixUtil().GetStoreCertInfo("S_CN=Cert 7.");
    UseDatabase(count);
    const auto start = std::chrono::steady_clock::now();
    TovixUtil().GetStoreCertInfo("S_CN=Cert 7.");
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

bool Check(const char* what, double ratio, double limit) {
    std::printf("%-44s %6.2fx (limit %.1fx)\n", what, ratio, limit);
    return ratio > 0.0 && ratio <= limit;
}

}  // namespace

int main(int argc, char** argv) {
    char folder[] = "/tmp/morvane-store-bench-XXXXXX";
    if (::mkdtemp(folder) == nullptr) return 1;
    g_root = folder;
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double listing1k = reporter.Time("RawListing/1000");
    const double search1k = reporter.Time("GetStoreCertInfo/1000");
    const double search10k = reporter.Time("GetStoreCertInfo/10000");
    bool ok = true;
    if (listing1k > 0 && search1k > 0) {
        ok &= Check("GetIECertInfo(1,000) / raw listing(1,000)", search1k / listing1k, 1.5);
    }
    if (search1k > 0 && search10k > 0) {
        ok &= Check("GetIECertInfo(10,000) / GetIECertInfo(1,000)", search10k / search1k, 12.0);
    }
    if (search1k > 0 && search10k > 0) {
        std::printf("first search of a process: %.0f ms (1,000), %.0f ms (10,000)\n",
                    FirstSearchMs(1000), FirstSearchMs(10000));
    }
    std::error_code ignored;
    std::filesystem::remove_all(g_root, ignored);
    return ok ? 0 : 1;
}
