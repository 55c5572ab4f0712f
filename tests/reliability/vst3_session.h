// SPDX-License-Identifier: MIT
// A scripted VST 3 host session over the plug-in's whole entry (GetPluginFactory, the factory,
// the component, processor, controller and unit interfaces, the view), driven by arbitrary
// bytes: the VST 3 fuzzer feeds it mutated inputs, and the corpus replay test feeds it the seeds
// and every fault ever found. The plug-in's code is linked in, not loaded, so that the fuzzer
// sees its coverage; the session reaches it only through GetPluginFactory and the interfaces.
//
// Byte format: a sequence of steps, each one byte choosing the operation and then the bytes it
// reads (vst3_session.cpp spells them out; make_vst3_corpus.py writes seeds in it). A step that
// runs out of bytes reads zeros; the session ends when the input is used up.
//
// What this host does. VST 3 asks hosts for an order of calls; this one keeps none of it:
// initialize, terminate, setActive, setupProcessing, setProcessing and process come in any
// order and any number (process before initialize, after terminate, while inactive), and an
// instance may be released in any state. Parameter values are any double (NaN, infinities,
// subnormals, out of range); queues hold points in any order, at any offset (negative, past the
// block), for ids that exist and ids that do not, and the same id in several queues. The
// ProcessContext carries every float class in every field (NaN, infinities, subnormals, huge
// and negative values) and any state bits. State streams are random bytes, valid chunks with
// bytes changed, cut short, or read a few bytes at a time. Audio buffers hold exactly the
// block's frames, so any access past the block is an overrun; bus and channel counts lie.
//
// After every step the session checks what a host relies on:
//   - every parameter's normalized value is in [0, 1];
//   - getState writes one whole chunk, which setState on the same instance takes back;
//   - a processed block whose two input and two output channels are given, and whose input is
//     finite and of sane magnitude (at most 1e30), gives finite output, whatever came before.
// Sanitizers catch the rest (reads past the exactly sized buffers, UB, leaks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace veltrim::reliability {

// Runs one VST 3 session and releases what it made. Returns an empty string when every check
// held, else a description of the first one that failed (the session stops there).
std::string runVst3Session(const std::uint8_t* data, std::size_t size);

// How many calls into the plug-in all sessions of this process have made so far.
unsigned long long vst3SessionCalls();

}  // namespace veltrim::reliability
