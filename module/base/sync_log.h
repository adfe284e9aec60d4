/*
 * What the sync thread tells the log (config/log.h) without ever waiting for
 * it: counters it adds to, two notes of an address (the last sender refused,
 * the last send that failed) and a queue of the few events worth a line of
 * their own. The sync thread only counts and queues - lock-free, fixed size,
 * nothing allocated; the user-interface thread reads all of it and writes the
 * file. The control datagrams that the user-interface thread sends while it
 * holds the sync thread count too, so the counters are atomic adds and a note
 * has one writer at a time. The one instance is `sync_log` below. Builds
 * without windows.h.
 */
#ifndef SKYWEAVE_MODULE_BASE_SYNC_LOG_H
#define SKYWEAVE_MODULE_BASE_SYNC_LOG_H

#include <atomic>
#include <stdint.h>

enum log_counter {
    LOG_SENT,        /* datagrams sent (one per destination) */
    LOG_SEND_ERRORS, /* sends that failed */
    LOG_RECEIVED,    /* datagrams received, from anyone, of any length */
    LOG_TAKEN,       /* ... of them from the server (anyone, while none is known) */
    LOG_APPLIED,     /* ... full ones applied while started */
    LOG_REFUSED,     /* ... from other senders, refused */
    LOG_TOO_SHORT,   /* ... from the server, shorter than 800 bytes */
    LOG_TOO_LONG,    /* ... from the server, longer than 800 bytes */
    /* the weather refreshes (WeatherRefresh), on their own line of the log */
    LOG_WEATHER_REFRESHES, /* server: weather bytes set by a refresh, not by a change */
    LOG_WEATHER_APPLIED,   /* client: weather groups written */
    LOG_WEATHER_SKIPPED,   /* client: ... not written, equal to this client's last write */
    /* a keyed client's refusals (RigKey), by reason, on a line of their own;
       in the order of sync/rig_key_rules.h's verdicts */
    LOG_KEY_UNKEYED,   /* not sealed */
    LOG_KEY_FORGED,    /* sealed, but not with this key */
    LOG_KEY_REPLAYED,  /* of the run followed, not newer */
    LOG_KEY_OLDER_RUN, /* of an older run */
    LOG_KEY_CLOCK,     /* a shutdown or date/time too far from this PC's clock */
    LOG_COUNTERS
};
/* The counters of the counts line: all but the weather's. */
enum { LOG_COUNTS_LINE_COUNTERS = LOG_WEATHER_REFRESHES };

enum { LOG_ADDRESS_MAX = 10, LOG_QUEUE_SLOTS = 64 };

/* An address as the log shows it: IPv4 (4 bytes) or an IPX network and node
   (10), the port / socket number in network byte order. length 0: none. */
struct log_address {
    uint8_t length;
    uint8_t bytes[LOG_ADDRESS_MAX];
    uint16_t port;
};

/* One address and a value, written by one thread at a time and read by
   another at any time (a sequence lock: the reader tries again while a write
   is under way). */
struct log_note {
    std::atomic<uint32_t> sequence; /* odd while a write is under way; 0: never written */
    std::atomic<uint32_t> words[5];
};

enum log_event_kind {
    LOG_EVENT_FIRST_DATAGRAM = 1, /* the first datagram taken since the transport opened */
    LOG_EVENT_SERVER_LEARNED = 2  /* its sender became the client's one server */
};

struct log_event {
    uint32_t tick;       /* the platform's millisecond tick when it happened */
    uint8_t kind;        /* enum log_event_kind */
    uint8_t packet_type; /* FIRST_DATAGRAM: byte 0 */
    int32_t length;      /* FIRST_DATAGRAM: its length (801 for one longer than 800) */
    struct log_address from;
};

/* One producer (the sync thread), one consumer (the user-interface thread). */
struct log_queue {
    struct log_event slots[LOG_QUEUE_SLOTS];
    std::atomic<uint32_t> head;    /* slots written, counting on */
    std::atomic<uint32_t> tail;    /* slots read, counting on */
    std::atomic<uint32_t> dropped; /* events that found the queue full */
};

struct sync_log_state {
    /* LogFile, or a client's RigStatus (its report carries the counts):
       nothing is counted or queued while 0. Set by the user-interface
       thread while no sync thread exists. */
    std::atomic<uint32_t> on;
    std::atomic<uint32_t> counts[LOG_COUNTERS];
    struct log_note last_refused;    /* the sender last refused */
    struct log_note last_send_error; /* where the last failed send went; value: its code */
    struct log_note last_key_failure; /* keyed client: the last sender of a datagram not
                                         sealed with its key; value: the verdict */
    struct log_queue queue;
};

/* What the sync thread hands the log: counted and queued by sync (and by
   UI's control datagram sends while it holds sync), read by UI. Reset by UI
   at each start-up, before the transport opens. Off at load. */
extern struct sync_log_state sync_log;

/* Everything back to nothing counted, noted or queued, and `on` as given.
   Only while no other thread uses it. */
void sync_log_reset(struct sync_log_state *log, uint32_t on);

/* Adds one to a counter, while the log is on. */
inline void sync_log_count(struct sync_log_state *log, enum log_counter counter)
{
    if (log->on.load(std::memory_order_relaxed))
        log->counts[counter].fetch_add(1, std::memory_order_relaxed);
}

inline uint32_t sync_log_read(const struct sync_log_state *log, enum log_counter counter)
{
    return log->counts[counter].load(std::memory_order_relaxed);
}

/* The note's writer and reader. The reader gives false while it was never
   written. */
void log_note_write(struct log_note *note, const struct log_address *address, int32_t value);
bool log_note_read(const struct log_note *note, struct log_address *address, int32_t *value);

/* Producer: false (and the event counted as dropped) when the queue is full. */
bool log_queue_push(struct log_queue *queue, const struct log_event *event);
/* Consumer: false when the queue is empty. */
bool log_queue_pop(struct log_queue *queue, struct log_event *event);

#endif
