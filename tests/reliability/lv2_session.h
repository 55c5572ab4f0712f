// SPDX-License-Identifier: MIT
// A scripted LV2 host session over the DSP library's whole entry (lv2_descriptor, instantiate,
// connect_port, activate, run, deactivate, cleanup, extension_data), driven by arbitrary bytes:
// the LV2 fuzzer feeds it mutated inputs, and the corpus replay test feeds it the seeds and every
// fault ever found. The DSP code is linked in, not loaded, so that the fuzzer sees its coverage.
//
// Byte format: a sequence of steps, each one byte choosing the operation and then the bytes it
// reads (lv2_session.cpp spells them out; make_lv2_corpus.py writes seeds in it). A step that
// runs out of bytes reads zeros; the session ends when the input is used up.
//
// What this host does. LV2 asks hosts for an order of calls; real hosts get parts of it wrong,
// so this one breaks every rule whose breach a plug-in can survive, and keeps the ones it cannot:
//   - it calls an instance only between a successful instantiate and its cleanup; a NULL
//     handle is never used;
//   - it may run before activate and after deactivate, activate twice, deactivate without
//     activate, and clean up an instance that is still active;
//   - any port may stay unconnected (NULL) or be disconnected between runs, and indices beyond
//     the ports are connected too (to a float);
//   - audio buffers hold exactly the block's frames, allocated for each run (any access past
//     the block is an overrun); a block of more frames than any buffer holds, up to 2^32 - 1,
//     runs only while no audio port is connected;
//   - the control port's buffer is allocated at exactly its capacity. A host that states the
//     capacity (buf-size:sequenceSize, an atom:Int option) may fill it with anything, the
//     sequence's own size included. One that states none keeps that size within the buffer, as
//     LV2 requires (the plug-in has nothing else to go by), and lies only inside it: events,
//     objects and values whose sizes run past their container, truncated or nested objects,
//     wrong body types, unknown keys, events out of order. A host without urid:map hands over
//     a single float (lv2apply);
//   - its urid:map answers distinct numbers, 0 for every URI (failure), or 1 for every URI.
//
// After every step the session checks what a host relies on:
//   - instantiate answers NULL exactly for the sample rates the engine cannot serve;
//   - after a run, a connected sync_note holds a whole number from 0 to 65535;
//   - a block whose four audio ports are connected and whose input is finite and of sane
//     magnitude (at most 1e30) gives finite output, whatever came before it.
// Sanitizers catch the rest (reads past the exactly sized buffers, UB, leaks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace veltrim::reliability {

// Runs one LV2 session and cleans up what it instantiated. Returns an empty string when every
// check held, else a description of the first one that failed (the session stops there).
std::string runLv2Session(const std::uint8_t* data, std::size_t size);

}  // namespace veltrim::reliability
