// Replaced by the certificate sources.
