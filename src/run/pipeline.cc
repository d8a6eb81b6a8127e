#include "run/pipeline.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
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

// A block's place in the ring, from read to written. Its fields other than
// `block` are guarded by Pipeline::mutex; `block` belongs to whichever stage
// the flags hand it to.
struct Slot {
  Block block;
  std::uint64_t number = 0;  // of the block it holds, in file order
  Error read_error = Error::none;
  bool prepared = false;
  bool sequenced = false;
  std::vector<std::uint8_t> built;  // by segment
  std::size_t output_reserved = 0;
  std::size_t diagnostics_reserved = 0;
  // The built output of the block's segments, one after the other, each with
  // kSegmentSlack bytes after it. Made by the sequencer, never by a worker,
  // so that the workers allocate nothing (each thread that allocates keeps
  // memory of its own).
  std::unique_ptr<char[]> output;
  std::size_t output_capacity = 0;
  std::vector<std::size_t> offsets;  // by segment
};

struct Task {
  std::size_t slot = 0;
  std::size_t segment = 0;
  bool build = false;  // else prepare
};

// What a stage waits for, raised by whoever changes what it depends on
// (under Pipeline::mutex). A waiter spins a little before it sleeps: a block
// passes from one stage to the next every few tens of microseconds, and
// waking a thread that sleeps costs more than that on a virtual machine,
// while a thread that is still awake needs no wake-up call at all.
struct Signal {
  std::condition_variable condition;
  std::atomic<std::uint64_t> changes{0};
};

constexpr int kSpins = 2000;

constexpr std::size_t kKeptDiagnosticBytes = 16 * 1024;

// Diagnostics of blocks sequenced and not yet written, past which the next
// block waits.
constexpr std::size_t kDiagnosticsInFlight = 64 * 1024;

inline void pause_briefly() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

void raise(Signal& signal) {
  signal.changes.fetch_add(1, std::memory_order_release);
  signal.condition.notify_one();
}

void raise_all(Signal& signal) {
  signal.changes.fetch_add(1, std::memory_order_release);
  signal.condition.notify_all();
}

// Waits, with `lock` held on entry and on return, until `ready()`; spins
// `spins` times first. The workers do not spin: there are many of them, and
// on a busy machine their spinning would take the processors that the work
// needs.
template <typename Ready>
void wait_for(std::unique_lock<std::mutex>& lock, Signal& signal, Ready ready,
              int spins = kSpins) {
  while (!ready()) {
    std::uint64_t seen = signal.changes.load(std::memory_order_relaxed);
    lock.unlock();
    bool changed = false;
    for (int i = 0; i < spins && !changed; ++i) {
      changed = signal.changes.load(std::memory_order_acquire) != seen;
      if (!changed) pause_briefly();
    }
    lock.lock();
    if (!changed && !ready()) {
      signal.condition.wait(
          lock, [&] { return signal.changes.load(std::memory_order_relaxed) != seen; });
    }
  }
}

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

  std::mutex mutex;
  Signal wake_reader, wake_workers, wake_sequencer, wake_writer;
  std::vector<Slot> slots;  // block k in slot k % blocks
  std::deque<Task> tasks;
  std::uint64_t written = 0;          // blocks written
  std::size_t output_in_flight = 0;   // output bytes of blocks sequenced, not written
  std::size_t diagnostics_in_flight = 0;  // the bytes of their diagnostics
  bool stream_ended = false;          // the sequencer has seen the last block
  bool stop = false;                  // every thread ends as soon as it can
  bool out_of_memory = false;

  Slot& slot(std::uint64_t block) { return slots[block % slots.size()]; }
};

void stop_all(Pipeline& p) {
  p.stop = true;
  raise_all(p.wake_reader);
  raise_all(p.wake_workers);
  raise_all(p.wake_sequencer);
  raise_all(p.wake_writer);
}

// Runs a stage's body; running out of memory stops the pipeline, and the
// writer reports it as the line loop would.
template <typename Body>
void guarded(Pipeline& p, Body body) {
  try {
    body();
  } catch (const std::bad_alloc&) {
    std::lock_guard lock(p.mutex);
    p.out_of_memory = true;
    stop_all(p);
  }
}

void read_blocks(Pipeline& p) {
  std::uint64_t offset = 0;
  for (std::uint64_t k = 0;; ++k) {
    Slot* slot = nullptr;
    {
      std::unique_lock lock(p.mutex);
      wait_for(lock, p.wake_reader, [&] {
        return p.stop || p.stream_ended || k < p.written + p.slots.size();
      });
      if (p.stop || p.stream_ended) return;
      slot = &p.slot(k);
    }
    Block& block = slot->block;
    if (block.bytes.empty()) {
      // Reserved, not touched: what the workers add stays in place.
      block.bytes.resize(p.shape.block_bytes + kBlockPadding);
      block.lines.reserve(kMaxBlockLines);
      block.originals.reserve(p.shape.block_bytes + kBlockPadding);
    }
    std::size_t got = 0;
    Error error = read_input_block(p.run.input, block.bytes.data(), p.shape.block_bytes, got);
    block.size = got;
    block.offset = offset;
    offset += got;
    block.end_of_file = error == Error::none && got == 0;
    if (block.end_of_file) prepare_block(p.settings, block);  // nothing to do, at once
    std::lock_guard lock(p.mutex);
    slot->number = k;
    slot->read_error = error;
    slot->sequenced = false;
    if (error != Error::none || block.end_of_file) {
      // Nothing to prepare; the sequencer takes it as it is.
      slot->prepared = true;
      raise(p.wake_sequencer);
      return;
    }
    slot->prepared = false;
    p.tasks.push_back(Task{static_cast<std::size_t>(k % p.slots.size()), 0, false});
    raise(p.wake_workers);
    raise(p.wake_sequencer);
  }
}

void run_task(Pipeline& p, const Task& task) {
  Slot& slot = p.slots[task.slot];
  if (task.build) {
    build_segment(p.settings, slot.block, slot.block.segments[task.segment],
                  slot.output.get() + slot.offsets[task.segment]);
  } else {
    prepare_block(p.settings, slot.block);
  }
}

// Under the lock: says that `task` is done.
void finish_task(Pipeline& p, const Task& task) {
  Slot& slot = p.slots[task.slot];
  if (task.build) {
    slot.built[task.segment] = 1;
    raise(p.wake_writer);
  } else {
    slot.prepared = true;
    raise(p.wake_sequencer);
  }
}

std::deque<Task>::iterator queued(Pipeline& p, std::size_t slot, std::size_t segment, bool build) {
  return std::find_if(p.tasks.begin(), p.tasks.end(), [&](const Task& task) {
    return task.slot == slot && task.build == build && (!build || task.segment == segment);
  });
}

// Waits, with `lock` held, until `ready()`; meanwhile, when the task that
// would make it ready is still queued, takes it and does it here. On a busy
// machine the workers may be slow to come: a stage that does their job
// itself keeps the pipeline from ever being much slower than one thread.
template <typename Ready>
void wait_or_do(Pipeline& p, std::unique_lock<std::mutex>& lock, Signal& signal,
                std::size_t slot, std::size_t segment, bool build, Ready ready) {
  while (!ready()) {
    auto task = queued(p, slot, segment, build);
    if (task != p.tasks.end()) {
      Task mine = *task;
      p.tasks.erase(task);
      lock.unlock();
      run_task(p, mine);
      lock.lock();
      finish_task(p, mine);
      continue;
    }
    wait_for(lock, signal, [&] {
      return ready() || queued(p, slot, segment, build) != p.tasks.end();
    });
  }
}

void work(Pipeline& p) {
  for (;;) {
    Task task;
    {
      std::unique_lock lock(p.mutex);
      wait_for(lock, p.wake_workers, [&] { return p.stop || !p.tasks.empty(); }, 0);
      if (p.stop) return;
      task = p.tasks.front();
      p.tasks.pop_front();
    }
    run_task(p, task);
    std::lock_guard lock(p.mutex);
    finish_task(p, task);
  }
}

void sequence_blocks(Pipeline& p) {
  const ControlSettings& settings = p.settings;
  for (std::uint64_t k = 0;; ++k) {
    Slot& slot = p.slot(k);
    {
      std::unique_lock lock(p.mutex);
      // The diagnostics of a block can weigh as much as its output: the
      // next block waits while those ahead hold more than a few.
      const std::size_t at = static_cast<std::size_t>(k % p.slots.size());
      wait_or_do(p, lock, p.wake_sequencer, at, 0, false, [&] {
        return p.stop || (slot.prepared && slot.number == k &&
                          p.diagnostics_in_flight <= kDiagnosticsInFlight);
      });
      if (p.stop) return;
    }
    bool last = slot.read_error != Error::none || block_ends_stream(slot.block);
    if (slot.read_error == Error::none) {
      sequence_block(settings, p.state, p.run.stack, p.carry, slot.block, p.shape.segment_bytes);
    } else {
      slot.block.segments.clear();
      slot.block.diagnostics = BlockDiagnostics();
    }
    std::size_t diagnostic_bytes = held_bytes(slot.block.diagnostics);
    std::size_t output = diagnostic_bytes;
    std::size_t built = 0;
    slot.offsets.clear();
    for (const Segment& segment : slot.block.segments) {
      slot.offsets.push_back(built);
      if (!segment.head) built += segment.size + kSegmentSlack;
      output += segment.size;
    }
    // Kept for the next block of the slot unless it was unusually large.
    if (slot.output_capacity < built || slot.output_capacity > 4 * p.shape.block_bytes) {
      slot.output.reset(new char[built]);
      slot.output_capacity = built;
    }
    std::unique_lock lock(p.mutex);
    if (last) {
      p.stream_ended = true;
      raise_all(p.wake_reader);
    }
    // Output in flight is capped, but a block is always let through when
    // nothing is ahead of it, however large its output.
    wait_for(lock, p.wake_sequencer, [&] {
      return p.stop || p.output_in_flight == 0 ||
             p.output_in_flight + output <= p.shape.output_bytes;
    });
    if (p.stop) return;
    p.output_in_flight += output;
    slot.output_reserved = output;
    p.diagnostics_in_flight += diagnostic_bytes;
    slot.diagnostics_reserved = diagnostic_bytes;
    slot.built.assign(slot.block.segments.size(), 0);
    for (std::size_t i = 0; i < slot.block.segments.size(); ++i) {
      if (slot.block.segments[i].head) {
        slot.built[i] = 1;
      } else {
        p.tasks.push_back(Task{static_cast<std::size_t>(k % p.slots.size()), i, true});
        raise(p.wake_workers);
      }
    }
    slot.sequenced = true;
    raise(p.wake_writer);
    if (last) return;
  }
}

// Shows the diagnostics of the lines up to `last_line` and notes each of
// those lines done, as the line loop does after each line that has any.
// The diagnostics of a long line that ends in a later block wait in
// run.diagnostics, with their line in `held_line`, to be shown with the rest
// of that line's.
Status deliver_up_to(RunState& run, const Block& block, std::size_t& next,
                     std::int64_t last_line, std::int64_t& held_line) {
  const std::deque<BlockDiagnostics::Mark>& marks = block.diagnostics.marks;
  bool held = !run.diagnostics.pending.empty();
  if (held && held_line <= last_line &&
      (next == marks.size() || marks[next].line_number != held_line)) {
    if (Status status = deliver_diagnostics(run); !status.ok()) return status;
    screen_line_done(run.console.screen, held_line);
  }
  while (next < marks.size() && marks[next].line_number <= last_line) {
    std::int64_t line = marks[next].line_number;
    for (; next < marks.size() && marks[next].line_number == line; ++next) {
      run.diagnostics.pending.push_back(diagnostic_at(block.diagnostics, next));
    }
    if (Status status = deliver_diagnostics(run); !status.ok()) return status;
    screen_line_done(run.console.screen, line);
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

Status write_blocks(Pipeline& p) {
  RunState& run = p.run;
  std::int64_t held_line = 0;
  for (std::uint64_t k = 0;; ++k) {
    Slot& slot = p.slot(k);
    {
      std::unique_lock lock(p.mutex);
      wait_for(lock, p.wake_writer, [&] { return p.stop || (slot.sequenced && slot.number == k); });
      if (p.stop) return fail(Error::out_of_memory, Site::out_of_memory);
    }
    if (slot.read_error != Error::none) return fail(slot.read_error, Site::input_read);
    std::size_t next_diagnostic = 0;
    for (std::size_t i = 0; i < slot.block.segments.size(); ++i) {
      {
        std::unique_lock lock(p.mutex);
        wait_or_do(p, lock, p.wake_writer, static_cast<std::size_t>(k % p.slots.size()), i, true,
                   [&] { return p.stop || slot.built[i] != 0; });
        if (p.stop) return fail(Error::out_of_memory, Site::out_of_memory);
      }
      const Segment& segment = slot.block.segments[i];
      Status status =
          deliver_up_to(run, slot.block, next_diagnostic, segment.last_line_number, held_line);
      if (!status.ok()) return status;
      const char* bytes =
          segment.head ? segment.bytes.data() : slot.output.get() + slot.offsets[i];
      if (Error error = write_output_block(run.output, bytes, segment.size);
          error != Error::none) {
        return fail(error, Site::output_write);
      }
      if (segment.last_line_number > 0) console_progress(run.console, segment.last_line_number);
    }
    hold_the_rest(run, slot.block, next_diagnostic, held_line);
    bool last = block_ends_stream(slot.block);
    if (last) {
      run.input_ctrl_z = slot.block.ctrl_z;
      run.input_ctrl_z_at = slot.block.offset + slot.block.ctrl_z_at;
    }
    // A block of many diagnostics gives their memory back rather than keep
    // it for the next block of the slot.
    if (held_bytes(slot.block.diagnostics) > kKeptDiagnosticBytes) {
      slot.block.diagnostics = BlockDiagnostics();
    }
    std::lock_guard lock(p.mutex);
    p.output_in_flight -= slot.output_reserved;
    slot.output_reserved = 0;
    p.diagnostics_in_flight -= slot.diagnostics_reserved;
    slot.diagnostics_reserved = 0;
    slot.prepared = slot.sequenced = false;
    ++p.written;
    raise(p.wake_reader);
    raise(p.wake_sequencer);
    if (last) return {};
  }
}

}  // namespace

std::size_t default_workers(std::size_t cores, double load) {
  // More workers than four only wait for the reader, the sequencer and the
  // writer, and for one another; on a busy machine, more than the processors
  // its load leaves free only wait for their turn. Never fewer than two: the
  // pipeline, unlike the line loop, streams a long line instead of holding
  // it whole, and where no worker comes the other stages do the work.
  double free = static_cast<double>(cores) - load;
  std::size_t workers = free < 2 ? 2 : static_cast<std::size_t>(free);
  return std::min<std::size_t>(workers, 4);
}

PipelineShape pipeline_shape(std::size_t workers) {
  PipelineShape shape;
  shape.workers = workers;
  shape.blocks = 6;
  return shape;
}

bool pipeline_applies(const RunState& run, const ControlSettings& settings,
                      const PipelineShape& shape) {
  // The statement engine reads each line's statements in order, one line
  // after the other: it has no block form.
  return shape.workers > 1 && !uses_capabilities(settings) && blocks_fit(settings) &&
         run.input.size >= 2 * shape.block_bytes;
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
  {
    std::lock_guard lock(p.mutex);
    if (p.out_of_memory) status = fail(Error::out_of_memory, Site::out_of_memory);
    stop_all(p);
  }
  for (std::thread& thread : threads) thread.join();
  return status;
}

}  // namespace colvane
