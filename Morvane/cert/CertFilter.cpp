#include "cert/CertFilter.h"

#include <cctype>
#include <stdexcept>

#include "cert/CertRecord.h"

// The matching works on views of the filter without regular expressions: a filter is tested
// against every candidate certificate of the store, so it must stay cheap.

namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Leading white space and zeros and trailing white space removed (what is left is compared
// without regard to letter case).
std::string_view TrimmedSerial(std::string_view serial) {
    std::size_t start = 0;
    while (start < serial.size() && IsBlank(serial[start])) ++start;
    while (start < serial.size() && serial[start] == '0') ++start;
    std::size_t end = serial.size();
    while (end > start && IsBlank(serial[end - 1])) --end;
    return serial.substr(start, end - start);
}

char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

bool SameSerial(std::string_view left, std::string_view right) {
    left = TrimmedSerial(left);
    right = TrimmedSerial(right);
    if (left.size() != right.size()) return false;
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (Upper(left[i]) != Upper(right[i])) return false;
    }
    return true;
}

// A leading "|$" removed, once.
std::string_view WithoutBarDollar(std::string_view value) {
    return StartsWith(value, "|$") ? value.substr(2) : value;
}

// The item without its first four characters ("S_O=Example" -> "Example").
std::string_view AfterFour(std::string_view item) {
    if (item.size() < 4) throw std::out_of_range("invalid string position");
    return item.substr(4);
}

bool Contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

bool ItemPasses(std::string_view item, const CertRecord& record) {
    if (StartsWith(item, "S_SN=")) {
        return SameSerial(item.substr(5), record.Value("serial"));
    }
    if (StartsWith(item, "S_CL=")) {
        return WithoutBarDollar(item.substr(5)) == record.Value("classLevel");
    }
    if (StartsWith(item, "S_CN=")) {
        return Contains(record.Value("cn"), WithoutBarDollar(item.substr(5)));
    }
    if (StartsWith(item, "S_")) return Contains(record.Value("subject"), AfterFour(item));
    if (StartsWith(item, "I_")) return Contains(record.Value("issuer"), AfterFour(item));
    return true;  // an item of no known kind is ignored
}

// Calls visit(piece) for each piece of SplitText, without collecting them, until visit returns
// true; returns whether it did.
template <typename Visit>
bool AnyPiece(std::string_view text, std::string_view separator, Visit visit) {
    std::size_t cut = 0;
    for (std::size_t found = text.find(separator); found != std::string_view::npos;
         found = text.find(separator, cut)) {
        if (visit(text.substr(cut, found - cut))) return true;
        cut = found + separator.size();
    }
    return cut < text.size() && visit(text.substr(cut));
}

}  // namespace

std::vector<std::string_view> SplitText(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> pieces;
    std::size_t cut = 0;
    for (std::size_t found = text.find(separator); found != std::string_view::npos;
         found = text.find(separator, cut)) {
        pieces.push_back(text.substr(cut, found - cut));
        cut = found + separator.size();
    }
    if (cut < text.size()) pieces.push_back(text.substr(cut));
    return pieces;
}

int MatchFilterTerm(std::string_view term, const CertRecord& record) {
    const bool failed =
        AnyPiece(term, ",", [&](std::string_view item) { return !ItemPasses(item, record); });
    return failed ? -1 : 0;
}

int MatchCertFilter(std::string_view filter, const CertRecord& record) {
    // One "//" off the very start and one off the very end, where the two do not overlap.
    std::size_t start = StartsWith(filter, "//") ? 2 : 0;
    std::size_t end = filter.size();
    if (end >= start + 2 && filter.substr(end - 2) == "//") end -= 2;
    const bool passed =
        AnyPiece(filter.substr(start, end - start), "//",
                 [&](std::string_view term) { return MatchFilterTerm(term, record) == 0; });
    return passed ? 0 : -1;
}

std::string CommonNameFromOneLine(std::string_view oneLine) {
    const std::size_t found = oneLine.find("/CN=");
    if (found == std::string_view::npos) return {};
    const std::size_t begin = found + 4;
    const std::size_t slash = oneLine.find('/', begin);
    return std::string(oneLine.substr(
        begin, slash == std::string_view::npos ? std::string_view::npos : slash - begin));
}
