/* One simulated CANopen slave: SDO server, NMT slave with heartbeat and
 * node guarding, transmit and receive PDOs, LSS and LMT slave, and the
 * faults that tests inject.
 *
 * The node is driven from outside: handle() for every frame seen on the bus,
 * tick() when the time returned by next_event() has come.  Frames the node
 * sends are collected with their due time and fetched by take_output().
 * Times are microseconds of a monotonic clock.
 */
#ifndef FERRULE_TOOLS_DEVSIM_NODE_H
#define FERRULE_TOOLS_DEVSIM_NODE_H

#include <cstdint>
#include <string>
#include <vector>

#include "platform/can_transport.h"
#include "platform/co_proto.h"
#include "tools/devsim/od.h"

namespace devsim {

constexpr uint8_t NO_NODE_ID = 0xFF;

/* Fault injection for tests. */
struct Faults {
    uint32_t answer_delay_ms = 0;    /* every SDO/LSS/LMT answer this late */
    bool no_answer = false;          /* SDO requests are never answered */
    uint32_t drop_every = 0;         /* every n-th SDO answer is not sent */
    bool wrong_toggle = false;       /* segment answers carry the wrong toggle bit */
    bool wrong_command = false;      /* SDO answers carry a wrong command specifier */
    uint32_t spurious_period_ms = 0; /* a stray frame on 580h+id this often */
    uint32_t spurious_before = 0;    /* stray frames on 580h+id before each initiate answer */
    int64_t silent_after_ms = -1;    /* the node sends nothing from then on */
    /* An emergency with this error code this long after the start (sent
     * once the node is not STOPPED); -1: none. */
    int64_t emergency_after_ms = -1;
    uint16_t emergency_code = 0;
    uint8_t block_lose_segment = 0;  /* block transfers: this seqno of the first
                                        sub-block is lost once (0: none) */
    bool block_bad_crc = false;      /* block transfers: the CRC never matches */
};

/* Where a simulated boot loader keeps its program (program 1): the image
 * and whether it is complete.  The node calls it, the program decides
 * where the bytes live (a file in ferrule-devsim). */
class ProgramStore {
public:
    virtual ~ProgramStore() = default;
    /* The last complete image; false when there is none. */
    virtual bool load(std::vector<uint8_t> &image) = 0;
    /* The program is cleared: no complete image any more. */
    virtual void erase() = 0;
    /* The downloaded bytes are in flash, not yet marked complete. */
    virtual void write(const std::vector<uint8_t> &image) = 0;
    /* The image written last is complete. */
    virtual void mark_valid() = 0;
    /* The power fails while `partial` has arrived: what a real device
     * leaves behind is kept and the simulator dies at once. */
    virtual void power_loss(const std::vector<uint8_t> &partial) = 0;
};

/* A CiA 302-3 boot loader: 1F50h, 1F51h, 1F56h and 1F57h for program 1. */
struct BootLoader {
    ProgramStore *store = nullptr; /* null: no boot loader */
    std::string image_file;        /* ferrule-devsim: the file of the store */
    uint32_t erase_ms = 0;         /* clearing the flash takes this long */
    uint32_t write_ms_per_kib = 0; /* writing the image, per KiB */
    size_t flash_size = 1u << 20;  /* the largest image taken */
    bool no_block = false;         /* block downloads of 1F50h are refused */
    /* faults */
    bool refuse_clear = false;   /* "clear" is refused (08000020h) */
    bool flash_error = false;    /* writing ends with a flash write error */
    int64_t power_loss_at = -1;  /* the power fails after this many bytes */
};

struct NodeConfig {
    std::string name = "node";
    uint8_t node_id = NO_NODE_ID; /* 1..127, or NO_NODE_ID: LSS/LMT only */
    uint8_t bit_timing = 3;       /* baud-rate index the node starts with */
    uint16_t baud_mask = 0x1FD;   /* supported indexes (bit n = index n) */
    bool store_supported = true;
    bool auto_start = false;        /* go operational by itself after boot-up */
    int32_t heartbeat_ms = -1;      /* overrides the default of 1017h when >= 0 */
    uint32_t sdo_timeout_ms = 1000; /* a stalled segmented transfer is aborted */
    uint8_t block_size = CO_SDO_BLK_SIZE_MAX; /* segments per sub-block of downloads */
    /* LSS address overrides (else 1018h sub 1 to 4). */
    bool has_vendor = false, has_product = false, has_revision = false, has_serial = false;
    uint32_t vendor = 0, product = 0, revision = 0, serial = 0;
    uint32_t serial_offset = 0; /* added to the serial number (ranges of nodes) */
    /* LMT address: 7-character names and a 14-digit serial number. */
    std::string lmt_manufacturer, lmt_product, lmt_serial;
    Faults faults;
    BootLoader boot;
};

enum class NmtState : uint8_t {
    Initialising = CO_NMT_ST_BOOTUP,
    Stopped = CO_NMT_ST_STOP,
    Operational = CO_NMT_ST_START,
    PreOperational = CO_NMT_ST_PREOP
};

struct OutFrame {
    fcan_frame frame;
    int64_t due_us;
};

class Node {
public:
    Node(NodeConfig cfg, Dictionary od);

    /* Power on: boot-up (when the node has a node-id). */
    void start(int64_t now_us);
    void handle(const fcan_frame &f, int64_t now_us);
    void tick(int64_t now_us);
    /* Time of the next thing the node must do by itself, or INT64_MAX. */
    int64_t next_event() const;
    std::vector<OutFrame> take_output();

    uint8_t node_id() const { return node_id_; }
    NmtState state() const { return state_; }
    uint8_t bit_timing() const { return active_bit_timing_; }
    bool configuration_mode() const { return lss_config_; }
    Dictionary &od() { return od_; }
    const NodeConfig &config() const { return cfg_; }

    /* PDO configuration as read from 1400h..1BFFh (rebuilt after writes). */
    struct Pdo {
        uint16_t num = 0;
        uint32_t cob = 0;
        bool valid = false, rtr_allowed = true;
        uint8_t type = 255;
        uint16_t inhibit_100us = 0;
        uint16_t event_ms = 0;
        uint8_t sync_start = 0;
        std::vector<uint32_t> map;
        /* run time */
        uint32_t sync_count = 0;
        int64_t next_event_us = 0;
        int64_t last_tx_us = INT64_MIN / 2;
        std::vector<uint8_t> last_data;
        bool sent_once = false;
        bool pending = false; /* receive PDO waiting for SYNC */
        std::vector<uint8_t> pending_data;
    };

private:
    bool silent(int64_t now) const;
    uint64_t heartbeat_ms() const;
    void send(uint32_t id, const uint8_t *data, uint8_t len, int64_t now, int64_t delay_us = 0);
    void send_answer(uint32_t id, const uint8_t data[8], int64_t now);
    void boot(int64_t now, bool reset_app);
    void enter_state(NmtState s, int64_t now);
    void send_emergency(uint16_t code, uint8_t error_register, const uint8_t manufacturer[5],
                        int64_t now);
    void injected_emergency(int64_t now);

    void on_nmt(const fcan_frame &f, int64_t now);
    void on_sdo(const fcan_frame &f, int64_t now);
    void sdo_answer(const uint8_t data[8], int64_t now, bool initiate, bool block = false);
    void on_sdo_block(const uint8_t d[8], int64_t now);
    void block_download_segment(const uint8_t d[8], int64_t now);
    void block_upload_initiate(const uint8_t d[8], int64_t now);
    void block_upload_send(int64_t now);
    /* No transfer running (its buffer freed); sdo_end_abort also sends an
     * abort naming the transfer's object. */
    void sdo_idle();
    void sdo_end_abort(uint32_t code, int64_t now);
    void sdo_abort(uint16_t idx, uint8_t sub, uint32_t code, int64_t now);
    uint32_t sdo_write(uint16_t idx, uint8_t sub, const uint8_t *d, size_t n, bool sized,
                       int64_t now);
    uint32_t check_special_write(uint16_t idx, uint8_t sub, const uint8_t *d, size_t n) const;
    void after_write(uint16_t idx, int64_t now);
    void on_lss(const fcan_frame &f, int64_t now);
    bool on_lmt(const fcan_frame &f, int64_t now);
    void on_lss_fastscan(const uint8_t d[8], int64_t now);
    void lss_reply(const uint8_t d[8], int64_t now);
    void on_sync(const fcan_frame &f, int64_t now);

    /* boot loader (node_boot.cpp) */
    bool has_boot() const { return cfg_.boot.store != nullptr; }
    void boot_setup();
    void boot_values();
    uint32_t boot_check_size(uint16_t idx, uint8_t sub, bool sized, size_t size) const;
    uint32_t boot_write(uint16_t idx, uint8_t sub, const uint8_t *d, size_t n, int64_t now);
    void boot_received(int64_t now);
    void boot_tick(int64_t now);

    void rebuild_pdos(int64_t now);
    bool tpdo_payload(const Pdo &p, std::vector<uint8_t> &out) const;
    void send_tpdo(Pdo &p, int64_t now);
    void apply_rpdo(const Pdo &p, const uint8_t *data, uint8_t len, int64_t now);
    void check_event_pdos(int64_t now);

    uint32_t lss_vendor() const;
    uint32_t lss_product() const;
    uint32_t lss_revision() const;
    uint32_t lss_serial() const;
    void lmt_serial_bcd(uint8_t out[7]) const;
    void lmt_name(const std::string &s, uint8_t out[7]) const;

    NodeConfig cfg_;
    Dictionary od_;
    std::vector<OutFrame> out_;
    int64_t start_us_ = 0;

    uint8_t node_id_;
    NmtState state_ = NmtState::Initialising;
    bool guard_toggle_ = false;
    int64_t next_heartbeat_ = INT64_MAX;
    int64_t next_spurious_ = INT64_MAX;
    int64_t next_emergency_ = INT64_MAX;
    bool emergency_pending_ = false; /* due while the node was STOPPED */

    /* SDO server */
    enum class Sdo {
        Idle,
        Download,
        Upload,
        BlockDownload,    /* receiving sub-blocks */
        BlockDownloadEnd, /* all data acknowledged, waiting for the end */
        BlockUpload,      /* initiated, waiting for the start */
        BlockUploadAck,   /* a sub-block sent, waiting for its acknowledgement */
        BlockUploadEnd    /* end sent, waiting for the client's end */
    } sdo_ = Sdo::Idle;
    uint16_t sdo_index_ = 0;
    uint8_t sdo_sub_ = 0;
    uint8_t sdo_toggle_ = 0;
    bool sdo_sized_ = false;
    size_t sdo_size_ = 0;
    size_t sdo_pos_ = 0;
    std::vector<uint8_t> sdo_buf_;
    int64_t sdo_deadline_ = INT64_MAX;
    uint64_t sdo_answers_ = 0;
    /* block transfers */
    bool blk_crc_ = false;       /* the client computes the CRC */
    uint8_t blk_size_ = 0;       /* segments in a sub-block */
    uint8_t blk_expected_ = 1;   /* next seqno of a download sub-block */
    uint8_t blk_sent_ = 0;       /* segments of the upload sub-block sent */
    size_t blk_start_ = 0;       /* first byte of that sub-block */
    bool blk_lost_ = false;      /* the lost-segment fault happened */

    /* LSS/LMT slave */
    bool lss_config_ = false;
    uint8_t pending_node_id_;
    uint8_t stored_node_id_;
    uint8_t pending_bit_timing_;
    uint8_t active_bit_timing_;
    uint8_t stored_bit_timing_;
    int64_t bit_timing_switch_us_ = INT64_MAX;
    uint32_t lss_sel_[4] = {0, 0, 0, 0};
    uint8_t lss_sel_step_ = 0;
    uint8_t lss_fastscan_word_ = 0; /* identity word fastscan compares next */
    uint32_t lss_id_[6] = {0, 0, 0, 0, 0, 0};
    uint8_t lss_id_mask_ = 0;
    uint8_t lmt_sel_mask_ = 0;
    uint8_t lmt_id_mask_ = 0;
    uint8_t lmt_id_serial_lo_[7] = {}, lmt_id_serial_hi_[7] = {};

    /* boot loader */
    bool program_running_ = false; /* the application runs (else the boot loader) */
    bool program_valid_ = false;   /* a complete image is in flash */
    bool flash_cleared_ = false;   /* cleared and not written since */
    uint32_t program_id_ = 0;      /* 1F56h: CRC-32 of the image */
    uint32_t flash_status_ = 0;    /* 1F57h */
    enum class FlashJob { None, Erase, Write } flash_job_ = FlashJob::None;
    int64_t flash_done_us_ = INT64_MAX;
    int64_t reboot_us_ = INT64_MAX; /* a start or reset is due */
    std::vector<uint8_t> flash_image_;

    /* PDOs */
    std::vector<Pdo> tpdos_, rpdos_;
    uint32_t sync_cob_ = CO_COBID_SYNC;
    bool pdo_dirty_ = true;
};

} // namespace devsim
#endif
