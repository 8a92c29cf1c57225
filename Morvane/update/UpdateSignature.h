#pragma once
// The publisher's signature on a downloaded program: Ed25519 over the file's bytes, delivered
// as the 64 raw signature bytes or as their Base64 text.

#include <stdexcept>
#include <string>

// Thrown when a file cannot be accepted; what() says why, in plain ASCII.
class UpdateSignatureError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Throws UpdateSignatureError unless signature is a valid signature of the file's bytes by the
// holder of publicKeyPem (an Ed25519 public key in PEM form).
void VerifyUpdateSignature(const std::string& filePath, const std::string& signature,
                           const std::string& publicKeyPem);
