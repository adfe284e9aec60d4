// The rig's status on the platform: the two roles' report sockets, a
// client's report once a second and a server's table of them (see
// status.h).
#include "sync/status.h"

#include <winsock2.h>
#include <windows.h>
#include <string.h>

#include "config/log.h"
#include "module/base/process_state.h"
#include "module/base/sync_log.h"
#include "module/base/system_calls_win.h"
#include "shared/version.h"
#include "sync/address_rules.h"
#include "sync/presenter.h"
#include "sync/status_key.h"
#include "sync/status_report.h"
#include "sync/transport.h"
#include "sync/transport_state.h"

namespace {

/* Owner UI, which opens and closes the socket while no sync thread exists;
   everything else is the sync thread's. */
struct rig_status_state {
    SOCKET socket = INVALID_SOCKET;
    bool server = false;
    // client
    uint32_t last_report_tick = 0;
    bool reported = false;
    uint32_t number = 0;
    char name[STATUS_NAME_SIZE] = {};
    std::atomic<uint32_t> last_applied_tick{0};
    std::atomic<uint32_t> any_applied{0};
    uint32_t presentations_before = 0;
    uint32_t presentations_tick = 0;
    // server
    uint32_t last_round_tick = 0;
    uint32_t last_upkeep_tick = 0;
    uint32_t last_publish_tick = 0;
    bool unpublished = false;
    rig_table table;
};
rig_status_state rig;

/* Written by the sync thread (a server), read by UI. */
rig_snapshot published;

void close_socket(void)
{
    if (rig.socket != INVALID_SOCKET)
        sys.closesocket(rig.socket);
    rig.socket = INVALID_SOCKET;
}

bool open_socket(void)
{
    rig.socket = sys.socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (rig.socket == INVALID_SOCKET)
        return false;
    u_long non_blocking = 1;
    if (sys.ioctlsocket(rig.socket, FIONBIO, &non_blocking) != 0) {
        close_socket();
        return false;
    }
    return true;
}

// The server's socket on the report port, on LocalAddress's card when given.
bool bind_report_port(void)
{
    sockaddr_in local;
    memset(&local, 0, sizeof local);
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = INADDR_ANY;
    uint8_t card[4];
    if (settings.LocalAddress[0] && parse_dotted_ipv4(settings.LocalAddress, card))
        memcpy(&local.sin_addr, card, 4);
    local.sin_port = htons(rig_status_port(settings.SocketID));
    return sys.bind(rig.socket, (const sockaddr *)&local, sizeof local) != SOCKET_ERROR;
}

uint32_t counted(enum log_counter c)
{
    return sync_log_read(&sync_log, c);
}

void fill_report(status_report *r, uint32_t now)
{
    memset(r, 0, sizeof *r);
    r->version[0] = SKYWEAVE_VERSION_MAJOR;
    r->version[1] = SKYWEAVE_VERSION_MINOR;
    r->version[2] = SKYWEAVE_VERSION_PATCH;
    uint8_t state = 0;
    if (started_flag)
        state |= STATUS_STARTED;
    if (paused_state)
        state |= STATUS_PAUSED;
    if (settings.UsePause)
        state |= STATUS_HOLD_PAUSE;
    if (settings.UseSlew)
        state |= STATUS_HOLD_SLEW;
    r->instance = GetCurrentProcessId();
    r->number = ++rig.number;
    r->counts[STATUS_RECEIVED] = counted(LOG_RECEIVED);
    r->counts[STATUS_APPLIED] = counted(LOG_APPLIED);
    r->counts[STATUS_REFUSED] = counted(LOG_REFUSED);
    r->counts[STATUS_TOO_SHORT] = counted(LOG_TOO_SHORT);
    r->counts[STATUS_TOO_LONG] = counted(LOG_TOO_LONG);
    r->last_applied_age_ms = rig.any_applied.load(std::memory_order_relaxed)
                                 ? now - rig.last_applied_tick.load(std::memory_order_relaxed)
                                 : (uint32_t)STATUS_NONE;
    uint32_t presentations, error_mm;
    if (presenter_status(&presentations, &error_mm)) {
        state |= STATUS_SMOOTHING;
        uint32_t elapsed = now - rig.presentations_tick;
        if (rig.presentations_tick && elapsed > 0)
            r->smoothing_rate_centi =
                (uint32_t)((uint64_t)(presentations - rig.presentations_before) * 100000 / elapsed);
        rig.presentations_before = presentations;
        rig.presentations_tick = now;
        r->smoothing_error_mm = error_mm;
    } else {
        r->smoothing_error_mm = STATUS_NONE;
    }
    r->state = state;
    r->last_error = transport_last_error();
    memcpy(r->name, rig.name, sizeof r->name);
}

} // namespace

uint16_t rig_status_port(uint16_t socket_id)
{
    return (uint16_t)(socket_id_port(socket_id) + 1);
}

bool rig_status_reporting(void)
{
    return rig.socket != INVALID_SOCKET && !rig.server;
}

bool rig_status_listening(void)
{
    return rig.socket != INVALID_SOCKET && rig.server;
}

void rig_status_open(void)
{
    rig_status_close();
    rig.server = settings.Role != 0;
    rig.reported = false;
    rig.number = 0;
    rig.any_applied.store(0);
    rig.presentations_tick = 0;
    rig.last_round_tick = rig.last_upkeep_tick = rig.last_publish_tick = GetTickCount();
    rig.unpublished = false;
    rig_table_clear(&rig.table);
    rig_snapshot_reset(&published);
    if (!settings.RigStatus || settings.Protocol == 1 || !ready_flag ||
        transport.socket == INVALID_SOCKET)
        return;
    DWORD size = sizeof rig.name;
    if (!GetComputerNameA(rig.name, &size))
        rig.name[0] = 0;
    rig.name[sizeof rig.name - 1] = 0;
    unsigned port = rig_status_port(settings.SocketID);
    if (!open_socket() || (rig.server && !bind_report_port())) {
        log_line("rig status: the report socket on UDP port %u could not be opened (error %d): "
                 "no status %s",
                 port, WSAGetLastError(), rig.server ? "is shown" : "is reported");
        close_socket();
        return;
    }
    if (rig.server) {
        rig_snapshot_publish(&published, &rig.table);
        log_line("rig status: the server takes its clients' reports on UDP port %u", port);
    } else {
        log_line("rig status: this client reports to its server's UDP port %u once a second", port);
    }
}

void rig_status_close(void)
{
    if (rig.socket != INVALID_SOCKET)
        log_line("rig status: the report socket is closed");
    close_socket();
}

void rig_status_note_applied(void)
{
    rig.last_applied_tick.store(GetTickCount(), std::memory_order_relaxed);
    rig.any_applied.store(1, std::memory_order_relaxed);
}

void rig_status_after_receive(void)
{
    if (!rig_status_reporting())
        return;
    uint32_t now = GetTickCount();
    if (rig.reported && now - rig.last_report_tick < RIG_REPORT_PERIOD_MS)
        return;
    // Nobody to tell until a datagram came from a server: its address is
    // the last sender's then.
    if (counted(LOG_TAKEN) == 0 || !rig_status_report_may_go())
        return;
    rig.reported = true;
    rig.last_report_tick = now;
    status_report r;
    fill_report(&r, now);
    uint8_t bytes[STATUS_REPORT_SIZE];
    rig_status_build_report(&r, bytes);
    sockaddr_in to;
    memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    to.sin_addr = transport.last_sender.in.sin_addr;
    to.sin_port = htons(rig_status_port(settings.SocketID));
    if (sys.sendto(rig.socket, (const char *)bytes, sizeof bytes, 0, (const sockaddr *)&to,
                   sizeof to) == SOCKET_ERROR)
        transport_note_error(WSAGetLastError());
}

void rig_status_server_round(void)
{
    if (!rig_status_listening())
        return;
    uint32_t now = GetTickCount();
    if (now - rig.last_round_tick < RIG_ROUND_MS)
        return;
    rig.last_round_tick = now;
    bool changed = false;
    for (int i = 0; i < RIG_DRAIN_MAX; i++) {
        uint8_t bytes[STATUS_REPORT_SIZE + 1];
        sockaddr_in from;
        int from_length = sizeof from;
        memset(&from, 0, sizeof from);
        int n = sys.recvfrom(rig.socket, (char *)bytes, sizeof bytes, 0, (sockaddr *)&from,
                             &from_length);
        if (n == SOCKET_ERROR) {
            int error = WSAGetLastError();
            if (error == WSAEWOULDBLOCK)
                break;
            if (error != WSAEMSGSIZE && error != WSAECONNRESET)
                break; // not for this round
            n = (int)sizeof bytes; // longer than any report
        }
        uint8_t address[4];
        memcpy(address, &from.sin_addr, 4);
        if (rig_status_take_datagram(&rig.table, bytes, (size_t)n, address, now))
            changed = true;
    }
    if (now - rig.last_upkeep_tick >= 1000) {
        rig.last_upkeep_tick = now;
        if (rig_table_drop_silent(&rig.table, now))
            changed = true;
    }
    rig.unpublished = rig.unpublished || changed;
    if (rig.unpublished && now - rig.last_publish_tick >= RIG_PUBLISH_MS) {
        rig.unpublished = false;
        rig.last_publish_tick = now;
        rig_snapshot_publish(&published, &rig.table);
    }
}

bool rig_status_read(struct rig_table *out)
{
    return rig_snapshot_read(&published, out);
}
