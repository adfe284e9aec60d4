// The stand-in host's sampler file (--sample-file, host/README.md): every
// whole record, with its time on the harness clock.
#include "tests/harness/harness.h"

#include <string.h>

int harness_read_samples(const std::string &path, std::vector<HarnessSample> *out)
{
    out->clear();
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return 0;
    unsigned char r[HARNESS_SAMPLE_RECORD];
    while (fread(r, 1, sizeof r, f) == sizeof r) {
        uint64_t us = 0;
        for (int i = 7; i >= 0; i--)
            us = us << 8 | r[i];
        HarnessSample s;
        s.t_ms = (double)(int64_t)us / 1000.0;
        s.kind = r[8];
        memcpy(s.block, r + 12, POS_SIZE);
        out->push_back(s);
    }
    fclose(f);
    return 1;
}
