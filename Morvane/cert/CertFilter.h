#pragma once
// The page's certificate filter language and the common name of a one-line name.
//   terms separated by "//" (any passes), items in a term separated by "," (all must pass);
//   S_SN=serial (leading zeros, blanks and case ignored), S_CL=level, S_CN=part of cn,
//   S_xx=part of subject, I_xx=part of issuer; other items are ignored.

#include <string>
#include <string_view>
#include <vector>

struct CertRecord;

// 0 when the record passes the filter, -1 otherwise (also for an empty filter). An "S_" or "I_"
// item shorter than four characters throws std::out_of_range("invalid string position").
int MatchCertFilter(std::string_view filter, const CertRecord& record);

// 0 when the record passes every item of the term (an empty term passes), -1 otherwise.
int MatchFilterTerm(std::string_view term, const CertRecord& record);

// The pieces between separators; empty pieces inside are kept, an empty text gives none, a
// separator at the very end adds nothing.
std::vector<std::string_view> SplitText(std::string_view text, std::string_view separator);

// The text after the first "/CN=" of an X509_NAME_oneline text, up to the next "/" or the end;
// empty when there is none.
std::string CommonNameFromOneLine(std::string_view oneLine);
