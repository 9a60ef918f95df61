#include "parallel_pack.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "block_buffer.hpp"
#include "pcx_packets.hpp"
#include "threading.hpp"
#include "workers.hpp"

namespace rast::detail {

namespace {

struct Group {
    size_t first = 0;  // its first row, in the window
    size_t rows = 0;
    size_t used = 0;  // packed bytes in its buffer
};

struct Window {
    uint8_t* data = nullptr;  // its input buffer
    size_t size = 0;          // bytes it holds
    bool last = false;        // it holds the end of the input
    size_t first_row = 0;     // the row of the image it starts with
    uint8_t* const* outputs = nullptr;
    std::vector<Group> groups;
};

// Writes `n` bytes, filling what is left of the output buffer each time:
// the buffer is written only when full, as the sequential path writes it.
void write_filling(ByteWriter& out, const uint8_t* data, size_t n) {
    while (n > 0) {
        uint8_t* const to = out.begin_direct(1);
        const size_t piece = std::min(n, static_cast<size_t>(out.direct_end() - to));
        std::memcpy(to, data, piece);
        out.end_direct(to + piece);
        data += piece;
        n -= piece;
    }
}

}  // namespace

uint8_t* pack_row(const kernels::Tier& tier, const uint8_t* row, size_t n, uint8_t* out) {
    const uint8_t* const last = row + n - 1;
    const kernels::PackResult r = tier.pack_runs(row, last, out);
    return pcx::put_run(r.out, *last, static_cast<size_t>(last - r.start) + 1);
}

bool pack_in_parallel(ByteReader& in, ByteWriter& out, size_t bytes_per_row, bool reverse,
                      BandTable& bands, const kernels::Tier& tier, const ParallelPackSizes& sizes) {
    const unsigned workers = sizes.workers != 0 ? sizes.workers : io::worker_count();
    // Whole rows only, two at least.
    const size_t rows_per_window = sizes.window / bytes_per_row;
    if (workers < 2 || rows_per_window < 2)
        return false;
    const size_t window = rows_per_window * bytes_per_row;
    // An input that the stream shows at once is packed at once on this thread.
    const size_t view = std::min(window, in.view_limit());
    if (in.buffered(view).size() < view)
        return false;

    const size_t most = std::max<size_t>(1, sizes.groups);
    const size_t group_rows = (rows_per_window + most - 1) / most;
    const size_t capacity = 2 * group_rows * bytes_per_row + kernels::kSlack;
    io::Workers pool(workers);
    std::vector<BlockBuffer> buffers;
    for (int i = 0; i < 2; ++i)
        buffers.emplace_back(window);
    std::vector<BlockBuffer> output_memory;
    std::vector<uint8_t*> outputs;
    for (size_t i = 0; i < 2 * most; ++i) {
        output_memory.emplace_back(capacity);
        outputs.push_back(output_memory.back().data());
    }
    // The packed size of each row that the band table accounts.
    std::vector<size_t> band_sizes(BandTable::kRowsAccounted);
    std::vector<Window> windows(3);

    auto read_window = [&](Window& w) {
        w.size = in.read(w.data, window);
        w.last = w.size < window;
        const size_t rows = (w.size + bytes_per_row - 1) / bytes_per_row;
        w.groups.clear();
        for (size_t first = 0; first < rows; first += group_rows)
            w.groups.push_back({first, std::min(group_rows, rows - first)});
    };
    auto pack_group = [&](Window& w, size_t index) {
        Group& g = w.groups[index];
        uint8_t* const start = w.outputs[index];
        uint8_t* p = start;
        for (size_t r = g.first; r < g.first + g.rows; ++r) {
            const size_t at = r * bytes_per_row;
            // The last row of the input may be cut short.
            const size_t n = std::min(bytes_per_row, w.size - at);
            uint8_t* const row = w.data + at;
            if (reverse) {
                for (size_t k = 0; k < n; ++k)
                    row[k] = static_cast<uint8_t>(~row[k]);
            }
            uint8_t* const end = pack_row(tier, row, n, p);
            if (const size_t image_row = w.first_row + r; image_row < band_sizes.size())
                band_sizes[image_row] = static_cast<size_t>(end - p);
            p = end;
        }
        g.used = static_cast<size_t>(p - start);
    };
    auto write_window = [&](const Window& w) {
        for (size_t i = 0; i < w.groups.size(); ++i) {
            const Group& g = w.groups[i];
            for (size_t r = g.first; r < g.first + g.rows; ++r) {
                if (const size_t image_row = w.first_row + r; image_row < band_sizes.size())
                    bands.account_row(band_sizes[image_row]);
            }
            write_filling(out, w.outputs[i], g.used);
        }
    };

    size_t step = 0;
    Window* prev = nullptr;
    Window* cur = &windows[0];
    cur->data = buffers[0].data();
    cur->outputs = outputs.data();
    read_window(*cur);
    for (;;) {
        // Window k reads into input buffer k % 2, whose window was written
        // in the step before, and packs into the group buffers of k % 2.
        Window& next = windows[(step + 1) % 3];
        next.data = buffers[(step + 1) % 2].data();
        next.outputs = outputs.data() + (step + 1) % 2 * most;
        const bool reading = !cur->last;
        // One job writes the window before and reads the next; the others
        // pack this one's groups.
        pool.run(1 + cur->groups.size(), [&](size_t job, unsigned) {
            if (job == 0) {
                if (prev != nullptr)
                    write_window(*prev);
                if (reading)
                    read_window(next);
                return;
            }
            pack_group(*cur, job - 1);
        });
        if (!reading) {
            write_window(*cur);
            return true;
        }
        next.first_row = cur->first_row + cur->size / bytes_per_row;
        prev = cur;
        cur = &next;
        ++step;
    }
}

}  // namespace rast::detail
