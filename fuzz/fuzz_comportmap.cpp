// libFuzzer entry: FuzzChecks::comPortMap on each input; a broken property aborts.
#include "fuzzchecks.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString failure = FuzzChecks::comPortMap(input);
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "fuzz_comportmap: %s\n", qPrintable(failure));
        std::abort();
    }
    return 0;
}
