// Building an object dictionary the way the readers do (look the index up,
// append when absent, look it up again for every sub-object) must grow
// linearly with the number of objects.  Prints the time per object for
// N and 10*N objects and their ratio (about 1 when linear, about 10 when
// quadratic), as the median of several runs.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/model/CANopen.h"
#include "bench/common/bench_util.h"
#include "platform/hrtime.h"

namespace {

double BuildSeconds(int objects) {
    const int64_t start = plat_now_ns();
    CCANopen root;
    for (int i = 0; i < objects; ++i) {
        uint16_t index = static_cast<uint16_t>((i * 40503u) & 0xFFFF);
        if (root.FindObject(index) < 0) root.AddObject(index);
        for (int sub = 0; sub < 4; ++sub) {
            int pos = root.FindObject(index);
            root.ObjectAt(pos)->AddEntry(static_cast<uint8_t>(sub));
        }
    }
    return double(plat_now_ns() - start) / 1e9;
}

using bench::median;

} // namespace

int main(int argc, char **argv) {
    int small = argc > 1 ? std::atoi(argv[1]) : 6000;
    if (small < 100 || small > 6500) small = 6000; // 10*N must stay below 65536 indexes
    const int runs = 5;
    std::vector<double> perSmall, perLarge;
    for (int r = 0; r < runs; ++r) {
        perSmall.push_back(BuildSeconds(small) / small);
        perLarge.push_back(BuildSeconds(small * 10) / (small * 10));
    }
    double a = median(perSmall), b = median(perLarge);
    std::printf("objects %d: %.3f us/object; objects %d: %.3f us/object; ratio %.2f\n", small,
                a * 1e6, small * 10, b * 1e6, b / a);
    return 0;
}
