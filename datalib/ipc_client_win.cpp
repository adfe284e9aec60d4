/*
 * The Win32 side of the IPC request client (see ipc_client_win.h): the instance
 * counter, the atom and shared memory of an exchange, the blocking hand-over
 * and the release. The block itself is built and walked by request_block.cpp.
 */
#include "datalib/ipc_client_win.h"

#include <atomic>

#include "datalib/ipc_name.h"
#include "datalib/ipc_platform_win.h"
#include "datalib/ipc_timer_model_win.h"

/* Shared by every client of the process; open takes and advances it in one
   atomic step, so clients on different threads never share a name. */
static std::atomic<uint32_t> instance_counter(0);

uint32_t ipc_next_instance(void)
{
    return instance_counter.load();
}

ipc_client::ipc_client()
    : instance(0), window(NULL), timeout(IPC_DEFAULT_TIMEOUT), message(0), atom(0),
      mapping(NULL), base(NULL), cursor(NULL)
{
    space.end = NULL;
    rb_rewind(&space);
}

ipc_client::~ipc_client()
{
    close();
}

int ipc_client::open(HWND to, uint32_t size, uint32_t wait)
{
    if (base != NULL)
        return 0;
    window = to;
    timeout = wait;
    instance = instance_counter.fetch_add(1);

#if SKYWEAVE_TEST_HOOKS
    ipc_timer_model_once();
    ipc_os_from_environment_once();
#endif
    message = ipc_os.RegisterWindowMessageA(IPC_MESSAGE_NAME);
    if (message == 0)
        return 0;

    char name[IPC_NAME_BUFFER];
    ipc_name(name, GetCurrentProcessId(), instance);

    atom = ipc_os.GlobalAddAtomA(name);
    if (atom == 0) {
        close();
        return 0;
    }
    mapping = ipc_os.CreateFileMappingA(INVALID_HANDLE_VALUE, NULL, PAGE_READWRITE, 0, size, name);
    if (mapping == NULL) {
        close();
        return 0;
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        /* someone else made this name: never work in a block another can see */
        close();
        return 0;
    }
    base = (unsigned char *)ipc_os.MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0);
    if (base == NULL) {
        close();
        return 0;
    }
    rb_init(&space, base, size);
    cursor = base;
    return 1;
}

void ipc_client::close()
{
    window = NULL;
    message = 0;
    cursor = NULL;
    if (atom != 0) {
        ipc_os.GlobalDeleteAtom(atom);
        atom = 0;
    }
    if (base != NULL) {
        ipc_os.UnmapViewOfFile(base);
        base = NULL;
    }
    if (mapping != NULL) {
        ipc_os.CloseHandle(mapping);
        mapping = NULL;
    }
    space.end = NULL;
    rb_rewind(&space);
}

int ipc_client::rewind()
{
    if (base == NULL)
        return 0;
    cursor = base;
    rb_rewind(&space);
    return 1;
}

int ipc_client::addread(uint32_t offset, uint32_t size, void *destination)
{
    if (base == NULL)
        return 0;
    unsigned char *next = rb_add_read(&space, cursor, offset, size, destination);
    if (next == NULL)
        return 0;
    cursor = next;
    return 1;
}

int ipc_client::addwrite(uint32_t offset, uint32_t size, const void *source)
{
    if (base == NULL)
        return 0;
    unsigned char *next = rb_add_write(&space, cursor, offset, size, source);
    if (next == NULL)
        return 0;
    cursor = next;
    return 1;
}

int ipc_client::process()
{
    if (base == NULL)
        return 0;
    if (!rb_terminate(&space, cursor))
        return 0; /* a request was refused: the block is not sent */

    DWORD_PTR answer = 0;
    if (!ipc_os.SendMessageTimeoutA(window, message, (WPARAM)atom, 0, SMTO_BLOCK, timeout, &answer))
        return 0; /* not answered in time: nothing copied, block left as built */

    int walked = rb_walk(&space, base);
    cursor = base;
    rb_rewind(&space);
    if (!walked)
        return 0;
    return answer == 1 ? 1 : 0;
}
