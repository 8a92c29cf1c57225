// What the certificate layer costs beside the work it cannot avoid:
//   ComparePfxCert through the bridge handler / one PKCS12_parse of the same file plus its
//   SHA-256 <= 2.3   (the method parses twice, summary and fingerprint; the rest is bridge
//                     overhead: log lines, JSON, the session)
//   MatchCertFilter of a five-term filter against one record < 5 microseconds
// Prints the two measurements and fails when they are out of bounds. The PFX is made in a
// temporary HOME, which also holds the log the handler writes.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "bridge/MessageHandler.h"
#include "cert/CertDigest.h"
#include "cert/CertFilter.h"
#include "cert/CertRecord.h"
#include "util/OpenSslDeleters.h"
#include "cert/Pkcs12.h"
#include "host/ScriptedWindow.h"
#include "log/Logger.h"
#include "util/BuildSettings.h"
#include "util/TextCodec.h"

namespace {

std::string g_pfxPath;
std::string g_fingerprint;
const char* const kPassword = "bench-Pw-1";

UniqueX509 MakeCertificate(EVP_PKEY* key) {
    UniqueX509 certificate(X509_new());
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 0x0A1B);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    for (const auto& [field, value] : {std::pair{"C", "TW"}, {"O", "Example"}, {"CN", "Alice"}}) {
        X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(value), -1, -1, 0);
    }
    X509_set_issuer_name(certificate.get(), name);
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 86400L * 365);
    X509_set_pubkey(certificate.get(), key);
    X509_sign(certificate.get(), key, EVP_sha256());
    return certificate;
}

// An RSA 2048 certificate and key in OpenSSL 3's default PFX encoding.
void MakePfx(const std::string& folder) {
    const UniqueEvpPkey key(EVP_RSA_gen(2048));
    const UniqueX509 certificate = MakeCertificate(key.get());
    g_fingerprint = CertFingerprint(certificate.get());
    const UniquePkcs12 pfx = CreatePkcs12(kPassword, key.get(), certificate.get(), nullptr);
    std::vector<std::uint8_t> bytes;
    EncodePkcs12(pfx.get(), bytes);
    g_pfxPath = folder + "/A.pfx";
    std::ofstream(g_pfxPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The floor: read and decode the file, parse it with its password, fingerprint the certificate.
void ParseAndDigest(benchmark::State& state) {
    for (auto _ : state) {
        const std::vector<std::uint8_t> bytes = ReadAll(g_pfxPath);
        const UniquePkcs12 structure = DecodePkcs12(bytes.data(), bytes.size());
        Pkcs12Contents contents;
        ParsePkcs12(structure.get(), kPassword, contents);
        benchmark::DoNotOptimize(CertFingerprint(contents.certificate.get()));
    }
}

void ComparePfxCertHandler(benchmark::State& state) {
    const std::u16string message = Wide(R"({"method":"ComparePfxCert","certHash":")" +
                                        g_fingerprint + R"(","certSerial":"","userPfxPath":")" +
                                        g_pfxPath + R"(","mima":")" + kPassword + R"("})");
    ScriptedWindow window;
    for (auto _ : state) {
        OnWebMessageReceived(window, BuildSettings::PortalBaseUrl, message);
        if (window.Seen().answers.back().find(u"\"result\":\"true\"") == std::u16string::npos) {
            state.SkipWithError("ComparePfxCert did not match");
            break;
        }
        window.Seen().answers.clear();
    }
}

CertRecord SampleRecord() {
    CertRecord record;
    record.Set("cn", "A123456789-01");
    record.Set("subject", "C=TW,O=Example Securities,OU=Retail,CN=A123456789-01");
    record.Set("serial", "0A1B2C3D4E5F");
    record.Set("notBefore", "20250101080000");
    record.Set("notAfter", "20300101075959");
    record.Set("issuer", "C=TW,O=Example,CN=Example Issuing CA");
    record.Set("certHash", std::string(40, 'a'));
    return record;
}

// Five terms, the last one passing: every term is tested.
void MatchFiveTermFilter(benchmark::State& state) {
    const CertRecord record = SampleRecord();
    const std::string filter =
        "S_SN=00ffff,I_CN=Example//S_CN=B987,S_O=Example//S_OU=Wholesale//"
        "S_CL=3,S_CN=A123//S_SN=0a1b2c3d4e5f,S_O=Example Securities,I_CN=Issuing";
    for (auto _ : state) benchmark::DoNotOptimize(MatchCertFilter(filter, record));
}

BENCHMARK(ParseAndDigest)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(ComparePfxCertHandler)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(MatchFiveTermFilter)->Unit(benchmark::kNanosecond);

// Keeps each benchmark's time per iteration (nanoseconds) for the checks.
class TimeReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            m_nanoseconds[run.benchmark_name()] =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double Nanoseconds(const std::string& name) const {
        const auto found = m_nanoseconds.find(name);
        return found == m_nanoseconds.end() ? 0.0 : found->second;
    }

  private:
    std::map<std::string, double> m_nanoseconds;
};

}  // namespace

int main(int argc, char** argv) {
    char folder[] = "/tmp/morvane-cert-bench-XXXXXX";
    if (::mkdtemp(folder) == nullptr) return 1;
    ::setenv("HOME", folder, 1);
    std::filesystem::create_directories(std::string(folder) + "/.durozuv");
    Logger::Init(Wide(std::string(folder) + "/.durozuv/durozuv.log"));
    MakePfx(folder);

    benchmark::Initialize(&argc, argv);
    TimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double floor = reporter.Nanoseconds("ParseAndDigest/min_time:1.000");
    const double handler = reporter.Nanoseconds("ComparePfxCertHandler/min_time:1.000");
    const double filter = reporter.Nanoseconds("MatchFiveTermFilter");
    const double ratio = floor > 0.0 ? handler / floor : 0.0;
    std::printf("%-52s %6.2fx (limit 2.3x)\n", "ComparePfxCert handler / (PKCS12_parse + SHA-256)",
                ratio);
    std::printf("%-52s %6.3f us (limit 5 us)\n", "MatchCertFilter, five terms", filter / 1000.0);
    std::filesystem::remove_all(folder);
    const bool ok = ratio > 0.0 && ratio <= 2.3 && filter > 0.0 && filter < 5000.0;
    return ok ? 0 : 1;
}
