/*
 * The steps every data group operation runs (see exchange.h). The results of
 * open, rewind and the appends are not looked at: on a client that failed to
 * open, or on a block that refused a piece, process returns 0 without sending.
 */
#include "datalib/exchange.h"

#include "datalib/ipc_client_win.h"

int exchange(sw_window window, exchange_kind kind, const exchange_piece *pieces, unsigned count)
{
    ipc_client client;
    client.open((HWND)window, IPC_AREA_SIZE, IPC_DEFAULT_TIMEOUT);
    client.rewind();
    for (unsigned i = 0; i < count; i++) {
        if (kind == EXCHANGE_READ)
            client.addread(pieces[i].offset, pieces[i].size, pieces[i].area);
        else
            client.addwrite(pieces[i].offset, pieces[i].size, pieces[i].area);
    }
    int result = client.process();
    client.close();
    return result;
}

int exchange_group(sw_window window, exchange_kind kind, const group_piece *group,
                   unsigned count, void *area)
{
    exchange_piece pieces[GROUP_PIECES_MAX];
    if (count > GROUP_PIECES_MAX)
        return 0;
    for (unsigned i = 0; i < count; i++) {
        pieces[i].offset = group[i].offset;
        pieces[i].size = group[i].size;
        pieces[i].area = (unsigned char *)area + group[i].start;
    }
    return exchange(window, kind, pieces, count);
}
