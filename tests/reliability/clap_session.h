// SPDX-License-Identifier: MIT
// A scripted CLAP host session over the plug-in's whole boundary (clap_entry, the factory, the
// plug-in and every extension it offers), driven by arbitrary bytes: the CLAP fuzzer feeds it
// mutated inputs, and the corpus replay test feeds it the seeds and every fault ever found. The
// plug-in's code is linked in, not loaded, so that the fuzzer sees its coverage; the session
// reaches it only through the entry, as a host does (tools/claphost).
//
// Byte format: a sequence of steps, each one byte choosing the operation and then the bytes it
// reads (clap_session.cpp spells them out; make_clap_corpus.py writes seeds in it). A step that
// runs out of bytes reads zeros; the session ends when the input is used up.
//
// What this host does. CLAP gives hosts rules of order and threads; this host breaks every one
// whose breach a plug-in can survive, and keeps the ones it cannot:
//   - it calls an instance only between create_plugin and destroy, through the pointers the
//     plug-in handed out; it may skip init, call init twice, activate twice or at any rate,
//     process, flush and reset while inactive, start and stop processing in any order, and
//     destroy an active instance;
//   - it offers any subset of its extensions (params, timer-support, posix-fd-support, state,
//     latency, tail, gui), never thread-check: it makes every call from one thread, which the
//     plug-in would rightly assert against in a debug build;
//   - process gets any frame count up to 8192 (any count at all with no buffers), buffers that
//     hold exactly that many frames, in place or apart, mono, 64-bit only, with null channels or
//     no ports; events of every type, time (out of order, past the block), space, size (never
//     more than it wrote) and value, of every float class; a transport whose flags and fields take
//     any value, or none; an output list that refuses some or all events, or none;
//   - flush gets the same events; the parameters get any id, index, value, text and buffer size;
//   - state streams move any number of bytes a call and may fail; load gets random bytes and
//     saved chunks cut short or with bytes changed;
//   - the panel is asked for in any order with any API and parent (without a display it can
//     never open), and the host fires timers and fds with any id.
//
// After every step the session checks what a host relies on:
//   - activate succeeds exactly for the rates the engine serves, and not twice;
//   - process answers CLAP_PROCESS_ERROR without an active instance, for 64-bit-only, mono or
//     missing buffers and more frames than a block holds, and CLAP_PROCESS_CONTINUE otherwise;
//     a block of finite input of sane magnitude gives finite output;
//   - every event pushed is a whole PARAM_VALUE or gesture of one of the nine ids, a value in its
//     range, at a time inside the block;
//   - get_value gives 0 to 1 for ids 0..7 and a whole 0..15 for the program; value_to_text ends
//     its text inside the buffer and writes nothing past it;
//   - save gives the 908-byte chunk, which loads back; a load that fails changes nothing.
// Sanitizers catch the rest (reads past the exactly sized buffers, UB, leaks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace veltrim::reliability {

// Runs one CLAP session and destroys what it created. Returns an empty string when every check
// held, else a description of the first one that failed (the session stops there).
std::string runClapSession(const std::uint8_t* data, std::size_t size);

// How many calls into the plug-in all sessions of this process made.
unsigned long long clapSessionCalls();

}  // namespace veltrim::reliability
