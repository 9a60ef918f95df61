#include "parallel_crop.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "block_buffer.hpp"
#include "pcx_packets.hpp"
#include "threading.hpp"
#include "workers.hpp"

namespace rast::detail {

namespace {

struct Chunk {
    size_t from = 0;     // its first byte, in the window
    size_t to = 0;       // the byte after its last
    size_t stopped = 0;  // where decoding into the slot stopped: `to` unless the slot filled
    size_t decoded = 0;  // bytes decoded into the slot
};

struct Window {
    uint8_t* data = nullptr;  // its input buffer
    size_t size = 0;          // bytes it holds
    size_t usable = 0;        // bytes up to its last packet start; all of them in the last
    bool last = false;        // it holds the end of the data
    uint8_t* const* slots = nullptr;
    std::vector<Chunk> chunks;
};

// Decodes the chunk into its slot, as much of it as fits for certain: a
// piece of n bytes holds at most ceil(n / 2) packets of up to 63 bytes.
void decode_chunk(const kernels::Tier& tier, const Window& w, Chunk& c, uint8_t* slot,
                  size_t slot_size) {
    const uint8_t* p = w.data + c.from;
    const uint8_t* const end = w.data + c.to;
    const uint8_t* const readable = w.data + w.size;
    // Every packet that starts before `stop` lies wholly before `readable`;
    // a chunk that ends the window leaves its last byte to the writer.
    const uint8_t* const stop = end < readable ? end : end - 1;
    uint8_t* out = slot;
    while (p < stop) {
        const size_t room = slot_size - static_cast<size_t>(out - slot);
        const size_t piece = std::min(ScanLineCropper::kPiece, static_cast<size_t>(stop - p));
        const size_t n = std::min(piece, 2 * (room / pcx::kMaxCount));
        if (n == 0)
            break;
        const kernels::UnpackResult r = tier.unpack(p, p + n, readable, out);
        p = r.in;
        out = r.out;
    }
    c.stopped = static_cast<size_t>(p - w.data);
    c.decoded = static_cast<size_t>(out - slot);
}

// Places the decoded chunks of a window in order, and decodes what did not
// fit a slot straight into the output.
void place_window(const Window& w, ScanLineCropper& cropper, ByteWriter& out) {
    for (size_t i = 0; i < w.chunks.size(); ++i) {
        const Chunk& c = w.chunks[i];
        cropper.place_decoded(w.slots[i], c.decoded, out);
        if (c.stopped == c.to)
            continue;
        const uint8_t* const end = w.data + c.to;
        const uint8_t* const readable = w.data + w.size;
        const uint8_t* const stop = end < readable ? end : end - 1;
        const uint8_t* const p = cropper.place_packets(w.data + c.stopped, stop, readable, out);
        // The last byte of the data, when it starts a packet: a literal of
        // its own, or a count byte whose value is missing.
        if (p < end && !pcx::is_count_byte(*p))
            cropper.place(*p, 1, out);
    }
}

// Cuts a window into at most `most` chunks of about equal size, each
// starting at a packet start.
void cut_window(Window& w, size_t most) {
    w.usable = w.last ? w.size : packet_start_before({w.data, w.size}, 0, w.size);
    w.chunks.clear();
    const size_t step = std::max<size_t>(1, (w.usable + most - 1) / most);
    size_t from = 0;
    for (size_t near = step; near < w.usable; near += step) {
        // A stretch with no byte below C0 gives no new start: it joins the
        // next chunk.
        const size_t cut = packet_start_before({w.data, w.size}, from, near);
        if (cut > from) {
            w.chunks.push_back({from, cut});
            from = cut;
        }
    }
    if (from < w.usable)
        w.chunks.push_back({from, w.usable});
}

}  // namespace

size_t packet_start_before(std::span<const uint8_t> data, size_t from, size_t near) {
    size_t anchor = from;
    for (size_t j = near; j > from; --j) {
        if (!pcx::is_count_byte(data[j - 1])) {
            anchor = j;
            break;
        }
    }
    // From the anchor on every byte is C0 or above: count and value pairs.
    return anchor + (near - anchor) / 2 * 2;
}

bool crop_in_parallel(ByteReader& in, ByteWriter& out, ScanLineCropper& cropper,
                      const ParallelCropSizes& sizes) {
    const unsigned workers = sizes.workers != 0 ? sizes.workers : io::worker_count();
    if (workers < 2)
        return false;
    // Two bytes at least: a window that is not the last then always has a
    // packet start beyond its first byte.
    const size_t window = std::max<size_t>(2, sizes.window);
    // Data that the stream shows at once is decoded at once on this thread.
    const size_t view = std::min(window, in.view_limit());
    if (in.buffered(view).size() < view)
        return false;

    const size_t most = std::max<size_t>(1, sizes.chunks);
    const size_t slot_size = sizes.slot;
    const kernels::Tier& tier = cropper.tier();
    io::Workers pool(workers);
    std::vector<BlockBuffer> buffers;
    for (int i = 0; i < 2; ++i)
        buffers.emplace_back(window);
    std::vector<BlockBuffer> slot_memory;
    std::vector<uint8_t*> slots;
    for (size_t i = 0; i < 2 * most; ++i) {
        slot_memory.emplace_back(slot_size + kernels::kSlack);
        slots.push_back(slot_memory.back().data());
    }
    std::vector<Window> windows(3);

    // Reads a window after `carry` bytes (the end of the window before it),
    // `want` bytes in all at most.
    auto read_window = [&](Window& w, const uint8_t* carry, size_t carried, size_t want) {
        if (carried > 0)
            std::memcpy(w.data, carry, carried);
        const size_t got = in.read(w.data + carried, want - carried);
        w.size = carried + got;
        w.last = got < want - carried;
    };
    // How much to read next: as much as lets each chunk fill about three
    // quarters of its slot at the ratio of decoded to input bytes seen last.
    uint64_t taken = 0;
    uint64_t made = 0;
    auto next_size = [&] {
        const uint64_t fit = made == 0 ? window : 3 * most * slot_size * taken / (4 * made);
        return static_cast<size_t>(std::clamp<uint64_t>(fit, 2, window));
    };

    size_t step = 0;
    Window* prev = nullptr;
    Window* cur = &windows[0];
    cur->data = buffers[0].data();
    cur->slots = slots.data();
    read_window(*cur, nullptr, 0, std::min(window, std::max<size_t>(2, most * slot_size / 2)));
    cut_window(*cur, most);
    for (;;) {
        // Window k is read into input buffer k % 2 once window k - 2, whose
        // buffer that was, has been written; it is decoded into the slots of
        // k % 2.
        Window& next = windows[(step + 1) % 3];
        next.data = buffers[(step + 1) % 2].data();
        next.slots = slots.data() + (step + 1) % 2 * most;
        const bool reading = !cur->last;
        const size_t want = next_size();
        // One job writes the window before and reads the next; the others
        // decode this one's chunks.
        pool.run(1 + cur->chunks.size(), [&](size_t job, unsigned) {
            if (job == 0) {
                if (prev != nullptr)
                    place_window(*prev, cropper, out);
                if (reading)
                    read_window(next, cur->data + cur->usable, cur->size - cur->usable, want);
                return;
            }
            decode_chunk(tier, *cur, cur->chunks[job - 1], cur->slots[job - 1], slot_size);
        });
        taken = 0;
        made = 0;
        for (const Chunk& c : cur->chunks) {
            taken += c.stopped - c.from;
            made += c.decoded;
        }
        if (!reading) {
            place_window(*cur, cropper, out);
            return true;
        }
        cut_window(next, most);
        prev = cur;
        cur = &next;
        ++step;
    }
}

}  // namespace rast::detail
