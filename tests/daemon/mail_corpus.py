#!/usr/bin/env python3
"""Writes the mail tests' messages into a directory, made with Python's
email package (never with our own composer). The standard anti-virus test
file is put together from hex here, so the sources hold no copy of it.

Usage: mail_corpus.py DIR
Every message ends its lines in CR LF unless its name says "lf".
"""

import base64
import os
import sys
from email import policy
from email.message import EmailMessage, Message
from email.mime.application import MIMEApplication
from email.mime.base import MIMEBase
from email.mime.message import MIMEMessage
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText

TEST_FILE = bytes.fromhex(
    "58354f2150254041505b345c505a58353428505e2937434329377d2445494341522d5354414e44"
    "4152442d414e544956495255532d544553542d46494c452124482b482a")

CRLF = policy.SMTP
LF = policy.default.clone(linesep="\n")


def headed(msg, subject, extra=()):
    msg["From"] = "Sender <sender@example.org>"
    msg["To"] = "rcpt@example.org"
    msg["Subject"] = subject
    msg["Date"] = "Mon, 01 Nov 2004 10:00:00 +0000"
    msg["Message-ID"] = "<%s@example.org>" % subject.replace(" ", ".")
    for name, value in extra:
        msg[name] = value
    return msg


def attachment(data, filename, subtype="octet-stream"):
    part = MIMEApplication(data, subtype)
    part.add_header("Content-Disposition", "attachment", filename=filename)
    return part


def uuencoded(data, name):
    import binascii
    lines = ["begin 644 %s" % name]
    for i in range(0, len(data), 45):
        lines.append(binascii.b2a_uu(data[i:i + 45]).decode().rstrip("\n"))
    lines += ["`", "end", ""]
    return "\n".join(lines)


def multipart_with_test_file(subject, boundary="==vx-outer=="):
    msg = MIMEMultipart("mixed", boundary=boundary)
    headed(msg, subject, [("Lines", "42"), ("Content-Length", "1234")])
    msg.preamble = "This is a multi-part message in MIME format."
    msg.attach(MIMEText("Hello,\nthe files you asked for.\n", "plain"))
    msg.attach(attachment(TEST_FILE, "eicar.com"))
    msg.attach(attachment(b"nothing to see here\n" * 20, "notes.txt"))
    return msg


def single_with_test_file(subject):
    msg = EmailMessage(policy=CRLF)
    headed(msg, subject)
    msg.set_content(TEST_FILE, maintype="application", subtype="octet-stream", filename="single.com")
    return msg


def corpus():
    out = {}
    out["multipart.eml"] = (multipart_with_test_file("multipart"), CRLF)
    out["multipart_lf.eml"] = (multipart_with_test_file("multipart lf"), LF)

    clean = MIMEMultipart("mixed", boundary="==vx-clean==")
    headed(clean, "clean")
    clean.attach(MIMEText("Nothing here.\n", "plain"))
    clean.attach(attachment(b"\x00\x01\x02 plain bytes" * 40, "data.bin"))
    out["clean.eml"] = (clean, CRLF)

    inner = MIMEMultipart("mixed", boundary="==vx-inner==")
    headed(inner, "inner")
    inner.attach(MIMEText("inner text\n", "plain"))
    inner.attach(attachment(TEST_FILE, "inner.com"))
    alternative = MIMEMultipart("alternative", boundary="==vx-alt==")
    alternative.attach(MIMEText("plain version\n", "plain"))
    alternative.attach(MIMEText("<html><body>html version</body></html>\n", "html"))
    nested = MIMEMultipart("mixed", boundary="==vx-nested==")
    headed(nested, "nested")
    nested.attach(alternative)
    nested.attach(MIMEMessage(inner))
    nested.attach(attachment(b"%PDF-1.4 clean\n", "doc.pdf", "pdf"))
    out["nested.eml"] = (nested, CRLF)

    for encoding, name in (("x-uuencode", "x_uuencode.eml"), ("x-uue", "x_uue.eml")):
        msg = MIMEMultipart("mixed", boundary="==vx-uu==")
        headed(msg, name)
        msg.attach(MIMEText("see attachment\n", "plain"))
        part = MIMEBase("application", "octet-stream", name="uu.com")
        part.set_payload(uuencoded(TEST_FILE, "uu.com"))
        part["Content-Transfer-Encoding"] = encoding
        msg.attach(part)
        out[name] = (msg, CRLF)

    qp = MIMEMultipart("mixed", boundary="==vx-qp==")
    headed(qp, "qp")
    qp_part = MIMEText(TEST_FILE.decode("ascii") + "\n", "plain")
    del qp_part["Content-Transfer-Encoding"]
    qp_part.replace_header("Content-Type", 'text/plain; charset="us-ascii"')
    import quopri
    qp_part.set_payload(quopri.encodestring(TEST_FILE + b"\n").decode("ascii"))
    qp_part["Content-Transfer-Encoding"] = "quoted-printable"
    qp.attach(qp_part)
    out["qp.eml"] = (qp, CRLF)

    html = MIMEMultipart("mixed", boundary="==vx-html==")
    headed(html, "html")
    html.attach(MIMEText(TEST_FILE.decode("ascii") + " <html><body>hi</body></html>\n", "html"))
    out["html.eml"] = (html, CRLF)

    plain = Message()
    headed(plain, "no content type")
    plain.set_payload(TEST_FILE.decode("ascii") + "\n")
    out["no_content_type.eml"] = (plain, CRLF)
    out["no_content_type_lf.eml"] = (plain, LF)

    out["single.eml"] = (single_with_test_file("single"), CRLF)

    digested = MIMEMultipart("mixed", boundary="==vx-digested==")
    headed(digested, "digested")
    digested.attach(MIMEText("digest entry\n", "plain"))
    digested.attach(attachment(TEST_FILE, "digested.com"))
    digest = MIMEMultipart("digest", boundary="==vx-digest==")
    headed(digest, "digest")
    entry = MIMEMessage(digested)
    del entry["Content-Type"]
    del entry["MIME-Version"]
    digest.attach(entry)
    out["digest.eml"] = (digest, CRLF)

    rfc2231 = multipart_with_test_file("rfc2231", boundary="vx2231")
    rfc2231.del_param("boundary")
    rfc2231.set_param("boundary", ("us-ascii", "en", "vx2231"))
    out["rfc2231.eml"] = (rfc2231, CRLF)

    preamble = MIMEMultipart("mixed", boundary="==vx-pre==")
    headed(preamble, "preamble")
    preamble.preamble = TEST_FILE.decode("ascii")
    preamble.attach(MIMEText("clean part\n", "plain"))
    out["preamble.eml"] = (preamble, CRLF)

    epilogue = MIMEMultipart("mixed", boundary="==vx-epi==")
    headed(epilogue, "epilogue")
    epilogue.attach(MIMEText("clean part\n", "plain"))
    epilogue.epilogue = TEST_FILE.decode("ascii")
    out["epilogue.eml"] = (epilogue, CRLF)

    partial = MIMEBase("message", "partial", id="vx-partial@example.org", number="1", total="2")
    headed(partial, "partial")
    partial.set_payload(TEST_FILE.decode("ascii") + "\n")
    out["partial.eml"] = (partial, CRLF)

    related = MIMEMultipart("related", boundary="==vx-related==")
    headed(related, "related")
    related.attach(MIMEText("<html><body><img src=\"cid:i\"></body></html>\n", "html"))
    related.attach(attachment(TEST_FILE, "image.com"))
    out["related.eml"] = (related, CRLF)

    empty = MIMEBase("multipart", "mixed", boundary="==vx-none==")
    headed(empty, "empty multipart")
    empty.set_payload(TEST_FILE.decode("ascii") + "\nno delimiter line at all\n")
    out["empty_multipart.eml"] = (empty, CRLF)

    deep = attachment(TEST_FILE, "deep.com")
    for level in range(70):
        outer = MIMEMultipart("mixed", boundary="==vx-deep-%02d==" % level)
        outer.attach(deep)
        deep = outer
    headed(deep, "deep")
    out["deep.eml"] = (deep, CRLF)

    # A binary part whose bytes hold every kind of line end; the generator
    # would rewrite them, so they go in after it.
    binary = multipart_with_test_file("binary lf", boundary="==vx-binary==")
    raw = MIMEApplication(b"", "octet-stream", _encoder=lambda part: None)
    raw["Content-Transfer-Encoding"] = "binary"
    raw.set_payload(BINARY_MARK)
    binary.attach(raw)
    out["binary.eml"] = (binary, CRLF)
    out["binary_lf.eml"] = (binary, LF)

    # A uuencoded file inside a text part, which mail readers show as an
    # attachment.
    inline = MIMEMultipart("mixed", boundary="==vx-inline==")
    headed(inline, "inline uuencode")
    inline.attach(MIMEText("see the file below\n\n" + uuencoded(TEST_FILE, "inline.com"), "plain"))
    out["inline_uuencode.eml"] = (inline, CRLF)

    # A forwarded message and a multipart body in base64, which mail readers
    # decode although the standard does not allow it.
    forwarded = MIMEMultipart("mixed", boundary="==vx-forward==")
    headed(forwarded, "encoded message")
    forwarded.attach(MIMEText("forwarded below\n", "plain"))
    encoded = MIMEBase("message", "rfc822")
    encoded.set_payload(base64.encodebytes(multipart_with_test_file("inner").as_bytes(policy=CRLF)).decode())
    encoded["Content-Transfer-Encoding"] = "base64"
    forwarded.attach(encoded)
    out["encoded_message.eml"] = (forwarded, CRLF)
    body = multipart_with_test_file("encoded multipart")
    encoded = MIMEBase("multipart", "mixed", boundary="==vx-outer==")
    headed(encoded, "encoded multipart")
    encoded.set_payload(base64.encodebytes(body.as_bytes(policy=CRLF).split(b"\r\n\r\n", 1)[1]).decode())
    encoded["Content-Transfer-Encoding"] = "base64"
    out["encoded_multipart.eml"] = (encoded, CRLF)

    # A transfer encoding with a comment, as RFC 822 allows in the field.
    out["commented_encoding.eml"] = (single_with_test_file("commented encoding"), CRLF,
                                     (b"Content-Transfer-Encoding: base64",
                                      b"Content-Transfer-Encoding: base64 (sent as \\(nested\\) base64)"))

    # Repeated fields that disagree: a reader that takes the last one sees
    # the attachment that the first one hides.
    out["repeated_type.eml"] = (multipart_with_test_file("repeated type"), CRLF,
                                (b"Content-Type: multipart/mixed",
                                 b"Content-Type: text/plain\r\nContent-Type: multipart/mixed"))
    out["repeated_encoding.eml"] = (single_with_test_file("repeated encoding"), CRLF,
                                    (b"Content-Transfer-Encoding: base64",
                                     b"Content-Transfer-Encoding: 7bit\r\nContent-Transfer-Encoding: base64"))
    return out


BINARY_MARK = "==binary-bytes=="
BINARY_BYTES = b"line1\r\nline2\rline3\n\x00end"


def main():
    target = sys.argv[1]
    os.makedirs(target, exist_ok=True)
    for name, (msg, pol, *edit) in corpus().items():
        data = msg.as_bytes(policy=pol).replace(BINARY_MARK.encode(), BINARY_BYTES)
        for old, new in edit:
            assert data.count(old) == 1, name
            data = data.replace(old, new)
        with open(os.path.join(target, name), "wb") as f:
            f.write(data)
    with open(os.path.join(target, "test_file.bin"), "wb") as f:
        f.write(TEST_FILE)


if __name__ == "__main__":
    main()
