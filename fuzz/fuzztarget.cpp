// libFuzzer entry of one fuzz target: its check (FUZZ_CHECK, a function of
// FuzzChecks) on each input; a broken property aborts with what went wrong.
#include "fuzzchecks.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString failure = FUZZ_CHECK(input);
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "%s: %s\n", FUZZ_NAME, qPrintable(failure));
        std::abort();
    }
    return 0;
}
