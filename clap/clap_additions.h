// SPDX-License-Identifier: MIT
// What the CLAP 1.1.1 headers we build against lack and this plug-in uses, declared with the
// upstream ids and layouts of CLAP 1.2: the posix-fd-support and tail extensions and the enum
// flag of a parameter. A copy of the headers that has them is used instead.
#pragma once

#include "clap/ext/params.h"
#include "clap/plugin.h"

// A stepped parameter whose values the host should offer as a list of their texts: CLAP 1.2,
// which brought the tail extension with it.
#if !__has_include("clap/ext/tail.h")
static const CLAP_CONSTEXPR uint32_t CLAP_PARAM_IS_ENUM = 1u << 16;
#endif

#if __has_include("clap/ext/posix-fd-support.h")
#include "clap/ext/posix-fd-support.h"
#else
#ifdef __cplusplus
extern "C" {
#endif
// The host watches file descriptors for the plug-in and calls on_fd on the main thread when one
// is ready.
static CLAP_CONSTEXPR const char CLAP_EXT_POSIX_FD_SUPPORT[] = "clap.posix-fd-support";

enum {
    CLAP_POSIX_FD_READ = 1 << 0,
    CLAP_POSIX_FD_WRITE = 1 << 1,
    CLAP_POSIX_FD_ERROR = 1 << 2,
};
typedef uint32_t clap_posix_fd_flags_t;

typedef struct clap_plugin_posix_fd_support {
    // [main-thread]
    void(CLAP_ABI* on_fd)(const clap_plugin_t* plugin, int fd, clap_posix_fd_flags_t flags);
} clap_plugin_posix_fd_support_t;

typedef struct clap_host_posix_fd_support {
    // [main-thread]
    bool(CLAP_ABI* register_fd)(const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
    bool(CLAP_ABI* modify_fd)(const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
    bool(CLAP_ABI* unregister_fd)(const clap_host_t* host, int fd);
} clap_host_posix_fd_support_t;
#ifdef __cplusplus
}
#endif
#endif

#if __has_include("clap/ext/tail.h")
#include "clap/ext/tail.h"
#else
#ifdef __cplusplus
extern "C" {
#endif
// How long the plug-in keeps sounding after its input falls silent.
static CLAP_CONSTEXPR const char CLAP_EXT_TAIL[] = "clap.tail";

typedef struct clap_plugin_tail {
    // The tail in frames; INT32_MAX or more means an infinite tail. [main-thread, audio-thread]
    uint32_t(CLAP_ABI* get)(const clap_plugin_t* plugin);
} clap_plugin_tail_t;

typedef struct clap_host_tail {
    // The tail's length changed. [audio-thread]
    void(CLAP_ABI* changed)(const clap_host_t* host);
} clap_host_tail_t;
#ifdef __cplusplus
}
#endif
#endif
