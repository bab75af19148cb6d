# make_engine_seeds.py DIR: small containers of every format the engine
# reads, as the real tools write them, for the engine fuzz target to start
# from.
import binascii, email.mime.application, email.mime.multipart, email.mime.text, gzip, os, sys, tarfile, zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
from containers import tar_of, zip_of  # noqa: E402

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
pattern = b'FUZZ-TEST-PATTERN'


def put(name, data):
    with open(os.path.join(out, name), 'wb') as f:
        f.write(data)


put('deflated.zip', zip_of([('a.txt', b'text ' * 20), ('dir/', b''), ('p.bin', pattern)]))
put('stored.zip', zip_of([('s.txt', pattern)], zipfile.ZIP_STORED))
put('zip64.zip', zip_of([('z.bin', b'zz' + pattern)], zip64=True))
put('stub.zip', b'#!/bin/sh\nexit 0\n' + zip_of([('in.txt', pattern)]))
put('nested.zip', zip_of([('in.zip', zip_of([('deep.txt', pattern)]))]))
put('two.gz', gzip.compress(b'one ' * 10, mtime=0) + gzip.compress(pattern, mtime=0))
put('ustar.tar', tar_of([('f.txt', pattern), ('g.txt', b'plain')]))
put('pax.tar', tar_of([('p' * 120 + '.txt', pattern)], tarfile.PAX_FORMAT))
put('gnu.tar.gz', gzip.compress(tar_of([('n' * 120, pattern)], tarfile.GNU_FORMAT), mtime=0))
m = email.mime.multipart.MIMEMultipart()
m['From'] = 'a@example.org'
m['To'] = 'b@example.org'
m['Subject'] = 'seed'
m.attach(email.mime.text.MIMEText('hello =\n', 'plain'))
m.attach(email.mime.application.MIMEApplication(pattern, Name='a.bin'))
put('mail.eml', m.as_bytes())
put('mbox', b'From a@example.org Mon Jan  1 00:00:00 2024\n' + m.as_bytes() + b'\n')
put('uu.eml', b'From: a@example.org\nSubject: uu\n\nbegin 644 x.bin\n' + binascii.b2a_uu(pattern) +
    b'`\nend\n')
