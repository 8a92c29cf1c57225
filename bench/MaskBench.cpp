// The log masks identity numbers in every line: the plain scanner against the regular expression
// it replaces, on a typical log line and on a long digit-heavy one.
#include <benchmark/benchmark.h>

#include <regex>

#include "log/Logger.h"

namespace {
const std::u16string kTypical =
    u"ComparePfxCert 從接收訊息取得 userPfxPath : /home/user/certs/A123456789_2026.pfx";
const std::u16string kDigits(2000, u'7');

std::wstring ToWide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

void Scanner(benchmark::State& state, const std::u16string& text) {
    for (auto _ : state) benchmark::DoNotOptimize(MaskIdentityNumbers(text));
}

void Regex(benchmark::State& state, const std::u16string& text) {
    const std::wregex pattern(L"[A-Z][12]\\d{8}");
    const std::wstring wide = ToWide(text);
    for (auto _ : state) {
        std::wstring out = wide;
        for (std::wsregex_iterator it(wide.begin(), wide.end(), pattern), end; it != end; ++it) {
            const std::wstring found = it->str();
            const std::u16string match(found.begin(), found.end());
            if (IsValidIdentityNumber(match)) out.replace(it->position() + 4, 3, L"***");
        }
        benchmark::DoNotOptimize(out);
    }
}
}  // namespace

BENCHMARK_CAPTURE(Scanner, typical, kTypical);
BENCHMARK_CAPTURE(Regex, typical, kTypical);
BENCHMARK_CAPTURE(Scanner, digits, kDigits);
BENCHMARK_CAPTURE(Regex, digits, kDigits);
BENCHMARK_MAIN();
