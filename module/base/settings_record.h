/*
 * The settings record: the one in-memory copy of skyweavemod.ini, named after
 * its INI keys, with fixed widths. Every layer reads it, so its type lives at
 * the bottom; the file's rules and glue are config/'s, the one record is
 * process state (process_state.h). A load normalises every key it reduces,
 * once (config/settings_rules.h), and the uses trust the record.
 */
#ifndef SKYWEAVE_MODULE_BASE_SETTINGS_RECORD_H
#define SKYWEAVE_MODULE_BASE_SETTINGS_RECORD_H

#include <stdint.h>

enum {
    BROADCAST_ADDRESS_SIZE = 64,
    SERVER_ADDRESS_SIZE = 64,
    LOCAL_ADDRESS_SIZE = 64,
    /* far more than 32 addresses need; a text that fills it is too long */
    CLIENT_ADDRESSES_SIZE = 1024,
    CLIENT_ADDRESSES_MAX = 32, /* entries of ClientAddresses */
    RIG_KEY_SIZE = 256         /* a passphrase of at most 255 characters */
};

/* MulticastTTL's range; a value outside it loads as the default. */
enum { MULTICAST_TTL_DEFAULT = 1, MULTICAST_TTL_MAX = 32 };

/* SmoothingRate's range; a load keeps any number within it. */
enum { SMOOTHING_RATE_DEFAULT = 100, SMOOTHING_RATE_MIN = 20, SMOOTHING_RATE_MAX = 500 };

/* WeatherRefresh's range in seconds; 0 is off, and a load brings any other
   number outside the range to the nearer end. */
enum { WEATHER_REFRESH_MIN = 5, WEATHER_REFRESH_MAX = 600 };

struct settings_record {
    int32_t Role; /* 1 server, 0 client; 2 in the file means missing/corrupted */

    /* DataToHandle switches, 0 or 1 after a load */
    uint32_t Position;
    uint32_t LandingLights;
    uint32_t ControlSurfaces;
    uint32_t Frequencies;
    uint32_t Autopilot;
    uint32_t Engine1;
    uint32_t Engine2;
    uint32_t Engine3;
    uint32_t Engine4;
    uint32_t Clouds;
    uint32_t Speeds;
    uint32_t AllMeteo;
    uint32_t Time;

    /* Settings */
    uint32_t UsePause;
    uint32_t UseSlew;
    uint32_t ForceUpdate;
    uint16_t SocketID;
    uint16_t MaxQueuedPackets;
    uint16_t Interval;
    uint32_t NonBlockingMode; /* handed by address to the socket's non-blocking switch */
    uint8_t Priority;
    uint32_t ForceRate;
    uint32_t ForceEvery;
    uint32_t ForceRain;

    /* datagram service: 0 UDP broadcast, 1 IPX; never written by save settings */
    uint32_t Protocol;
    char BroadcastAddress[BROADCAST_ADDRESS_SIZE];
    /* a client's server, when set ("" = the sender that started it) */
    char ServerAddress[SERVER_ADDRESS_SIZE];

    /* the network card to use ("" = any), both roles */
    char LocalAddress[LOCAL_ADDRESS_SIZE];
    /* how many routers a multicast datagram may cross, 1..32 */
    uint32_t MulticastTTL;
    /* server: the clients to send to one by one ("" = BroadcastAddress) */
    char ClientAddresses[CLIENT_ADDRESSES_SIZE];
    /* 1: append to skyweavemod.log next to the settings file */
    uint32_t LogFile;
    /* smooth following: 1 on a server stamps every datagram, on a client
       presents predicted positions at SmoothingRate (sync/presenter.h);
       0 after a load for any value but exactly 1 */
    uint32_t Smoothing;
    uint32_t SmoothingRate; /* presentations a second, 20..500 after a load */
    /* weather refreshes, seconds: 0 off, else 5..600 after a load. A server
       sends its weather at least this often; a client with any nonzero value
       writes a weather group only when it differs from its last write
       (sync/weather_rules.h) */
    uint32_t WeatherRefresh;
    /* the rig's passphrase, the same on every PC ("" = none): a server
       authenticates what it sends with it, a client applies only what it
       authenticates (sync/rig_key.h). Never shown, logged or sent */
    char RigKey[RIG_KEY_SIZE];
    /* the rig's status: 1 on a client reports to its server once a second,
       on a server listens for the reports and shows them (sync/status_report.h);
       0 after a load for any value but exactly 1 */
    uint32_t RigStatus;

    /* derived at every complete load: client role with ForceUpdate or ForceRain */
    uint32_t force_update_thread_needed;
};

/* The UDP port a SocketID stands for: the port field is filled with SocketID
   low byte first, so the network reads its bytes swapped (5000 -> 34835). */
static inline uint16_t socket_id_port(uint16_t socket_id)
{
    return (uint16_t)(((socket_id & 0xFF) << 8) | (socket_id >> 8));
}

#endif
