"""What the program image decoders beside this module share: the image
reader, the "key value" printer, the info section's head and the command
line (an image file, or --channels for the channel maps)."""
import struct
import sys


class Image:
    def __init__(self, data):
        self.data = data

    def u8(self, at):
        return self.data[at]

    def u16(self, at):
        return struct.unpack_from("<H", self.data, at)[0]

    def f32(self, at):
        return struct.unpack_from("<f", self.data, at)[0]

    def raw(self, at, n):
        return self.data[at:at + n]


def text_field(raw):
    return raw.split(b"\0", 1)[0].decode("latin-1")


def out(key, value):
    if isinstance(value, float):
        print(key, repr(value))
    elif isinstance(value, (bytes, bytearray)):
        print(key, value.hex())
    else:
        print(key, value)


def info_head(img, info):
    """The info section's first 48 bytes: program id, project, device and
    software names."""
    out("info.id", struct.unpack_from("<Q", img.data, info)[0])
    out("info.project", text_field(img.raw(info + 8, 16)))
    out("info.device", text_field(img.raw(info + 24, 16)))
    out("info.software", text_field(img.raw(info + 40, 8)))


def main(decode, print_channels):
    if len(sys.argv) == 2 and sys.argv[1] == "--channels":
        print_channels()
        return
    with open(sys.argv[1], "rb") as f:
        decode(f.read())
