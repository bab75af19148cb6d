# containers.py: ZIP and TAR archives written by Python's own modules, for
# the helper scripts that make test inputs (the engine's hostile fixtures,
# its fuzz seeds and the scanner's end-to-end cases).
import io
import struct
import tarfile
import zipfile


def zip_of(items, method=zipfile.ZIP_DEFLATED, zip64=False):
    """A ZIP of (name, data) entries; zip64 forces the ZIP64 records."""
    b = io.BytesIO()
    with zipfile.ZipFile(b, 'w', method) as z:
        for name, data in items:
            if zip64:
                with z.open(name, 'w', force_zip64=True) as f:
                    f.write(data)
            else:
                z.writestr(name, data)
    return b.getvalue()


def tar_of(items, fmt=tarfile.USTAR_FORMAT):
    """A TAR of (name, data) entries in the given header format."""
    b = io.BytesIO()
    with tarfile.open(fileobj=b, mode='w', format=fmt) as t:
        for name, data in items:
            info = tarfile.TarInfo(name)
            info.size = len(data)
            t.addfile(info, io.BytesIO(data))
    return b.getvalue()


def spill_zip(data):
    """Entries of 1.5 MB and 50 MB of zeros, each ending in data: too large
    to be unpacked in memory, they spill to temporary files."""
    return zip_of([('a.bin', b'\0' * (1536 << 10) + data), ('b.bin', b'\0' * (50 << 20) + data)])


def overlapping_zip(name, data, copies):
    """A ZIP of one member whose directory lists it copies times."""
    one = zip_of([(name, data)])
    d, e = one.index(b'PK\x01\x02'), one.rindex(b'PK\x05\x06')
    end = bytearray(one[e:e + 22])
    struct.pack_into('<HHII', end, 8, copies, copies, copies * (e - d), d)
    return one[:d] + one[d:e] * copies + bytes(end)


def bomb_zip(levels=10, copies=16):
    """Overlapping ZIPs nested levels deep around a clean leaf: copies to the
    power of levels entries to walk."""
    level = b'clean leaf'
    for i in range(levels):
        level = overlapping_zip('b%d' % i, level, copies)
    return level
