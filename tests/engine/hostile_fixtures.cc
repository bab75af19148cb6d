/*
 * Makes the hostile containers by writing a Python script into the test's directory and running
 * it, and keeps the table of what a walk of each should describe. A caller passes file names to
 * makeHostileFixtures and walks the files only once it has returned true. The script gets the
 * directory, the pattern in hex and the names as its arguments. The names tie the two halves
 * together: a row in the table needs the script to write a file of that name, and a change to a
 * fixture's contents may need its row changed too.
 */
#include "hostile_fixtures.h"

#include <stdlib.h>

#include <fstream>

#include "hex_text.h"

// The declaration in the header gives this constant external linkage; without it a const at
// namespace scope would be private to this file. The script also splits the pattern in half for
// softbreak.eml: 26 characters give 13 and 13, so neither line holds it whole.
const std::string hostileVirus = "PATTERN-OF-A-HOSTILE-VIRUS";

namespace {

// central gives the place of a numbered directory record, and the patches count from there: 16 is
// the CRC, 24 the unpacked size, 42 the local header's offset. So small.zip states 100 for 3026
// bytes, and large.zip 90000. After the type flag of type.tar is changed its checksum is made
// again, so that the flag is the only oddity; resync.tar keeps the old checksum, which is what
// spoils its first header. sparse.bin is written whatever is asked for, as the source for both
// sparse tars.
const char* const script = R"PY(
import email.mime.application, email.mime.multipart, email.mime.text, gzip, io, os, struct
import subprocess, sys, tarfile, zipfile, zlib
from containers import bomb_zip, spill_zip, tar_of, zip_of
out, virus, wanted = sys.argv[1], bytes.fromhex(sys.argv[2]), set(sys.argv[3].split(','))
sys.setrecursionlimit(20000)  # the deep message is written recursively

# Only the files a test asks for are written; the costly ones are only made
# when asked for.
def put(name, data):
    if name in wanted:
        with open(os.path.join(out, name), 'wb') as f:
            f.write(data)

def central(data, index):
    at = -1
    for _ in range(index + 1):
        at = data.index(b'PK\x01\x02', at + 1)
    return at

def tar_checksum(block):
    block[148:156] = b' ' * 8
    block[148:156] = b'%06o\x00 ' % sum(block)

# 1: nine ZIPs deep, a nine-level TAR.GZ, seventy stored ZIPs deep.
level = zip_of([('v.txt', b'x' + virus)])
for i in range(8):
    level = zip_of([('l%d.zip' % i, level)])
put('nest9.zip', level)
level = tar_of([('v.txt', virus)])
for i in range(8):
    level = tar_of([('l%d.tar.gz' % i, gzip.compress(level, mtime=0))])
put('nest9.tar.gz', gzip.compress(level, mtime=0))
level = zip_of([('v.txt', virus)], zipfile.ZIP_STORED)
for i in range(69):
    level = zip_of([('s.zip', level)], zipfile.ZIP_STORED)
put('nest70.zip', level)

# 2: a wrong CRC; sizes stated smaller and larger than the data.
z = bytearray(zip_of([('crc.txt', virus + b'y' * 3000)]))
z[central(z, 0) + 16] ^= 1
put('crc.zip', z)
z = bytearray(zip_of([('small.txt', virus + b'y' * 3000)]))
struct.pack_into('<I', z, central(z, 0) + 24, 100)
put('small.zip', z)
z = bytearray(zip_of([('large.txt', b'y' * 3000 + virus)]))
struct.pack_into('<I', z, central(z, 0) + 24, 90000)
put('large.zip', z)

# 3: GZIP of several members, the find in the second.
put('multi.gz', gzip.compress(b'first member ' * 100, mtime=0) + gzip.compress(b'second ' + virus, mtime=0))

# 4: entries of 1.5 MB and 50 MB that spill to temporary files.
if 'spill.zip' in wanted:
    put('spill.zip', spill_zip(virus))

# 5: recognised but not to be opened.
put('noend.zip', b'PK\x03\x04' + b'\0' * 100 + virus + b'\0' * 100)

# 6: more than 65,535 entries: ZIP64 end record and locator.
if 'many.zip' in wanted:
    b = io.BytesIO()
    with zipfile.ZipFile(b, 'w', zipfile.ZIP_STORED) as z:
        for i in range(70000):
            z.writestr('e%d' % i, b'')
        z.writestr('last.txt', virus)
    put('many.zip', b.getvalue())

# 6: ZIP64 extra fields in the directory: sizes and offset, one beyond 32 bits.
data, name = b'.' + virus, b'z64.bin'
crc = zlib.crc32(data)
local = struct.pack('<4sHHHHHIIIHH', b'PK\x03\x04', 45, 0, 0, 0, 0, crc, len(data), len(data), len(name), 0)
def zip64_record(name, size, offset):
    extra = struct.pack('<HHQQQ', 1, 24, size, size, offset)
    return struct.pack('<4sHHHHHHIIIHHHHHII', b'PK\x01\x02', 45, 45, 0, 0, 0, 0, crc, 0xFFFFFFFF, 0xFFFFFFFF,
                       len(name), len(extra), 0, 0, 0, 0, 0xFFFFFFFF) + name + extra
records = zip64_record(b'huge.bin', 5 << 30, 0) + zip64_record(name, len(data), 0)
body = local + name + data
put('zip64extra.zip', body + records + struct.pack('<4sHHHHIIH', b'PK\x05\x06', 0, 0, 2, 2, len(records), len(body), 0))

# 7: behind a stub, offsets as written and as "zip -A" adjusts them.
stub = b'#!/bin/sh\necho self-extracting\nexit 0\n' * 40
inner = zip_of([('in.txt', virus)])
put('sfx.zip', stub + inner)
z = bytearray(stub + inner)
d = central(z, 0)
struct.pack_into('<I', z, d + 42, struct.unpack_from('<I', z, d + 42)[0] + len(stub))
e = z.rindex(b'PK\x05\x06')
struct.pack_into('<I', z, e + 16, struct.unpack_from('<I', z, e + 16)[0] + len(stub))
put('sfx-adjusted.zip', z)
put('stub-virus.zip', virus + stub + zip_of([('clean.txt', b'clean')]))

# 8: an unknown type flag, a pax size record, long pax names, GNU sparse.
t = bytearray(tar_of([('odd.bin', virus)]))
t[156:157] = b'Z'
tar_checksum(memoryview(t)[0:512])
put('type.tar', t)
b = io.BytesIO()
with tarfile.open(fileobj=b, mode='w', format=tarfile.PAX_FORMAT) as tf:
    info = tarfile.TarInfo('paxsize.bin')
    info.size = 3000 + len(virus)
    # A size record makes tarfile write 0 in the header's own field.
    info.pax_headers = {'size': str(info.size)}
    tf.addfile(info, io.BytesIO(b'z' * 3000 + virus))
put('paxsize.tar', b.getvalue())
put('paxname.tar', tar_of([('d' * 150 + '/long.bin', virus)], tarfile.PAX_FORMAT))
with open(os.path.join(out, 'sparse.bin'), 'wb') as f:
    f.truncate(3 << 20)
    f.seek(2 << 20)
    f.write(virus)
for fmt in ('gnu', 'pax'):
    if 'sparse-%s.tar' % fmt in wanted:
        subprocess.run(['tar', '--format=' + fmt, '-S', '-cf', os.path.join(out, 'sparse-%s.tar' % fmt),
                       '-C', out, 'sparse.bin'], check=True)

# 9: a damaged entry before a good one.
z = bytearray(zip_of([('one.txt', b'first'), ('two.txt', virus)]))
z[2] = ord('X')
put('local.zip', z)
b = io.BytesIO()
with zipfile.ZipFile(b, 'w') as z:
    z.writestr(zipfile.ZipInfo('bz.txt'), b'b' * 100, compress_type=zipfile.ZIP_BZIP2)
    z.writestr('after.txt', virus)
put('method.zip', b.getvalue())
t = bytearray(tar_of([('bad.txt', b'clean'), ('good.txt', virus)]))
t[10] ^= 1
put('resync.tar', t)

# 10-12: deep MIME, a long first header line, soft breaks with blanks.
def message(depth):
    part = email.mime.application.MIMEApplication(b'\0' + virus, Name='deep.bin')
    for _ in range(depth):
        outer = email.mime.multipart.MIMEMultipart()
        outer.attach(part)
        part = outer
    part['From'] = 'a@example.org'
    part['To'] = 'b@example.org'
    part['Subject'] = 'deep'
    return part.as_bytes()
put('mime20.eml', message(20))
if 'mime300.eml' in wanted:
    put('mime300.eml', message(300))
att = email.mime.multipart.MIMEMultipart()
att.attach(email.mime.application.MIMEApplication(b'\0' + virus, Name='att.bin'))
put('longline.eml', b'X-Long: ' + b'q' * 600 + b'\nFrom: a@example.org\nSubject: long\n' + att.as_bytes())
half = len(virus) // 2
put('softbreak.eml', b'From: a@example.org\nTo: b@example.org\nMIME-Version: 1.0\n'
    b'Content-Type: text/plain\nContent-Transfer-Encoding: quoted-printable\n\n' +
    virus[:half] + b'=  \t\r\n' + virus[half:] + b'\n')

# 14a: ten levels of ZIPs, each sixteen directory entries of one member.
put('bomb.zip', bomb_zip(levels=10, copies=16))
)PY";

// "l7.zip=1000;l7.zip/l6.zip=1000;...", then the file at the bottom.
std::string zipChain(int count, const std::string& bottom) {
  std::string out;
  std::string prefix;
  // The script wraps l0.zip first and the highest number last, so the walk meets the highest
  // first. A count of 2 with v.txt=0; at the bottom gives
  // l1.zip=1000;l1.zip/l0.zip=1000;l1.zip/l0.zip/v.txt=0; and a count of 0 gives just the bottom.
  for (int i = count - 1; i >= 0; --i) {
    prefix += "l" + std::to_string(i) + ".zip";
    out += prefix + "=1000;";
    prefix += "/";
  }
  return out + prefix + bottom;
}

}  // namespace

bool makeHostileFixtures(const std::string& directory, const std::vector<std::string>& names) {
  std::string program = directory + "/make-hostile.py";
  {
    // The block closes the stream, and so writes out its buffer, before Python opens the file.
    std::ofstream out(program);
    out << script;
    if (!out) return false;
  }
  std::string list;
  // Joined with commas, which the script splits on, so no name may hold a comma or a blank. An
  // empty list leaves the script without its third argument; it then fails and the answer is
  // false.
  for (const std::string& name : names) list += (list.empty() ? "" : ",") + name;
  // PYTHONPATH lets the script import containers, which supplies zip_of, tar_of, spill_zip and
  // bomb_zip. VEXOR_TEST_SUPPORT_DIR must be a string literal, since it is joined to its
  // neighbours at compile time.
  std::string command = "PYTHONPATH=" VEXOR_TEST_SUPPORT_DIR " python3 " + program + " " + directory + " " + hexOf(hostileVirus) + " " + list;
  // An exception in the script, a failed tar run or a shell that cannot be started all come out as
  // non-zero.
  return system(command.c_str()) == 0;
}

const std::vector<HostileCase>& hostileCases() {
  // Built on the first call and kept, so the reference stays valid for later callers. Results are
  // hex and combine bits: 81 is 80, not unpacked, with 1, found; 2001 is a find in data whose
  // stated CRC or size was wrong. An empty path before the equals sign is the file itself, matched
  // without being opened, and ffffffff marks a damaged entry.
  static const std::vector<HostileCase> cases = {
      // Nesting below the engine's bound is walked to the bottom.
      {"nest9.zip", zipChain(8, "v.txt=1:Hostile.Virus;")},
      // A stated CRC or size that is wrong: what came out is scanned.
      {"crc.zip", "crc.txt=2001:Hostile.Virus;"},
      {"small.zip", "small.txt=2001:Hostile.Virus;"},
      {"large.zip", "large.txt=2001:Hostile.Virus;"},
      {"multi.gz", "data=1:Hostile.Virus;"},
      // Not opened: the reason, and the bytes matched as they lie.
      {"noend.zip", "=81:Hostile.Virus;"},
      {"zip64extra.zip", "huge.bin=80000;z64.bin=1:Hostile.Virus;"},
      {"sfx.zip", "[stub]=0;in.txt=1:Hostile.Virus;"},
      {"sfx-adjusted.zip", "[stub]=0;in.txt=1:Hostile.Virus;"},
      {"stub-virus.zip", "[stub]=1:Hostile.Virus;clean.txt=0;"},
      {"type.tar", "odd.bin=1:Hostile.Virus;"},
      {"paxsize.tar", "paxsize.bin=1:Hostile.Virus;"},
      {"paxname.tar", std::string(150, 'd') + "/long.bin=1:Hostile.Virus;"},
      {"sparse-gnu.tar", "sparse.bin=1:Hostile.Virus;"},
      // GNU tar's pax sparse map is not expanded: the data as stored, and
      // the entry says it was not unpacked.
      {"sparse-pax.tar", "sparse.bin=81:Hostile.Virus;"},
      // A damaged entry, then the walk goes on.
      {"local.zip", "one.txt=ffffffff;two.txt=1:Hostile.Virus;"},
      {"method.zip", "bz.txt=80;after.txt=1:Hostile.Virus;"},
      {"resync.tar", "bad.txt=ffffffff;good.txt=1:Hostile.Virus;"},
      {"longline.eml", "att.bin=1:Hostile.Virus;"},
      {"softbreak.eml", "[text/plain]=1:Hostile.Virus;"},
      {"mime20.eml", "deep.bin=1:Hostile.Virus;"},
  };
  return cases;
}
