// SPDX-License-Identifier: MIT
// A scripted host session over the whole host boundary, driven by arbitrary bytes: the fuzzer
// feeds it mutated inputs, and the corpus replay test feeds it the seeds and every fault ever
// found. The session talks to a plug-in instance only through its AEffect record (dispatcher,
// setParameter, getParameter, process, processReplacing) and answers the plug-in's callbacks
// as a host would, including hosts that give no time information.
//
// Byte format: a sequence of steps. Each step is one byte choosing the operation, followed by
// the bytes that operation reads; a step that runs out of bytes reads zeros, and the session
// ends when the input is used up. Values are taken either from tables of values that matter
// (NaN, infinities, subnormals, the ends of ranges) or as raw bit patterns.
//
// After every step the session checks what a host relies on:
//   - no parameter read through getParameter is outside [0, 1] (NaN included);
//   - every text handed back is terminated inside the host's buffer, and program names fit the
//     24-byte buffers that hosts keep for them;
//   - a block whose inputs are finite and of sane magnitude (at most 1e30) yields finite
//     outputs, whatever came before it: the engine clears a non-finite history at the end of
//     the block that produced it, and rates it cannot serve are ignored;
//   - a block of no frames, or without buffers, leaves the output buffers untouched.
// Sanitizers catch the rest (overruns of the exactly sized host buffers, UB, leaks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace veltrim::reliability {

// Runs one session on a fresh instance and closes it. Returns an empty string when every
// check held, else a description of the first one that failed (the session stops there).
std::string runHostSession(const std::uint8_t* data, std::size_t size);

// What the process must do once before the first session, as loading the library would.
void prepareProcessForSessions();

}  // namespace veltrim::reliability
