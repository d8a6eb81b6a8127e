#include "run/pipeline.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/line_blocks.h"
#include "run/error_file.h"

namespace colvane {

namespace {

// A block's place in the ring, from read to written. Block k lies in slot
// k % blocks; the counters of Pipeline and the slot's own atomics say which
// stage has it, and only that stage touches the rest.
struct Slot {
  Block block;
  Error read_error = Error::none;
  std::atomic<std::uint64_t> prepared{0};  // the number of the block prepared in it, plus one
  std::atomic<std::size_t> built{0};       // segments of its block built
  std::atomic<std::uint64_t> build_ended{0};  // the number of the block built, plus one
  // The block's output, its segments one after the other (kSegmentSlack
  // bytes after the last), and where each begins, with the end last. Made
  // by the sequencer, never by a worker, so that the workers allocate
  // nothing (each thread that allocates keeps memory of its own).
  std::unique_ptr<char[]> output;
  std::size_t output_capacity = 0;
  std::vector<std::size_t> offsets;
  std::size_t output_reserved = 0;
  std::size_t diagnostics_reserved = 0;
};

// Where a stage sleeps when it has waited long. A waiter spins first: a
// block passes from one stage to the next every few tens of microseconds,
// and waking a thread that sleeps costs more than that on a virtual
// machine, while a thread that is still awake needs no call at all. Whoever
// makes a stage's wait end calls wake, which costs a load or two unless the
// stage sleeps, and nothing more while a waiter still spins: that one will
// see the change, or pass it on as it goes to sleep. (The counters are
// sequentially consistent atomics: a waker's store and its look at the
// counts cannot pass a waiter's count and look.)
struct Sleep {
  std::mutex mutex;
  std::condition_variable woken;
  std::atomic<int> spinning{0};
  std::atomic<int> sleepers{0};
};

void wake(Sleep& sleep, bool all = true) {
  if (sleep.sleepers.load() == 0 || (!all && sleep.spinning.load() > 0)) return;
  { std::lock_guard lock(sleep.mutex); }
  if (all) {
    sleep.woken.notify_all();
  } else {
    sleep.woken.notify_one();
  }
}

inline void pause_briefly() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Spins of about 20 ns: the stages that are one thread each wait a fifth of
// a millisecond before they sleep, the workers a twentieth; on a busy
// machine longer spinning would take the processors that the work needs.
constexpr int kStageSpins = 10000;
constexpr int kWorkerSpins = 2500;

// Returns once `ready()`, which reads only atomics.
template <typename Ready>
void wait_until(Sleep& sleep, int spins, Ready ready) {
  sleep.spinning.fetch_add(1);
  for (int i = 0; i < spins; ++i) {
    if (ready()) {
      sleep.spinning.fetch_sub(1);
      return;
    }
    pause_briefly();
  }
  sleep.spinning.fetch_sub(1);
  std::unique_lock lock(sleep.mutex);
  sleep.sleepers.fetch_add(1);
  sleep.woken.wait(lock, ready);
  sleep.sleepers.fetch_sub(1);
}

constexpr std::size_t kKeptDiagnosticBytes = 16 * 1024;

// Diagnostics of blocks sequenced and not yet written, past which the next
// block waits.
constexpr std::size_t kDiagnosticsInFlight = 64 * 1024;

// Holds the stages back until the calling thread says whether they run.
struct Gate {
  std::mutex mutex;
  std::condition_variable opened;
  int verdict = 0;  // 0 not yet, 1 run, -1 end at once

  // Waits for the verdict; true when the stage is to run.
  bool pass() {
    std::unique_lock lock(mutex);
    opened.wait(lock, [&] { return verdict != 0; });
    return verdict > 0;
  }
  void open(bool run) {
    {
      std::lock_guard lock(mutex);
      verdict = run ? 1 : -1;
    }
    opened.notify_all();
  }
};

struct Pipeline {
  Pipeline(RunState& the_run, const ControlSettings& the_settings, IndentState& the_state,
           const PipelineShape& the_shape)
      : run(the_run),
        settings(the_settings),
        state(the_state),
        shape(the_shape),
        slots(the_shape.blocks) {
    carry.long_line_bytes = the_shape.long_line_bytes;
  }

  RunState& run;
  const ControlSettings& settings;  // the file's: with style variants, its variant's
  IndentState& state;  // the sequencer's until it ends
  const PipelineShape shape;
  LineCarry carry;     // the sequencer's
  std::vector<Slot> slots;

  // Blocks by stage: each counter is raised by its stage alone, the two
  // "next" ones by whoever takes that block's work.
  std::atomic<std::uint64_t> read{0};
  std::atomic<std::uint64_t> next_to_prepare{0};
  std::atomic<std::uint64_t> sequenced{0};
  std::atomic<std::uint64_t> next_to_build{0};
  std::atomic<std::uint64_t> written{0};
  std::atomic<std::size_t> output_in_flight{0};       // of blocks sequenced, not written
  std::atomic<std::size_t> diagnostics_in_flight{0};  // the bytes of their diagnostics
  std::atomic<bool> stream_ended{false};  // the sequencer has seen the last block
  std::atomic<bool> sequencer_capped{false};  // it waits for blocks to be written
  std::atomic<bool> stop{false};          // every thread ends as soon as it can
  std::atomic<bool> out_of_memory{false};
  Sleep reader, workers, sequencer, writer;

  Slot& slot(std::uint64_t block) { return slots[block % slots.size()]; }
};

void stop_all(Pipeline& p) {
  p.stop = true;
  for (Sleep* sleep : {&p.reader, &p.workers, &p.sequencer, &p.writer}) wake(*sleep);
}

// Runs a stage's body; running out of memory stops the pipeline, and the
// writer reports it as the line loop would.
template <typename Body>
void guarded(Pipeline& p, Body body) {
  try {
    body();
  } catch (const std::bad_alloc&) {
    p.out_of_memory = true;
    stop_all(p);
  }
}

// Takes the next block's work counted by `next` when one below `limit` is
// left, into `block`.
bool take_work(std::atomic<std::uint64_t>& next, const std::atomic<std::uint64_t>& limit,
               std::uint64_t& block) {
  block = next.load();
  while (block < limit.load()) {
    if (next.compare_exchange_weak(block, block + 1)) return true;
  }
  return false;
}

// Takes the work of block `k` when nobody has yet and it can be done.
bool take_this_work(std::atomic<std::uint64_t>& next, const std::atomic<std::uint64_t>& limit,
                    std::uint64_t k) {
  std::uint64_t expected = k;
  return k < limit.load() && next.compare_exchange_strong(expected, k + 1);
}

void read_blocks(Pipeline& p) {
  std::uint64_t offset = 0;
  for (std::uint64_t k = 0;; ++k) {
    wait_until(p.reader, kStageSpins, [&] {
      return p.stop || p.stream_ended || k < p.written + p.slots.size();
    });
    if (p.stop || p.stream_ended) return;
    Slot& slot = p.slot(k);
    Block& block = slot.block;
    if (block.bytes.empty()) {
      // Reserved, not touched: what the workers add stays in place.
      block.bytes.resize(p.shape.block_bytes + kBlockPadding);
      block.lines.reserve(kMaxBlockLines);
      block.keyed.reserve(kMaxBlockLines);
      block.originals.reserve(p.shape.block_bytes + kBlockPadding);
    }
    std::size_t got = 0;
    Error error = read_input_block(p.run.input, block.bytes.data(), p.shape.block_bytes, got);
    block.size = got;
    block.offset = offset;
    offset += got;
    const bool end = error == Error::none && got == 0;
    block.end_of_file = end;
    slot.read_error = error;
    p.read = k + 1;  // from here on the block is the workers'
    wake(p.workers, false);
    wake(p.sequencer);
    if (error != Error::none || end) return;
  }
}

void prepare(Pipeline& p, std::uint64_t k) {
  Slot& slot = p.slot(k);
  // A block that could not be read has nothing to prepare: the writer
  // reports it in its turn.
  if (slot.read_error == Error::none) prepare_block(p.settings, slot.block);
  slot.prepared = k + 1;
  wake(p.sequencer);
}

// Builds block `k`'s output, segment by segment, each handed to the writer
// as soon as it is done.
void build(Pipeline& p, std::uint64_t k) {
  Slot& slot = p.slot(k);
  const std::vector<Segment>& segments = slot.block.segments;
  // Counted once: after the last segment is handed on, the slot is the
  // writer's, then the next block's.
  const std::size_t count = segments.size();
  for (std::size_t i = 0; i < count; ++i) {
    char* out = slot.output.get() + slot.offsets[i];
    if (segments[i].head) {
      std::memcpy(out, segments[i].bytes.data(), segments[i].size);
    } else {
      // (Its slack runs into the next segment, built after it.)
      build_segment(p.settings, slot.block, segments[i], out);
    }
    slot.built = i + 1;
    wake(p.writer);
  }
  // A block without output is built too: the writer hands the slot on only
  // once its builder has let go of it.
  slot.build_ended = k + 1;
  wake(p.writer);
}

// A worker that takes work while more waits wakes another for it: the one
// woken for several blocks' work takes only one.
void pass_on_work(Pipeline& p) {
  if (p.next_to_build < p.sequenced || p.next_to_prepare < p.read) wake(p.workers, false);
}

void work(Pipeline& p) {
  while (!p.stop) {
    std::uint64_t k = 0;
    // Building first: the writer waits for it, while a prepared block only
    // waits for the sequencer.
    if (take_work(p.next_to_build, p.sequenced, k)) {
      pass_on_work(p);
      build(p, k);
    } else if (take_work(p.next_to_prepare, p.read, k)) {
      pass_on_work(p);
      prepare(p, k);
    } else {
      wait_until(p.workers, kWorkerSpins, [&] {
        return p.stop || p.next_to_build < p.sequenced || p.next_to_prepare < p.read;
      });
    }
  }
}

// Sizes the slot's output for its block's segments, laid end to end.
void lay_out_output(Pipeline& p, Slot& slot) {
  slot.offsets.clear();
  std::size_t at = 0;
  for (const Segment& segment : slot.block.segments) {
    slot.offsets.push_back(at);
    at += segment.size;
  }
  slot.offsets.push_back(at);
  std::size_t needed = at + kSegmentSlack;
  // Kept for the next block of the slot unless it was unusually large.
  if (slot.output_capacity < needed || slot.output_capacity > 4 * p.shape.block_bytes) {
    slot.output.reset();
    slot.output.reset(new char[needed]);
    slot.output_capacity = needed;
  }
}

// Says whether the sequencer waits for the writer to hand blocks back
// (the caps on what is in flight): the writer then writes and hands back
// all it holds.
void capped(Pipeline& p, bool waits) {
  if (p.sequencer_capped == waits) return;
  p.sequencer_capped = waits;
  if (waits) wake(p.writer);
}

void sequence_blocks(Pipeline& p) {
  for (std::uint64_t k = 0;; ++k) {
    Slot& slot = p.slot(k);
    // The diagnostics of a block can weigh as much as its output: the next
    // block waits while those ahead hold more than a few. Meanwhile, when
    // nobody has taken the block's preparation, the sequencer does it: on a
    // busy machine the workers may be slow to come, and a stage that does
    // their job itself keeps the pipeline from ever being much slower than
    // one thread.
    for (;;) {
      if (p.stop) return;
      if (slot.prepared == k + 1 && p.diagnostics_in_flight <= kDiagnosticsInFlight) break;
      if (take_this_work(p.next_to_prepare, p.read, k)) {
        prepare(p, k);
        continue;
      }
      if (slot.prepared == k + 1) capped(p, true);
      // (Back here too once the block is prepared, to say so if the cap
      // holds it.)
      wait_until(p.sequencer, kStageSpins, [&] {
        return p.stop ||
               (slot.prepared == k + 1 &&
                (p.diagnostics_in_flight <= kDiagnosticsInFlight || !p.sequencer_capped)) ||
               (p.next_to_prepare == k && p.read > k);
      });
    }
    capped(p, false);
    bool last = slot.read_error != Error::none || block_ends_stream(slot.block);
    if (slot.read_error == Error::none) {
      sequence_block(p.settings, p.state, p.run.stack, p.carry, slot.block,
                     p.shape.segment_bytes);
    } else {
      slot.block.segments.clear();
      slot.block.diagnostics = BlockDiagnostics();
    }
    lay_out_output(p, slot);
    std::size_t diagnostic_bytes = held_bytes(slot.block.diagnostics);
    std::size_t output = diagnostic_bytes + slot.offsets.back();
    if (last) {
      p.stream_ended = true;
      wake(p.reader);
    }
    // Output in flight is capped, but a block is always let through when
    // nothing is ahead of it, however large its output.
    auto fits = [&] {
      std::size_t ahead = p.output_in_flight;
      return p.stop || ahead == 0 || ahead + output <= p.shape.output_bytes;
    };
    if (!fits()) {
      capped(p, true);
      wait_until(p.sequencer, kStageSpins, fits);
      capped(p, false);
    }
    if (p.stop) return;
    p.output_in_flight += output;
    slot.output_reserved = output;
    p.diagnostics_in_flight += diagnostic_bytes;
    slot.diagnostics_reserved = diagnostic_bytes;
    slot.built = 0;
    p.sequenced = k + 1;
    wake(p.workers, false);
    wake(p.writer);
    if (last) return;
  }
}

// Shows the diagnostics of the lines up to `last_line` and notes each of
// those lines done, as the line loop does after each line that has any;
// calls `before()` first when there are any. The diagnostics of a long
// line that ends in a later block wait in run.diagnostics, with their line
// in `held_line`, to be shown with the rest of that line's.
template <typename Before>
Status deliver_up_to(RunState& run, const Block& block, std::size_t& next,
                     std::int64_t last_line, std::int64_t& held_line, Before before) {
  const std::deque<BlockDiagnostics::Mark>& marks = block.diagnostics.marks;
  bool held = !run.diagnostics.pending.empty();
  bool first = true;
  auto deliver = [&](std::int64_t line) {
    if (first) {
      first = false;
      if (Status status = before(); !status.ok()) return status;
    }
    if (Status status = deliver_diagnostics(run); !status.ok()) return status;
    screen_line_done(run.console.screen, line);
    return Status{};
  };
  if (held && held_line <= last_line &&
      (next == marks.size() || marks[next].line_number != held_line)) {
    if (Status status = deliver(held_line); !status.ok()) return status;
  }
  while (next < marks.size() && marks[next].line_number <= last_line) {
    std::int64_t line = marks[next].line_number;
    for (; next < marks.size() && marks[next].line_number == line; ++next) {
      run.diagnostics.pending.push_back(diagnostic_at(block.diagnostics, next));
    }
    if (Status status = deliver(line); !status.ok()) return status;
  }
  return {};
}

// Keeps the block's diagnostics that are left, those of a line that ends in
// a later block, for deliver_up_to.
void hold_the_rest(RunState& run, const Block& block, std::size_t next,
                   std::int64_t& held_line) {
  const std::deque<BlockDiagnostics::Mark>& marks = block.diagnostics.marks;
  for (; next < marks.size(); ++next) {
    held_line = marks[next].line_number;
    run.diagnostics.pending.push_back(diagnostic_at(block.diagnostics, next));
  }
}

// Output taken from blocks and not written yet: written in one call once it
// is large, or when the next block is not ready, or before a diagnostic;
// the blocks it comes from are handed back once it is written.
struct PendingOutput {
  std::vector<std::string_view> pieces;
  std::size_t bytes = 0;         // in `pieces`
  std::uint64_t written = 0;     // by the pipeline so far
  // For each block from `p.written` on that is held back, where its output
  // ends, counted as `written` is.
  std::vector<std::uint64_t> ends;
  std::int64_t last_line = 0;    // of the last line taken, for the counter
  std::int64_t shown_line = 0;   // the counter's last
};

// Output in one call at most, and blocks held back for it.
constexpr std::size_t kPendingBytes = 512 * 1024;

// Where a write that may leave some output pending ends, in the output: the
// system takes whole pages of a file far faster than writes that begin and
// end inside them (a third faster at 150 KB a write).
constexpr std::size_t kWriteAlignment = 64 * 1024;

// Writes what is pending, or with `aligned` what of it ends at a multiple of
// kWriteAlignment, keeping the rest.
Status write_pending(RunState& run, PendingOutput& pending, bool aligned = false) {
  std::size_t count = pending.bytes;
  if (aligned) {
    std::uint64_t end = (pending.written + count) / kWriteAlignment * kWriteAlignment;
    count = end > pending.written ? static_cast<std::size_t>(end - pending.written) : 0;
  }
  if (count > 0) {
    std::vector<std::string_view>& pieces = pending.pieces;
    std::size_t whole = 0, taken = 0;
    while (whole < pieces.size() && taken + pieces[whole].size() <= count) {
      taken += pieces[whole++].size();
    }
    // A piece that the write ends inside is written in part.
    std::string_view split;
    std::size_t used = whole;
    if (taken < count) {
      split = pieces[whole];
      pieces[whole] = split.substr(0, count - taken);
      ++used;
    }
    Error error = write_output_pieces(run.output, pieces.data(), used);
    if (error != Error::none) return fail(error, Site::output_write);
    if (taken < count) pieces[whole] = split.substr(count - taken);
    pieces.erase(pieces.begin(), pieces.begin() + static_cast<std::ptrdiff_t>(whole));
    pending.bytes -= count;
    pending.written += count;
  }
  if (pending.last_line > pending.shown_line) {
    pending.shown_line = pending.last_line;
    console_progress(run.console, pending.last_line);
  }
  return {};
}

// Takes the output of block `k` into `pending`, writing what is pending
// before each diagnostic, which it shows.
Status take_block_output(Pipeline& p, std::uint64_t k, std::int64_t& held_line,
                         PendingOutput& pending) {
  RunState& run = p.run;
  Slot& slot = p.slot(k);
  const std::vector<Segment>& segments = slot.block.segments;
  std::size_t next_diagnostic = 0;
  std::size_t from = 0;  // of the output not taken yet
  auto take_up_to = [&](std::size_t to, std::int64_t line) {
    if (to > from) {
      pending.pieces.emplace_back(slot.output.get() + from, to - from);
      pending.bytes += to - from;
      from = to;
    }
    pending.last_line = std::max(pending.last_line, line);
  };
  // Waits until the first `segments` segments are built, or with
  // `segments` past the last until the whole build has ended, meanwhile
  // doing the build here when no worker has taken it.
  auto wait_for_build = [&](std::size_t built) {
    for (;;) {
      if (p.stop) return false;
      if (built <= segments.size() ? slot.built >= built : slot.build_ended == k + 1) return true;
      if (take_this_work(p.next_to_build, p.sequenced, k)) {
        build(p, k);
        continue;
      }
      wait_until(p.writer, kStageSpins, [&] {
        return p.stop || slot.built >= built || slot.build_ended == k + 1 ||
               (p.next_to_build == k && p.sequenced > k);
      });
    }
  };
  std::int64_t line_before = 0;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (!wait_for_build(i + 1)) return fail(Error::out_of_memory, Site::out_of_memory);
    const std::size_t at = slot.offsets[i];
    Status status =
        deliver_up_to(run, slot.block, next_diagnostic, segments[i].last_line_number, held_line,
                      [&] {
                        take_up_to(at, line_before);
                        return write_pending(run, pending);
                      });
    if (!status.ok()) return status;
    if (segments[i].last_line_number > 0) line_before = segments[i].last_line_number;
  }
  take_up_to(slot.offsets.back(), line_before);
  hold_the_rest(run, slot.block, next_diagnostic, held_line);
  if (!wait_for_build(segments.size() + 1)) return fail(Error::out_of_memory, Site::out_of_memory);
  return {};
}

// Hands the blocks whose output is all written on to the reader.
void release_written(Pipeline& p, PendingOutput& pending) {
  std::size_t done = 0;
  for (; done < pending.ends.size() && pending.ends[done] <= pending.written; ++done) {
    Slot& slot = p.slot(p.written + done);
    // A block of many diagnostics gives their memory back rather than keep
    // it for the next block of the slot.
    if (held_bytes(slot.block.diagnostics) > kKeptDiagnosticBytes) {
      slot.block.diagnostics = BlockDiagnostics();
    }
    p.output_in_flight -= slot.output_reserved;
    p.diagnostics_in_flight -= slot.diagnostics_reserved;
  }
  if (done == 0) return;
  pending.ends.erase(pending.ends.begin(), pending.ends.begin() + static_cast<std::ptrdiff_t>(done));
  p.written += done;
  wake(p.reader);
  wake(p.sequencer);
}

// Whether block `k` is sequenced and built, so that the writer may take it
// at once.
bool ready_to_write(Pipeline& p, std::uint64_t k) {
  return p.sequenced > k && p.slot(k).build_ended == k + 1;
}

Status write_blocks(Pipeline& p) {
  RunState& run = p.run;
  std::int64_t held_line = 0;
  PendingOutput pending;
  pending.pieces.reserve(p.slots.size() * 4);
  pending.ends.reserve(p.slots.size());
  for (std::uint64_t k = 0;; ++k) {
    Slot& slot = p.slot(k);
    for (;;) {
      wait_until(p.writer, kStageSpins, [&] {
        return p.stop || p.sequenced > k || (p.sequencer_capped && !pending.ends.empty());
      });
      if (p.stop || p.sequenced > k) break;
      // What the writer holds keeps the sequencer back: it goes out whole.
      if (Status status = write_pending(run, pending); !status.ok()) return status;
      release_written(p, pending);
    }
    if (p.stop) return fail(Error::out_of_memory, Site::out_of_memory);
    if (slot.read_error != Error::none) {
      // What the blocks before it gave is written first, as the line loop
      // has written their lines.
      if (Status status = write_pending(run, pending); !status.ok()) return status;
      return fail(slot.read_error, Site::input_read);
    }
    if (Status status = take_block_output(p, k, held_line, pending); !status.ok()) return status;
    pending.ends.push_back(pending.written + pending.bytes);
    bool last = block_ends_stream(slot.block);
    if (last) {
      run.input_ctrl_z = slot.block.ctrl_z;
      run.input_ctrl_z_at = slot.block.offset + slot.block.ctrl_z_at;
    }
    // Half the ring at most is held back, so that the reader and the
    // workers always have blocks to go on with.
    if (last || 2 * pending.ends.size() >= p.slots.size()) {
      if (Status status = write_pending(run, pending); !status.ok()) return status;
    } else if (pending.bytes >= kPendingBytes || !ready_to_write(p, k + 1)) {
      if (Status status = write_pending(run, pending, true); !status.ok()) return status;
    }
    release_written(p, pending);
    if (last) return {};
  }
}

}  // namespace

std::size_t default_workers(std::size_t cores) {
  // The reader, the sequencer and the writer take a processor each; more
  // than eight workers only wait for them and for one another. Never fewer
  // than two: the pipeline, unlike the line loop, streams a long line
  // instead of holding it whole, and where no worker comes the other stages
  // do the work.
  std::size_t free = cores > 3 ? cores - 3 : 0;
  return std::clamp<std::size_t>(free, 2, 8);
}

PipelineShape pipeline_shape(std::size_t workers) {
  // About 768 KiB of input in flight whatever the number of workers, in
  // two blocks for each worker: a block waits for those before it to be
  // prepared, sequenced and written, and the writer holds a few back to
  // write them at once; each block's output and line records take about
  // as much again.
  constexpr std::size_t kInputInFlight = 768 * 1024;
  constexpr std::size_t kLargestBlock = 128 * 1024;
  PipelineShape shape;
  shape.workers = workers;
  shape.blocks = std::clamp<std::size_t>(2 * workers, 6, 16);
  shape.block_bytes = std::min(kLargestBlock, kInputInFlight / shape.blocks / 4096 * 4096);
  shape.segment_bytes = shape.block_bytes;
  return shape;
}

bool pipeline_applies(const RunState& run, const ControlSettings& settings,
                      const PipelineShape& shape) {
  // The statement engine reads each line's statements in order, one line
  // after the other: it has no block form.
  // A smaller file is done by the line loop before the threads would have
  // started.
  return shape.workers > 1 && !uses_capabilities(settings) && blocks_fit(settings) &&
         run.input.size >= std::max<std::uint64_t>(kPipelineFloor, 2 * shape.block_bytes);
}

Status reindent_in_pipeline(RunState& run, const ControlSettings& settings, IndentState& state,
                            const PipelineShape& shape, bool& started) {
  Pipeline p(run, settings, state, shape);
  std::vector<std::thread> threads;
  // The stages wait at the gate until every thread has started: a thread
  // that cannot be had leaves the file untouched, for the line loop to do.
  Gate gate;
  auto gated = [&](auto body) {
    return [&gate, &p, body] {
      if (gate.pass()) guarded(p, body);
    };
  };
  try {
    threads.reserve(shape.workers + 2);
    if (shape.threads_allowed < shape.workers + 2) {
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    threads.emplace_back(gated([&p] { read_blocks(p); }));
    threads.emplace_back(gated([&p] { sequence_blocks(p); }));
    for (std::size_t i = 0; i < shape.workers; ++i) threads.emplace_back(gated([&p] { work(p); }));
  } catch (const std::exception&) {
    // std::system_error when no thread is to be had, std::bad_alloc when no
    // memory for one.
    gate.open(false);
    for (std::thread& thread : threads) thread.join();
    started = false;
    return {};
  }
  started = true;
  state.padded_lines = true;
  gate.open(true);
  Status status;
  try {
    // The pipeline writes its blocks straight to the file: the output's own
    // buffer would only add to the memory in use.
    if (Error error = release_output_buffer(run.output); error != Error::none) {
      status = fail(error, Site::output_write);
    } else {
      status = write_blocks(p);
    }
  } catch (const std::bad_alloc&) {
    status = fail(Error::out_of_memory, Site::out_of_memory);
  }
  if (p.out_of_memory) status = fail(Error::out_of_memory, Site::out_of_memory);
  stop_all(p);
  for (std::thread& thread : threads) thread.join();
  return status;
}

}  // namespace colvane
