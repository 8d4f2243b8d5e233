// libFuzzer entry: FuzzChecks::hexToString on each input; a broken property aborts.
#include "fuzzchecks.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString failure = FuzzChecks::hexToString(input);
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "fuzz_hextostring: %s\n", qPrintable(failure));
        std::abort();
    }
    return 0;
}
