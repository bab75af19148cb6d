# containers.py: ZIP and TAR archives written by Python's own modules, for
# the helper scripts that make test inputs (the engine's hostile fixtures
# and its fuzz seeds).
import io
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
