// SPDX-License-Identifier: MIT
// The CLAP edition's panel: the front panel as an X11 child of the host's window, pumped by the
// host's timer and by the host watching the panel's X connection, since CLAP has no idle call.
#include <cmath>
#include <cstring>

#include "clap/clap_plugin.h"

namespace veltrim::clap {
namespace {

bool isX11(const char* api) noexcept {
    return api && std::strcmp(api, CLAP_WINDOW_API_X11) == 0;
}

}  // namespace

bool ClapFlanger::guiCreate(const char* api, bool floating) noexcept {
    expectMainThread();
    // Without a timer or an fd from the host nothing would run the panel; a thread of our own
    // would call the window system behind the host's back.
    if (guiCreated || !isX11(api) || floating || (!hostTimer && !hostFd)) return false;
    guiCreated = true;
    return true;
}

void ClapFlanger::guiDestroy() noexcept {
    expectMainThread();
    if (!guiCreated) return;
    closePanel();
    guiCreated = false;
    parentWindow = 0;
}

bool ClapFlanger::guiSetParent(const clap_window_t* window) noexcept {
    expectMainThread();
    if (!guiCreated || !window || !isX11(window->api) || window->x11 == 0) return false;
    closePanel();
    parentWindow = window->x11;
    return openPanel();
}

bool ClapFlanger::guiShow() noexcept {
    expectMainThread();
    if (!guiCreated || parentWindow == 0) return false;
    return panelOpen || openPanel();
}

bool ClapFlanger::guiHide() noexcept {
    expectMainThread();
    if (!guiCreated) return false;
    // The panel holds nothing the next show cannot rebuild from the core.
    closePanel();
    return true;
}

bool ClapFlanger::guiSize(std::uint32_t* width, std::uint32_t* height) noexcept {
    if (!width || !height) return false;
    *width = toldWidth = static_cast<std::uint32_t>(session.width());
    *height = toldHeight = static_cast<std::uint32_t>(session.height());
    return true;
}

bool ClapFlanger::guiSetScale(double scale) noexcept {
    expectMainThread();
    if (!guiCreated || !std::isfinite(scale) || scale <= 0.0) return false;
    // The user's own factor wins over the host's: the host's was then not applied.
    if (!session.setScaleFactor(scale)) return false;
    // An open panel took the new size at once; the host hears of it.
    if (panelOpen) tellHostSize();
    return true;
}

void ClapFlanger::tellHostSize() noexcept {
    const auto width = static_cast<std::uint32_t>(session.width());
    const auto height = static_cast<std::uint32_t>(session.height());
    if (!hostGui || (width == toldWidth && height == toldHeight)) return;
    toldWidth = width;
    toldHeight = height;
    hostGui->request_resize(host, width, height);
}

bool ClapFlanger::openPanel() noexcept {
    try {
        if (!session.open(parentWindow)) return false;
    } catch (...) {
        return false;
    }
    panelOpen = true;
    // A host told another size (the environment or the display changed since) hears of this one.
    tellHostSize();
    if (hostTimer)
        timerRegistered = hostTimer->register_timer(host, EditorSession::kPumpIntervalMs, &timerId);
    if (hostFd) {
        const int fd = session.eventFd();
        if (fd >= 0 && hostFd->register_fd(host, fd, CLAP_POSIX_FD_READ)) registeredFd = fd;
    }
    // A panel that nothing would run is no panel.
    if (!timerRegistered && registeredFd < 0) {
        closePanel();
        return false;
    }
    return true;
}

void ClapFlanger::closePanel() noexcept {
    if (timerRegistered) hostTimer->unregister_timer(host, timerId);
    timerRegistered = false;
    timerId = CLAP_INVALID_ID;
    if (registeredFd >= 0) hostFd->unregister_fd(host, registeredFd);
    registeredFd = -1;
    if (panelOpen) session.close();
    panelOpen = false;
}

void ClapFlanger::pumpPanel() noexcept {
    if (!panelOpen) return;
    try {
        session.idle();
    } catch (...) {
    }
}

const clap_plugin_gui_t ClapFlanger::kGui = {
    [](const clap_plugin_t* p, const char* api, bool floating) {
        return from(p) && isX11(api) && !floating;
    },
    [](const clap_plugin_t* p, const char** api, bool* floating) {
        if (!from(p) || !api || !floating) return false;
        *api = CLAP_WINDOW_API_X11;
        *floating = false;
        return true;
    },
    [](const clap_plugin_t* p, const char* api, bool floating) {
        ClapFlanger* self = from(p);
        return self && self->guiCreate(api, floating);
    },
    [](const clap_plugin_t* p) {
        if (ClapFlanger* self = from(p)) self->guiDestroy();
    },
    // X11 sizes are device pixels: the host's scale sets the panel's; without one the panel
    // takes the display's (see the constructor).
    [](const clap_plugin_t* p, double scale) {
        ClapFlanger* self = from(p);
        return self && self->guiSetScale(scale);
    },
    [](const clap_plugin_t* p, std::uint32_t* width, std::uint32_t* height) {
        ClapFlanger* self = from(p);
        return self && self->guiSize(width, height);
    },
    [](const clap_plugin_t*) { return false; },
    [](const clap_plugin_t*, clap_gui_resize_hints_t*) { return false; },
    // Not resizable: every size adjusts to the panel's own.
    [](const clap_plugin_t* p, std::uint32_t* width, std::uint32_t* height) {
        ClapFlanger* self = from(p);
        if (self) self->guiSize(width, height);
        return false;
    },
    [](const clap_plugin_t* p, std::uint32_t width, std::uint32_t height) {
        ClapFlanger* self = from(p);
        return self && width == static_cast<std::uint32_t>(self->session.width()) &&
               height == static_cast<std::uint32_t>(self->session.height());
    },
    [](const clap_plugin_t* p, const clap_window_t* window) {
        ClapFlanger* self = from(p);
        return self && self->guiSetParent(window);
    },
    // Embedded only: there is no floating window to keep above another.
    [](const clap_plugin_t*, const clap_window_t*) { return false; },
    [](const clap_plugin_t*, const char*) {},
    [](const clap_plugin_t* p) {
        ClapFlanger* self = from(p);
        return self && self->guiShow();
    },
    [](const clap_plugin_t* p) {
        ClapFlanger* self = from(p);
        return self && self->guiHide();
    },
};

const clap_plugin_timer_support_t ClapFlanger::kTimer = {
    [](const clap_plugin_t* p, clap_id id) {
        ClapFlanger* self = from(p);
        if (!self) return;
        self->expectMainThread();
        if (self->timerRegistered && id == self->timerId) self->pumpPanel();
    },
};

const clap_plugin_posix_fd_support_t ClapFlanger::kFd = {
    [](const clap_plugin_t* p, int fd, clap_posix_fd_flags_t) {
        ClapFlanger* self = from(p);
        if (!self) return;
        self->expectMainThread();
        if (self->registeredFd >= 0 && fd == self->registeredFd) self->pumpPanel();
    },
};

}  // namespace veltrim::clap
