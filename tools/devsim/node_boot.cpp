/* The simulated node's boot loader: program download into 1F50h, program
 * control 1F51h, the software identification 1F56h (the image's CRC-32)
 * and the flash status 1F57h, with flash times and faults.
 *
 * The application runs when the store holds a complete image; otherwise
 * the node stays in its boot loader (1F51h reads "stopped").  "stop"
 * enters the boot loader, "clear" erases (the old image is no longer
 * complete from then on), a download writes the image, which is marked
 * complete only once its write time has passed without a fault; "start"
 * and "reset" reboot (boot-up message) into the application when there is
 * a complete image, else into the boot loader again. */
#include "tools/devsim/node.h"

#include "platform/crc32.h"
#include "tools/devsim/node_internal.h"

namespace devsim {

namespace {

constexpr int64_t kRebootDelayUs = 5000; /* the answer leaves before the boot-up */

EntryDesc desc(uint16_t index, uint8_t sub, const char *name, uint16_t type, uint8_t access,
               const char *deflt) {
    EntryDesc d;
    d.index = index;
    d.sub = sub;
    d.name = name;
    d.type = type;
    d.access = access;
    d.deflt = deflt;
    return d;
}

} // namespace

void Node::boot_setup() {
    const uint8_t id = node_id_ == NO_NODE_ID ? 0 : node_id_;
    od_.add(desc(CO_IDX_PROGRAM_DATA, 0, "Number of programs", dtype::uint8, ACC_CONST, "1"), id);
    od_.add(desc(CO_IDX_PROGRAM_DATA, 1, "Program data 1", dtype::domain, ACC_WO, ""), id);
    od_.add(desc(CO_IDX_PROGRAM_CONTROL, 0, "Number of programs", dtype::uint8, ACC_CONST, "1"),
            id);
    od_.add(desc(CO_IDX_PROGRAM_CONTROL, 1, "Program control 1", dtype::uint8, ACC_RW, "0"), id);
    od_.add(desc(CO_IDX_PROGRAM_SWID, 0, "Number of programs", dtype::uint8, ACC_CONST, "1"), id);
    od_.add(desc(CO_IDX_PROGRAM_SWID, 1, "Program software identification 1", dtype::uint32,
                 ACC_RO, "0"),
            id);
    od_.add(desc(CO_IDX_FLASH_STATUS, 0, "Number of programs", dtype::uint8, ACC_CONST, "1"), id);
    od_.add(desc(CO_IDX_FLASH_STATUS, 1, "Flash status identification 1", dtype::uint32, ACC_RO,
                 "0"),
            id);
    std::vector<uint8_t> image;
    program_valid_ = cfg_.boot.store->load(image);
    program_running_ = program_valid_;
    program_id_ = program_valid_ ? plat_crc32(0, image.data(), image.size()) : 0;
    flash_status_ = program_valid_ ? 0 : CO_FLASH_ERROR_SET(CO_FLASH_NO_PROGRAM);
}

/* The four objects after a reset of the dictionary. */
void Node::boot_values() {
    od_.set_u64(CO_IDX_PROGRAM_CONTROL, 1, program_running_ ? CO_PROGRAM_START : CO_PROGRAM_STOP);
    od_.set_u64(CO_IDX_PROGRAM_SWID, 1, program_id_);
    od_.set_u64(CO_IDX_FLASH_STATUS, 1, flash_status_);
}

/* An initiate of a download into 1F50h that indicates its size: a size
 * the flash cannot hold is refused at once, before any state check. */
uint32_t Node::boot_check_size(uint16_t idx, uint8_t sub, bool sized, size_t size) const {
    if (!has_boot() || idx != CO_IDX_PROGRAM_DATA || sub != 1) return 0;
    return sized && size > cfg_.boot.flash_size ? sdo_abort::too_long : 0;
}

uint32_t Node::boot_write(uint16_t idx, uint8_t sub, const uint8_t *d, size_t n, int64_t now) {
    if (sub != 1) return sdo_abort::no_sub;
    const BootLoader &b = cfg_.boot;
    /* Busy flash, or a reboot under way: only "stop" is taken. */
    const bool busy = flash_job_ != FlashJob::None || reboot_us_ != INT64_MAX;
    if (busy && !(idx == CO_IDX_PROGRAM_CONTROL && d[0] == CO_PROGRAM_STOP))
        return sdo_abort::state;
    if (idx == CO_IDX_PROGRAM_DATA) {
        if (n > b.flash_size) return sdo_abort::too_long;
        if (program_running_) return sdo_abort::state;
        if (!flash_cleared_) {
            flash_status_ = CO_FLASH_ERROR_SET(CO_FLASH_NOT_CLEARED);
            boot_values();
            return CO_SDO_AC_DATA;
        }
        flash_image_.assign(d, d + n);
        b.store->write(flash_image_);
        flash_cleared_ = false;
        flash_job_ = FlashJob::Write;
        flash_status_ = CO_FLASH_BUSY;
        flash_done_us_ = now + ms(int64_t(b.write_ms_per_kib)) * int64_t((n + 1023) / 1024);
        boot_values();
        return 0;
    }
    switch (d[0]) {
        case CO_PROGRAM_STOP: program_running_ = false; break;
        case CO_PROGRAM_START:
        case CO_PROGRAM_RESET:
            if (d[0] == CO_PROGRAM_START && !program_valid_) return sdo_abort::state;
            program_running_ = program_valid_;
            reboot_us_ = now + kRebootDelayUs;
            break;
        case CO_PROGRAM_CLEAR:
            if (program_running_) return sdo_abort::state;
            if (b.refuse_clear) return CO_SDO_AC_DATA;
            b.store->erase();
            program_valid_ = false;
            program_id_ = 0;
            flash_job_ = FlashJob::Erase;
            flash_status_ = CO_FLASH_BUSY;
            flash_done_us_ = now + ms(b.erase_ms);
            break;
        default: return sdo_abort::range;
    }
    boot_values();
    return 0;
}

/* More bytes of a download arrived (segmented or block): the injected
 * power loss. */
void Node::boot_received(int64_t) {
    if (!has_boot() || sdo_index_ != CO_IDX_PROGRAM_DATA || cfg_.boot.power_loss_at < 0) return;
    if (int64_t(sdo_buf_.size()) >= cfg_.boot.power_loss_at) cfg_.boot.store->power_loss(sdo_buf_);
}

void Node::boot_tick(int64_t now) {
    if (now >= flash_done_us_) {
        flash_done_us_ = INT64_MAX;
        if (flash_job_ == FlashJob::Write) {
            if (cfg_.boot.flash_error) {
                flash_status_ = CO_FLASH_ERROR_SET(CO_FLASH_WRITE_ERROR);
            } else {
                cfg_.boot.store->mark_valid();
                program_valid_ = true;
                program_id_ = plat_crc32(0, flash_image_.data(), flash_image_.size());
                flash_status_ = CO_FLASH_OK;
            }
            flash_image_.clear();
            flash_image_.shrink_to_fit();
        } else if (flash_job_ == FlashJob::Erase) {
            flash_cleared_ = true;
            flash_status_ = CO_FLASH_OK;
        }
        flash_job_ = FlashJob::None;
        boot_values();
    }
    if (now >= reboot_us_) {
        reboot_us_ = INT64_MAX;
        boot(now, true);
    }
}

} // namespace devsim
