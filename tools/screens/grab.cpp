// grab.exe: a picture of the host's main window with the popup menus open
// over it, or of a dialog, as Wine drew them, into a 24-bit BMP file. Each
// window is copied from its own window DC (what the window and its controls
// drew, whether or not the display shows it yet): the main window first, then
// every visible popup menu (class "#32768") from the bottom of the stack to
// the top; or the dialog (class "#32770") of that caption and its controls.
//   grab OUT.bmp [CAPTION]
#include <windows.h>

#include <stdio.h>
#include <string.h>

namespace {

enum { MAX_WINDOWS = 256 };
HWND windows[MAX_WINDOWS];
int count;

BOOL CALLBACK note_menu(HWND w, LPARAM)
{
    char name[32];
    if (count < MAX_WINDOWS && IsWindowVisible(w) && GetClassNameA(w, name, sizeof name) &&
        strcmp(name, "#32768") == 0)
        windows[count++] = w;
    return TRUE;
}

BOOL CALLBACK note_control(HWND w, LPARAM)
{
    if (count < MAX_WINDOWS && IsWindowVisible(w))
        windows[count++] = w;
    return TRUE;
}

bool write_bmp(const char *path, HDC dc, HBITMAP bitmap, int width, int height)
{
    int stride = (width * 3 + 3) & ~3;
    BITMAPINFOHEADER info;
    memset(&info, 0, sizeof info);
    info.biSize = sizeof info;
    info.biWidth = width;
    info.biHeight = height; // bottom up
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    static unsigned char bits[4096 * 3 * 2048];
    if ((size_t)stride * height > sizeof bits ||
        !GetDIBits(dc, bitmap, 0, height, bits, (BITMAPINFO *)&info, DIB_RGB_COLORS))
        return false;
    BITMAPFILEHEADER file;
    memset(&file, 0, sizeof file);
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + stride * height;
    FILE *f = fopen(path, "wb");
    if (!f)
        return false;
    bool ok = fwrite(&file, sizeof file, 1, f) == 1 && fwrite(&info, sizeof info, 1, f) == 1 &&
              fwrite(bits, stride * height, 1, f) == 1;
    return fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2 && argc != 3) {
        printf("usage: grab OUT.bmp [CAPTION]\n");
        return 2;
    }
    HWND main_window = argc == 3 ? FindWindowA("#32770", argv[2]) : FindWindowA("FS98MAIN", NULL);
    if (!main_window) {
        printf("grab: no window %s\n", argc == 3 ? argv[2] : "FS98MAIN");
        return 1;
    }
    windows[count++] = main_window;
    // top of the stack first: a dialog's controls (each copied from its own
    // DC too, should it draw apart from the dialog), or the popup menus
    if (argc == 3)
        EnumChildWindows(main_window, note_control, 0);
    else
        EnumWindows(note_menu, 0);
    // the popups from the bottom of the stack up, after the main window
    for (int i = 1, j = count - 1; i < j; i++, j--) {
        HWND t = windows[i];
        windows[i] = windows[j];
        windows[j] = t;
    }
    RECT all;
    GetWindowRect(main_window, &all);
    for (int i = 1; i < count && argc == 2; i++) {
        RECT r;
        GetWindowRect(windows[i], &r);
        UnionRect(&all, &all, &r);
    }
    int width = all.right - all.left, height = all.bottom - all.top;
    HDC screen = GetDC(NULL);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    RECT whole = {0, 0, width, height};
    FillRect(memory, &whole, (HBRUSH)GetStockObject(BLACK_BRUSH));
    for (int i = 0; i < count; i++) {
        RECT r;
        GetWindowRect(windows[i], &r);
        HDC from = GetWindowDC(windows[i]);
        BitBlt(memory, r.left - all.left, r.top - all.top, r.right - r.left, r.bottom - r.top, from, 0, 0,
               SRCCOPY);
        ReleaseDC(windows[i], from);
    }
    SelectObject(memory, old);
    bool ok = write_bmp(argv[1], memory, bitmap, width, height);
    printf("grab: %d windows, %dx%d%s\n", count, width, height, ok ? "" : ", NOT WRITTEN");
    return ok ? 0 : 1;
}
