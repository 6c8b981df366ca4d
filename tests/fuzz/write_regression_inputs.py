#!/usr/bin/env python3
"""Writes the starting inputs of tests/fuzz/regressions/<target>/: small hostile
inputs of the kinds the unit tests build (deep nesting, reference cycles,
absurd numbers, truncation), in each target's input format. Run once; keep the
files. Inputs found by fuzzing later go in beside them."""
import os
import struct
import zlib

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "regressions")


def write(target, name, data):
    folder = os.path.join(root, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("latin-1"))


def raw_pdf(objects, trailer=""):
    """Objects by number, a classic xref table, /Root 1 0 R."""
    out = b"%PDF-1.7\n"
    offsets = {}
    for number in sorted(objects):
        offsets[number] = len(out)
        out += b"%d 0 obj\n%s\nendobj\n" % (number, objects[number].encode("latin-1"))
    xref = len(out)
    out += b"xref\n"
    numbers = sorted(objects)
    out += b"0 1\n0000000000 65535 f \n"
    for number in numbers:
        out += b"%d 1\n%010d 00000 n \n" % (number, offsets[number])
    size = "" if "/Size" in trailer else "/Size %d " % (max(numbers) + 1)
    out += ("trailer\n<< %s/Root 1 0 R %s>>\nstartxref\n%d\n%%%%EOF\n" % (size, trailer, xref)).encode()
    return out


def one_page(catalog="", pages="", page=""):
    return {1: "<< /Type /Catalog /Pages 2 0 R %s>>" % catalog,
            2: "<< /Type /Pages /Kids [3 0 R] /Count 1 %s>>" % pages,
            3: "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] %s>>" % page}


def der(tag, body):
    n = len(body)
    if n < 0x80:
        length = bytes([n])
    else:
        b = n.to_bytes((n.bit_length() + 7) // 8, "big")
        length = bytes([0x80 | len(b)]) + b
    return bytes([tag]) + length + body


def nested_sequences(depth):
    body = b"\x05\x00"
    for _ in range(depth):
        body = der(0x30, body)
    return body


hostile_pdfs = {
    "deep-array.pdf": raw_pdf(one_page(page="/Deep " + "[" * 3000 + "]" * 3000)),
    "page-parent-cycle.pdf": raw_pdf(one_page(page="/Parent 3 0 R")),
    "kids-cycle.pdf": raw_pdf({1: "<< /Type /Catalog /Pages 2 0 R >>",
                               2: "<< /Type /Pages /Kids [2 0 R] /Count 1 >>"}),
    "field-cycle.pdf": raw_pdf({**one_page(catalog="/AcroForm << /Fields [4 0 R] >>"),
                                4: "<< /FT /Sig /T (A) /Kids [4 0 R] >>"}),
    "object-number-2147483646.pdf": raw_pdf({**one_page(catalog="/Extra 2147483646 0 R"),
                                             2147483646: "(far)"}),
    "size-99999999999.pdf": raw_pdf(one_page(), "/Size 99999999999"),
    "prev-loop.pdf": raw_pdf(one_page(), "/Prev 9"),
    "truncated.pdf": raw_pdf(one_page())[:150],
    "stream-length-huge.pdf": raw_pdf({**one_page(catalog="/Metadata 4 0 R"),
                                       4: "<< /Length 99999999999 >>\nstream\nabc\nendstream"}),
}
for name, data in hostile_pdfs.items():
    write("pdf_prepare", name, data)
    write("pdf_prepare_visible", name, data)
# embed: a two-byte CMS length, the CMS (none here: the placeholder checks
# come first), then the file.
write("embed", "no-placeholder.pdf", b"\x00\x00" + hostile_pdfs["page-parent-cycle.pdf"])
write("embed", "truncated.pdf", b"\x00\x00" + hostile_pdfs["truncated.pdf"])
write("embed", "byte-range-absurd.pdf", b"\x00\x00" + raw_pdf({
    **one_page(catalog="/AcroForm << /Fields [4 0 R] >>"),
    4: "<< /FT /Sig /T (S) /V 5 0 R >>",
    5: "<< /Type /Sig /ByteRange [0 99999999999 -5 7] /Contents <%s> >>" % ("0" * 64)}))

write("credentials", "unterminated-pem.pem", "-----BEGIN CERTIFICATE-----\nMIIB\n")
write("credentials", "key-garbage-base64.pem",
      "-----BEGIN PRIVATE KEY-----\n!!!!\n-----END PRIVATE KEY-----\n")
write("credentials", "deep-der", nested_sequences(2000))
write("credentials", "truncated-pfx", der(0x30, der(0x02, b"\x03") + der(0x30, b""))[:-1])

write("options", "deep-arrays.json", "{\"placements\": " + "[" * 5000 + "]" * 5000 + "}")
write("options", "invalid-utf8.json", b"{\"reason\": \"\xc3\x28\"}")
write("options", "pages-beyond-32-bits.json",
      "{\"page\": 4294967298, \"placements\": [[18446744073709551615, [1, 2, 3, 4]]]}")
write("options", "numbers-out-of-range.json",
      "{\"contents_size\": 1000000000000, \"certify\": -9223372036854775808, \"rect\": [1e999]}")

write("appearance_options", "extreme-geometry.json",
      "{\"width\": 0, \"height\": -5, \"font_size\": 1e308, \"image_rect\": [1e308, -1e308, 0, 0],"
      " \"top_reserve\": -3, \"mark_scale\": 1e300}")
write("appearance_options", "many-lines.json",
      "{\"body\": \"" + "*b*\\n" * 2000 + "\", \"text\": \"" + "x " * 5000 + "\"}")
write("appearance_options", "gradient-and-colours.json",
      "{\"mark_gradient\": [" + ",".join(["\"#fff\""] * 1000) + "], \"bg_color\": [1e400, \"x\", null],"
      " \"cn\": \"" + "W" * 3000 + "\", \"image\": \"cn\"}")

digest = bytes(range(32))
write("timestamp_response", "deep-der", digest + nested_sequences(2000))
write("timestamp_response", "indefinite-length", digest + b"\x30\x80\x30\x80\x00\x00")
write("timestamp_response", "granted-no-token", digest + der(0x30, der(0x30, der(0x02, b"\x00"))))

write("ocsp_certificates", "deep-der", nested_sequences(2000))
write("ocsp_certificates", "length-beyond-input", b"\x30\x84\x7f\xff\xff\xff\x0a\x01\x00")
write("ocsp_certificates", "successful-no-body", der(0x30, der(0x0a, b"\x00")))

write("crl", "deep-der", b"\x03\x01\x02\x03" + nested_sequences(2000))
write("crl", "length-beyond-input", b"\x01\x05" + b"\x30\x84\x7f\xff\xff\xff")
write("crl", "empty-revoked-list", b"\x01\x05" + der(0x30, der(0x30, der(0x02, b"\x01") + der(0x30, b""))))

write("cms_certificates", "deep-der", nested_sequences(2000))
write("cms_certificates", "signed-data-empty",
      der(0x30, der(0x06, bytes.fromhex("2a864886f70d010702")) + der(0xa0, der(0x30, b""))))
write("cms_certificates", "indefinite-length", b"\x30\x80\x06\x09" + bytes.fromhex("2a864886f70d010702") + b"\xa0\x80")


def sfnt(tag, tables):
    """A font file header and table directory; `tables` are (tag, offset, length)."""
    out = tag + struct.pack(">HHHH", len(tables), 16, 0, 0)
    for name, offset, length in tables:
        out += name + struct.pack(">III", 0, offset, length)
    return out


write("font_data", "truncated-directory", sfnt(b"\x00\x01\x00\x00", [(b"head", 0, 54)])[:20])
write("font_data", "tables-beyond-file", sfnt(b"\x00\x01\x00\x00", [
    (b"cmap", 0xFFFFFFF0, 0x100), (b"glyf", 0x7FFFFFFF, 0x7FFFFFFF), (b"head", 60, 0xFFFFFFFF),
    (b"hhea", 0, 0), (b"hmtx", 12, 4), (b"loca", 12, 4), (b"maxp", 12, 6)]) + bytes(64))
write("font_data", "cff-garbage", sfnt(b"OTTO", [(b"CFF ", 28, 40)]) + b"\x01\x00\x04\x04" + bytes(range(36)))
write("font_data", "collection-no-faces", b"ttcf\x00\x01\x00\x00\x00\x00\x00\x00")
write("font_data", "collection-far-face", b"ttcf\x00\x01\x00\x00\x00\x00\x00\x01\x7f\xff\xff\xff")


def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


png_signature = b"\x89PNG\r\n\x1a\n"
write("image_data", "png-signature-only", png_signature)
write("image_data", "png-huge-dimensions", png_signature +
      png_chunk(b"IHDR", struct.pack(">IIBBBBB", 0x7FFFFFFF, 0x7FFFFFFF, 8, 6, 0, 0, 0)) + png_chunk(b"IEND", b""))
write("image_data", "png-short-data", png_signature +
      png_chunk(b"IHDR", struct.pack(">IIBBBBB", 16, 16, 8, 6, 0, 0, 0)) +
      png_chunk(b"IDAT", zlib.compress(bytes(40))) + png_chunk(b"IEND", b""))
write("image_data", "png-palette-without-colours", png_signature +
      png_chunk(b"IHDR", struct.pack(">IIBBBBB", 4, 4, 8, 3, 0, 0, 0)) +
      png_chunk(b"IDAT", zlib.compress(bytes([0, 9, 9, 9, 9] * 4))) + png_chunk(b"IEND", b""))
write("image_data", "jpeg-start-only", b"\xff\xd8")
write("image_data", "jpeg-huge-dimensions", b"\xff\xd8\xff\xc0\x00\x11\x08\xff\xff\xff\xff\x03"
      b"\x01\x11\x00\x02\x11\x00\x03\x11\x00\xff\xd9")
write("image_data", "neither", b"GIF89a\x01\x00\x01\x00")
print("wrote", root)
