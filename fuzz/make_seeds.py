#!/usr/bin/env python3
"""Writes the seed corpora under fuzz/corpus/<target>/ (JPEG seeds excepted: those are real
encoder output, checked in as they are). Run from anywhere; existing seeds of the same name are
overwritten, others are left alone."""
import json
import pathlib
import struct
import zlib

CORPUS = pathlib.Path(__file__).resolve().parent / "corpus"


def put(target, name, data):
    directory = CORPUS / target
    directory.mkdir(parents=True, exist_ok=True)
    if isinstance(data, str):
        data = data.encode()
    (directory / name).write_bytes(data)


# --- index files -----------------------------------------------------------------------------

ID1 = "5F0E3B0A-6C1D-4E2A-9B7C-0D1E2F3A4B5C"
ID2 = "a1b2c3d4-e5f6-4789-8abc-def012345678"


def record(created="700000000.25", text='"hello"', extra=""):
    return ('{"id":"%s","kind":"text","createdAt":%s,"text":%s,"byteCount":5%s}'
            % (ID1, created, text, extra))


put("index_decode", "two-records.json",
    "[" + record() + ',{"id":"%s","kind":"image","createdAt":-0.5,"sourceApp":"Notes",'
    '"payloadFileName":"p.png","thumbnailFileName":"t.jpg","originalFileName":"Bild ä.png",'
    '"typeIdentifier":"public.png","byteCount":1234}]' % ID2)
put("index_decode", "empty.json", "[]")
put("index_decode", "nulls-and-unknown-keys.json",
    '[ {"byteCount":0,"kind":"link","text":"https://example.com","sourceApp":null,'
    '"future":{"a":[1,2]},"createdAt":1e3,"id":"%s"} ]' % ID2)
put("index_decode", "escape-run.json",
    "[" + record(text='"0123456789abcdefghij\\u001b-0123456789"') + "]")
put("index_decode", "created-u64-max.json", "[" + record(created="18446744073709551615") + "]")
put("index_decode", "created-long-fraction.json",
    "[" + record(created="81914489411111111111.0") + "]")
put("index_decode", "created-exponent.json", "[" + record(created="1.2345678901234568e20") + "]")
# Records exactly as the writer writes them, which an insertion copies without writing them anew.
put("index_decode", "written-form.json",
    "[" + ",".join([
        record(),
        record(created="-0.0", text='"tab\\tquote\\"\\u001F\\u007F? \u00e4"'),
        '{"id":"%s","kind":"image","createdAt":1e+21,"sourceApp":"Notes","payloadFileName":'
        '"p.png","thumbnailFileName":"t.jpg","typeIdentifier":"public.png","byteCount":-7}' % ID1,
    ]) + "]")
put("index_decode", "bad-kind.json", "[" + record().replace('"text"', '"sound"', 1) + "]")


class Provider:
    """Lays out bytes the way FuzzedDataProvider reads them: strings from the front, every
    integral from the back (last byte first)."""

    def __init__(self):
        self.front = bytearray()
        self.back = bytearray()  # in the order they are consumed

    def integral(self, value, size):
        self.back += value.to_bytes(size, "big")

    def boolean(self, value):
        self.integral(1 if value else 0, 1)

    def string(self, text):
        raw = text.encode() if isinstance(text, str) else text
        self.front += raw.replace(b"\\", b"\\\\") + b"\\ "

    def data(self):
        return bytes(self.front) + bytes(reversed(self.back))


KINDS = ["text", "link", "image", "video", "file"]


def round_trip_seed(items):
    p = Provider()
    p.integral(len(items), 1)
    for item in items:
        for byte in bytes.fromhex(item.get("id", ID1).replace("-", "")):
            p.integral(byte, 1)
        p.integral(KINDS.index(item.get("kind", "text")), 1)
        p.boolean(True)  # the time as raw bits
        p.integral(struct.unpack("<Q", struct.pack("<d", item["createdAt"]))[0], 8)
        for field in ["sourceApp", "text", "payloadFileName", "thumbnailFileName",
                      "originalFileName", "typeIdentifier"]:
            p.boolean(field in item)
            if field in item:
                p.string(item[field])
        p.integral(item.get("byteCount", 0) + (1 << 63), 8)
    return p.data()


put("index_round_trip", "two-items.bin", round_trip_seed([
    {"createdAt": 700000000.25, "text": "hello", "byteCount": 5},
    {"kind": "image", "createdAt": -0.0, "sourceApp": "Notes", "payloadFileName": "p.png",
     "typeIdentifier": "public.png", "byteCount": 1234}]))
put("index_round_trip", "escape-run.bin", round_trip_seed(
    [{"createdAt": 1.5, "text": "0123456789abcdefghij\x1b-0123456789", "byteCount": 32}]))
put("index_round_trip", "created-u64-max.bin",
    round_trip_seed([{"createdAt": float(18446744073709551615), "text": "x"}]))
put("index_round_trip", "created-long-fraction.bin",
    round_trip_seed([{"createdAt": 81914489411111111111.0, "text": "x"}]))
put("index_round_trip", "created-exponent.bin",
    round_trip_seed([{"createdAt": 1.2345678901234568e20, "text": "x"}]))
put("index_round_trip", "not-utf8.bin",
    round_trip_seed([{"createdAt": 2.0, "text": b"\xff\xfe"}]))

# --- images ----------------------------------------------------------------------------------


def png(width, height, color_type, depth, rows, extra_chunks=(), interlace=0):
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    header = struct.pack(">IIBBBBB", width, height, depth, color_type, 0, 0, interlace)
    raw = b"".join(b"\x00" + row for row in rows)
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
    for kind, body in extra_chunks:
        out += chunk(kind, body)
    return out + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


RGBA_2x2 = png(2, 2, 6, 8, [b"\xff\x00\x00\xff\x00\xff\x00\x80", b"\x00\x00\xff\x00\xff\xff\xff\xff"])
put("png_decode", "rgba-2x2.png", RGBA_2x2)
put("png_decode", "palette-trns-3x1.png",
    png(3, 1, 3, 8, [b"\x00\x01\x02"],
        [(b"PLTE", b"\xff\x00\x00\x00\xff\x00\x00\x00\xff"), (b"tRNS", b"\x00\x80")]))
put("png_decode", "gray16-2x1.png", png(2, 1, 0, 16, [b"\x12\x34\xfe\xdc"]))
put("png_decode", "rgb-key-1x1.png",
    png(1, 1, 2, 8, [b"\x10\x20\x30"], [(b"tRNS", b"\x00\x10\x00\x20\x00\x30")]))

# The streamed decoder takes both formats; its JPEG seeds are copied from jpeg_decode's.
put("picture_stream", "rgba-2x2.png", RGBA_2x2)
put("picture_stream", "palette-trns-3x1.png",
    png(3, 1, 3, 8, [b"\x00\x01\x02"],
        [(b"PLTE", b"\xff\x00\x00\x00\xff\x00\x00\x00\xff"), (b"tRNS", b"\x00\x80")]))
put("picture_stream", "gray16-2x1.png", png(2, 1, 0, 16, [b"\x12\x34\xfe\xdc"]))
put("picture_stream", "rgb16-1x2.png", png(1, 2, 2, 16, [b"\x01\x02\x03\x04\x05\x06", b"\xff\xfe\xfd\xfc\xfb\xfa"]))
put("picture_stream", "gray-3x2.png", png(3, 2, 0, 8, [b"\x00\x80\xff", b"\x10\x20\x30"]))
# Adam7 on 2 x 2: pass 1 holds the top-left pixel, pass 6 the top-right, pass 7 the bottom row.
put("picture_stream", "interlaced-rgb-2x2.png",
    png(2, 2, 2, 8, [b"\x01\x02\x03", b"\x04\x05\x06", b"\x07\x08\x09\x0a\x0b\x0c"],
        interlace=1))
for jpeg in sorted((CORPUS / "jpeg_decode").glob("*.jpg")):
    put("picture_stream", jpeg.name, jpeg.read_bytes())

# --- pasteboard file -------------------------------------------------------------------------


def pasteboard(count, items):
    header = {"changeCount": count,
              "items": [[{"type": t, "length": len(d)} for t, d in item] for item in items]}
    body = b"".join(d for item in items for _, d in item)
    return json.dumps(header, separators=(",", ":")).encode() + b"\n" + body


put("pasteboard_file", "text.pasteboard",
    pasteboard(3, [[("public.utf8-plain-text", "Bună ziua".encode())]]))
put("pasteboard_file", "image-and-concealed.pasteboard",
    pasteboard(7, [[("public.png", RGBA_2x2), ("org.nspasteboard.ConcealedType", b"")],
                   [("public.url", b"https://example.com")]]))
put("pasteboard_file", "empty.pasteboard", pasteboard(0, []))
put("pasteboard_file", "deep-header.pasteboard", b"[" * 150000 + b"\n")

# --- settings suite --------------------------------------------------------------------------

put("settings_file", "keyboard.json",
    '{"kb_keySpacing":{"number":5},"kb_bgColorHex":{"string":"#102030"},'
    '"kb_hapticEnabled":{"bool":true},"blob":{"data":"AAEC"},"future":{"date":1}}\n')
put("settings_file", "duplicate-key.json",
    '{"k":{"number":1},"k":{"string":"two"},"n":{"number":-1.5e-7}}')
put("settings_file", "zero-exponent.json", '{"kb_keySpacing":{"number":0e+308}}')
put("settings_file", "deep.json", b"[" * 150000)

# --- colours, links, channel frames ----------------------------------------------------------

for name, text in [("six.txt", "#102030"), ("eight-blank.txt", "  ffAA0080\n"),
                   ("signed.txt", "+12345"), ("bad-digit.txt", "#12345g"),
                   ("wide.txt", "#１２３４５６")]:
    put("color_from_hex", name, text)


def link_seed(text, start, span):
    # Two 16-bit integrals from the back (start first), the text is the rest.
    return text.encode() + struct.pack(">H", span) + struct.pack(">H", start)


put("link_detector", "web.bin", link_seed("see https://example.com/a?b=c ok", 0, 40))
put("link_detector", "mail.bin", link_seed("write to ana.pop@example.co.uk.", 3, 30))
put("link_detector", "idn.bin", link_seed("bücher.de and www.пример.рф/путь", 0, 9))
put("link_detector", "ill-formed.bin", link_seed("a\xffb example.org", 0, 16).replace(b"\xc3\xbf", b"\xff"))


def frame(header, attachment=b""):
    body = json.dumps(header).encode()
    return struct.pack(">I", len(body)) + body + struct.pack(">I", len(attachment)) + attachment


def channel_seed(stream, chunks):
    # Chunk sizes come from the back: first their count, then each size.
    tail = bytes([len(chunks)] + [c - 1 for c in chunks])
    return stream + bytes(reversed(tail))


put("channel_frame", "two-messages.bin", channel_seed(
    frame({"type": "hello", "id": 1}) + frame({"type": "png", "replyTo": 1}, RGBA_2x2), [3, 17]))
put("channel_frame", "cut-off.bin", channel_seed(frame({"type": "x"})[:-2], []))
put("channel_frame", "not-an-object.bin", channel_seed(frame([1, 2]), [1]))

# --- the device server's request gate --------------------------------------------------------
# The gate's choices are read from the end of the input, the body from what is left at the front.

put("request_gate", "touch.bin", b'{"phase":"began","x":1.5,"shown":true}' + bytes([1] * 16))
put("request_gate", "unknown-field.bin", b'{"phase":"ended","y":2}' + bytes([2, 1, 3, 0] * 4))
put("request_gate", "not-json.bin", b'{"phase":' + bytes([3] * 16))

# --- the device server, raw requests on a connection -----------------------------------------
# The fuzz target rewrites :8390 to the port its server was given; the token is the one its
# server was started with.

SERVE_TOKEN = "0B6C6F43-5A8E-4C52-9D6B-2E8B7C1F0A11"
SERVE_HOST = "127.0.0.1:8390"


def http(method, path, headers=(), body=b"", length=True):
    lines = ["%s %s HTTP/1.1" % (method, path), "Host: " + SERVE_HOST]
    lines += ["%s: %s" % header for header in headers]
    if length and (body or method == "POST"):
        lines.append("Content-Length: %d" % len(body))
    return ("\r\n".join(lines) + "\r\n\r\n").encode() + body


def page_get(path, method="GET"):
    """A read by the signed-in page: the run's secret in its header."""
    return http(method, path, [("X-Tandrel-Token", SERVE_TOKEN)])


def page_post(path, body, headers=(), length=True):
    own = [("Origin", "http://" + SERVE_HOST), ("X-Tandrel-Token", SERVE_TOKEN),
           ("Content-Type", "application/json")]
    return http("POST", path, own + list(headers), body, length)


put("serve_request", "page.http", page_get("/"))
put("serve_request", "signin.http", http("GET", "/signin?key=" + SERVE_TOKEN) + http("GET", "/"))
put("serve_request", "tossed-cookie.http",
    http("GET", "/api/store", [("Cookie", "tandrel-8390=junk; tandrel-8390=" + SERVE_TOKEN),
                               ("X-Tandrel-Token", SERVE_TOKEN)])
    + http("GET", "/api/store", [("Cookie", "tandrel-8390=" + SERVE_TOKEN)]))
put("serve_request", "events.http", http("GET", "/events?token=" + SERVE_TOKEN))
put("serve_request", "touch.http",
    page_post("/api/touch", b'{"phase":"began","x":20,"y":30}'))
put("serve_request", "settings.http",
    page_post("/api/settings", b'{"kb_showNumberRow":true,"kb_keySpacing":null}'))
put("serve_request", "image.http",
    page_post("/api/pasteboard/image", RGBA_2x2, [("Content-Type", "image/png")]))
put("serve_request", "store-and-widget.http",
    page_get("/api/store?limit=3") + page_get("/widget/systemSmall.png")
    + page_get("/api/keyboard/tree", "HEAD"))
put("serve_request", "foreign-host.http",
    b"GET / HTTP/1.1\r\nHost: attacker.example:8390\r\nOrigin: http://attacker.example\r\n\r\n")
put("serve_request", "huge-length.http",
    page_post("/api/field", b"", [("Content-Length", "99999999999999999999")], length=False))
put("serve_request", "chunked.http",
    page_post("/api/pasteboard/text", b'7\r\n{"text"\r\nb\r\n:"chunked"}\r\n0\r\n\r\n',
              [("Transfer-Encoding", "chunked")], length=False))
put("serve_request", "chunked-over-limit.http",
    page_post("/api/field", b"".join(b"4000\r\n" + b"a" * 0x4000 + b"\r\n" for _ in range(5))
              + b"0\r\n\r\n", [("Transfer-Encoding", "chunked")], length=False))
put("serve_request", "head-flood.http",
    http("GET", "/", [("X-Flood-%d" % i, "x" * 200) for i in range(100)]))
put("serve_request", "compressed.http",
    page_post("/api/field", b"\x1f\x8b\x08\x00\x00\x00\x00\x00", [("Content-Encoding", "gzip")]))
put("serve_request", "continue.http",
    page_post("/api/field", b'{"text":"go on"}', [("Expect", "100-continue")]))
put("serve_request", "refused-then-smuggled.http",
    http("POST", "/api/field", [],
         b"GET /api/store HTTP/1.1\r\nHost: " + SERVE_HOST.encode() + b"\r\n\r\n"))
put("serve_request", "half-sent.http", page_post("/api/keyboard", b'{"shown":true}')[:-6])
put("serve_request", "pipelined.http",
    page_post("/api/field", b'{"text":"a\\u00e9"}') + page_get("/api/pasteboard")
    + page_get("/api/settings") + page_get("/thumbnails/nope"))

# --- texts compared and decoded in pieces --------------------------------------------------------
# A mode byte (even: compare the two halves cut at the first text byte's place; odd: a JSON
# string's bytes after its quote), then two piece sizes.
put("text_pieces", "accent-across.bin", b"\x00\x00\x02" + b"\x04xe\xcc\x81x\xc3\xa9")
put("text_pieces", "hangul.bin",
    b"\x00\x02\x06" + b"\x0a\xe1\x84\x80\xe1\x85\xa1\xe1\x86\xa8\xea\xb0\x81")
put("text_pieces", "marks-reordered.bin", b"\x00\x01\x03" + b"\x06a\xcc\xa3\xcc\x81a\xcc\x81\xcc\xa3")
put("text_pieces", "bad-utf8.bin", b"\x00\x00\x01" + b"\x03a\xc3za\xef\xbf\xbdz")
put("text_pieces", "string-escapes.bin", b"\x01\x02\x00" + rb'a\"\\\/\b\n\u00e9\ud83d\ude00z"')
put("text_pieces", "string-lone-surrogate.bin", b"\x01\x00\x00" + rb'\ude00"')
put("text_pieces", "string-raw-utf8.bin", b"\x01\x00\x00" + "ș😀\"".encode())
