#pragma once
// The plain functions behind the PFX-file password change; each returns a status code.

#include <openssl/x509.h>

#include <cstdint>
#include <string>
#include <vector>

// 0 when the file opens with the password and, for a non-empty expected serial, its certificate
// has exactly that serial as upper-case hex without leading zeros ("A1B" for 0x0A1B). Otherwise
// 1212011 (cannot be opened), 1212012 (not PKCS#12, or no key and certificate in it), 1212013
// (the integrity MAC does not verify) or 1214105 (another serial).
int VerifyPfxFile(const std::u16string& path, const std::string& password,
                  const std::string& expectedSerial);

// Rewrites the PFX file under the new password, whole or not at all: the new content goes to a
// temporary file in the same folder (mode 0600), is synced and renamed over the old one, so a
// failure at any step leaves the old bytes intact. 0, or the code of the failing step: those of
// VerifyPfxFile, 9999 (re-protection or encoding), 1214107 (empty encoding), 1214001 (writing).
int ChangePfxFilePassword(const std::u16string& path, const std::string& oldPassword,
                          const std::string& newPassword, const std::string& expectedSerial);

// The whole content of a file; false when it cannot be opened or read.
bool ReadWholeFile(const std::u16string& path, std::vector<std::uint8_t>& bytes);

// True when the path names something that exists and is not a folder.
bool IsExistingFile(const std::u16string& path);

// The serial as VerifyPfxFile compares it: upper-case hex without leading zeros, "0" for zero
// (BN_bn2hex keeps a leading zero digit: 0x0A1B is "0A1B" in the summary but "A1B" here).
std::string VerifiedSerialText(X509* certificate);
