// The parallel line pipeline for one file: a reader filling blocks, workers
// doing each block's stateless work, one sequencer taking the blocks in file
// order through the engine's state, workers building the output, and the
// calling thread writing it in order with the diagnostics before the lines
// they concern. Its output, console, error file and failures are those of
// the line-by-line loop of the run driver, which stays the reference.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/failure.h"
#include "engine/indent_engine.h"
#include "run/run_state.h"

namespace colvane {

struct PipelineShape {
  std::size_t workers = 2;
  std::size_t block_bytes = 160 * 1024;
  std::size_t blocks = 6;                  // blocks in flight, read to written
  std::size_t segment_bytes = 160 * 1024;  // output built in one piece, at most
  std::size_t output_bytes = 2 * 1024 * 1024;  // output in flight, built or not
  std::size_t long_line_bytes = 64 * 1024;     // a longer line is not held whole
  // Threads the pipeline may start; fewer than it needs make it leave the
  // file to the line loop, as when the system has no thread to give.
  std::size_t threads_allowed = SIZE_MAX;
};

// How many workers a run takes unless told: one for each of the `cores`
// processors it may run on (its CPU affinity) beyond the three of the
// reader, the sequencer and the writer, from two to eight.
std::size_t default_workers(std::size_t cores);

// The shape for `workers` workers (1: the line loop alone), with the bytes
// in flight capped whatever their number.
PipelineShape pipeline_shape(std::size_t workers);

// The smallest file the pipeline takes.
inline constexpr std::uint64_t kPipelineFloor = 512 * 1024;

// Whether the file open as `run.input` goes through the pipeline: more than
// one worker, settings that the block path carries, and a file of
// kPipelineFloor bytes and a couple of blocks at least.
bool pipeline_applies(const RunState& run, const ControlSettings& settings,
                      const PipelineShape& shape);

// Reindents the rest of `run.input` into `run.output` with `settings` as the
// driver's line loop does, with `state` the file's engine state; returns at
// the end of the file or at the first failure, in file order, with nothing
// written after it. `started` is false when its threads could not all be
// started: then nothing is read, written or changed, and the status is ok.
Status reindent_in_pipeline(RunState& run, const ControlSettings& settings, IndentState& state,
                            const PipelineShape& shape, bool& started);

}  // namespace colvane
