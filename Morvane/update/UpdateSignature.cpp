/*
 * Verifies an Ed25519 signature over a downloaded file: the PEM key is parsed and checked to be
 * Ed25519, the signature text is reduced to 64 raw bytes, the file is memory-mapped, and OpenSSL's
 * one-shot verify runs over the whole mapping. Each stage throws UpdateSignatureError with a plain
 * ASCII reason, and the key is loaded first, so a bad key is reported before a bad signature.
 */
#include "update/UpdateSignature.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include <openssl/pem.h>

#include "util/OpenSslDeleters.h"
#include "util/UniqueFd.h"

namespace {

constexpr size_t kSignatureSize = 64;
constexpr size_t kBase64SignatureSize = 88;  // 64 bytes: 21 full groups and one "==" group

std::string_view TrimWhiteSpace(std::string_view text) {
    constexpr std::string_view kWhiteSpace = " \t\r\n";
    const size_t first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string_view::npos) return {};
    // An empty or all-whitespace text gives an empty view; " abc\r\n" gives "abc".
    return text.substr(first, text.find_last_not_of(kWhiteSpace) - first + 1);
}

bool IsBase64Symbol(char symbol) {
    return (symbol >= 'A' && symbol <= 'Z') || (symbol >= 'a' && symbol <= 'z') ||
           (symbol >= '0' && symbol <= '9') || symbol == '+' || symbol == '/';
}

// The 64 signature bytes, or an error: anything else (an HTML error page, a truncated file, a
// signature of another algorithm) is rejected before any cryptography runs.
std::vector<unsigned char> DecodeSignature(const std::string& signature) {
    // Exactly 64 bytes are taken as the raw signature without trimming, so a 64-byte body is never
    // read as Base64.
    if (signature.size() == kSignatureSize) return {signature.begin(), signature.end()};
    const std::string_view text = TrimWhiteSpace(signature);
    const char* const malformed = "Update signature is missing or malformed";
    if (text.size() != kBase64SignatureSize || text.substr(86) != "==") {
        throw UpdateSignatureError(malformed);
    }
    for (size_t i = 0; i < 86; ++i) {
        if (!IsBase64Symbol(text[i])) throw UpdateSignatureError(malformed);
    }
    // EVP_DecodeBlock turns each 4-symbol group into 3 bytes and decodes the padding as zero
    // bytes: 22 groups give 66, hence the two spare bytes and the resize to 64 afterwards.
    std::vector<unsigned char> bytes(kSignatureSize + 2);
    const int decoded =
        EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                        static_cast<int>(text.size()));
    if (decoded != static_cast<int>(kSignatureSize + 2)) throw UpdateSignatureError(malformed);
    bytes.resize(kSignatureSize);
    return bytes;
}

UniqueEvpPkey LoadPublicKey(const std::string& publicKeyPem) {
    // The BIO reads the string's bytes in place, so publicKeyPem must outlive it, which holds
    // within this function.
    UniqueBio bio(BIO_new_mem_buf(publicKeyPem.data(), static_cast<int>(publicKeyPem.size())));
    UniqueEvpPkey key;
    if (bio) key.reset(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    if (!key || !EVP_PKEY_is_a(key.get(), "ED25519")) {
        throw UpdateSignatureError("No valid Ed25519 update public key is configured");
    }
    return key;
}

struct MappingDeleter {
    size_t size;
    void operator()(void* address) const { munmap(address, size); }
};
using MappingPtr = std::unique_ptr<void, MappingDeleter>;

// Ed25519 signs the message whole, so the file is mapped rather than read into memory.
MappingPtr MapFile(const std::string& filePath, size_t& size) {
    const char* const unreadable = "Failed to read the downloaded file";
    UniqueFd file(::open(filePath.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status {};
    if (!file || fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size <= 0) {
        throw UpdateSignatureError(unreadable);
    }
    size = static_cast<size_t>(status.st_size);
    // The descriptor closes on return, but the mapping stays valid until MappingDeleter unmaps it
    // with the same size.
    void* address = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.Get(), 0);
    if (address == MAP_FAILED) throw UpdateSignatureError(unreadable);
    return MappingPtr(address, MappingDeleter{size});
}

}  // namespace

void VerifyUpdateSignature(const std::string& filePath, const std::string& signature,
                           const std::string& publicKeyPem) {
    const UniqueEvpPkey key = LoadPublicKey(publicKeyPem);
    const std::vector<unsigned char> signatureBytes = DecodeSignature(signature);
    size_t size = 0;
    const MappingPtr mapping = MapFile(filePath, size);
    UniqueEvpMdCtx context(EVP_MD_CTX_new());
    // Ed25519 takes no separate digest, so the digest argument is null and the message must go
    // whole to EVP_DigestVerify rather than through update calls.
    const bool valid =
        context && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
        EVP_DigestVerify(context.get(), signatureBytes.data(), signatureBytes.size(),
                         static_cast<const unsigned char*>(mapping.get()), size) == 1;
    if (!valid) throw UpdateSignatureError("Update signature does not match the downloaded file");
}
