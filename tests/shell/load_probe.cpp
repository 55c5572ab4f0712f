// SPDX-License-Identifier: MIT
// A host process for the load tests: it prepares what the test asks for (unmasked
// floating-point exceptions, the process locale taken from the environment), loads the plug-in
// named by VELTRIM_PLUGIN once, and prints what it then sees as key=value lines. Each run is a
// fresh process, so the library's load-time work runs under exactly that environment.
#include <fenv.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/host/test_host.h"

namespace {

unsigned mxcsr() {
    unsigned value = 0;
    __asm__ volatile("stmxcsr %0" : "=m"(value));
    return value;
}

unsigned x87ControlWord() {
    unsigned short value = 0;
    __asm__ volatile("fnstcw %0" : "=m"(value));
    return value;
}

int usage() {
    std::fprintf(stderr, "usage: load_probe texts|host-locale-texts|fp-masks\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return usage();
    const std::string mode = argv[1];
    const bool fpMasks = mode == "fp-masks";
    if (!fpMasks && mode != "texts" && mode != "host-locale-texts") return usage();

    if (mode == "host-locale-texts") {
        // A host that takes its whole locale from the environment, as GUI toolkits do.
        if (!std::setlocale(LC_ALL, "")) std::printf("host-setlocale=failed\n");
    }
    // Traps on the three exceptions that plain audio arithmetic can raise; nothing in this
    // process computes with floats until the library has been loaded and the state read.
    int enabledBefore = 0;
    unsigned mxcsrBefore = 0, x87Before = 0;
    if (fpMasks) {
        feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
        enabledBefore = fegetexcept();
        mxcsrBefore = mxcsr();
        x87Before = x87ControlWord();
    }
    std::printf("locale-before=%s\n", std::setlocale(LC_NUMERIC, nullptr));

    std::string error;
    // Kept loaded until the process ends, as hosts do (see the shell tests' pluginLibrary).
    static const veltrim::host::PluginLibrary* const library =
        veltrim::host::PluginLibrary::load(veltrim::host::pluginPathFromEnvironment(), &error)
            .release();
    if (!library) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    if (fpMasks) {
        // Read before anything else runs in this process after the library's load.
        const unsigned after = mxcsr();
        const unsigned x87 = x87ControlWord();
        std::printf("enabled-before=%d\n", enabledBefore);
        std::printf("mxcsr-before=%u\n", mxcsrBefore);
        std::printf("x87-before=%u\n", x87Before);
        std::printf("mxcsr-after=%u\n", after);
        std::printf("x87-after=%u\n", x87);
        std::printf("enabled-after=%d\n", fegetexcept());
        return 0;
    }

    std::printf("locale-after=%s\n", std::setlocale(LC_NUMERIC, nullptr));
    char host[32];
    std::snprintf(host, sizeof host, "%.1f", 0.5);
    std::printf("host-printf=%s\n", host);
    {
        veltrim::host::HostedPlugin plugin(*library);
        if (!plugin.valid()) return 1;
        plugin.setParameter(0, 0.0f);
        plugin.setParameter(4, 0.33f);
        plugin.setParameter(5, 0.8f);
        plugin.setParameter(7, 0.0f);
        std::printf("delay=%s\n", plugin.parameterDisplay(0).c_str());
        std::printf("mix=%s\n", plugin.parameterDisplay(4).c_str());
        std::printf("level=%s\n", plugin.parameterDisplay(5).c_str());
        std::printf("rate=%s\n", plugin.parameterDisplay(1).c_str());
    }
    std::printf("locale-end=%s\n", std::setlocale(LC_NUMERIC, nullptr));
    return 0;
}
