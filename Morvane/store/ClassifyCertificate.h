#pragma once
// Which store a certificate of an imported PFX belongs to.

#include <openssl/x509.h>

#include <string>

// "CA" or "EE" from the older basic constraints (2.5.29.10) when the certificate has them, else
// from basic constraints (2.5.29.19); a CA whose DER issuer name equals its subject name is
// "ROOT"; anything without readable constraints is "EE".
std::string ClassifyCertificate(X509* certificate);
