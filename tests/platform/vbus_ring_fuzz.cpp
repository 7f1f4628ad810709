// A ring file written by a hostile or broken participant: whatever the
// header counters and slots hold, reading and waiting stay within the
// mapping, end, and deliver only classic frames; ring files with any header
// are refused or accepted without harm.
//
// Input: a list of operations, each one byte followed by its operands.
#include "platform/can_transport.h"
#include "platform/transport_internal.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One ring in a private temporary directory serves the whole process: Reader creates it on the
// first input and keeps it mapped. For each input the entry point resets the ring, opens a fresh
// reading port, then alternates raw writes through the mapping with receives and waits on that
// port. A frame outside the classic limits ends in abort(), which the fuzzer reports as a crash.
// The directory name is global because the atexit handler that removes it takes no arguments.
std::string g_dir;

// Both ring files go first, because rmdir removes only an empty directory.
void remove_dir() {
    unlink((g_dir + "/fz.vbus").c_str());
    unlink((g_dir + "/odd.vbus").c_str());
    rmdir(g_dir.c_str());
}

struct Reader {
    std::string dir;
    unsigned char *map = nullptr;
    fcan_port *writer = nullptr;
    std::vector<uint32_t> touched;

    Reader() {
        char tmpl[] = "/tmp/ferrule-fuzz-vbus-XXXXXX";
        if (mkdtemp(tmpl) == nullptr) abort();
        dir = g_dir = tmpl;
        atexit(remove_dir);
        // Must come before fcan_open, so that the ring file is created in the private directory
        // where it is opened again below.
        setenv("FERRULE_VBUS_DIR", tmpl, 1);
        int err;
        writer = fcan_open("vbus:fz", &err);
        if (writer == nullptr) abort();
        // A second, shared mapping of the file the ports use, so bytes stored here reach them
        // directly. The mapping outlives the descriptor.
        int fd = open((dir + "/fz.vbus").c_str(), O_RDWR);
        void *m = mmap(nullptr, VBUS_HEADER_SIZE + size_t(VBUS_SLOT_COUNT) * VBUS_SLOT_SIZE,
                       PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        close(fd);
        if (m == MAP_FAILED) abort();
        map = static_cast<unsigned char *>(m);
    }

    // Clears just the slots recorded in touched, plus two header counters, which spares wiping the
    // whole ring for each input. Code that writes a slot must record it, or its contents leak into
    // the next input.
    void reset() {
        for (uint32_t i : touched)
            memset(map + VBUS_HEADER_SIZE + size_t(i) * VBUS_SLOT_SIZE, 0, VBUS_SLOT_SIZE);
        touched.clear();
        memset(map + VBUS_OFF_WRITE_SEQ, 0, 8);
        memset(map + VBUS_OFF_WAKE, 0, 8);
    }
};

struct Input {
    const uint8_t *p;
    size_t left;
    // All or nothing: when fewer than n bytes are left, neither out nor the position changes, and
    // the remaining bytes can still be read as further operations.
    bool take(void *out, size_t n) {
        if (left < n) return false;
        memcpy(out, p, n);
        p += n;
        left -= n;
        return true;
    }
};

void check_frame(const fcan_frame &f) {
    if (f.len > 8 || (f.flags & ~(FCAN_FLAG_EFF | FCAN_FLAG_RTR)) != 0) abort();
    if (!(f.flags & FCAN_FLAG_EFF) && f.id > 0x7FF) abort();
    if (f.id > 0x1FFFFFFF) abort();
}

void odd_file(Input &in) {
    uint8_t hdr[64];
    uint32_t extra;
    if (!in.take(hdr, sizeof hdr) || !in.take(&extra, 4)) return;
    const char *dir = getenv("FERRULE_VBUS_DIR");
    std::string path = std::string(dir) + "/odd.vbus";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return;
    // An odd value gives the full ring size, an even one its upper bits modulo 8192: 200 makes a
    // file of 100 bytes.
    size_t size = (extra & 1) ? VBUS_HEADER_SIZE + size_t(VBUS_SLOT_COUNT) * VBUS_SLOT_SIZE
                              : (extra >> 1) % 8192;
    // Writing the header into a shorter file would extend it to 64 bytes and lose the chosen size.
    if (ftruncate(fd, off_t(size)) == 0 && size >= sizeof hdr)
        (void)!pwrite(fd, hdr, sizeof hdr, 0);
    close(fd);
    int err;
    fcan_port *p = fcan_open("vbus:odd", &err);
    if (p != nullptr) {
        fcan_frame f;
        for (int i = 0; i < 8 && fcan_recv(p, &f) == 1; ++i) check_frame(f);
        fcan_wait(p, 0);
        fcan_close(p);
    }
    unlink(path.c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Reader r;
    r.reset();
    Input in{data, size};
    uint64_t start = 0;
    // With under 8 bytes of input start stays 0. The counter is stored before the open, so the
    // reader also joins at arbitrary positions.
    in.take(&start, 8);
    memcpy(r.map + VBUS_OFF_WRITE_SEQ, &start, 8);
    int err;
    fcan_port *reader = fcan_open("vbus:fz", &err);
    if (reader == nullptr) abort();
    uint8_t op;
    while (in.take(&op, 1)) {
        switch (op % 6) {
            case 0: { // header counter
                uint64_t v;
                if (in.take(&v, 8)) memcpy(r.map + VBUS_OFF_WRITE_SEQ, &v, 8);
                break;
            }
            case 1: { // raw slot contents
                uint16_t idx;
                uint8_t slot[VBUS_SLOT_SIZE];
                if (in.take(&idx, 2) && in.take(slot, sizeof slot)) {
                    uint32_t i = idx % VBUS_SLOT_COUNT;
                    memcpy(r.map + VBUS_HEADER_SIZE + size_t(i) * VBUS_SLOT_SIZE, slot,
                           sizeof slot);
                    r.touched.push_back(i);
                }
                break;
            }
            case 2: { // receive
                fcan_frame f;
                // The bound ends the step even if the counter claims a huge backlog.
                for (int i = 0; i < 64 && fcan_recv(reader, &f) == 1; ++i) check_frame(f);
                fcan_overrun(reader);
                break;
            }
            case 3: fcan_wait(reader, 0); break;
            case 4: { // a real participant sends
                fcan_frame f;
                if (in.take(&f, sizeof f)) {
                    // Read before the send, which moves the counter: from 0, slot 1 is recorded
                    // for reset.
                    uint64_t w;
                    memcpy(&w, r.map + VBUS_OFF_WRITE_SEQ, 8);
                    if (fcan_send(r.writer, &f) == 0)
                        r.touched.push_back(uint32_t((w + 1) % VBUS_SLOT_COUNT));
                }
                break;
            }
            case 5: odd_file(in); break;
        }
    }
    fcan_frame f;
    for (int i = 0; i < 64 && fcan_recv(reader, &f) == 1; ++i) check_frame(f);
    fcan_close(reader);
    return 0;
}
