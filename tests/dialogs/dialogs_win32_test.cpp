// The two dialog templates as compiled into the program: every control's id,
// class, text, position, size and style bits, in template order, and the
// dialogs' own style, caption, size and font.
#include <windows.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/dialogs/dialog_ids.h"
#include "tests/support/config_dialog_ids.h"

namespace {

struct item {
    DWORD style;
    short x, y, cx, cy;
    WORD id;
    std::string cls, text;
};

struct dialog_template {
    DWORD style;
    short cx, cy;
    std::string caption, font;
    WORD point_size;
    std::vector<item> items;
};

const WORD *read_field(const WORD *p, std::string *out, bool is_class)
{
    out->clear();
    if (*p == 0xFFFF) {
        WORD ord = p[1];
        if (is_class) {
            switch (ord) {
            case 0x80: *out = "Button"; break;
            case 0x81: *out = "Edit"; break;
            case 0x82: *out = "Static"; break;
            default: *out = "#" + std::to_string(ord); break;
            }
        } else {
            *out = "#" + std::to_string(ord);
        }
        return p + 2;
    }
    while (*p)
        out->push_back((char)*p++);
    return p + 1;
}

bool load_template(int id, dialog_template *t)
{
    HRSRC r = FindResourceA(GetModuleHandleA(NULL), MAKEINTRESOURCEA(id), (LPCSTR)RT_DIALOG);
    if (!r)
        return false;
    const BYTE *base = (const BYTE *)LockResource(LoadResource(GetModuleHandleA(NULL), r));
    const DLGTEMPLATE *d = (const DLGTEMPLATE *)base;
    t->style = d->style;
    t->cx = d->cx;
    t->cy = d->cy;
    const WORD *p = (const WORD *)(d + 1);
    std::string menu, cls;
    p = read_field(p, &menu, false);
    p = read_field(p, &cls, true);
    p = read_field(p, &t->caption, false);
    t->point_size = 0;
    if (d->style & DS_SETFONT) {
        t->point_size = *p++;
        p = read_field(p, &t->font, false);
    }
    for (int i = 0; i < d->cdit; i++) {
        p = (const WORD *)(((ULONG_PTR)p + 3) & ~(ULONG_PTR)3);
        const DLGITEMTEMPLATE *it = (const DLGITEMTEMPLATE *)p;
        item x;
        x.style = it->style;
        x.x = it->x;
        x.y = it->y;
        x.cx = it->cx;
        x.cy = it->cy;
        x.id = it->id;
        p = (const WORD *)(it + 1);
        p = read_field(p, &x.cls, true);
        p = read_field(p, &x.text, false);
        WORD extra = *p++;
        p = (const WORD *)((const BYTE *)p + extra);
        t->items.push_back(x);
    }
    return true;
}

/* The columns of the control tables: kind, then group / tab stop / hidden / disabled. */
enum kind { DEFPUSH, PUSH, GROUPBOX, CHECK, RADIO, EDIT, TEXT };
enum { G = 1, T = 2, H = 4, D = 8 };

struct expected {
    int id;
    kind k;
    const char *text;
    short x, y, cx, cy;
    int flags;
};

DWORD expected_style(const expected &e)
{
    DWORD s = WS_CHILD | WS_VISIBLE;
    switch (e.k) {
    case DEFPUSH: s |= BS_DEFPUSHBUTTON; break;
    case PUSH: s |= BS_PUSHBUTTON; break;
    case GROUPBOX: s |= BS_GROUPBOX; break;
    case CHECK: s |= BS_AUTOCHECKBOX; break;
    case RADIO: s |= BS_AUTORADIOBUTTON; break;
    case EDIT: s |= ES_LEFT | ES_AUTOHSCROLL | WS_BORDER; break;
    case TEXT: s |= SS_LEFT; break;
    }
    if (e.flags & G) s |= WS_GROUP;
    if (e.flags & T) s |= WS_TABSTOP;
    if (e.flags & H) s &= ~WS_VISIBLE;
    if (e.flags & D) s |= WS_DISABLED;
    return s;
}

const char *class_of(kind k)
{
    return k == EDIT ? "Edit" : k == TEXT ? "Static" : "Button";
}

void check_items(const dialog_template &t, const expected *want, size_t n)
{
    ASSERT_EQ(t.items.size(), n) << "number of controls";
    for (size_t i = 0; i < n; i++) {
        const expected &e = want[i];
        const item &got = t.items[i];
        SCOPED_TRACE("control #" + std::to_string(i) + " id " + std::to_string(e.id));
        EXPECT_EQ(got.id, (WORD)e.id);
        EXPECT_EQ(got.cls, class_of(e.k));
        EXPECT_EQ(got.text, e.text);
        EXPECT_EQ(got.x, e.x);
        EXPECT_EQ(got.y, e.y);
        EXPECT_EQ(got.cx, e.cx);
        EXPECT_EQ(got.cy, e.cy);
        EXPECT_EQ(got.style, expected_style(e)) << std::hex << "style 0x" << got.style;
    }
}

const expected configuration[] = {
    {CONFIG_ID_OK, DEFPUSH, "OK", 35, 231, 50, 14, T},
    {CONFIG_ID_CANCEL, PUSH, "Cancel", 155, 231, 50, 14, T},
    {-1, GROUPBOX, "Network", 54, 3, 182, 60, 0},
    {-1, GROUPBOX, "Data to handle", 3, 66, 233, 63, 0},
    {CONFIG_ID_POSITION, CHECK, "Lat, lon, alt, hdg, pitch, bank", 9, 78, 106, 8, T},
    {CONFIG_ID_ALLMETEO, CHECK, "Winds / temp / press.", 123, 78, 90, 8, T},
    {CONFIG_ID_DEFAULTS, PUSH, "Defaults", 95, 231, 50, 14, 0},
    {CONFIG_ID_SOCKETID, EDIT, "", 99, 15, 24, 12, T},
    {CONFIG_ID_LANDINGLIGHTS, CHECK, "Lights", 9, 90, 90, 8, T},
    {CONFIG_ID_FREQUENCIES, CHECK, "Tuned-in frequencies, OBIs", 9, 128, 100, 8, H | D | T},
    {CONFIG_ID_ENGINE1, CHECK, "Fuel - Engines #1", 123, 102, 70, 8, T},
    {CONFIG_ID_AUTOPILOT, CHECK, "Autopilot", 121, 126, 90, 8, H | D | T},
    {CONFIG_ID_CLOUDS, CHECK, "Clouds - visibility - precip.", 9, 114, 99, 8, T},
    {CONFIG_ID_TIME, CHECK, "Accept Date / time updates", 9, 102, 105, 8, T},
    {CONFIG_ID_INTERVAL, EDIT, "", 99, 30, 24, 12, T},
    {CONFIG_ID_CONTROLSURFACES, CHECK, "Control surfaces / mobile parts", 123, 90, 110, 8, T},
    {-1, GROUPBOX, "Role", 3, 3, 45, 60, G},
    {CONFIG_ID_MAXQUEUEDPACKETS, EDIT, "", 153, 30, 18, 12, T},
    {-1, TEXT, "Socket ID:", 57, 18, 38, 8, G},
    {CONFIG_ID_BLOCKING, CHECK, "Blocking mode", 174, 34, 60, 8, T},
    {-1, TEXT, "Update rate:", 57, 33, 42, 8, G},
    {CONFIG_ID_SERVER, RADIO, "Server", 7, 21, 37, 8, G},
    {-1, TEXT, "Buffers:", 127, 33, 24, 8, G},
    {CONFIG_ID_CLIENT, RADIO, "Client", 7, 39, 35, 8, G},
    {CONFIG_ID_SPEEDS, CHECK, "Speeds / other panel dsp.", 106, 127, 96, 8, H | D | T},
    {-1, TEXT, "Priority:", 127, 18, 24, 9, G},
    {CONFIG_ID_PRIORITY2, RADIO, "Radio3", 198, 18, 9, 9, G},
    {CONFIG_ID_PRIORITY3, RADIO, "Radio4", 218, 18, 9, 9, G},
    {CONFIG_ID_PRIORITY0, RADIO, "Radio1", 156, 18, 9, 9, G},
    {CONFIG_ID_PRIORITY1, RADIO, "Radio2", 176, 18, 9, 9, G},
    {-1, TEXT, "min   norm    high    max", 156, 9, 76, 9, G},
    {CONFIG_ID_SHOWERRORS, CHECK, "Don't show IPX errors", 57, 48, 90, 9, T},
    {CONFIG_ID_ENGINE2, CHECK, "#2", 209, 103, 24, 8, T},
    {CONFIG_ID_AUTOSTART, CHECK, "Autostart", 174, 48, 48, 8, H | T},
    {-1, GROUPBOX, "\"Follow me\" mode (clients only)", 3, 132, 233, 71, 0},
    {CONFIG_ID_ENGINE3, CHECK, "Engines #3", 123, 114, 70, 8, T},
    {CONFIG_ID_ENGINE4, CHECK, "#4", 209, 114, 24, 8, T},
    {CONFIG_ID_USESLEW, RADIO, "Use SLEW", 9, 143, 55, 10, 0},
    {CONFIG_ID_USEPAUSE, RADIO, "Use PAUSE", 67, 142, 52, 12, 0},
    {CONFIG_ID_FORCEUPDATE, CHECK, "Force texture / weather updating", 10, 169, 119, 10, T},
    {-1, TEXT, "for", 83, 185, 10, 8, G},
    {CONFIG_ID_FORCERATE, EDIT, "", 98, 183, 33, 12, T},
    {-1, TEXT, "Every", 10, 185, 19, 8, G},
    {CONFIG_ID_FORCEEVERY, EDIT, "", 36, 183, 19, 12, T},
    {-1, TEXT, "sec.", 60, 185, 15, 8, G},
    {-1, TEXT, "In case of problems (weather and/or textures loosing):", 11, 158, 196, 8, G},
    {-1, TEXT, "milliseconds", 136, 185, 42, 8, G},
    {CONFIG_ID_FORCERAIN, CHECK, "Force SLEW in case of rain", 126, 143, 103, 10, T},
    {-1, TEXT,
     "Please remember to RESTART Skyweave from the server when any of the above parameter is "
     "changed.",
     4, 208, 231, 21, G},
};

const expected datetime[] = {
    {1, DEFPUSH, "OK", 23, 85, 50, 14, T},
    {1007, TEXT, "Time:", 7, 7, 21, 9, G},
    {2004, EDIT, "", 29, 5, 15, 12, T},
    {2005, EDIT, "", 46, 5, 15, 12, T},
    {2003, TEXT, "HH : MM", 30, 19, 63, 9, G},
    {2001, TEXT, "Date:", 7, 33, 21, 9, G},
    {2007, EDIT, "", 29, 30, 15, 12, T},
    {2006, EDIT, "", 46, 30, 15, 12, T},
    {2002, TEXT, "MM / DD", 30, 44, 31, 9, G},
    {2009, CHECK, "Set the same", 5, 59, 56, 8, T},
    {-1, TEXT, "time/date also locally", 18, 68, 73, 8, G},
};

const DWORD dialog_style = WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT;

} // namespace

TEST(Templates, Configuration27015)
{
    dialog_template t;
    ASSERT_TRUE(load_template(IDD_CONFIGURATION, &t)) << "resource 27015 is in the program";
    EXPECT_EQ(t.style, dialog_style) << std::hex << t.style << ": no system menu, no visible bit";
    EXPECT_EQ(t.caption, "Configuration...");
    EXPECT_EQ(t.cx, 241);
    EXPECT_EQ(t.cy, 250);
    EXPECT_EQ(t.point_size, 8);
    EXPECT_EQ(t.font, "MS Sans Serif");
    check_items(t, configuration, sizeof configuration / sizeof configuration[0]);
}

TEST(Templates, Datetime2000)
{
    dialog_template t;
    ASSERT_TRUE(load_template(IDD_DATETIME, &t)) << "resource 2000 is in the program";
    EXPECT_EQ(t.style, dialog_style) << std::hex << t.style << ": no system menu, so no close box";
    EXPECT_EQ(t.caption, "Set remote time/date");
    EXPECT_EQ(t.cx, 93);
    EXPECT_EQ(t.cy, 108);
    EXPECT_EQ(t.point_size, 8);
    EXPECT_EQ(t.font, "MS Sans Serif");
    check_items(t, datetime, sizeof datetime / sizeof datetime[0]);
}
