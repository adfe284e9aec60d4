# The picture formats of tools/screens.sh, with the standard library alone:
# PNG written and read (8-bit RGB), xwd's dumps of the X display and 24-bit
# BMP files read, the box of what is not background, and whether a picture
# shows anything.
import struct
import zlib


def png_write(path, width, height, rows):
    """rows: height byte strings of width * 3 bytes (RGB)."""
    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"".join(b"\0" + r for r in rows)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def png_read(path):
    """(width, height, rows) of an 8-bit RGB PNG as png_write makes it."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    at, idat, width, height = 8, b"", 0, 0
    while at < len(data):
        n, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + n]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if depth != 8 or colour != 2:
                raise ValueError("not 8-bit RGB")
        elif kind == b"IDAT":
            idat += body
        at += 12 + n
    raw = zlib.decompress(idat)
    stride, rows, prev = width * 3, [], bytearray(width * 3)
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        kind, cur = line[0], bytearray(line[1:])
        for i in range(stride):
            a = cur[i - 3] if i >= 3 else 0
            b = prev[i]
            c = prev[i - 3] if i >= 3 else 0
            if kind == 1:
                cur[i] = (cur[i] + a) & 255
            elif kind == 2:
                cur[i] = (cur[i] + b) & 255
            elif kind == 3:
                cur[i] = (cur[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                cur[i] = (cur[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(cur))
        prev = cur
    return width, height, rows


def blank_reason(width, height, rows, menu=False):
    """Why a picture shows nothing (None when it shows something): it needs
    text, that is dark pixels beside light ones inside its frame and below
    its caption (a dialog whose controls are not drawn yet has none), and a
    menu's picture its popups, light below the menu bar (an undrawn popup is
    black)."""
    if width < 60 or height < 40:
        return "only %dx%d pixels" % (width, height)

    def light(p):
        return p[0] + p[1] + p[2] > 600

    ink, lit = 0, 0
    for y in range(24, height - 4):
        row, above = rows[y], rows[y - 1]
        for x in range(5, width - 5):
            p = row[x * 3:x * 3 + 3]
            if light(p):
                if y > 50:
                    lit += 1
            elif sum(p) < 300 and (light(row[x * 3 - 3:x * 3]) or light(row[x * 3 + 3:x * 3 + 6]) or
                                   light(above[x * 3:x * 3 + 3])):
                ink += 1
    if ink < 200:
        return "no text in it (%d pixels of it)" % ink
    if menu and lit < 0.05 * width * height:
        return "no popup menu open in it"
    return None


def xwd_read(data):
    """(width, height, rows of RGB) from an xwd dump of a 24- or 32-bit visual."""
    h = struct.unpack(">25I", data[:100])
    header_size, width, height = h[0], h[4], h[5]
    byte_order, bpp, stride = h[7], h[11], h[12]
    masks, ncolors = h[14:17], h[19]
    if bpp not in (24, 32):
        raise ValueError("%d bits a pixel" % bpp)
    at = header_size + 12 * ncolors
    shifts = [(m & -m).bit_length() - 1 for m in masks]
    order = "<" if byte_order == 0 else ">"
    step = bpp // 8
    rows = []
    for y in range(height):
        line = data[at + y * stride:at + y * stride + width * step]
        out = bytearray(width * 3)
        for x in range(width):
            px = line[x * step:x * step + step]
            v = struct.unpack(order + "I", px + b"\0" * (4 - step) if order == "<" else b"\0" * (4 - step) + px)[0]
            for k in range(3):
                out[x * 3 + k] = (v & masks[k]) >> shifts[k]
        rows.append(bytes(out))
    return width, height, rows


def content_box(width, height, rows, background=b"\0\0\0"):
    """The smallest box (x0, y0, x1, y1) that holds every pixel not of the
    background, or None."""
    xs, ys = [], []
    for y, r in enumerate(rows):
        for x in range(width):
            if r[x * 3:x * 3 + 3] != background:
                xs.append(x)
                ys.append(y)
                break
        for x in range(width - 1, -1, -1):
            if r[x * 3:x * 3 + 3] != background:
                xs.append(x)
                break
    return (min(xs), min(ys), max(xs), max(ys)) if xs else None


def bmp_read(data):
    """(width, height, rows of RGB) of a 24-bit bottom-up BMP."""
    offset, = struct.unpack("<I", data[10:14])
    width, height, planes, bits = struct.unpack("<iiHH", data[18:30])
    if bits != 24 or height <= 0:
        raise ValueError("not a 24-bit bottom-up BMP")
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(height - 1, -1, -1):
        line = data[offset + y * stride:offset + y * stride + width * 3]
        out = bytearray(width * 3)
        out[0::3], out[1::3], out[2::3] = line[2::3], line[1::3], line[0::3]
        rows.append(bytes(out))
    return width, height, rows
